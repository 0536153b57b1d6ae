// Certificate texts: the anamnesi and diagnosi sheets, drafts, the physician's corrections,
// links and the evidence card.
import { PATIENT, SHELL_PARTS, VIEW_RENDER, conditions, hasCorrections, systemIndex } from './state.js';
import { codeLabel, codeOf, docAttr, esc, postJSON } from './common.js';
import { openViewer } from './viewer.js';
import { showView } from './views.js';
import { byGravityDesc, docIcon, mainDoc } from './view-parts.js';
import { docKind, docRow } from './documents.js';

// The product's web address printed in the report's footer.
export const REPORT_WEB_ADDRESS = "www.breluna.example";

// ---- the doctor's letterhead ----
// One holder for the whole page: null until loaded; the settings panel fills it on load and save.
export let LETTERHEAD = null;
let letterheadPending = null;
// Asks the program once; a failed request prints without letterhead and is asked again next time.
export async function loadLetterhead() {
  if (LETTERHEAD !== null) return LETTERHEAD;
  if (!letterheadPending) {
    letterheadPending = fetch("/api/intestazione").then(r => r.ok ? r.json() : Promise.reject(new Error("HTTP " + r.status)))
      .then(j => { if (LETTERHEAD === null) setLetterhead(j); return LETTERHEAD; })
      .catch(() => ({}))
      .finally(() => { letterheadPending = null; });
  }
  return letterheadPending;
}
export function setLetterhead(obj) { LETTERHEAD = obj && typeof obj === "object" && !Array.isArray(obj) ? obj : {}; }

// ---- the program's texts ----
// The text the program composed, "" when it has none or the request fails.
export function fetchText(kind) {
  return fetch("/api/" + kind).then(r => r.ok ? r.json() : null)
    .then(j => j && typeof j.text === "string" ? j.text : "", () => "");
}

// ---- the page's own drafts, used when the program gives no text ----
export function setMods(c) {
  const m = c.modifiers || {};
  return ["stadio", "lato", "qualif"].map(k => m[k]).filter(v => v != null && String(v).trim() !== "").map(String);
}
// The first letter in lower case, unless the word is an acronym ("PA", "FE") that would read wrong.
function lcFirst(s) {
  s = String(s == null ? "" : s);
  return /^\p{Lu}\p{Lu}/u.test(s) ? s : s.charAt(0).toLowerCase() + s.slice(1);
}
// One line per active condition, system by system in the index's order.
function draftDiagnosi() {
  const lines = [];
  for (const s of systemIndex) {
    for (const c of byGravityDesc(s.conds)) {
      const mods = setMods(c);
      // A condition without any code gets no empty code label.
      const code = c.icd9 ? " — " + codeLabel() + " " + codeOf(c) : "";
      lines.push("• " + (c.label || "") + (mods.length ? " (" + mods.join(", ") + ")" : "") + code);
    }
  }
  return lines.join("\n");
}
// A year read as a number; NaN when the step's year is anything else.
function stepYear(s) { const t = String(s.anno == null ? "" : s.anno).trim(); return /^\d+(?:\.\d+)?$/.test(t) ? Number(t) : NaN; }
// Stable order by year; a step without a numeric year compares equal to every other, so nothing
// moves across it (an insertion sort makes that order well defined).
function orderSteps(steps) {
  const out = [];
  for (const st of steps) {
    let i = out.length;
    const y = stepYear(st);
    while (i > 0 && y < stepYear(out[i - 1])) i--;
    out.splice(i, 0, st);
  }
  return out;
}
export function draftAnamnesi() {
  const P = PATIENT;
  const eta = Number(P.eta);
  const head = (P.nome || "Paziente") + (eta > 0 ? ", " + eta + " anni" : "") + ". Anamnesi ricostruita dai referti disponibili.";
  const steps = orderSteps(conditions().flatMap(c => Array.isArray(c.storia) ? c.storia : []));
  const told = steps.map(s => {
    const dd = String(s.dd == null ? "" : s.dd).trim();
    let t = "Nel " + s.anno + " " + lcFirst(s.ev) + (dd ? ": " + lcFirst(dd) : "");
    // Each step is a sentence of its own, so that a correction can drop it alone.
    if (!/[.;!?]$/.test(t)) t += ".";
    return t;
  });
  return told.length ? head + "\n\n" + told.join(" ") : head;
}

// ---- the physician's corrections, held by the program ----
// The program holds the page's corrections: the picture it serves after a reload or a report's
// exclusion follows them, and it alone recomposes the texts, the red flags, the scores and the
// invalidity marks from them. The page only sends them and shows what comes back.
// The labels of the excluded conditions as the analysis named them.
function excludedLabels() {
  return conditions().filter(c => c._fp).map(c => String((c._orig ? c._orig.label : c.label) || "").trim().toLowerCase()).filter(Boolean);
}
function dropExcludedSentences(text) {
  const labels = excludedLabels();
  if (!labels.length) return text;
  return String(text).split(/(?<=[.;])\s+/).filter(s => !labels.some(l => s.toLowerCase().includes(l)))
    .map(s => s.replace(/\s+/g, " ").trim()).filter(Boolean).join(" ");
}
// The corrections as the program reads them: each corrected condition's name, the physician's label
// (only when changed), its code and modifiers (only when changed) and whether it was excluded.
function correctionsBody() {
  return {correzioni: conditions().filter(c => c._fp || c._edited).map(c => {
    const o = c._orig;
    const k = {nome: String(c.nome || ""), label: o && c.label !== o.label ? String(c.label || "") : ""};
    if (o && c.icd9 !== o.icd9) k.icd9 = String(c.icd9 || "");
    const m = c.modifiers || {}, om = (o && o.modifiers) || {};
    if (o && ["stadio", "lato", "qualif"].some(x => String(m[x] || "") !== String(om[x] || "")))
      for (const x of ["stadio", "lato", "qualif"]) k[x] = String(m[x] || "");
    k.escluso = !!c._fp;
    return k;
  })};
}
// What the program was last told, and its answer (null when it could not take them).
let sentKey = null;
let sentAnswer = Promise.resolve(null);
// Marks the corrections the program already held when the page loaded as told.
export function correctionsHeld() { sentKey = JSON.stringify(correctionsBody()); }
// Tells the program the page's corrections when they changed since it was last told, and applies
// its answer: the red flags and scores of the corrected picture and each condition's invalidity
// mark. Resolves to the answer ({anamnesi, decorso, diagnosi, flags, scores, condizioni}) or null.
export function syncCorrections() {
  const body = correctionsBody();
  const key = JSON.stringify(body);
  if (key === sentKey) return sentAnswer;
  sentKey = key;
  // The picture's key goes with them: the program refuses corrections made on a picture it no
  // longer holds open.
  sentAnswer = postJSON("/api/testi", {...body, quadro: PATIENT.quadro || ""}).then(r => r.ok ? r.json() : null).catch(() => null).then(j => {
    if (!j || key !== sentKey) return j;
    if (Array.isArray(j.flags)) PATIENT.flags = j.flags;
    if (Array.isArray(j.scores)) PATIENT.scores = j.scores;
    for (const m of Array.isArray(j.condizioni) ? j.condizioni : []) {
      for (const c of conditions().filter(x => x.nome === m.nome)) {
        if (m.invalidante) c.invalidante = true; else delete c.invalidante;
        for (const f of ["dmAvviso", "dmNota"]) { if (m[f]) c[f] = m[f]; else delete c[f]; }
      }
    }
    return j;
  });
  return sentAnswer;
}
// Whether the program holds corrections of the page (also all of them withdrawn since).
function correctionsSent() { return sentKey !== null && sentKey !== JSON.stringify({correzioni: []}); }
// The text of a sheet as the page shows it: {text, stale}. Without corrections, the program's text.
// With them, the program's texts recomposed with the corrections. When the program cannot
// recompose, its text with the excluded conditions' sentences dropped, marked stale: the page
// says it was not recomposed.
export function sheetText(kind) {
  const fallback = t => t || (kind === "diagnosi" ? draftDiagnosi() : draftAnamnesi());
  if (!hasCorrections() && !correctionsSent()) return fetchText(kind).then(t => ({text: fallback(t), stale: false}));
  return syncCorrections().then(j => {
    if (!hasCorrections()) return fetchText(kind).then(t => ({text: fallback(t), stale: false}));
    if (j && typeof j[kind] === "string" && j[kind].trim()) return {text: j[kind], stale: false};
    return fetchText(kind).then(t => ({text: dropExcludedSentences(fallback(t)), stale: true}));
  });
}

// ---- condition links ----
function escText(s) { return String(s == null ? "" : s).replace(/[&<>]/g, ch => ({"&": "&amp;", "<": "&lt;", ">": "&gt;"})[ch]); }
// The forms in which a draft writes a condition's label: the label itself; without the link to
// the disease it comes from («Polineuropatia diabetica (in Diabete mellito tipo 2)»), which the
// drafts write apart; and each with its accented vowels as the certificate's plain letters and
// apostrophe («Obesita'»). Longest first.
const plainVowels = {"à": "a'", "á": "a'", "è": "e'", "é": "e'", "ì": "i'", "í": "i'", "ò": "o'", "ó": "o'", "ù": "u'", "ú": "u'"};
export function labelForms(label) {
  const own = label.replace(/\s*\((?:in|secondari[ao]|per|da|su) [^()]*\)\s*$/, "");
  const forms = new Set();
  for (const f of [label, own]) {
    if (!f) continue;
    forms.add(f);
    forms.add(f.replace(/[àáèéìíòóùú]/g, ch => plainVowels[ch]));
  }
  return [...forms].sort((a, b) => b.length - a.length);
}
// The text escaped, with the first occurrence of each condition's label (in one of its forms)
// opening its main report; longer labels first, and no link inside another.
function linkedText(text) {
  const h = escText(text);
  const all = conditions();
  // Every form of every label, longest first, so that a short form never takes the place of a
  // longer label of another condition; each condition is linked once.
  const cands = all.filter(c => (c.fonti || []).length)
    .flatMap(c => labelForms(String(c.label || "")).map(form => ({c, i: all.indexOf(c), form: escText(form)})))
    .sort((a, b) => b.form.length - a.form.length);
  const placed = [], linked = new Set();
  for (const x of cands) {
    if (linked.has(x.i)) continue;
    const at = h.indexOf(x.form);
    if (at < 0) continue;
    const end = at + x.form.length;
    if (placed.some(p => at < p.end && end > p.at)) continue;
    placed.push({at, end, x});
    linked.add(x.i);
  }
  placed.sort((a, b) => a.at - b.at);
  let out = "", pos = 0;
  for (const p of placed) {
    out += h.slice(pos, p.at) + '<a class="tx-link" role="button" tabindex="0" ' + docAttr(mainDoc(p.x.c)) + ' data-cidx="' + p.x.i +
      '" data-cond="' + esc(p.x.c.nome || "") + '">' + h.slice(p.at, p.end) + "</a>";
    pos = p.end;
  }
  return out + h.slice(pos);
}

// ---- evidence card ----
// The sentence cut around its marked keyword, in code points: {before, mark, after} with "…" where cut.
export function evidenceCut(verb) {
  const s = String(verb == null ? "" : verb);
  const m = /<mark>([\s\S]*?)<\/mark>/.exec(s);
  const strip = t => t.replace(/<\/?mark>/g, "");
  if (!m) {
    const cp = Array.from(strip(s));
    return {before: cp.length > 180 ? cp.slice(0, 180).join("") + "…" : cp.join(""), mark: "", after: ""};
  }
  const pre = Array.from(strip(s.slice(0, m.index))), post = Array.from(strip(s.slice(m.index + m[0].length)));
  return {
    before: (pre.length > 60 ? "…" + pre.slice(-60).join("") : pre.join("")),
    mark: m[1],
    after: (post.length > 120 ? post.slice(0, 120).join("") + "…" : post.join("")),
  };
}
export function evidenceFoot(nSources) {
  const others = nSources - 1;
  return "✓ dai tuoi referti" + (others > 0 ? " · +" + others + " altr" + (others === 1 ? "a fonte" : "e fonti") : "") +
    " — clicca per aprire il referto";
}
function evidenceCardHtml(c) {
  const fonti = c.fonti || [];
  const f = fonti.find(x => x.princ) || fonti[0] || {};
  const cut = evidenceCut(f.verb);
  return '<div class="txc-h">' + docIcon(docKind(f.tipo), 16) + "<span>" + esc(f.doc || "referto") + "</span>" +
    (f.sez ? '<span class="txc-sez">' + esc("§ " + f.sez) + "</span>" : "") + "</div>" +
    "<q>" + esc(cut.before) + (cut.mark ? "<mark>" + esc(cut.mark) + "</mark>" : "") + esc(cut.after) + "</q>" +
    '<div class="txc-foot">' + esc(evidenceFoot(fonti.length)) + "</div>";
}
// Where the card goes: 8 px under the link, or above it when it would leave the window; 12 px from the edges.
export function evidenceCardPlace(link, w, h, vw, vh) {
  let left = Math.min(Math.max(12, link.left), vw - 12 - w);
  left = Math.max(12, left);
  let top = link.bottom + 8;
  if (top + h > vh - 12) top = link.top - 8 - h;
  top = Math.max(12, Math.min(top, vh - 12 - h));
  return {left, top};
}
export const txCard = {el: null, hideTimer: null, fadeTimer: null};
function evidenceCardEl() {
  if (!txCard.el) {
    const el = document.createElement("div");
    el.id = "txCard";
    el.hidden = true;
    el.addEventListener("mouseenter", () => clearTimeout(txCard.hideTimer));
    el.addEventListener("mouseleave", hideEvidenceSoon);
    el.addEventListener("click", () => { const d = txCard.doc; hideEvidenceNow(); if (d) openViewer(d); });
    document.body.appendChild(el);
    txCard.el = el;
  }
  return txCard.el;
}
function showEvidence(link) {
  const c = conditions()[+link.dataset.cidx];
  if (!c) return;
  const el = evidenceCardEl();
  clearTimeout(txCard.hideTimer);
  clearTimeout(txCard.fadeTimer);
  txCard.doc = mainDoc(c);
  el.innerHTML = evidenceCardHtml(c);
  el.style.width = Math.min(340, window.innerWidth - 24) + "px";
  el.hidden = false;
  el.classList.remove("out");
  const r = link.getBoundingClientRect(), b = el.getBoundingClientRect();
  const p = evidenceCardPlace(r, b.width, b.height, window.innerWidth, window.innerHeight);
  el.style.left = p.left + "px";
  el.style.top = p.top + "px";
}
function hideEvidenceSoon() {
  clearTimeout(txCard.hideTimer);
  txCard.hideTimer = setTimeout(() => {
    if (!txCard.el) return;
    txCard.el.classList.add("out");
    txCard.fadeTimer = setTimeout(() => { txCard.el.hidden = true; }, 180);
  }, 120);
}
function hideEvidenceNow() {
  clearTimeout(txCard.hideTimer);
  clearTimeout(txCard.fadeTimer);
  if (txCard.el) txCard.el.hidden = true;
}

// ---- sources under a text ----
// One entry per document and date; main sources first, otherwise in order of appearance.
function textSources() {
  const all = conditions().flatMap(c => c.fonti || []);
  const seen = new Set(), out = [];
  for (const f of all.filter(x => x.princ).concat(all.filter(x => !x.princ))) {
    const key = JSON.stringify([f.doc_id || f.doc || "", f.data || ""]);
    if (!f.doc || seen.has(key)) continue;
    seen.add(key);
    out.push(f);
  }
  return out;
}
function textSourcesHtml() {
  const list = textSources();
  if (!list.length) return "";
  return '<div class="tx-src-h">Rimandi ai referti (' + list.length + ")</div>" + list.map(f => docRow(f.doc, f.tipo, f.data, !!f.princ, f.doc_id)).join("");
}

// ---- the text sheet ----
// Raised at each drawing: an answer for an older sheet is dropped.
let textGeneration = 0;
function renderTextSheet(kind, body) {
  const token = ++textGeneration;
  hideEvidenceNow();
  const corr = hasCorrections();
  body.innerHTML = '<div class="tx-head"><span class="tx-badge">bozza · da validare dal medico</span>' +
    (corr ? '<span class="tx-badge tx-edit">✎ aggiornato con le correzioni del medico</span>' : "") +
    '<span class="vw-grow"></span><button type="button" class="vw-btn" id="tx-copy" disabled>Copia testo</button></div>' +
    '<div class="tx-text busy" id="tx-text">Generazione…</div><div id="tx-sources"></div>';
  let plain = "";
  const box = body.querySelector("#tx-text");
  // A late answer finds either a newer sheet or another view in place: it is dropped.
  const show = ({text, stale}) => {
    if (token !== textGeneration || !box.isConnected) return;
    plain = text;
    if (stale) body.querySelector(".tx-head .vw-grow").insertAdjacentHTML("beforebegin",
      '<span class="tx-badge tx-stale">⚠ testo non ricomposto: le correzioni vi compaiono solo in parte</span>');
    box.classList.remove("busy");
    box.innerHTML = linkedText(plain);
    body.querySelector("#tx-sources").innerHTML = textSourcesHtml();
    body.querySelector("#tx-copy").disabled = false;
  };
  const copy = body.querySelector("#tx-copy");
  copy.onclick = () => {
    if (!navigator.clipboard) return;
    navigator.clipboard.writeText(plain).then(() => { copy.textContent = "Copiato ✓"; }, () => {});
  };
  body.onmouseover = e => { const a = e.target.closest(".tx-link"); if (a) showEvidence(a); };
  body.onmouseout = e => {
    const a = e.target.closest(".tx-link");
    if (a && !(e.relatedTarget && a.contains(e.relatedTarget))) hideEvidenceSoon();
  };
  body.onkeydown = e => {
    const a = (e.key === "Enter" || e.key === " ") && e.target.closest && e.target.closest(".tx-link");
    if (a) { e.preventDefault(); a.click(); }
  };
  sheetText(kind).then(show);
}
VIEW_RENDER.anamnesi = body => renderTextSheet("anamnesi", body);
VIEW_RENDER.diagnosi = body => renderTextSheet("diagnosi", body);
SHELL_PARTS.syncCorrections = syncCorrections;

document.getElementById("slotTextButtons").innerHTML = '<div class="tx-btns">' +
  '<button type="button" id="txBtnAnamnesi" data-txview="anamnesi" title="Bozza del racconto clinico dai referti">Anamnesi</button>' +
  '<button type="button" id="txBtnDiagnosi" data-txview="diagnosi" title="Bozza dell\'elenco diagnostico con ICD-9">Diagnosi</button></div>';
document.getElementById("slotTextButtons").addEventListener("click", e => {
  const b = e.target.closest("[data-txview]");
  if (b) showView(b.dataset.txview);
});
