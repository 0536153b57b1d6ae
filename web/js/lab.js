// The laboratory view, its cards and the series panel.
import { PANEL_OPENERS, PATIENT, VIEW_RENDER } from './state.js';
import { dateHtml, dateText, esc, sysKey, sysLabel } from './common.js';
import { renderCurrentView } from './views.js';
import { histRecord, openDrawer } from './drawer.js';
import { organGlyph, organLayer } from './view-parts.js';
import { docRow } from './documents.js';
import { GEOM, isNum } from './geometry.js';

const LAB_ORDER = ["cardiovascolare", "renale", "endocrino", "ematologico", "respiratorio", "oncologico", "neurologico",
  "muscoloscheletrico", "gastrointestinale", "epatico", "psichiatrico", "sensoriale"];
const LAB_OUT_COLOR = "#ff9f0a", LAB_IN_COLOR = "#34c759", LAB_UNKNOWN_COLOR = "#8e8e93";
export const r1 = v => Math.round(v * 10) / 10;

export function labPoints(s) { return s && Array.isArray(s.punti) ? s.punti : []; }
// A series without points has no value to judge or draw: it is shown nowhere and opens nothing.
export function labSeriesList() { return (Array.isArray(PATIENT.labSeries) ? PATIENT.labSeries : []).filter(s => labPoints(s).length > 0); }
export function labSeriesById(id) { return labSeriesList().find(s => String(s.id) === String(id)) || null; }
// The analysis names a series as reports print it («CA 15-3»); a key that reaches the page all
// the same ("colesterolo_LDL") is shown as words.
export function labName(s) { return String((s && s.nome) || "").replace(/_/g, " "); }
export function labLast(s) { const p = labPoints(s); return p[p.length - 1]; }
// The report's own verdict on the newest value ("fuori", from its flag or its printed interval,
// else from the range table) decides; without it, the series' bounds; without bounds nothing is
// known, and the page says so rather than calling the value normal.
export function labOut(s) {
  const last = labLast(s);
  if (typeof last.fuori === "boolean") return last.fuori;
  const v = Number(last.v);
  return (isNum(s.refMin) && v < s.refMin) || (isNum(s.refMax) && v > s.refMax);
}
export function labKnown(s) { return typeof labLast(s).fuori === "boolean" || isNum(s.refMin) || isNum(s.refMax); }
export function labVerdict(s) { return labOut(s) ? "fuori range" : labKnown(s) ? "nel range" : "range non disponibile"; }
export function labColor(s) { return labOut(s) ? LAB_OUT_COLOR : labKnown(s) ? LAB_IN_COLOR : LAB_UNKNOWN_COLOR; }
function labRank(sys) { const i = LAB_ORDER.indexOf(sys); return i < 0 ? LAB_ORDER.length : i; }
function labSorted() {
  return labSeriesList().map((s, i) => [s, i]).sort((a, b) => labRank(a[0].sys) - labRank(b[0].sys) || a[1] - b[1]).map(e => e[0]);
}
// Italian decimal comma; anything that is not a number is shown as written.
export function fmtNum(v) { const n = Number(v); return v !== "" && v != null && Number.isFinite(n) ? String(n).replace(".", ",") : String(v == null ? "" : v); }
export function withUnit(text, unit) { return unit ? text + " " + unit : text; }
// The range as reports print it: "4–6 %", and a bound alone as the side it closes, "> 60 ml/min",
// "< 450 pg/mL" (a bare "–450" reads as negative, "60–+" as a typo); the unit alone without bounds.
export function labRefText(s) {
  const lo = isNum(s.refMin), hi = isNum(s.refMax);
  const r = lo && hi ? fmtNum(s.refMin) + "–" + fmtNum(s.refMax) : lo ? "> " + fmtNum(s.refMin) : hi ? "< " + fmtNum(s.refMax) : "";
  return r ? withUnit(r, s.unita || "") : String(s.unita || "");
}
function labArrow(trend) { return trend === "up" ? "↑" : trend === "down" ? "↓" : "→"; }

let svgIds = 0;
function fadeGradient(color, top) {
  const id = "fade" + (++svgIds);
  return {id, def: '<linearGradient id="' + id + '" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="' + color + '" stop-opacity="' + top +
    '"/><stop offset="1" stop-color="' + color + '" stop-opacity="0"/></linearGradient>'};
}
function polyline(pts) { return pts.map((p, i) => (i ? "L" : "M") + r1(p.x) + " " + r1(p.y)).join(""); }

function sparkSvg(s, color) {
  const pts = GEOM.sparkPoints(labPoints(s).map(p => Number(p.v)), 200, 38);
  const last = pts[pts.length - 1];
  const g = fadeGradient(color, 0.16);
  let h = '<svg class="lb-spark" viewBox="0 0 200 38" aria-hidden="true"><defs>' + g.def + "</defs>";
  if (pts.length > 1) {
    const line = polyline(pts);
    h += '<path class="lb-area" d="' + line + "L" + r1(last.x) + " 38L" + r1(pts[0].x) + ' 38Z" fill="url(#' + g.id + ')"/>' +
      '<path class="lb-line" d="' + line + '" fill="none" stroke="' + color + '" stroke-width="1.8" stroke-linejoin="round" stroke-linecap="round"/>';
  }
  return h + '<circle class="lb-dot" cx="' + r1(last.x) + '" cy="' + r1(last.y) + '" r="2.4" fill="' + color + '"/></svg>';
}

// ---- laboratory view ----
const labState = {stato: "tutti", sys: ""};
function paramChip(p) {
  const tip = [p.fonte, p.data].filter(x => x != null && String(x) !== "").join(" · ");
  return '<span class="vw-chip lb-param"' + (tip ? ' title="' + esc(tip) + '"' : "") + ">" + esc(p.nome) + " <b>" + esc(p.valore) + "</b>" +
    (p.unita ? "<small>" + esc(p.unita) + "</small>" : "") +
    (p.calcolato ? '<span class="lb-calc" title="BMI calcolato da peso e altezza">calc.</span>' : "") + "</span>";
}
function labCard(s) {
  const color = labColor(s), out = labOut(s), pts = labPoints(s), last = labLast(s);
  return '<div class="vw-card lb-card" tabindex="0" role="button" data-card data-lab="' + esc(s.id) + '">' +
    '<div class="lb-head"><span style="color:' + color + '">' + organGlyph(sysKey(s.sys), 15) + "</span>" + esc(sysLabel(s.sys)) + "</div>" +
    '<div class="lb-name">' + esc(labName(s)) + "</div>" +
    '<div class="lb-val"><b>' + esc(fmtNum(last.v)) + "</b> " + (s.unita ? '<span class="lb-unit">' + esc(s.unita) + "</span> " : "") +
    '<span class="lb-arrow' + (out ? " warn" : "") + '">' + labArrow(s.trend) + "</span></div>" + sparkSvg(s, color) +
    '<div class="lb-foot' + (out ? " out" : "") + '"><b>' + labVerdict(s) + "</b>" +
    esc(labFootRest(s)) + "</div></div>";
}
// " · 12/03/2021–20/01/2025 · rif. 4–6 %": a series that has neither dates nor reference says
// nothing rather than "· – · rif.".
function labFootRest(s) {
  const pts = labPoints(s), first = dateText(pts[0]), last = dateText(labLast(s)), ref = labRefText(s);
  return (first || last ? " · " + first + "–" + last : "") + (ref ? " · rif. " + ref : "");
}
function renderLab(body) {
  const all = labSorted();
  const systems = [...new Set(all.map(s => String(s.sys || "")).filter(Boolean))];
  if (labState.sys && !systems.includes(labState.sys)) labState.sys = "";
  const par = Array.isArray(PATIENT.parametri) ? PATIENT.parametri : [];
  let h = par.length ? '<div class="lb-params"><div class="vw-sec">Parametri</div><div class="lb-chips">' + par.map(paramChip).join("") + "</div></div>" : "";
  const seg = (attr, v, label, on) => '<button type="button" ' + attr + '="' + esc(v) + '" class="' + (on ? "on" : "") + '">' + esc(label) + "</button>";
  h += '<div class="vw-bar lb-bar"><span class="vw-lbl">Stato</span><span class="vw-seg">' +
    seg("data-lbstato", "tutti", "Tutti", labState.stato !== "fuori") + seg("data-lbstato", "fuori", "Fuori range", labState.stato === "fuori") +
    '</span><span class="vw-lbl">Tipologia</span><span class="vw-seg">' + seg("data-lbsys", "", "Tutte", !labState.sys) +
    systems.map(k => seg("data-lbsys", k, sysLabel(k), labState.sys === k)).join("") + "</span></div>";
  const shown = all.filter(s => (!labState.sys || String(s.sys || "") === labState.sys) && (labState.stato !== "fuori" || labOut(s)));
  h += shown.length ? '<div class="lb-grid">' + shown.map(labCard).join("") + "</div>" : '<div class="vw-empty">Nessun esame per i filtri attivi.</div>';
  body.innerHTML = h;
  body.onclick = e => {
    let el;
    if ((el = e.target.closest("[data-lbstato]"))) { labState.stato = el.dataset.lbstato; renderCurrentView(); }
    else if ((el = e.target.closest("[data-lbsys]"))) { labState.sys = el.dataset.lbsys; renderCurrentView(); }
    else if ((el = e.target.closest("[data-lab]"))) openLabSeries(el.dataset.lab);
  };
  requestAnimationFrame(labKeepPlaces);
}

// When the window is resized the cards glide to their new places instead of jumping: each starts
// where it was drawn (its previous place plus any glide still running) and moves in 0.45 s.
const labPlaces = new WeakMap();
export function reducedMotion() { return !!(window.matchMedia && matchMedia("(prefers-reduced-motion: reduce)").matches); }
// The page's zoom (text size): rendered width over layout width of the content area; 1 when unmeasurable.
export function appZoom() {
  const el = document.getElementById("content");
  const w = el ? el.offsetWidth : 0, r = el ? el.getBoundingClientRect().width : 0;
  return w > 0 && r > 0 ? r / w : 1;
}
function labGridCards() {
  const grid = document.querySelector("#vw-body .lb-grid");
  return grid ? {grid, cards: [...grid.querySelectorAll(".lb-card")]} : {grid: null, cards: []};
}
function labPlace(card, grid, Z) {
  const c = card.getBoundingClientRect(), g = grid.getBoundingClientRect();
  return {x: (c.left - g.left) / Z, y: (c.top - g.top) / Z};
}
function labKeepPlaces() {
  const {grid, cards} = labGridCards();
  if (!grid) return;
  const Z = appZoom();
  for (const c of cards) if (!c.style.transform) labPlaces.set(c, labPlace(c, grid, Z));
}
export function labGlide() {
  const {grid, cards} = labGridCards();
  if (!grid) return;
  const Z = appZoom();
  const seen = cards.map(c => {
    const m = new DOMMatrixReadOnly(getComputedStyle(c).transform === "none" ? undefined : getComputedStyle(c).transform);
    const was = labPlaces.get(c);
    return was ? {x: was.x + m.e, y: was.y + m.f} : null;
  });
  cards.forEach(c => { c.style.transition = "none"; c.style.transform = ""; });
  const now = cards.map(c => labPlace(c, grid, Z));
  cards.forEach((c, i) => {
    labPlaces.set(c, now[i]);
    const was = seen[i];
    if (!was || reducedMotion()) { c.style.transition = ""; return; }
    const dx = was.x - now[i].x, dy = was.y - now[i].y;
    if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) { c.style.transition = ""; return; }
    c.style.transform = "translate(" + dx + "px," + dy + "px)";
  });
  void grid.offsetWidth;
  cards.forEach(c => {
    if (!c.style.transform) return;
    c.style.transition = "transform .45s var(--ease)";
    c.style.transform = "";
  });
}

// ---- laboratory series panel ----
function labChartSvg(s, color) {
  const pts = labPoints(s);
  const c = GEOM.chart(pts.map(p => Number(p.v)), s.refMin, s.refMax);
  const g = fadeGradient(color, 0.22);
  let h = '<svg class="lb-chart" viewBox="0 0 480 210" role="img" aria-label="' + esc("Andamento di " + labName(s)) + '"><defs>' + g.def + "</defs>";
  if (c.band) {
    h += '<rect class="lb-band" x="34" y="' + r1(c.band.top) + '" width="412" height="' + r1(c.band.bottom - c.band.top) + '" fill="#34c759" fill-opacity=".1"/>' +
      '<line class="lb-band-edge" x1="34" x2="446" y1="' + r1(c.band.bottom) + '" y2="' + r1(c.band.bottom) + '" stroke="#34c759" stroke-width="1.2" stroke-dasharray="5 4"/>';
  }
  h += '<line x1="34" x2="446" y1="176" y2="176" stroke="rgba(0,0,0,.12)"/>';
  if (c.points.length > 1) {
    const line = polyline(c.points);
    const first = c.points[0], last = c.points[c.points.length - 1];
    h += '<path class="lb-area" d="' + line + "L" + r1(last.x) + " 176L" + r1(first.x) + ' 176Z" fill="url(#' + g.id + ')"/>' +
      '<path class="lb-line" d="' + line + '" fill="none" stroke="' + color + '" stroke-width="2.2" stroke-linejoin="round" stroke-linecap="round"/>';
  }
  // Each point's tooltip gives its day and value; under the axis the day when the points leave
  // room for it, else month and year.
  const unit = s.unita || "", room = pts.length < 2 || 412 / (pts.length - 1) >= 58;
  const axis = d => room ? d : String(d || "").replace(/^\d{1,2}\/(\d{1,2}\/\d{4})$/, "$1");
  h += c.points.map((p, i) => '<g class="lb-pt"><title>' + esc(dateText(pts[i]) ? dateText(pts[i]) + " · " + withUnit(fmtNum(pts[i].v), unit) : withUnit(fmtNum(pts[i].v), unit)) +
    '</title><circle cx="' + r1(p.x) + '" cy="' + r1(p.y) + '" r="4" fill="#fff" stroke="' + color + '" stroke-width="2"/>' +
    '<text x="' + r1(p.x) + '" y="' + r1(p.y - 9) + '" text-anchor="middle" font-size="11" font-weight="700">' + esc(fmtNum(pts[i].v)) + "</text>" +
    '<text class="lb-date' + (pts[i].dataIncerta ? " dt-incerta" : "") + '" x="' + r1(p.x) + '" y="194" text-anchor="middle" font-size="10">' +
    esc(axis(pts[i].data)) + "</text></g>").join("");
  return h + "</svg>";
}
export function openLabSeries(id) {
  const s = labSeriesById(id);
  if (!s) return;
  histRecord("lab", [s.id]);
  const color = labColor(s), last = labLast(s), unit = s.unita || "";
  const bounds = isNum(s.refMin) || isNum(s.refMax);
  const sub = "<span><b>" + esc(withUnit(fmtNum(last.v), unit)) + "</b>" +
    esc(bounds ? " · rif. " + labRefText(s) : " · " + labVerdict(s)) + "</span>";
  let b = organLayer(sysKey(s.sys), color, true) + '<div class="dr-h">Andamento nel tempo</div>' + labChartSvg(s, color) +
    '<div class="dr-h">Valori</div>' + labPoints(s).slice().reverse().map(p =>
      '<div class="dr-kv lb-row' + (p.fuori === true ? " out" : "") + '"><span>' + (p.data ? dateHtml(p) : "—") + '</span><span class="dr-v">' +
      esc(withUnit(fmtNum(p.v), unit) + (p.fuori === true ? " · fuori range" : "")) + "</span></div>").join("");
  if (s.fonte) b += '<div class="dr-h">Fonte</div>' + docRow(s.fonte, "", dateText(last), false);
  openDrawer({eyebrow: "Laboratorio", title: labName(s), sub, body: b});
}
PANEL_OPENERS.lab = id => openLabSeries(id);

VIEW_RENDER.lab = renderLab;
