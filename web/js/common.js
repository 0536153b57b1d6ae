// Shared vocabulary and helpers: body-system and gravity names, ICD codes, escaping, the
// identity line and JSON posts to the program.
import { PATIENT, codeMode } from './state.js';

// The body systems' names are shared through here, so that views import one vocabulary.
export { SYS_LABELS, sysKey, sysLabel } from './systems.js';

const GRAV_COLORS = { 5: '#ff453a', 4: '#ff9f0a', 3: '#ffcc00', 2: '#34c759', 1: '#64d2ff' };
const GRAV_NAMES = { 5: 'Critica', 4: 'Alta', 3: 'Media', 2: 'Lieve', 1: 'Minima' };
export function gravColor(g) { return GRAV_COLORS[g] || '#a1a1a6'; }
export function gravName(g) { return GRAV_NAMES[g] || ''; }
const ICD9_TO_10 = {
  '428.0': 'I50.9', '427.31': 'I48.2', '414.0': 'I25.10', '401.9': 'I10', '585.3': 'N18.32', '250.00': 'E11.9',
  '362.0': 'E11.31', '496': 'J44.9', '185': 'C61', '820.8': 'S72.009A', '356.9': 'G62.9', '311': 'F32.9'
};
export function codeLabel() { return codeMode === '10' ? 'ICD-10' : 'ICD-9'; }
export function codeOf(c) {
  if (codeMode === '10') return Object.prototype.hasOwnProperty.call(ICD9_TO_10, c.icd9) ? ICD9_TO_10[c.icd9] : '—';
  return c.icd9 || '';
}

// Escapes a view-model text for HTML (element content and attribute values alike).
export function esc(s) {
  return String(s == null ? '' : s).replace(/[&<>"']/g, ch =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[ch]);
}
// esc(), with each hyphenated word («sensitivo-motoria») kept on one line: a narrow card wraps
// between words, never at a word's own hyphen.
export function escWhole(s) {
  return esc(s).replace(/[^\s-]+(?:-[^\s-]+)+/g, w => '<span class="nowrap">' + w + '</span>');
}
// Escapes an evidence sentence, honouring only its highlight marks.
export function escMarked(s) {
  return esc(s).replace(/&lt;mark&gt;/g, '<mark>').replace(/&lt;\/mark&gt;/g, '</mark>');
}
// A date drawn from a report whose date the reader does not trust (a reprint filed away, a
// GP-record printout) reads «20/01/2025 (data incerta)» wherever it is shown.
export const DATA_INCERTA_TIP = "Data del referto non affidabile (ristampa o stampa d'archivio): verificarla sul referto originale";
export function dateText(o) {
  const d = String((o && o.data) || '');
  return d && o.dataIncerta ? d + ' (data incerta)' : d;
}
export function dateHtml(o) {
  const d = String((o && o.data) || '');
  if (!d || !o.dataIncerta) return esc(d);
  return esc(d) + ' <span class="dt-incerta" title="' + esc(DATA_INCERTA_TIP) + '">(data incerta)</span>';
}
// The «DM 1992» chip of an invalidating condition; when its percentage is a voice of the table
// still to verify, or no voice at all (the gravity's estimate), the chip says so and its title
// carries the note.
export function dmChip(c, cls = 'vw-chip') {
  if (!c || !c.invalidante) return '';
  const avviso = String(c.dmAvviso || '');
  if (!avviso) return '<span class="' + cls + '" title="Rilevanza invalidante secondo le tabelle del DM 5/2/1992">DM 1992</span>';
  return '<span class="' + cls + ' dm-avviso" title="' + esc(c.dmNota || avviso) + '">' + esc('DM 1992 · ' + avviso) + '</span>';
}
// The attribute that makes an element open a report in the viewer.
// A report link: its name, and the id of the picture's document when the caller knows which one
// (two reports may share a name).
export function docAttr(name, id) {
  return 'data-doc="' + esc(encodeURIComponent(name || '')) + '"' + (id ? ' data-docid="' + esc(id) + '"' : '');
}

export function indexColor(v) { return v >= 70 ? '#34c759' : v >= 50 ? '#ff9f0a' : '#ff453a'; }

// Age and sex only as the reports give them: an unknown one is left out, never guessed.
export function identityLine() {
  const parts = [];
  const eta = Number(PATIENT.eta);
  if (eta > 0) parts.push(eta + ' anni');
  if (PATIENT.sesso === 'M' || PATIENT.sesso === 'F') parts.push(PATIENT.sesso === 'M' ? 'Uomo' : 'Donna');
  return parts.join(' · ');
}

// JSON POST/GET helpers of the page's calls to the program.
export function postJSON(url, body) {
  return fetch(url, { method: 'POST', headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body) });
}
