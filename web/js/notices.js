// Notices, settings (letterhead, update) and diagnostics panels, and the red-flag panel.
import { PANEL_OPENERS, PATIENT } from './state.js';
import { esc, gravColor, gravName } from './common.js';
import { histRecord, openDrawer } from './drawer.js';
import { openCond } from './condition.js';
import { openLabSeries } from './lab.js';
import { setLetterhead } from './texts.js';

// The product's pages, opened outside the program (the window hands http(s) links to the desktop).
const APP_SITE = "https://www.breluna.example";
const APP_LINKS = {download: APP_SITE + "/download", termini: APP_SITE + "/termini", privacy: APP_SITE + "/privacy"};
const LH_FIELDS = [
  ["medico", "Medico (nome e cognome)", "Dr. / Dr.ssa …"],
  ["spec", "Specializzazione / ruolo", "es. Medico di Medicina Generale"],
  ["studio", "Studio / struttura", "es. Studio Medico …"],
  ["indirizzo", "Indirizzo", "via, città"],
  ["contatti", "Contatti", "tel · email"],
  ["albo", "N. iscrizione albo", "facoltativo"],
];
const extLink = (href, label) => '<a href="' + esc(href) + '" target="_blank" rel="noopener noreferrer">' + esc(label) + "</a>";

document.getElementById("slotBell").innerHTML = '<button type="button" class="icon-btn" id="bellBtn" title="Avvisi applicazione">' +
  '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9"/><path d="M10.3 21a1.94 1.94 0 0 0 3.4 0"/></svg></button>' +
  '<span id="ntBadge" class="hidden"></span>';
const GEAR_SVG = '<svg viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/></svg>';
document.getElementById("slotGear").innerHTML = '<button type="button" class="icon-btn" id="gearBtn" title="Impostazioni">' + GEAR_SVG + "</button>";
document.getElementById("slotLoaderGear").innerHTML = '<button type="button" class="icon-btn" id="loaderGearBtn" title="Impostazioni e versione">' + GEAR_SVG + "</button>";
document.getElementById("bellBtn").addEventListener("click", () => openNotices());
document.getElementById("gearBtn").addEventListener("click", () => openSettings());
document.getElementById("loaderGearBtn").addEventListener("click", () => openSettings());

// ---- update answer ----
async function fetchUpdate() {
  const r = await fetch("/api/update", {cache: "no-store"});
  if (!r.ok) throw new Error("HTTP " + r.status);
  return r.json();
}
// The program draws no conclusion: a version is new only when the hub was reached, said we are
// not up to date and named a version.
function hasNewVersion(u) { return !!u && u.reachable === true && u.up_to_date === false && !!u.latest; }
function setNoticesBadge(n) {
  const b = document.getElementById("ntBadge"), tip = n + (n === 1 ? " avviso applicazione" : " avvisi applicazione");
  b.classList.toggle("hidden", n <= 0);
  b.textContent = n > 0 ? String(n) : "";
  b.title = n > 0 ? tip : "";
  document.getElementById("bellBtn").title = n > 0 ? tip : "Avvisi applicazione";
}
export function refreshNoticesBadge() {
  return fetchUpdate().then(u => setNoticesBadge(hasNewVersion(u) ? 1 : 0), () => setNoticesBadge(0));
}

// Each of these panels marks its body; an answer that arrives after the drawer moved on to
// another panel finds no mark and is dropped.
let ntPanelSeq = 0;
function panelMark() { return '<span id="ntMark" hidden data-seq="' + (++ntPanelSeq) + '"></span>'; }
function stillShown(seq) { const m = document.getElementById("ntMark"); return !!m && m.dataset.seq === String(seq); }

function updateBox() {
  return '<div class="nt-upd"><button type="button" class="btn" data-upd>Aggiorna ora</button><div class="nt-msg" data-updmsg></div></div>';
}
// "Aggiorna ora": download, check and start the installer; the page only reports.
async function runUpdate(btn) {
  const msg = btn.parentElement.querySelector("[data-updmsg]");
  btn.disabled = true;
  btn.textContent = "Scarico l’aggiornamento…";
  msg.textContent = "Download e verifica in corso… non chiudere l’app.";
  let j = null;
  try {
    const r = await fetch("/api/update/apply", {method: "POST"});
    j = await r.json().catch(() => null);
  } catch (e) { j = null; }
  if (j && j.ok === true) {
    btn.textContent = "Avvio installazione…";
    msg.innerHTML = "<b>Aggiornamento avviato.</b>" + esc(" Segui l’installer: l’app si chiuderà tra un istante.");
    return;
  }
  btn.disabled = false;
  btn.textContent = "Aggiorna ora";
  if (j && j.uptodate === true) { msg.textContent = "Sei già all’ultima versione."; return; }
  msg.innerHTML = esc("⚠ " + (j && j.error ? j.error : "errore") + " — in alternativa ") + extLink(APP_LINKS.download, "scarica dal sito");
}
function wireUpdateButtons(body) {
  body.addEventListener("click", e => {
    const b = e.target.closest("[data-upd]");
    if (b && !b.disabled) runUpdate(b);
  });
}

// ---- notices ----
export async function openNotices() {
  histRecord("notices", []);
  const mark = panelMark(), seq = ntPanelSeq;
  openDrawer({eyebrow: "Avvisi", title: "Avvisi applicazione",
    sub: esc("Gli avvisi clinici del paziente sono tra le red flag del quadro."),
    body: mark + '<div class="dr-h">Applicazione</div><div id="ntList"><div class="nt-ok">Verifica in corso…</div></div>'});
  wireUpdateButtons(document.getElementById("dr-body"));
  let u = null;
  try { u = await fetchUpdate(); } catch (e) { u = null; }
  if (!stillShown(seq)) return;
  const isNew = hasNewVersion(u);
  setNoticesBadge(isNew ? 1 : 0);
  document.getElementById("ntList").innerHTML = isNew
    ? '<div class="nt-card"><b class="nt-t">' + esc("Nuova versione disponibile: " + u.latest) + "</b>" +
      '<span class="vw-chip">' + esc("Versione attuale " + (u.current || "—")) + "</span>" + updateBox() + "</div>"
    : '<div class="nt-ok">Nessun avviso: l’applicazione è in ordine.</div>';
}
PANEL_OPENERS.notices = () => openNotices();

// ---- settings ----
export const kv = (k, vHtml) => '<div class="dr-kv"><span>' + esc(k) + '</span><span class="dr-v">' + vHtml + "</span></div>";
function letterheadFromForm() {
  const o = {};
  for (const [k] of LH_FIELDS) o[k] = (document.getElementById("lh-" + k)?.value || "").trim();
  return o;
}
function giveLetterhead(obj) { setLetterhead(obj); }
async function loadLetterheadForm(seq) {
  let lh = null;
  try {
    const r = await fetch("/api/intestazione", {cache: "no-store"});
    if (!r.ok) throw new Error("HTTP " + r.status);
    const j = await r.json();
    lh = {};
    for (const [k] of LH_FIELDS) lh[k] = j && typeof j === "object" && typeof j[k] === "string" ? j[k] : "";
  } catch (e) { lh = null; }
  giveLetterhead(lh);
  if (!lh || !stillShown(seq)) return;
  for (const [k] of LH_FIELDS) { const el = document.getElementById("lh-" + k); if (el) el.value = lh[k]; }
}
async function saveLetterhead(btn) {
  const obj = letterheadFromForm();
  for (const [k] of LH_FIELDS) { const el = document.getElementById("lh-" + k); if (el) el.value = obj[k]; }
  let ok = false;
  try {
    const r = await fetch("/api/intestazione", {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(obj)});
    ok = r.ok;
  } catch (e) { ok = false; }
  if (!ok) { btn.textContent = "Errore"; return; }
  giveLetterhead(obj);
  btn.textContent = "Salvata ✓";
  clearTimeout(btn._t);
  btn._t = setTimeout(() => { btn.textContent = "Salva intestazione"; }, 1500);
}
async function openSettings() {
  histRecord("settings", []);
  const mark = panelMark(), seq = ntPanelSeq;
  let b = mark + '<div class="dr-h">Stato</div>' + kv("Versione", '<span id="stVersion">Breluna · —</span>') + '<div id="stUpdate" class="hidden">' + updateBox() + "</div>";
  b += '<div class="dr-h">Intestazione medico / studio</div><p class="st-note">' +
    esc("Compare nell'intestazione del report PDF (pulsante stampante in alto a destra). Sono dati del medico (non del paziente): restano salvati su questo dispositivo.") + "</p>" +
    LH_FIELDS.map(([k, label, ph]) => '<label class="st-field">' + esc(label) + '<input type="text" id="lh-' + k + '" placeholder="' + esc(ph) + '" autocomplete="off"></label>').join("") +
    '<button type="button" class="btn" id="lhSave">Salva intestazione</button>';
  b += '<div class="dr-h">Applicazione</div>' + kv("Codifica", esc("ICD-9 (toggle ICD-10 nei Problemi)")) + kv("Privacy", esc("100% locale · nessun dato lascia il dispositivo"));
  b += '<div class="dr-h">Informazioni</div>' +
    kv("Disclaimer", '<span class="st-disc">' + esc("Strumento di supporto alla lettura clinica, senza finalità diagnostiche o terapeutiche. Non sostituisce la valutazione del medico.") + "</span>") +
    kv("Autore", esc("Laboratorio Breluna")) +
    kv("Assistenza", extLink("mailto:assistenza@breluna.example", "assistenza@breluna.example")) +
    kv("Dallo stesso autore", esc("Brelunario · agenda dell’ambulatorio")) +
    kv("Termini d'uso", extLink(APP_LINKS.termini, "Termini d'uso")) +
    kv("Privacy", extLink(APP_LINKS.privacy, "Privacy"));
  b += '<div class="dr-h">Diagnostica</div><button type="button" class="btn ghost" id="stDiag">Apri log diagnostico</button>';
  openDrawer({eyebrow: "Impostazioni", title: "Impostazioni", body: b});
  const body = document.getElementById("dr-body");
  wireUpdateButtons(body);
  document.getElementById("lhSave").addEventListener("click", e => saveLetterhead(e.currentTarget));
  document.getElementById("stDiag").addEventListener("click", () => openDiagnostics());
  loadLetterheadForm(seq);
  let u = null;
  try { u = await fetchUpdate(); } catch (e) { return; }  // the row stays as first drawn
  if (!stillShown(seq)) return;
  const isNew = hasNewVersion(u);
  let h = esc("Breluna · " + (u.current || "—"));
  if (isNew) h += esc(" — ") + "disponibile " + '<b class="st-new">' + esc(u.latest) + "</b>";
  else if (u.reachable === true) h += esc(" · aggiornata");
  document.getElementById("stVersion").innerHTML = h;
  document.getElementById("stUpdate").classList.toggle("hidden", !isNew);
}
PANEL_OPENERS.settings = () => openSettings();

// ---- diagnostics ----
async function loadDiagnostics(seq) {
  const pre = document.getElementById("dgLog");
  pre.textContent = "Caricamento…";
  let t;
  try {
    const r = await fetch("/api/diag", {cache: "no-store"});
    if (!r.ok) throw new Error("HTTP " + r.status);
    const j = await r.json();
    const lines = Array.isArray(j && j.lines) ? j.lines : [];
    t = lines.length ? lines.join("\n") : "(nessun evento registrato)";
  } catch (e) { t = "Errore lettura log: " + (e && e.message ? e.message : String(e)); }
  if (stillShown(seq)) document.getElementById("dgLog").textContent = t;
}
async function copyText(t) {
  try { await navigator.clipboard.writeText(t); return; } catch (e) { /* the older way below */ }
  const ta = document.createElement("textarea");
  ta.value = t;
  document.body.appendChild(ta);
  ta.select();
  document.execCommand("copy");
  ta.remove();
}
function openDiagnostics() {
  histRecord("diag", []);
  const mark = panelMark(), seq = ntPanelSeq;
  openDrawer({eyebrow: "Diagnostica", title: "Log diagnostico",
    sub: esc("Eventi ed errori recenti (in memoria, nessun dato su disco). Utile da copiare per una segnalazione."),
    body: mark + '<div class="dg-bar"><button type="button" class="btn ghost" id="dgCopy">Copia log</button>' +
      '<button type="button" class="btn ghost" id="dgReload">Aggiorna</button></div><pre id="dgLog"></pre>'});
  document.getElementById("dgReload").addEventListener("click", () => loadDiagnostics(seq));
  document.getElementById("dgCopy").addEventListener("click", async e => {
    const btn = e.currentTarget;
    await copyText(document.getElementById("dgLog").textContent);
    btn.textContent = "Copiato ✓";
    clearTimeout(btn._t);
    btn._t = setTimeout(() => { btn.textContent = "Copia log"; }, 1500);
  });
  loadDiagnostics(seq);
}
PANEL_OPENERS.diag = () => openDiagnostics();

// ---- red flag ----
export function openFlag(i) {
  const f = (Array.isArray(PATIENT.flags) ? PATIENT.flags : [])[i];
  if (!f) return;
  histRecord("flag", [i]);
  const go = f.go && typeof f.go === "object" ? f.go : null;
  let b = '<span class="fl-pill" style="border-color:' + gravColor(f.g) + '"><span class="dot" style="background:' + gravColor(f.g) + '"></span>' +
    esc(gravName(f.g) || "Avviso") + "</span>" +
    '<p class="dr-p">' + esc(f.d || "") + "</p>";
  if (go && go.t === "lab" && go.id) b += '<button type="button" class="vw-btn" id="flGo">Vedi andamento →</button>';
  else if (go && go.sys && go.c) b += '<button type="button" class="vw-btn" id="flGo">Vedi patologia →</button>';
  openDrawer({eyebrow: "Red flag", title: f.t || "", body: b});
  const btn = document.getElementById("flGo");
  if (btn) btn.addEventListener("click", () => go.t === "lab" ? openLabSeries(go.id) : openCond(go.sys, go.c));
}
PANEL_OPENERS.flag = i => openFlag(i);
