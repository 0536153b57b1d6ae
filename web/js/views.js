// The content area: tabs, titles, the current view, text size, keyboard and deep links.
// Each view fills its renderer in VIEW_RENDER: this module names none of them.
import { VIEW_RELAYOUT, VIEW_RENDER } from './state.js';
import { esc } from './common.js';
import { docIcon, organGlyph } from './view-parts.js';

// The content area (tabs, title, current view) lives in the shell's slot.
document.getElementById("content").innerHTML =
  '<nav id="vw-tabs" role="tablist"></nav><h2 id="vw-title"></h2><div id="vw-body"></div>';

const VIEWS = [
  {key: "mappa", tab: "Mappa", title: "Mappa apparati"},
  {key: "problemi", tab: "Problemi", title: "Problemi attivi"},
  {key: "lab", tab: "Laboratorio", title: "Andamento laboratorio"},
  {key: "farmaci", tab: "Farmaci", title: "Farmaci in terapia"},
  {key: "interventi", tab: "Interventi", title: "Interventi e procedure"},
  {key: "timeline", tab: "Timeline", title: "Timeline clinica"},
  {key: "fonti", tab: "Fonti", title: "Evidenze · referti"},
];
// The certificate texts are views too, reached from the synthesis column rather than a tab.
const TEXT_VIEWS = {anamnesi: "Anamnesi", diagnosi: "Diagnosi"};
const TAB_GLYPH = {mappa: "altro", problemi: "cardiovascolare", lab: "ematologico", farmaci: "endocrino",
  interventi: "muscoloscheletrico", timeline: "neurologico", fonti: ""};
export let curView = "mappa";

// ---- view switching ----
function viewTitle(key) {
  const v = VIEWS.find(x => x.key === key);
  return v ? v.title : TEXT_VIEWS[key] || "";
}
function renderTabs() {
  document.getElementById("vw-tabs").innerHTML = VIEWS.map(v =>
    '<button type="button" role="tab" data-view="' + v.key + '" aria-selected="' + (v.key === curView) + '">' +
    (v.key === "fonti" ? docIcon("generico", 14) : organGlyph(TAB_GLYPH[v.key], 14)) + '<span class="lbl-view">' + esc(v.tab) + "</span></button>").join("");
}
export function showView(key) {
  if (!VIEWS.some(v => v.key === key) && !TEXT_VIEWS[key]) key = "problemi";
  curView = key;
  document.querySelectorAll("#vw-tabs [data-view]").forEach(b => b.setAttribute("aria-selected", String(b.dataset.view === key)));
  renderCurrentView();
  const body = document.getElementById("vw-body");
  body.classList.remove("vw-anim");
  void body.offsetWidth;
  body.classList.add("vw-anim");
}
export function renderCurrentView() {
  document.getElementById("vw-title").textContent = viewTitle(curView);
  const r = VIEW_RENDER[curView];
  const body = document.getElementById("vw-body");
  body.onclick = null;
  if (r) r(body); else body.innerHTML = "";
}
document.getElementById("vw-tabs").addEventListener("click", e => {
  const b = e.target.closest("[data-view]");
  if (b) showView(b.dataset.view);
});
// Re-render a view on each keystroke while the search field keeps its focus and caret.
export function rerenderKeepingFocus(fieldId) {
  const old = document.getElementById(fieldId);
  const a = old ? old.selectionStart : null, b = old ? old.selectionEnd : null;
  renderCurrentView();
  const f = document.getElementById(fieldId);
  if (f) { f.focus(); if (a != null) f.setSelectionRange(a, b); }
}

// ---- text size ----
const ZOOMS = [0.85, 1, 1.15, 1.3, 1.5];
export let zoomLevel = 1;
// step -1 and +1 move through the levels and stop at the ends; 0 returns to 1.
export function changeTextSize(step) {
  const i = ZOOMS.indexOf(zoomLevel);
  zoomLevel = step === 0 ? 1 : ZOOMS[Math.min(ZOOMS.length - 1, Math.max(0, i + step))];
  document.body.style.zoom = String(zoomLevel);
  // The top bar keeps its size: at A+ on a narrow window it would squeeze the patient's name away.
  document.getElementById("topbar").style.zoom = String(1 / zoomLevel);
  const relayout = VIEW_RELAYOUT[curView];
  if (relayout) requestAnimationFrame(() => requestAnimationFrame(relayout));
}
// Ctrl + / Ctrl − / Ctrl 0, on the main keys and on the keypad, step the text size as A+ / A− / A
// do. The window has no zoom of its own, and a browser's zoom would not keep the top bar's size.
const TEXT_SIZE_KEYS = {"+": 1, "=": 1, "-": -1, "_": -1, "0": 0};
const TEXT_SIZE_CODES = {NumpadAdd: 1, NumpadSubtract: -1, Numpad0: 0};
export function textSizeStep(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return undefined;
  return e.code in TEXT_SIZE_CODES ? TEXT_SIZE_CODES[e.code] : TEXT_SIZE_KEYS[e.key];
}
export function installKeyboard() {
  // Cards that open something take the focus and open with Enter or Space like a button.
  document.addEventListener("keydown", e => {
    if (e.key !== "Enter" && e.key !== " ") return;
    const t = e.target;
    if (!(t instanceof HTMLElement) || !t.matches("[data-card]")) return;
    e.preventDefault();
    t.click();
  });
  document.addEventListener("keydown", e => {
    const step = textSizeStep(e);
    if (step === undefined) return;
    e.preventDefault();
    changeTextSize(step);
  });
}
renderTabs();
