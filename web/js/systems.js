// The body systems by which the picture is grouped: their keys and Italian names.
export const SYS_LABELS = {
  cardiovascolare: 'Cardiovascolare', respiratorio: 'Respiratorio', renale: 'Renale', epatico: 'Epatico',
  neurologico: 'Neurologico', endocrino: 'Endocrino', ematologico: 'Ematologico',
  muscoloscheletrico: 'Muscolo-scheletrico', gastrointestinale: 'Gastrointestinale', psichiatrico: 'Psichiatrico',
  oncologico: 'Oncologico', sensoriale: 'Sensoriale', altro: 'Altro'
};
// Any key outside the table, the empty one included, is "altro", so every condition renders.
export function sysKey(k) { return Object.prototype.hasOwnProperty.call(SYS_LABELS, k) ? k : 'altro'; }
export function sysLabel(k) { return SYS_LABELS[sysKey(k)]; }
