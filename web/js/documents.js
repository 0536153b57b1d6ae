// The documents view, the report panel, exclusion of reports and adding reports to the picture.
import { PATIENT, VIEW_RENDER, setKeepExcluded } from './state.js';
import { dateHtml, dateText, docAttr, esc, escMarked } from './common.js';
import { closeWorkspace } from './shell.js';
import { addFileObjects, analyze, ldEl, loaderBusy, picked } from './loader.js';
import { renderCurrentView, rerenderKeepingFocus, showView } from './views.js';
import { closeDrawer, openDrawer } from './drawer.js';
import { codeChip, docIcon } from './view-parts.js';

// ---- documents: kinds, icons, rows ----
const DOC_KINDS = [
  ["dimissione", ["dimission", "lettera"]],
  ["istologico", ["istolog", "biopsia", "anatom", "citolog"]],
  ["laboratorio", ["laborator", "ematochim", "esami di lab", "analisi"]],
  ["strumentale", ["strument", "ecocard", "ecograf", "spirometr", "elettrocard", "ecg", "radiograf", "rx", "tac", "risonanza", "rmn", "tc ", "doppler", "holter", "endoscop"]],
  ["dimissione", ["pronto soccorso", "verbale", "ps "]],
  ["visita", ["visita", "specialist", "ambulator"]],
  ["controllo", ["controllo", "cartella", "follow"]],
];
export function docKind(tipo) {
  const t = String(tipo || "").toLowerCase();
  for (const [kind, texts] of DOC_KINDS) if (texts.some(x => t.includes(x))) return kind;
  return "generico";
}
export function tipoLabel(tipo) { const t = String(tipo || "").trim(); return t || "Referto"; }
// A compact pointer to a report, used by every panel that cites one; `id` when the citation gives it.
export function docRow(doc, tipo, data, princ, id) {
  if (!doc) return "";
  return '<div class="dr-row"><button type="button" class="dr-main" title="Apri il referto originale"' + " " + docAttr(doc, id) + '>' +
    '<span class="dr-ic">' + docIcon(docKind(tipo)) + "</span><span>" + esc(tipoLabel(tipo)) + (princ ? '<span class="vw-badge">principale</span>' : "") +
    "<small>" + esc(doc) + "</small></span></button><small>" + esc(data || "") + '</small><button type="button" class="vw-link"' + " " + docAttr(doc, id) + ">apri ↗</button></div>";
}
// One entry per distinct pair of source document and date, in order of first citation, with the
// conditions citing it (of `conds` when given, else of the whole picture) and the first citing sentence.
export function citedDocs(conds) {
  const out = [], at = new Map();
  for (const c of conds || PATIENT.conditions || []) {
    for (const f of c.fonti || []) {
      const key = JSON.stringify([f.doc_id || f.doc || "", f.data || ""]);
      let d = at.get(key);
      if (!d) {
        d = {name: f.doc || "", id: f.doc_id || "", tipo: f.tipo || "", data: f.data || "", dataIncerta: !!f.dataIncerta, princ: !!f.princ, verb: f.verb || "", conds: [],
          valid: true, escluso: false};
        at.set(key, d);
        out.push(d);
      }
      if (!d.conds.includes(c.label)) d.conds.push(c.label);
    }
  }
  return out;
}
export function docList() {
  const listed = PATIENT.documenti || [];
  if (!listed.length) return citedDocs();
  return listed.map(d => ({name: d.nome || "", id: d.doc_id || "", tipo: d.tipo || "", data: d.data || "", dataIncerta: !!d.dataIncerta, conds: d.conds || [], valid: d.valido !== false,
    escluso: !!d.escluso, motivo: d.esclusoMotivo || "", altro: !!d.altroPaziente, errore: d.errore || "",
    parziale: d.letturaParziale || ""}));
}
// The year of a report's date; a report that states none («data non indicata») has none either.
const UNDATED = "senza data";
export function docYear(d) { const m = /(?:19|20)\d\d$/.exec(String(d.data || "").trim()); return m ? m[0] : UNDATED; }

// ---- documents view ----
const docState = {q: "", years: new Set(), types: new Set(), highlight: null};
function shownDocs(list) {
  const q = docState.q.trim().toLowerCase();
  return list.map((d, i) => ({d, i})).filter(({d}) => (docState.years.size === 0 || docState.years.has(docYear(d))) &&
    (docState.types.size === 0 || docState.types.has(d.tipo)) &&
    (!q || d.name.toLowerCase().includes(q) || d.conds.join(" ").toLowerCase().includes(q)));
}
function renderFonti(body) {
  const list = docList();
  const years = [...new Set(list.map(docYear))].sort((a, b) => a === UNDATED ? 1 : b === UNDATED ? -1 : b.localeCompare(a));
  const types = [...new Set(list.map(d => d.tipo))];
  let h = '<div class="dv-add" id="dv-add">' + docIcon("generico", 26) + '<div><b>Aggiungi referto</b><span>Trascina un PDF / file FSE, oppure clicca per selezionare</span></div></div>' +
    '<div class="vw-bar"><input id="dv-q" type="search" placeholder="Cerca referto o patologia…" value="' + esc(docState.q) + '"></div>' +
    '<div class="vw-bar">' + years.map(y => '<button type="button" class="vw-chip' + (docState.years.has(y) ? " on" : "") + '" data-dvyear="' +
      esc(y) + '">' + esc(y) + "</button>").join("") + types.map(t => '<button type="button" class="vw-chip' + (docState.types.has(t) ? " on" : "") +
      '" data-dvtype="' + esc(t) + '">' + esc(tipoLabel(t)) + "</button>").join("") + "</div>";
  const shown = shownDocs(list);
  h += '<div class="dv-count">' + shown.length + (shown.length === 1 ? " documento" : " documenti") + "</div>";
  if (!shown.length) h += '<div class="vw-empty">Nessun referto per i filtri attivi.</div>';
  h += shown.map(({d, i}) => '<div class="vw-card dv-card' + (d.escluso ? " excl" : "") + (d.altro ? " altro" : "") + '" data-dvi="' + i +
    '" tabindex="0" role="button" data-card><div class="vw-card-h">' +
    '<span class="dv-ic">' + docIcon(docKind(d.tipo)) + '</span><span class="vw-grow dv-name">' + esc(d.name) + "</span>" +
    '<button type="button" class="vw-btn" title="Apri il referto originale"' + " " + docAttr(d.name, d.id) + ">apri ↗</button>" +
    '<button type="button" class="vw-btn dv-toggle" data-dvx="' + i + '" title="' + (d.escluso ? "Includi nell analisi" : "Escludi dall analisi") + '">' +
    (d.escluso ? "Includi" : "Escludi") + '</button></div><div class="vw-card-m">' +
    (d.escluso ? '<span class="vw-chip vw-warn">escluso' + (d.motivo ? " · " + esc(d.motivo) : "") + "</span>" : "") +
    (d.altro ? '<span class="vw-chip vw-warn dv-other">altro paziente · escluso dal quadro</span>' : "") +
    (d.valid ? "" : '<span class="vw-chip vw-warn dv-unreadable">non leggibile' + (d.errore ? " · " + esc(d.errore) : "") + "</span>") +
    (d.valid && d.parziale ? '<span class="vw-chip vw-warn dv-partial">letto in parte · ' + esc(d.parziale) + "</span>" : "") +
    '<span class="vw-chip">' + esc(tipoLabel(d.tipo)) + "</span>" + (d.data ? "<span>" + dateHtml(d) + "</span>" : "") +
    "<span>" + d.conds.length + (d.conds.length === 1 ? " patologia" : " patologie") + "</span></div></div>").join("");
  body.innerHTML = h;
  const q = body.querySelector("#dv-q");
  q.addEventListener("input", () => { docState.q = q.value; rerenderKeepingFocus("dv-q"); });
  body.onclick = e => {
    let el;
    const t = e.target;
    if (t.closest("[data-doc]")) return;
    if ((el = t.closest("#dv-add"))) openAddReport();
    else if ((el = t.closest("[data-dvyear]"))) { toggleIn(docState.years, el.dataset.dvyear); renderCurrentView(); }
    else if ((el = t.closest("[data-dvtype]"))) { toggleIn(docState.types, el.dataset.dvtype); renderCurrentView(); }
    else if ((el = t.closest("[data-dvx]"))) toggleExclude(list[+el.dataset.dvx], el);
    else if ((el = t.closest("[data-dvi]"))) openDocPanel(+el.dataset.dvi);
  };
  if (docState.highlight != null) {
    const want = docState.highlight;
    docState.highlight = null;
    const i = list.findIndex(d => d.name === want);
    const card = i < 0 ? null : body.querySelector('[data-dvi="' + i + '"]');
    if (card) {
      card.classList.add("pulse");
      setTimeout(() => card.classList.remove("pulse"), 3600);
      card.scrollIntoView({behavior: "smooth", block: "center"});
    }
  }
}
function toggleIn(set, v) { if (set.has(v)) set.delete(v); else set.add(v); }
// Opens the documents view with the given filters; the coverage panel's rows land here.
export function openDocsView(opts) {
  const o = opts || {};
  docState.q = "";
  docState.years = new Set(o.years || []);
  docState.types = new Set(o.types || []);
  docState.highlight = o.highlight == null ? null : o.highlight;
  closeDrawer();
  showView("fonti");
}
// Excluding or including a report makes the program analyse the folder again: reload either way.
function toggleExclude(d, btn) {
  if (!d) return;
  btn.textContent = "…";
  btn.disabled = true;
  const reload = () => location.reload();
  fetch("/api/exclude", {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify({doc: d.id, escluso: !d.escluso})})
    .then(reload, reload);
}

// ---- document panel ----
function openDocPanel(i) {
  const d = docList()[i];
  if (!d) return;
  const sub = (d.data ? '<span class="vw-chip">' + esc(dateText(d)) + "</span>" : "") + '<span class="vw-chip">' + d.conds.length + " patologie</span>" +
    (d.escluso ? '<span class="vw-chip vw-warn">escluso</span>' : "");
  let b = "";
  if (d.conds.length) {
    b += '<div class="dr-h">Patologie documentate</div>' + d.conds.map(label => {
      const c = (PATIENT.conditions || []).find(x => x.label === label);
      const f = c && (c.fonti || []).find(x => (x.doc_id && d.id ? x.doc_id === d.id : x.doc === d.name));
      return '<div class="dr-cond"><b>' + esc(label) + "</b> " + (c ? codeChip(c) : "") + (f && f.verb ? "<q>" + escMarked(f.verb) + "</q>" : "") + "</div>";
    }).join("");
  }
  b += '<div class="dr-h">Referto</div><div class="vw-bar"><button type="button" class="vw-btn"' + " " + docAttr(d.name, d.id) + '>Apri referto</button>' +
    '<button type="button" class="vw-btn" id="dp-detail-btn">Testo estratto &amp; FSE 2.0</button></div><div class="dr-detail" id="dp-detail"></div>';
  openDrawer({eyebrow: tipoLabel(d.tipo), title: d.name, sub, body: b});
  let shown = false;
  document.getElementById("dp-detail-btn").onclick = () => {
    const area = document.getElementById("dp-detail");
    if (shown) { area.innerHTML = ""; shown = false; return; }
    shown = true;
    area.innerHTML = "<p>Estrazione…</p>";
    fetch("/api/doc/detail?id=" + encodeURIComponent(d.id)).then(r => r.json()).then(j => {
      if (shown) area.innerHTML = docDetailHtml(j);
    }).catch(err => { if (shown) area.innerHTML = "<p>" + esc("Errore: " + (err && err.message || err)) + "</p>"; });
  };
}
function docDetailHtml(j) {
  if (j && j.error) return "<p>" + esc(j.error) + "</p>";
  let h = "";
  const f = j && j.fse;
  if (f) {
    const rows = [["Tipo", f.tipo], ["Data", f.data], ["Struttura emittente", f.struttura], ["Paziente", f.pazienteNome],
      ["Cod. fiscale", f.pazienteCf], ["Nascita", f.pazienteNascita], ["Sesso", f.pazienteSesso]].filter(r => r[1]);
    h += '<div class="dr-h">FSE 2.0 · documento strutturato</div>' + rows.map(r => '<div class="dr-kv"><span>' + esc(r[0]) + '</span><span class="dr-v">' + esc(r[1]) + "</span></div>").join("") +
      '<div class="dr-kv"><span>Contenuti</span><span class="dr-v">' + esc((f.osservazioni || 0) + " esami · " + (f.farmaci || 0) + " farmaci · " +
      (f.diagnosi || 0) + " diagnosi · " + (f.esenzioni || 0) + " esenzioni") + "</span></div>";
    const secs = f.sezioni || [];
    if (secs.length) {
      h += '<div class="dr-h">Sezioni (' + secs.length + ")</div>" + secs.map(s => "<p><b>" + esc(s.titolo || "Sezione") + "</b></p><pre>" +
        esc(Array.from(String(s.testo || "")).slice(0, 1500).join("")) + "</pre>").join("");
    }
  }
  h += '<div class="dr-h">Testo estratto</div><pre>' + esc(j && j.testo ? j.testo : "(nessun testo)") + "</pre>";
  return h;
}

// ---- add-report panel ----
function openAddReport() {
  openDrawer({eyebrow: "Nuovo referto", title: "Aggiungi una fonte", sub: '<span class="vw-chip">PDF · FSE 2.0 · DOCX · immagine</span>',
    body: '<div class="dr-drop" id="dr-add-drop" tabindex="0" role="button"><b>Trascina qui il referto</b>oppure clicca per selezionare un file</div>' +
      '<input type="file" id="dr-add-input" multiple hidden>' +
      '<p class="dr-p">Il documento viene analizzato in locale: i reperti che contiene entrano nel quadro insieme alla loro fonte, da verificare come gli altri.</p>'});
  const drop = document.getElementById("dr-add-drop"), input = document.getElementById("dr-add-input");
  drop.addEventListener("click", () => input.click());
  drop.addEventListener("keydown", e => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); input.click(); } });
  input.addEventListener("change", () => addReportsToPicture([...input.files]));
  drop.addEventListener("dragover", e => { e.preventDefault(); if (e.dataTransfer) e.dataTransfer.dropEffect = "copy"; });
  drop.addEventListener("drop", e => {
    e.preventDefault();
    addReportsToPicture([...((e.dataTransfer && e.dataTransfer.files) || [])]);
  });
}
// The new reports go to the loader together with the reports already open (fetched back from
// the program), and the picture is analysed again from all of them.
async function addReportsToPicture(files) {
  files = files.filter(f => f && f.size > 0);
  if (!files.length || loaderBusy) return;
  // Each report by its id (two may share a name); its exclusion travels as the position of its
  // copy among the files sent, since the program may store a repeated name under another.
  const open = (PATIENT.documenti || []).filter(d => d.nome && d.doc_id);
  const copies = await Promise.all(open.map(d => fetch("/api/doc/view?id=" + encodeURIComponent(d.doc_id))
    .then(r => r.ok ? r.blob() : null)
    .then(b => b && Object.assign(new File([b], d.nome), {docId: d.doc_id, escluso: !!d.escluso})).catch(() => null)));
  const kept = copies.filter(f => f && f.size > 0);
  picked.length = 0;
  addFileObjects([...kept, ...files]);
  setKeepExcluded(kept.map((f, k) => f.escluso ? k : -1).filter(k => k >= 0));
  closeDrawer();
  closeWorkspace();
  ldEl("loader").classList.remove("hidden");
  analyze();
}
// "dd/mm/yyyy", "mm/yyyy" or "yyyy" as a key that sorts by date; "" when it is none of these.
export function docDateKey(d) {
  const m = /^(?:(?:(\d{1,2})\/)?(\d{1,2})\/)?((?:19|20)\d\d)$/.exec(String(d.data || "").trim());
  return m ? m[3] + String(m[2] || 0).padStart(2, "0") + String(m[1] || 0).padStart(2, "0") : "";
}

VIEW_RENDER.fonti = renderFonti;
