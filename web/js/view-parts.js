// Pieces the views share: organ glyphs, chips, gravity dots, the year and main report of a
// condition.
import { PATIENT } from './state.js';
import { codeLabel, codeOf, esc, gravColor, sysKey, sysLabel } from './common.js';

const YEAR_RE = /(?:19|20)\d\d/;
function firstYear(s) { const m = YEAR_RE.exec(String(s == null ? "" : s)); return m ? m[0] : ""; }

// ---- organ glyphs (24 × 24, stroked) ----
const GLYPH_PATHS = {
  heart: '<path d="M12 20s-7.5-4.6-7.5-10.2A4.2 4.2 0 0 1 12 7.4a4.2 4.2 0 0 1 7.5 2.4C19.5 15.4 12 20 12 20z"/>',
  kidney: '<path d="M10 3.5c-3.6 0-6 3.4-6 8s2.3 9 5.6 9c2.5 0 4-2 4-4.6 0-2.2-2.2-2.5-2.2-4.4s2.2-2.1 2.2-4.4c0-2.1-1.4-3.6-3.6-3.6z"/><path d="M13.6 12h2.6v8.5"/>',
  lungs: '<path d="M12 3v8.5m0 0-2.6 2m2.6-2 2.6 2"/><path d="M9 7C6 8 4 12 4 17c0 2 1.6 3 3.6 2.2L10 18V9.2C10 7.6 9.8 6.8 9 7z"/><path d="M15 7c3 1 5 5 5 10 0 2-1.6 3-3.6 2.2L14 18V9.2c0-1.6.2-2.4 1-2.2z"/>',
  brain: '<path d="M12 5.5C11 3.5 7 3.4 6.3 6 4.2 6.2 3.2 8.6 4.2 10.4 2.8 12.4 3.8 15.6 6.6 15.8c.8 2.3 3.8 3 5.4 1.2z"/><path d="M12 5.5c1-2 5-2.1 5.7.5 2.1.2 3.1 2.6 2.1 4.4 1.4 2 .4 5.2-2.4 5.4-.8 2.3-3.8 3-5.4 1.2z"/><path d="M12 5.5V20"/>',
  eye: '<path d="M2.5 12S6 6 12 6s9.5 6 9.5 6-3.5 6-9.5 6-9.5-6-9.5-6z"/><circle cx="12" cy="12" r="3"/>',
  bone: '<path d="M8.6 6.2a2.3 2.3 0 1 0-3.3 2.2 2.3 2.3 0 1 0 2.3 3.3l4.7 4.7a2.3 2.3 0 1 0 3.3 2.2 2.3 2.3 0 1 0-2.3-3.3z" transform="rotate(0)"/>',
  bowel: '<path d="M6.5 4.5h11a3 3 0 0 1 0 6h-11a3 3 0 0 0 0 6H16"/><path d="M16 16.5v3.5"/>',
  liver: '<path d="M3 9.5C6 6.4 14.5 5 21 7c0 5.4-4.4 10.5-10.4 10.5C6 17.5 3 13.6 3 9.5z"/><path d="M12 6.6v6"/>',
  drop: '<path d="M12 3s6 7 6 11.2a6 6 0 0 1-12 0C6 10 12 3 12 3z"/>',
  cells: '<circle cx="9" cy="9" r="3.2"/><circle cx="15.5" cy="10.5" r="2.6"/><circle cx="11" cy="15.8" r="3"/>',
  pulse: '<path d="M3 12h4l2.2-5.5 4 11 2.3-5.5H21"/>',
};
const SYS_GLYPH = {cardiovascolare: "heart", renale: "kidney", respiratorio: "lungs", neurologico: "brain", psichiatrico: "brain",
  sensoriale: "eye", muscoloscheletrico: "bone", gastrointestinale: "bowel", epatico: "liver", endocrino: "drop",
  ematologico: "drop", oncologico: "cells"};
export function organGlyph(sys, size) {
  const p = GLYPH_PATHS[SYS_GLYPH[sys] || "pulse"];
  const s = size || 14;
  return '<span class="og"><svg viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true">' + p + '</svg></span>';
}
// The large form at the top of detail panels: glyph on a coloured core, with three expanding rings unless small.
export function organLayer(sys, color, small) {
  const rings = small ? "" : '<i class="og-ring"></i><i class="og-ring"></i><i class="og-ring"></i>';
  return '<div class="og-layer' + (small ? " small" : "") + '" style="color:' + esc(color) + '">' + rings +
    '<div class="og-core" style="background:' + esc(color) + '">' + organGlyph(sys, 28) + '</div></div>';
}

// ---- chips shared by the views ----
export function codeChip(c) {
  return '<span class="vw-chip vw-code" title="' + esc("Codifica " + codeLabel()) + '">' + esc(codeLabel()) + " " + esc(codeOf(c)) + "</span>";
}
export function sysChip(sys) { return '<span class="vw-chip">' + organGlyph(sysKey(sys), 13) + esc(sysLabel(sys)) + "</span>"; }
export function gravDot(g) { return '<span class="vw-dot" style="background:' + gravColor(g) + '"></span>'; }

// ---- the year of a condition ----
export function normDocName(s) { return String(s || "").toLowerCase().replace(/\s+/g, " ").trim(); }
export function mainDoc(c) {
  const f = c.fonti || [];
  const p = f.find(x => x.princ) || f[0];
  return p ? (p.doc || "") : "";
}
// Returns {year, prov, doc, date}: the year ("" when none), where it comes from, which report to
// open, and the date as precise as that report gives it (a report's own date, else the year).
export function condYear(c) {
  // The year of onset a report states («dal 2012») comes before the dates of the reports that
  // mention the condition later, which the history steps carry.
  const dy = firstYear(c.diagnosi);
  const steps = (c.storia || []).filter(s => firstYear(s.anno));
  if (steps.length) {
    const sorted = steps.slice().sort((a, b) => String(a.anno) < String(b.anno) ? -1 : String(a.anno) > String(b.anno) ? 1 : 0);
    const sy = firstYear(sorted[0].anno);
    if (!dy || sy <= dy) return {year: sy, prov: "Storia clinica", doc: mainDoc(c), date: sy};
  }
  if (dy) return {year: dy, prov: "Referto", doc: mainDoc(c), date: dy};
  let best = null;
  for (const f of c.fonti || []) {
    const y = firstYear(f.data);
    if (y && (!best || y < best.year)) best = {year: y, prov: "Referto", doc: f.doc || "", date: String(f.data)};
  }
  if (best) return best;
  const listed = PATIENT.documenti || [];
  if (listed.length) {
    const years = new Map();
    for (const d of listed) {
      const k = normDocName(d.nome);
      const y = firstYear(d.data);
      if (y && !years.has(k)) years.set(k, {y, date: String(d.data)});
    }
    for (const f of c.fonti || []) {
      const e = years.get(normDocName(f.doc));
      if (e && (!best || e.y < best.year)) best = {year: e.y, prov: "data del referto sorgente", doc: f.doc || "", date: e.date};
    }
    if (best) return best;
  }
  return {year: "", prov: "", doc: mainDoc(c), date: ""};
}

// ---- report icons ----
const DOC_ICON_PATHS = {
  dimissione: '<path d="M4 21V8l8-4 8 4v13z"/><path d="M9 21v-5h6v5"/><path d="M12 8v5m-2.5-2.5h5"/>',
  istologico: '<path d="M9 3h4l-1 7h-2z"/><path d="M11 10v3"/><path d="M6 21h12"/><path d="M8 21c0-4 2-7 6-8"/><path d="M15 10a5 5 0 0 1 1 8"/>',
  laboratorio: '<path d="M9 3h6"/><path d="M10 3v6L4.5 19a1.4 1.4 0 0 0 1.2 2h12.6a1.4 1.4 0 0 0 1.2-2L14 9V3"/><path d="M7 15h10"/>',
  strumentale: '<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M6 11h3l1.5-3 2.5 6 1.5-3H18"/><path d="M9 21h6m-3-4v4"/>',
  visita: '<path d="M6 3v6a4 4 0 0 0 8 0V3"/><path d="M10 13v3a4 4 0 0 0 8 0v-2"/><circle cx="18" cy="12" r="2"/>',
  controllo: '<rect x="5" y="4" width="14" height="17" rx="2"/><path d="M9 4V3h6v1"/><path d="m9 13 2 2 4-4"/>',
  generico: '<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/><path d="M9 12h6m-6 4h6"/>',
};
export function docIcon(kind, size) {
  const s = size || 20;
  return '<span class="og" data-kind="' + esc(kind) + '"><svg viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true">' +
    (DOC_ICON_PATHS[kind] || DOC_ICON_PATHS.generico) + "</svg></span>";
}

// Conditions from the gravest down; equal gravities keep the order in which they came.
export function byGravityDesc(list) { return list.map((c, i) => [c, i]).sort((a, b) => (+b[0].gravity || 0) - (+a[0].gravity || 0) || a[1] - b[1]).map(x => x[0]); }
