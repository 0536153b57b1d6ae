// The timeline view.
import { PATIENT, VIEW_RENDER } from './state.js';
import { docAttr, esc, gravColor, sysLabel } from './common.js';
import { renderCurrentView } from './views.js';
import { byGravityDesc, condYear, docIcon, normDocName } from './view-parts.js';
import { openCond } from './condition.js';

// ---- timeline ----
const tlYears = new Set();
// The report an event rests on: its type and its own date, from the condition's sources or the
// documents list.
function reportOf(c, doc) {
  const key = normDocName(doc);
  if (!key) return {tipo: "", data: ""};
  const f = (c.fonti || []).find(x => normDocName(x.doc) === key);
  const d = (PATIENT.documenti || []).find(x => normDocName(x.nome) === key);
  return {tipo: String((f && f.tipo) || (d && d.tipo) || ""), data: String((f && f.data) || (d && /\d/.test(d.data || "") && d.data) || "")};
}
// Each event reads as one: when (as precisely as the report says it), in which report, and the
// condition or procedure in words. A history step that quotes the report's sentence ("cit") is
// not a name: the condition's label stands in its place.
function timelineEvents() {
  const dated = [], undated = [];
  for (const c of PATIENT.conditions || []) {
    const r = condYear(c);
    if (!r.year) { undated.push({c, doc: r.doc}); continue; }
    const st = (c.storia || []).find(s => String(s.anno || "").includes(r.year));
    const named = st && !st.cit && String(st.ev || "").trim() !== "";
    const rep = reportOf(c, r.doc);
    const when = r.date || r.year;
    const where = rep.tipo ? rep.tipo + (rep.data && rep.data !== when ? " del " + rep.data : "") : "";
    dated.push({c, year: r.year, title: named ? st.ev : c.label, detail: named ? st.dd || "" : "",
      when: [when, where].filter(Boolean).join(" · "), prov: r.prov, doc: r.doc});
  }
  return {dated, undated};
}
function tlSource(label, doc) {
  if (!doc) return '<div class="tl-src">' + esc(label || "fonte non disponibile") + "</div>";
  return '<div class="tl-src"><button type="button" class="vw-link" title="Apri il referto sorgente"' + " " + docAttr(doc) + ">" +
    docIcon("generico", 12) + (label ? esc(label) + " · " : "") + esc(doc) + " ↗</button></div>";
}
function renderTimeline(body) {
  const {dated, undated} = timelineEvents();
  const years = [...new Set(dated.map(e => e.year))].sort().reverse();
  let h = '<div class="vw-bar"><span class="vw-lbl">Anno</span>' + years.map(y => '<button type="button" class="vw-chip' +
    (tlYears.has(y) ? " on" : "") + '" data-tlyear="' + esc(y) + '">' + esc(y) + "</button>").join("") + "</div>";
  const shown = tlYears.size ? years.filter(y => tlYears.has(y)) : years;
  const all = PATIENT.conditions || [];
  const evAttr = c => ' data-cidx="' + all.indexOf(c) + '" tabindex="0" role="button" data-card';
  for (const y of shown) {
    const evs = byGravityDesc(dated.filter(e => e.year === y).map(e => e.c)).map(c => dated.find(e => e.c === c));
    h += '<div class="tl-block"><div class="tl-year">' + esc(y) + "</div>" + evs.map(e =>
      '<div class="tl-ev"' + evAttr(e.c) + '><span class="tl-tag" style="background:' + gravColor(e.c.gravity) + '">' + esc(sysLabel(e.c.sys)) +
      '</span><span class="tl-t">' + esc(e.title) + '</span><div class="tl-when">' + esc(e.when) + "</div>" +
      (e.detail ? '<div class="tl-d">' + esc(e.detail) + "</div>" : "") +
      tlSource(e.prov, e.doc) + "</div>").join("") + "</div>";
  }
  const showUndated = tlYears.size === 0 && undated.length > 0;
  if (showUndated) {
    h += '<div class="tl-block tl-undated"><div class="tl-year">senza data</div>' + byGravityDesc(undated.map(u => u.c)).map(c => {
      const doc = undated.find(u => u.c === c).doc;
      return '<div class="tl-ev"' + evAttr(c) + '><span class="tl-tag" style="background:' + gravColor(c.gravity) + '">' + esc(sysLabel(c.sys)) +
        '</span><span class="tl-t">' + esc(c.label) + '</span><div class="tl-d">data non documentata nei referti</div>' +
        (doc ? '<div class="tl-src"><button type="button" class="vw-link" title="Apri il referto sorgente"' + " " + docAttr(doc) + ">fonte · " + esc(doc) + " ↗</button></div>" : "") +
        "</div>";
    }).join("") + "</div>";
  }
  if (!shown.length && !showUndated) h += '<div class="vw-empty">Nessun evento per gli anni selezionati.</div>';
  body.innerHTML = h;
  body.onclick = e => {
    let el;
    if (e.target.closest("[data-doc]")) return;
    if ((el = e.target.closest("[data-tlyear]"))) {
      const y = el.dataset.tlyear;
      if (tlYears.has(y)) tlYears.delete(y); else tlYears.add(y);
      renderCurrentView();
    } else if ((el = e.target.closest(".tl-ev"))) {
      const c = all[+el.dataset.cidx];
      if (c) openCond(c.sys, c.nome);
    }
  };
}

VIEW_RENDER.timeline = renderTimeline;
