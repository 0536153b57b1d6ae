// Score pills and the score panel with its calculator and the physician's value.
import { PANEL_OPENERS, PATIENT, SHELL_PARTS, histReplay, setHistReplay } from './state.js';
import { docAttr, esc, gravColor } from './common.js';
import { histRecord, openDrawer } from './drawer.js';
import { docIcon, organLayer } from './view-parts.js';
import { SCORE_FORMS, SCORE_RULES } from './score-rules.js';
import { labSeriesById, openLabSeries } from './lab.js';

// The physician's values of the scores, by score id: {val, note, fields?}. They live as long as
// the page; a new analysis reloads it and starts again from the program's values.
export const scoreEdits = Object.create(null);

function scoreById(id) { return (Array.isArray(PATIENT.scores) ? PATIENT.scores : []).find(s => String(s.id) === String(id)); }
export function shownScoreValue(s) { const o = scoreEdits[s.id]; return o ? o.val : s.v; }

export function renderScorePills() {
  const slot = document.getElementById("slotScorePills");
  const list = Array.isArray(PATIENT.scores) ? PATIENT.scores : [];
  if (!list.length) { slot.innerHTML = ""; return; }
  slot.innerHTML = '<div class="card" id="scoreCard"><h3>Score clinici</h3><div class="sc-pills">' + list.map(s =>
    '<button type="button" class="sc-pill" data-score="' + esc(s.id) + '" title="' +
      esc((s.full || s.l || "") + " — tocca per vedere come è calcolato e completarlo/correggerlo") + '">' +
      '<span class="vw-dot" style="background:' + gravColor(s.g) + '"></span><b>' + esc(shownScoreValue(s)) + "</b><span>" + esc(s.l) + "</span>" +
      (scoreEdits[s.id] ? '<i title="modificato dal medico">✎</i>' : "") + "</button>").join("") + "</div></div>";
}
document.getElementById("slotScorePills").addEventListener("click", e => {
  const b = e.target.closest("[data-score]");
  if (b) openScore(b.dataset.score);
});

const SCORE_ORIGINS = {
  misurato: ["Misurato", "valore letto direttamente da un referto."],
  calcolato_lab: ["Calcolato", "formula standard applicata a valori di laboratorio espliciti."],
  inferito_diagnosi: ["Inferito dalle diagnosi", "composto dalle condizioni presenti tramite tabella standard."],
  inferito_proxy: ["Inferito (stima proxy)", "composto con stime indirette (es. età come proxy) in assenza del dato esplicito — da confermare."],
};
const SCORE_ORIGIN_OTHER = ["Non classificato", "meccanismo di calcolo non specificato."];

// Re-draws a panel after a change without a new history entry, keeping the reader's place in it.
export function reopenInPlace(draw) {
  const body = document.getElementById("dr-body");
  const top = body.scrollTop;
  const replaying = histReplay;
  setHistReplay(true);
  try { draw(); } finally { setHistReplay(replaying); }
  body.scrollTop = top;
}

export function openScore(id) {
  const s = scoreById(id);
  if (!s) return;
  histRecord("score", [s.id]);
  drawScorePanel(s);
}
PANEL_OPENERS.score = id => openScore(id);
SHELL_PARTS.scorePills = renderScorePills;

function calcFieldHtml(f, v) {
  const id = "sc-f-" + f.key;
  if (f.kind === "choice") {
    return '<label class="sc-field" for="' + id + '"><span>' + esc(f.label) + '</span><select id="' + id + '" data-field="' + f.key + '">' +
      f.options.map(o => '<option value="' + esc(o.v) + '"' + (o.v === String(v) ? " selected" : "") + ">" + esc(o.t) + "</option>").join("") +
      "</select></label>";
  }
  if (f.kind === "number") {
    return '<label class="sc-field" for="' + id + '"><span>' + esc(f.label) + " (" + esc(f.unit) + ")</span>" +
      '<input id="' + id + '" data-field="' + f.key + '" type="number" min="' + f.min + '" max="' + f.max + '" step="' + f.step +
      '" placeholder="—" value="' + esc(v) + '">' + (f.hint ? "<small>" + esc(f.hint) + "</small>" : "") + "</label>";
  }
  return '<label class="sc-tick"><input type="checkbox" data-field="' + f.key + '"' + (v === true ? " checked" : "") + "><span>" +
    esc(f.label) + "</span><b>+" + f.points + "</b></label>";
}
function readCalcFields(box) {
  const v = {};
  box.querySelectorAll("[data-field]").forEach(el => { v[el.dataset.field] = el.type === "checkbox" ? el.checked : el.value; });
  return v;
}
function previewHtml(result) {
  return result ? "Punteggio calcolato: <b>" + esc(result) + "</b>" : "Compila i campi per calcolare il punteggio";
}

function drawScorePanel(s) {
  const key = SCORE_RULES.formKey(s);
  const form = key ? SCORE_FORMS[key] : null;
  const o = scoreEdits[s.id];
  const color = gravColor(s.g);
  const sub = '<span class="sc-tag" style="background:' + color + '">' + esc(shownScoreValue(s)) + "</span>" +
    (s.desc ? "<span>" + esc(s.desc) + "</span>" : "") + (o ? '<span class="vw-chip">✎ modificato dal medico</span>' : "");
  const [oBadge, oText] = SCORE_ORIGINS[s.origine] || SCORE_ORIGIN_OTHER;
  let b = organLayer(form ? form.sys : "", color, false);
  b += '<div class="dr-h">Come è stato prodotto</div><p class="dr-p"><span class="sc-origin">' + esc(oBadge) + "</span> " + esc(oText) + "</p>";
  if (form) b += '<div class="dr-h">Come si calcola</div><p class="dr-p">' + esc(form.how) + "</p>";
  const comps = Array.isArray(s.componenti) ? s.componenti : [];
  if (comps.length) {
    b += '<div class="dr-h">Componenti del punteggio</div><div class="dr-cells">' + comps.map(c =>
      '<div class="dr-cell"><small>' + esc(c.label) + "</small>" + (c.val ? "<b>" + esc(c.val) + "</b>" : "") + "</div>").join("") + "</div>";
  }
  const rif = Array.isArray(s.rif) ? s.rif : [];
  if (rif.length) {
    b += '<div class="dr-h">Rimandi ai dati</div>' + rif.map(r =>
      '<div class="sc-rif"' + (r.fonte ? " " + docAttr(r.fonte) : "") + '><span class="dr-ic">' + docIcon("generico") + "</span><span><span>" + esc(r.dato) +
      "</span><small>" + esc(r.data) + "</small></span><b>" + esc(r.valore) + '</b><span class="vw-badge">' + esc("fonte: " + (r.fonte || "")) + "</span></div>").join("");
  }
  // Only a series with points has a panel to open.
  if (s.lab && labSeriesById(s.lab)) b += '<button type="button" class="vw-btn sc-lab">Vedi andamento completo →</button>';
  b += '<div class="dr-h">Valutazione del medico</div>';
  if (form) {
    const v = SCORE_RULES.startValues(key, s, PATIENT, o);
    b += '<div class="sc-calc">' + form.fields.map(f => calcFieldHtml(f, v[f.key])).join("") + "</div>" +
      '<div class="sc-preview" aria-live="polite">' + previewHtml(SCORE_RULES.compute(key, v)) + "</div>";
  } else {
    b += '<label class="sc-field" for="sc-free"><span>Valore / stadio</span><input id="sc-free" type="text" placeholder="es. 24/30" value="' +
      esc(o ? o.val : s.v) + '"></label>';
  }
  b += '<label class="sc-field" for="sc-note"><span>Note (facoltative)</span><textarea id="sc-note" rows="3" placeholder="annotazioni, items completati…">' +
    esc(o ? o.note : "") + "</textarea></label>" +
    '<div class="sc-actions"><button type="button" class="btn" id="sc-apply">' + (form ? "Aggiorna punteggio" : "Aggiorna") + "</button>" +
    (o ? '<button type="button" class="btn ghost" id="sc-reset">Ripristina automatico</button>' : "") + "</div>" +
    '<p class="sc-hint">' + (form ? "L’aggiornamento resta solo in questa sessione (nessun dato salvato su disco). Il punteggio si calcola automaticamente dai campi qui sopra."
      : "L'aggiornamento resta solo in questa sessione (nessun dato salvato su disco).") + "</p>";
  openDrawer({eyebrow: "Score clinico", title: s.full || s.l || "", sub, body: b});

  const body = document.getElementById("dr-body");
  const calc = body.querySelector(".sc-calc");
  if (calc) {
    const update = () => { body.querySelector(".sc-preview").innerHTML = previewHtml(SCORE_RULES.compute(key, readCalcFields(calc))); };
    calc.addEventListener("input", update);
    calc.addEventListener("change", update);
  }
  const after = () => { renderScorePills(); reopenInPlace(() => drawScorePanel(s)); };
  body.onclick = e => {
    const t = e.target;
    if (t.closest("#sc-apply")) {
      const note = body.querySelector("#sc-note").value.trim();
      if (calc) {
        const fields = readCalcFields(calc);
        const val = SCORE_RULES.compute(key, fields);
        if (val) scoreEdits[s.id] = {val, note, fields};
        else delete scoreEdits[s.id];
      } else {
        const val = body.querySelector("#sc-free").value.trim();
        if (val) scoreEdits[s.id] = {val, note};
        else delete scoreEdits[s.id];
      }
      after();
    } else if (t.closest("#sc-reset")) {
      delete scoreEdits[s.id];
      after();
    } else if (t.closest(".sc-lab")) {
      openLabSeries(s.lab);
    }
  };
}
