// The problems view.
import { PATIENT, VIEW_RENDER, activeConditions, codeMode, setCodeMode, systemIndex } from './state.js';
import { dmChip, esc, gravName, sysKey, sysLabel } from './common.js';
import { refreshQuadro } from './shell.js';
import { renderCurrentView, rerenderKeepingFocus } from './views.js';
import { byGravityDesc, codeChip, condYear, gravDot, organGlyph, sysChip } from './view-parts.js';
import { openCond } from './condition.js';

// ---- problems ----
const probState = {q: "", group: "sys", chips: new Set()};
function probCard(c, withSys) {
  const y = condYear(c).year;
  const nf = (c.fonti || []).length;
  const conf = Math.max(0, Math.min(100, +c.confidence || 0));
  const m = [];
  if (withSys) m.push(sysChip(c.sys));
  if (c.invalidante) m.push(dmChip(c));
  const md = c.modifiers || {};
  if (md.stadio) m.push('<span class="vw-chip">' + esc(md.stadio) + "</span>");
  if (md.lato) m.push('<span class="vw-chip">' + esc(md.lato) + "</span>");
  if (y) m.push("<span>dal " + esc(y) + "</span>");
  m.push("<span>" + nf + (nf <= 1 ? " fonte" : " fonti") + "</span>");
  if (c.dubbio) m.push('<span class="vw-chip vw-warn">da chiarire</span>');
  m.push('<span class="vw-conf">conf. <i><b style="width:' + conf + '%"></b></i>' + conf + "%</span>");
  return '<div class="vw-card pb-card" tabindex="0" role="button" data-card title="Apri: evidenze alla fonte, codice ICD-9, modificatori" data-sys="' + esc(c.sys || "") +
    '" data-nome="' + esc(c.nome || "") + '"><div class="vw-card-h">' + gravDot(c.gravity) + '<span class="vw-grow">' + esc(c.label) +
    "</span>" + codeChip(c) + '</div><div class="vw-card-m">' + m.join("") + "</div></div>";
}
function problemList() {
  const q = probState.q.trim().toLowerCase();
  return activeConditions().filter(c => (probState.chips.size === 0 || probState.chips.has(sysKey(c.sys))) &&
    (!q || String(c.label || "").toLowerCase().includes(q) || String(c.icd9 || "").includes(q)));
}
function renderProblemi(body) {
  const idx = systemIndex;
  // A chip whose system has left the index (its last condition excluded) could no longer be
  // switched off and would hide every card: it stops filtering.
  for (const k of [...probState.chips]) if (!idx.some(s => s.sys === k)) probState.chips.delete(k);
  let h = '<div class="vw-bar"><input id="pb-q" type="search" placeholder="Cerca patologia o ICD…" value="' + esc(probState.q) + '">' +
    '<span class="vw-lbl">Raggruppa</span><span class="vw-seg">' +
    '<button type="button" data-pbgroup="sys" class="' + (probState.group === "sys" ? "on" : "") + '">Apparato</button>' +
    '<button type="button" data-pbgroup="grav" class="' + (probState.group === "grav" ? "on" : "") + '">Gravità</button></span>' +
    '<span class="vw-lbl">Codifica</span><span class="vw-seg">' +
    '<button type="button" data-pbcode="9" class="' + (codeMode === "9" ? "on" : "") + '">ICD-9</button>' +
    '<button type="button" data-pbcode="10" class="' + (codeMode === "10" ? "on" : "") + '">ICD-10</button></span></div>' +
    '<div class="vw-bar">' + idx.map(s => '<button type="button" class="vw-chip' + (probState.chips.has(s.sys) ? " on" : "") +
      '" data-pbsys="' + esc(s.sys) + '">' + organGlyph(s.sys, 13) + esc(sysLabel(s.sys)) + "</button>").join("") + "</div>";
  const list = problemList();
  if (!list.length) h += '<div class="vw-empty">Nessun risultato per i filtri attivi.</div>';
  else if (probState.group === "grav") {
    for (let g = 5; g >= 1; g--) {
      const cs = list.filter(c => +c.gravity === g);
      if (!cs.length) continue;
      h += '<div class="vw-sec pb-sec">' + gravDot(g) + esc(gravName(g)) + "</div>" + cs.map(c => probCard(c, true)).join("");
    }
  } else {
    for (const s of idx) {
      const cs = list.filter(c => sysKey(c.sys) === s.sys);
      if (!cs.length) continue;
      const mg = Math.max(...cs.map(c => +c.gravity || 0));
      h += '<div class="vw-sec pb-sec">' + gravDot(mg) + esc(sysLabel(s.sys)) + "</div>" + byGravityDesc(cs).map(c => probCard(c, false)).join("");
    }
  }
  const fps = (PATIENT.conditions || []).filter(c => c._fp);
  if (fps.length) {
    h += '<div class="vw-sec pb-fp-sec">Escluse dal medico (' + fps.length + ")</div>";
    h += fps.map(c => '<div class="vw-card vw-fp pb-fp"><div class="vw-card-h"><span class="vw-grow">' + esc(c.label) + "</span>" + codeChip(c) +
      '<span class="vw-chip">falso positivo</span><button type="button" class="vw-btn" data-pbrestore="' +
      (PATIENT.conditions || []).indexOf(c) + '">↩︎ Ripristina</button></div></div>').join("");
  }
  body.innerHTML = h;
  const q = body.querySelector("#pb-q");
  q.addEventListener("input", () => { probState.q = q.value; rerenderKeepingFocus("pb-q"); });
  body.onclick = e => {
    const t = e.target;
    let el;
    if (t.closest("[data-doc]")) return;
    if ((el = t.closest("[data-pbgroup]"))) { probState.group = el.dataset.pbgroup; renderCurrentView(); }
    else if ((el = t.closest("[data-pbcode]"))) { setCodeMode(el.dataset.pbcode); renderCurrentView(); }
    else if ((el = t.closest("[data-pbsys]"))) {
      const k = el.dataset.pbsys;
      if (probState.chips.has(k)) probState.chips.delete(k); else probState.chips.add(k);
      renderCurrentView();
    } else if ((el = t.closest("[data-pbrestore]"))) {
      const c = (PATIENT.conditions || [])[+el.dataset.pbrestore];
      if (c) { delete c._fp; refreshQuadro(); }
    } else if ((el = t.closest(".pb-card"))) openCond(el.dataset.sys, el.dataset.nome);
  };
}

VIEW_RENDER.problemi = renderProblemi;
