// The condition panel and the physician's corrections.
import { PANEL_OPENERS, PATIENT, activeConditions, conditions } from './state.js';
import { dateHtml, dmChip, docAttr, esc, escMarked, gravColor, sysKey, sysLabel } from './common.js';
import { refreshQuadro } from './shell.js';
import { histRecord, isDrawerOpen, openDrawer } from './drawer.js';
import { codeChip, condYear, docIcon, organLayer } from './view-parts.js';
import { docKind } from './documents.js';
import { reopenInPlace } from './scores.js';
import { correctionsHeld } from './texts.js';

// The physician's corrections of one condition, made on the page's copy only. The first change
// keeps the values as the analysis gave them, so that they can be put back.
export const CORRECTIONS = {
  keepOriginal(c) {
    if (!c._orig) c._orig = {icd9: c.icd9, label: c.label, modifiers: JSON.parse(JSON.stringify(c.modifiers || {}))};
  },
  toggleFalsePositive(c) { if (c._fp) delete c._fp; else c._fp = true; },
  // An empty code or label would leave the condition unnamed: it changes nothing.
  setCode(c, value) { return this.setText(c, "icd9", value); },
  setLabel(c, value) { return this.setText(c, "label", value); },
  setText(c, field, value) {
    const t = String(value == null ? "" : value).trim();
    if (!t) return false;
    this.keepOriginal(c);
    c[field] = t;
    c._edited = true;
    return true;
  },
  // Stage, side and qualifiers as given, an empty one cleared; time and impact stay.
  setModifiers(c, values) {
    this.keepOriginal(c);
    const m = {...(c.modifiers || {})};
    for (const k of ["stadio", "lato", "qualif"]) {
      const t = String(values[k] == null ? "" : values[k]).trim();
      if (t) m[k] = t; else delete m[k];
    }
    c.modifiers = m;
    c._edited = true;
  },
  // Puts back code, label and modifiers; whether the condition is excluded is a separate choice.
  restoreOriginal(c) {
    const o = c._orig;
    if (!o) return;
    for (const k of ["icd9", "label"]) { if (o[k] === undefined) delete c[k]; else c[k] = o[k]; }
    c.modifiers = JSON.parse(JSON.stringify(o.modifiers || {}));
    delete c._edited;
    delete c._orig;
  },
};

// The corrections the program holds for this patient (made before a reload or before a report
// was excluded or included again) are the page's again, as if just made.
function applyHeldCorrections() {
  for (const k of Array.isArray(PATIENT.correzioni) ? PATIENT.correzioni : []) {
    for (const c of conditions().filter(x => x.nome === k.nome)) {
      if (k.label) CORRECTIONS.setLabel(c, k.label);
      if (k.icd9) CORRECTIONS.setCode(c, k.icd9);
      if (["stadio", "lato", "qualif"].some(x => x in k)) CORRECTIONS.setModifiers(c, k);
      if (k.escluso) c._fp = true;
    }
  }
  correctionsHeld();
}
applyHeldCorrections();

const COND_EDITORS = {
  code: [["icd9", "Codice ICD-9", c => c.icd9, "es. 428.0"]],
  label: [["label", "Etichetta patologia", c => c.label, ""]],
  mods: [["stadio", "Stadio", c => (c.modifiers || {}).stadio, ""], ["lato", "Lato", c => (c.modifiers || {}).lato, ""],
    ["qualif", "Qualificatori", c => (c.modifiers || {}).qualif, ""]],
};

function findCond(sys, nome) {
  return activeConditions().find(x => x.nome === nome && sysKey(x.sys) === sysKey(sys)) || conditions().find(x => x.nome === nome);
}
export function openCond(sys, nome) {
  const c = findCond(sys, nome);
  if (!c) return;
  histRecord("cond", [sys, nome]);
  drawCondPanel(c);
}

function condSubtitle(c) {
  const m = c.modifiers || {};
  // A word the analysis gives as two modifiers (qualifier and time both «cronico») reads once.
  const mods = [];
  for (const x of [m.stadio, m.lato, m.qualif, m.tempo, m.impatto]) {
    const t = x == null ? "" : String(x).trim();
    if (t && !mods.some(y => y.toLowerCase() === t.toLowerCase())) mods.push(t);
  }
  return codeChip(c) +
    dmChip(c) +
    (c._edited ? '<span class="vw-chip cd-edited">✎ modificato dal medico</span>' : "") +
    (c._fp ? '<span class="vw-chip vw-warn">esclusa (falso positivo)</span>' : "") +
    (mods.length ? '<span class="cd-mods">' + esc(mods.join(" · ")) + "</span>" : "");
}
function condSteps(c) {
  let steps = Array.isArray(c.storia) ? c.storia : [];
  if (!steps.length) {
    const y = condYear(c);
    if (!y.year) return '<p class="dr-p cd-nodate">Data non documentata nei referti.</p>';
    steps = [{anno: y.year, ev: c.label, dd: "documentata nei referti", doc: y.doc}];
  }
  return '<ol class="cd-steps">' + steps.map((s, i) =>
    '<li class="cd-step' + (i === steps.length - 1 ? " now" : "") + '"><i class="cd-node"></i><span class="cd-year">' + esc(s.anno) + "</span>" +
    '<div class="cd-ev"><b>' + esc(s.ev) + "</b>" + (s.dd ? "<small>" + esc(s.dd) + "</small>" : "") +
    (s.doc ? '<button type="button" class="vw-link" title="Apri il referto" ' + docAttr(s.doc, s.doc_id) + ">" + esc("da " + s.doc + " ↗") + "</button>" : "") +
    "</div></li>").join("") + "</ol>";
}
function condSource(f) {
  const regole = Array.isArray(f.regole) ? f.regole : [];
  return '<div class="cd-src"><div class="cd-src-h">' +
    (f.testual ? '<span class="cd-badge ok">✓ testuale</span>' : '<span class="cd-badge warn">⚠ riformulato</span>') +
    '<span class="dr-ic">' + docIcon(docKind(f.tipo), 18) + '</span><span class="cd-doc">' + esc(f.doc) + "</span>" +
    (f.sez ? '<span class="cd-sez">' + esc("§ " + f.sez) + "</span>" : "") +
    (f.princ ? '<span class="vw-badge">principale</span>' : "") +
    '<span class="cd-date">' + dateHtml(f) + "</span>" +
    '<button type="button" class="vw-link" title="Apri il referto originale" ' + docAttr(f.doc, f.doc_id) + ">apri ↗</button></div>" +
    (f.kw ? '<div class="cd-kw">Parola trovata: «<b>' + esc(f.kw) + "</b>»</div>" : "") +
    '<blockquote class="cd-verb">' + escMarked(f.verb) + "</blockquote>" +
    (regole.length ? '<div class="cd-rules">' + esc("Elaborazione: " + regole.join(" · ")) + "</div>" : "") +
    (f.tipo ? '<span class="vw-badge cd-tipo">' + esc(f.tipo) + "</span>" : "") + "</div>";
}
function condTools(c) {
  return '<div class="cd-tools">' +
    (c._fp ? '<button type="button" class="vw-btn" data-cdact="fp">↩︎ Ripristina (non è FP)</button>'
      : '<button type="button" class="vw-btn cd-fp" data-cdact="fp">✕ Falso positivo</button>') +
    '<button type="button" class="vw-btn" data-cdedit="code">✎ Cambia codice</button>' +
    '<button type="button" class="vw-btn" data-cdedit="mods">✎ Modificatori</button>' +
    '<button type="button" class="vw-btn" data-cdedit="label">✎ Etichetta</button>' +
    (c._edited ? '<button type="button" class="vw-btn" data-cdact="restore">↩︎ Ripristina originale</button>' : "") +
    '</div><div class="cd-editor" hidden></div>';
}
function condEditorHtml(kind, c) {
  return COND_EDITORS[kind].map(([k, label, get, ph]) =>
    '<label class="sc-field" for="cd-e-' + k + '"><span>' + esc(label) + '</span><input id="cd-e-' + k + '" data-edit="' + k + '" type="text" value="' +
      esc(get(c) == null ? "" : get(c)) + '"' + (ph ? ' placeholder="' + esc(ph) + '"' : "") + "></label>").join("") +
    '<div class="sc-actions"><button type="button" class="btn" data-cdapply="' + kind + '">Applica</button>' +
    '<button type="button" class="btn ghost" data-cdcancel>Annulla</button></div>';
}

// The program's answer can come while the physician is already typing the next correction:
// the panel is drawn again with that editor still open, its values and focus kept.
function redrawKeepingEditor(c) {
  const open = document.querySelector("#dr-body .cd-editor:not([hidden])");
  const apply = open && open.querySelector("[data-cdapply]");
  const values = open ? [...open.querySelectorAll("[data-edit]")].map(i => [i.id, i.value]) : [];
  const focused = open && open.contains(document.activeElement) ? document.activeElement.id : "";
  reopenInPlace(() => drawCondPanel(c));
  if (!apply) return;
  const editor = document.querySelector("#dr-body .cd-editor");
  editor.innerHTML = condEditorHtml(apply.dataset.cdapply, c);
  editor.hidden = false;
  values.forEach(([id, v]) => { const i = document.getElementById(id); if (i) i.value = v; });
  if (focused) document.getElementById(focused)?.focus();
}

function drawCondPanel(c) {
  const fonti = Array.isArray(c.fonti) ? c.fonti : [];
  const ordered = fonti.filter(f => f.princ).concat(fonti.filter(f => !f.princ));
  openDrawer({eyebrow: sysLabel(c.sys), title: c.label, sub: condSubtitle(c),
    body: organLayer(sysKey(c.sys), gravColor(c.gravity), false) + condTools(c) +
      '<div class="dr-h">Progressione nel tempo</div>' + condSteps(c) +
      '<div class="dr-h">Evidenze — fonti documentali (' + fonti.length + ")</div>" + ordered.map(condSource).join("")});
  const body = document.getElementById("dr-body");
  const editor = body.querySelector(".cd-editor");
  // After every change the whole picture follows, and the panel is drawn again where it was.
  // The program's answer (flags, scores, invalidity marks) draws it once more.
  const changed = () => {
    // Still this condition's panel when the answer comes: the marks it shows are drawn again.
    const shown = () => isDrawerOpen() && document.getElementById("dr-title").textContent === c.label;
    refreshQuadro().then(() => { if (shown()) redrawKeepingEditor(c); });
    reopenInPlace(() => drawCondPanel(c));
  };
  body.onclick = e => {
    const t = e.target;
    let el;
    if (t.closest("[data-doc]")) return;
    if ((el = t.closest("[data-cdact]"))) {
      if (el.dataset.cdact === "fp") CORRECTIONS.toggleFalsePositive(c);
      else CORRECTIONS.restoreOriginal(c);
      changed();
    } else if ((el = t.closest("[data-cdedit]"))) {
      editor.innerHTML = condEditorHtml(el.dataset.cdedit, c);
      editor.hidden = false;
      const first = editor.querySelector("input");
      first.focus();
      first.select();
    } else if (t.closest("[data-cdcancel]")) {
      editor.hidden = true;
      editor.innerHTML = "";
    } else if ((el = t.closest("[data-cdapply]"))) {
      const v = {};
      editor.querySelectorAll("[data-edit]").forEach(i => { v[i.dataset.edit] = i.value; });
      if (el.dataset.cdapply === "code") CORRECTIONS.setCode(c, v.icd9);
      else if (el.dataset.cdapply === "label") CORRECTIONS.setLabel(c, v.label);
      else CORRECTIONS.setModifiers(c, v);
      changed();
    }
  };
  // Enter in a field applies, Escape leaves the editor without closing the drawer.
  editor.addEventListener("keydown", e => {
    if (e.key === "Enter" && e.target.matches("input")) { e.preventDefault(); editor.querySelector("[data-cdapply]").click(); }
    else if (e.key === "Escape") { e.stopPropagation(); editor.querySelector("[data-cdcancel]").click(); }
  });
}

PANEL_OPENERS.cond = (sys, nome) => openCond(sys, nome);
