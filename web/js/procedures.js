// The procedures view and the procedure panel.
import { PANEL_OPENERS, PATIENT, VIEW_RENDER } from './state.js';
import { esc } from './common.js';
import { histRecord, openDrawer } from './drawer.js';
import { docRow } from './documents.js';
import { kvRow, tpChips, tpIcon } from './therapies.js';

// ---- procedures ----
export function procedures() { return Array.isArray(PATIENT.procedure) ? PATIENT.procedure : []; }
// Newest first by the year read as a number; an empty or unreadable one counts 0 and goes last.
function procYear(p) { const n = Number(p.data); return Number.isFinite(n) ? n : 0; }
function proceduresSorted() {
  return procedures().map((p, i) => ({p, i})).sort((a, b) => procYear(b.p) - procYear(a.p) || a.i - b.i);
}
function renderInterventi(body) {
  if (!procedures().length) { body.innerHTML = '<div class="vw-empty pr-empty">Nessun intervento o procedura nei referti</div>'; return; }
  body.innerHTML = proceduresSorted().map(({p, i}) =>
    '<div class="vw-card tp-card pr-card" tabindex="0" role="button" data-card data-proc="' + i + '">' + tpIcon("cross") +
    '<div class="tp-main"><div class="vw-card-h"><span class="vw-grow">' + esc(p.nome) + "</span>" + (p.data ? '<span class="tp-tag">' + esc(p.data) + "</span>" : "") +
    '</div><div class="vw-card-m">' + tpChips([[p.sede], [p.esito], [p.per, "tp-accent"]]) + "</div></div></div>").join("");
  body.onclick = e => {
    const el = e.target.closest("[data-proc]");
    if (el) openProcedure(+el.dataset.proc);
  };
}
export function openProcedure(i) {
  const p = procedures()[i];
  if (!p) return;
  histRecord("proc", [i]);
  const told = v => v != null && String(v).trim() !== "" ? esc(v) : '<span class="pr-none">non indicato nel referto</span>';
  openDrawer({eyebrow: "Intervento / procedura", title: p.nome || "", sub: tpChips([[p.data], [p.per, "tp-accent"]]),
    body: kvRow("Sede", told(p.sede)) + kvRow("Esito", told(p.esito)) + kvRow("Indicazione", told(p.per)) +
      (p.fonte ? '<div class="dr-h">Fonte</div>' + docRow(p.fonte, "", p.data || "", false) : "")});
}
PANEL_OPENERS.proc = i => openProcedure(i);
VIEW_RENDER.interventi = renderInterventi;
