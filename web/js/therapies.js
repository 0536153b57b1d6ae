// The therapies view and the drug panel.
import { PATIENT, VIEW_RENDER } from './state.js';
import { docAttr, esc } from './common.js';
import { openDrawer } from './drawer.js';

// ---- therapies ----
const TP_ICONS = {
  capsule: '<path d="M10.5 20.5a4.95 4.95 0 0 1-7-7l6.9-6.9a4.95 4.95 0 0 1 7 7z"/><path d="m7 10 7 7"/>',
  cross: '<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>',
};
export function tpIcon(kind) { return '<span class="tp-ic"><svg viewBox="0 0 24 24" aria-hidden="true">' + TP_ICONS[kind] + "</svg></span>"; }
export function tpChips(list) { return list.filter(x => x[0] != null && String(x[0]).trim() !== "").map(([t, cls]) => '<span class="vw-chip' + (cls ? " " + cls : "") + '">' + esc(t) + "</span>").join(""); }
function therapyClasses() { return Array.isArray(PATIENT.terapie) ? PATIENT.terapie : []; }
// Courses that are not current (suspended, concluded, in hospital only, planned), kept apart so
// «Farmaci in terapia» lists only what the patient takes now.
function pastTherapyClasses() { return Array.isArray(PATIENT.terapiePregresse) ? PATIENT.terapiePregresse : []; }
// The brand, unless it only repeats the molecule («Insulina glargine» beside «insulina glargine»).
function brandOf(d) { return d.c && String(d.c).trim().toLowerCase() !== String(d.p || "").trim().toLowerCase() ? d.c : ""; }
function drugCards(classes, past) {
  return classes.map((t, ti) => '<div class="vw-sec tp-sec">' + esc(t.classe) + "</div>" +
    (Array.isArray(t.farmaci) ? t.farmaci : []).map((d, di) =>
      '<div class="vw-card tp-card' + (past ? " tp-past" : "") + '" tabindex="0" role="button" data-card data-drug="' + (past ? "p" : "c") + ":" + ti + ":" + di + '">' + tpIcon("capsule") +
      '<div class="tp-main"><div class="vw-card-h"><span class="vw-grow">' + esc(d.p) + "</span>" + (d.dose ? '<span class="tp-tag">' + esc(d.dose) + "</span>" : "") +
      '</div><div class="vw-card-m">' + tpChips(past ? [[d.stato, "tp-state"], [d.data], [brandOf(d)], [d.atc ? "ATC " + d.atc : ""]]
        : [[brandOf(d)], [d.pos], [d.atc ? "ATC " + d.atc : ""], [t.per, "tp-accent"]]) + "</div></div></div>").join("")).join("");
}
function renderFarmaci(body) {
  const past = pastTherapyClasses();
  // The view's title names the current therapy; the history follows under its own heading.
  body.innerHTML = drugCards(therapyClasses(), false) +
    (past.length ? '<div class="vw-sec tp-head" data-tp="pregresse">Terapie non in corso</div>' + drugCards(past, true) : "");
  body.onclick = e => {
    const el = e.target.closest("[data-drug]");
    if (el) { const [list, ti, di] = el.dataset.drug.split(":"); openDrug(+ti, +di, list === "p"); }
  };
}
export function kvRow(k, v) { return '<div class="dr-kv"><span>' + esc(k) + '</span><span class="dr-v">' + v + "</span></div>"; }
// The drug panel keeps no history: it replaces whatever the drawer shows.
function openDrug(ti, di, past) {
  const t = (past ? pastTherapyClasses() : therapyClasses())[ti];
  const d = t && Array.isArray(t.farmaci) ? t.farmaci[di] : null;
  if (!d) return;
  const val = v => esc(v != null && String(v).trim() !== "" ? v : "—");
  const fonte = t.fonte ? '<button type="button" class="vw-link"' + " " + docAttr(t.fonte) + ">" + esc(t.fonte) + " ↗</button>" : "—";
  openDrawer({eyebrow: t.classe || "", title: d.p || "", sub: tpChips([[brandOf(d)], [d.dose], [d.pos]]),
    body: kvRow("Principio attivo", val(d.p)) + kvRow("Nome commerciale", val(d.c)) +
      kvRow("Posologia", val([d.dose, d.pos].filter(x => x != null && String(x).trim() !== "").join(" · "))) +
      kvRow("Codice ATC", val(d.atc)) + kvRow("Indicazione", val(t.per)) +
      (past ? kvRow("Stato", val(d.stato)) + kvRow("Data", val(d.data)) : "") +
      kvRow("Fonte", fonte + (t.data ? "<br><small>" + esc(t.data) + "</small>" : ""))});
}
VIEW_RENDER.farmaci = renderFarmaci;
