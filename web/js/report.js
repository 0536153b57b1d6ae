// The printed report.
import { PATIENT, activeConditions, counters, hasCorrections, systemIndex } from './state.js';
import { dateText, dmChip, esc, gravColor } from './common.js';
import { byGravityDesc, condYear } from './view-parts.js';
import { tipoLabel } from './documents.js';
import { shownScoreValue } from './scores.js';
import { BODY_OUTLINE, mapPos } from './geometry.js';
import { fmtNum, labName } from './lab.js';
import { LETTERHEAD, REPORT_WEB_ADDRESS, fetchText, loadLetterhead, setMods, sheetText, syncCorrections } from './texts.js';

// ---- the printed report ----
const REPORT_SEXES = {F: "Donna", M: "Uomo"};
function reportSec(title, items, cls) {
  return items.length ? '<section class="rp-sec' + (cls ? " " + cls : "") + '"><h3>' + esc(title) + "</h3>" + items.join("") + "</section>" : "";
}
const rpItem = h => '<div class="rp-item">' + h + "</div>";
function rpDot(g) { return '<span class="rp-dot" style="background:' + gravColor(g) + '"></span>'; }
function anagraficaRows() {
  const a = PATIENT.anagrafica;
  return Array.isArray(a) ? a : (a && Array.isArray(a.campi) ? a.campi : []);
}
function letterheadHtml(lh) {
  const v = k => String(lh && lh[k] != null ? lh[k] : "").trim();
  if (!v("medico") && !v("studio")) return "";
  const lines = [];
  if (v("medico")) lines.push("<b>" + esc(v("medico")) + "</b>");
  for (const k of ["spec", "studio", "indirizzo", "contatti"]) if (v(k)) lines.push(esc(v(k)));
  if (v("albo")) lines.push(esc("Albo: " + v("albo")));
  return '<div class="rp-lh">' + lines.join("<br>") + "</div>";
}
// The figure of the map with one numbered circle per placed system of the index.
function reportFigure() {
  let n = 0;
  const placed = systemIndex.map(s => ({s, p: mapPos(s.sys), num: mapPos(s.sys) ? ++n : 0}));
  const circles = placed.filter(x => x.p).map(x => {
    const r = Math.max(10, 8 + 1.5 * x.s.conds.length);
    return '<circle cx="' + x.p.x + '" cy="' + x.p.y + '" r="' + r + '" fill="' + gravColor(x.s.maxG) + '" fill-opacity=".9"/>' +
      '<text x="' + x.p.x + '" y="' + x.p.y + '">' + x.num + "</text>";
  }).join("");
  const legend = placed.map(x => "<div>" + (x.num ? x.num + ". " : "") + esc(x.s.label) + " (" + x.s.conds.length + ")</div>").join("");
  return '<div class="rp-fig"><div><svg viewBox="0 0 360 760" aria-hidden="true"><path class="rp-body" d="' + BODY_OUTLINE + '"/>' + circles + "</svg>" +
    '<div class="rp-cap">colore = gravità · n° = legenda</div></div>' +
    '<div class="rp-legend"><b>Apparati coinvolti</b>' + legend + "</div></div>";
}
function reportSummary() {
  const P = PATIENT;
  const k = counters();
  const idParts = [];
  if (Number(P.eta) > 0) idParts.push("Età " + P.eta);
  if (REPORT_SEXES[P.sesso]) idParts.push(REPORT_SEXES[P.sesso]);
  if (P.cf) idParts.push("CF " + P.cf);
  const list = key => Array.isArray(P[key]) ? P[key] : [];
  const lines = [["Referti analizzati:", list("documenti").length]];
  if (typeof P.coverage === "number" && Number.isFinite(P.coverage)) lines.push(["Copertura dati:", Math.round(P.coverage * 100) + "%"]);
  for (const [label, key] of [["Score:", "scores"], ["Esami di laboratorio:", "labSeries"], ["Terapie:", "terapie"], ["Interventi:", "procedure"]]) {
    if (list(key).length) lines.push([label, list(key).length]);
  }
  const flags = list("flags").map(f => '<span class="rp-flag" style="border-color:' + gravColor(f.g) + '">' + esc("⚠ " + (f.t || "")) + "</span>").join("");
  return '<div class="rp-card"><div class="rp-name">' + esc(P.nome || "Paziente") + "</div>" +
    (idParts.length ? "<p>" + esc(idParts.join(" · ")) + "</p>" : "") +
    "<p>" + esc(k.problemi + " problemi su " + k.apparati + " apparati" + (k.chiarire ? " · " + k.chiarire + " da chiarire" : "") + ".") + "</p>" +
    lines.map(([l, v]) => "<p>" + esc(l) + " <b>" + esc(v) + "</b></p>").join("") +
    (flags ? '<div class="rp-flags">' + flags + "</div>" : "") + "</div>";
}
function reportProblems() {
  return systemIndex.map(s => '<div class="rp-sys"><b>' + rpDot(s.maxG) + esc(s.label) + "</b>" + byGravityDesc(s.conds).map(c => {
    const m = setMods(c);
    const y = condYear(c).year;
    return rpItem(rpDot(c.gravity) + esc(c.label || "") + (m.length ? " <i>(" + esc(m.join(" · ")) + ")</i>" : "") +
      dmChip(c, "rp-badge") + (c.icd9 ? ' <span class="rp-muted">' + esc("ICD-9 " + c.icd9) + "</span>" : "") +
      (y ? ' <span class="rp-muted">' + esc("dal " + y) + "</span>" : ""));
  }).join("") + "</div>");
}
function reportHtml(anamnesi, diagnosi, lh) {
  const P = PATIENT;
  const list = key => Array.isArray(P[key]) ? P[key] : [];
  const who = esc(P.nome || "Paziente") + (P.cf ? esc(" · " + P.cf) : "");
  const run = '<div class="rp-run"><span><img src="omino.png" alt="">Breluna · Report clinico</span><span>' + who + "</span></div>";
  const foot = '<div class="rp-foot">' + esc("Strumento di supporto alla lettura clinica: evidenzia, non decide — documento da validare e firmare dal medico · Breluna · " +
    REPORT_WEB_ADDRESS) + "</div>";
  const top = '<div class="rp-top"><div class="rp-head"><div class="rp-brand"><img src="omino.png" alt=""><div><b>Breluna</b>' +
    "<span>Report clinico · quadro immediato del paziente</span></div></div>" + letterheadHtml(lh) + "</div>" +
    '<div class="rp-sum">' + reportSummary() + reportFigure() + "</div></div>";
  const ana = anagraficaRows().filter(r => r && String(r.v == null ? "" : r.v).trim() !== "" && !/nascita|codice fiscale|sesso/i.test(String(r.k || "")))
    .map(r => rpItem("<b>" + esc(r.k) + ":</b> " + esc(r.v)));
  const text = (title, t) => String(t || "").trim() ? '<section class="rp-text"><h3>' + esc(title) + "</h3><div>" + esc(t) + "</div></section>" : "";
  const lab = list("labSeries").map(l => {
    const pts = Array.isArray(l.punti) ? l.punti : [];
    if (!pts.length) return rpItem("<b>" + esc(labName(l)) + "</b>");
    const last = pts[pts.length - 1];
    return rpItem("<b>" + esc(labName(l)) + "</b> " + esc(fmtNum(last.v)) + (l.unita ? " " + esc(l.unita) : "") +
      (pts[0].data || last.data ? ' <span class="rp-muted">(' + esc(dateText(pts[0]) + " → " + dateText(last)) + ")</span>" : ""));
  });
  const ter = list("terapie").map(t => rpItem("<b>" + esc(t.classe || "") + "</b>" + (t.per ? esc(" — " + t.per) : "") +
    (Array.isArray(t.farmaci) ? t.farmaci : []).map(f => "<div>" + esc(f.p || "") + (f.c ? esc(" (" + f.c + ")") : "") +
      (f.dose ? esc(" " + f.dose) : "") + (f.pos ? esc(" · " + f.pos) : "") + "</div>").join("")));
  const pro = list("procedure").map(p => rpItem("<b>" + esc(p.nome || "") + "</b>" + (p.data ? esc(" (" + p.data + ")") : "") +
    (p.sede ? esc(" · " + p.sede) : "") + (p.esito ? esc(" · " + p.esito) : "")));
  const tl = activeConditions().map(c => ({c, y: condYear(c).year})).filter(x => x.y)
    .sort((a, b) => a.y < b.y ? -1 : a.y > b.y ? 1 : 0).map(x => rpItem("<b>" + esc(x.y) + "</b> " + esc(x.c.label || "")));
  const sco = list("scores").map(s => rpItem("<b>" + esc(s.l || "") + "</b> " + esc(shownScoreValue(s)) +
    (s.full ? esc(" — " + s.full) : "")));
  const docs = list("documenti");
  const fon = docs.map(d => rpItem(esc(tipoLabel(d.tipo) + " — " + (d.nome || "") + (d.data ? " " + dateText(d) : ""))));
  const body = top +
    (ana.length ? '<div class="rp-cols">' + reportSec("Dati anagrafici", ana) + "</div>" : "") +
    text("Anamnesi", anamnesi) + text("Diagnosi", diagnosi) +
    '<div class="rp-cols">' + reportSec("Problemi per apparato", reportProblems()) + reportSec("Score clinici", sco) +
    reportSec("Laboratorio", lab) + reportSec("Terapie", ter) + reportSec("Interventi e procedure", pro) + reportSec("Timeline", tl) +
    reportSec("Fonti documentali (" + docs.length + ")", fon) + "</div>";
  // The table's head group repeats on every printed page; the foot group keeps the room of the
  // footer, which the printed page shows at its bottom.
  return '<table class="rp-page"><thead><tr><td>' + run + "</td></tr></thead><tfoot><tr><td>" + foot.replace("rp-foot", "rp-foot rp-foot-flow") + "</td></tr></tfoot>" +
    "<tbody><tr><td>" + body + "</td></tr></tbody></table>" + foot.replace("rp-foot", "rp-foot rp-foot-fixed");
}
// Fills the report area: the program's texts and, when not loaded yet, the letterhead, all at once.
export async function buildReport() {
  const area = document.getElementById("reportArea");
  area.textContent = "Preparazione report…";
  const lh = LETTERHEAD !== null ? LETTERHEAD : loadLetterhead();
  // The printed picture and texts are the program's, with the physician's corrections: the program
  // is told them first, so the flags and scores printed are those it recomputed.
  await syncCorrections();
  const corrected = kind => hasCorrections() ? sheetText(kind).then(t => t.text) : fetchText(kind);
  const [anamnesi, diagnosi, head] = await Promise.all([corrected("anamnesi"), corrected("diagnosi"), lh]);
  area.innerHTML = reportHtml(anamnesi, diagnosi, head || {});
  return area;
}
let printTimer = null;
async function printReport() {
  await buildReport();
  clearTimeout(printTimer);
  printTimer = setTimeout(() => window.print(), 250);
}
export function showReportPreview() {
  document.body.classList.add("report-preview");
  return buildReport();
}
document.getElementById("slotPrint").innerHTML = '<button type="button" class="icon-btn" id="printBtn" title="Stampa il report PDF">' +
  '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M7 9V3h10v6"/><rect x="3" y="9" width="18" height="8" rx="2"/><path d="M7 14h10v7H7z"/></svg></button>';
document.getElementById("printBtn").addEventListener("click", () => { printReport(); });
