// The loader: choosing reports or a folder, dropping them, the demonstration folder and the
// progress of an analysis.
import { ANALYSIS_FAILURE, keepExcluded, setKeepExcluded } from './state.js';
import { esc, postJSON } from './common.js';

// The reports chosen so far: page file objects {name, size, file} or dialog paths {name, size, path}.
export const picked = [];
// Busy only while a dialog is open or an upload is sent: during an analysis the physician may
// open other reports, which cancels it on the program's side. Each open takes a number; the
// answer of an open that a newer one replaced is ignored.
export let loaderBusy = false;
let openSeq = 0;

export function ldEl(id) { return document.getElementById(id); }
function hideLoader() { ldEl('loader').classList.add('hidden'); }
function ldBusyText(t) { ldEl('ldBusy').textContent = t; }
function fmtSize(n) {
  n = Number(n) || 0;
  if (n < 1024) return n + ' B';
  if (n < 1048576) return Math.round(n / 1024) + ' KB';
  return (n / 1048576).toFixed(1) + ' MB';
}
const LD_C = 2 * Math.PI * 118;
function ldRing(fraction, label, sub) {
  const arc = ldEl('ldArc');
  ldEl('ldDrop').classList.remove('spin');
  arc.style.strokeDasharray = String(LD_C);
  arc.style.strokeDashoffset = String(LD_C * (1 - fraction));
  ldEl('ldDropText').innerHTML = '<b>' + esc(label) + '</b><span>' + esc(sub) + '</span>';
}
function ldSpin(label) {
  const arc = ldEl('ldArc');
  arc.style.strokeDasharray = (LD_C * 0.25) + ' ' + LD_C;
  arc.style.strokeDashoffset = '0';
  ldEl('ldDrop').classList.add('spin');
  ldEl('ldDropText').innerHTML = '<b>' + esc(label) + '</b>';
}
function ldIdle() {
  ldEl('ldDrop').classList.remove('spin');
  const arc = ldEl('ldArc');
  arc.style.strokeDasharray = String(LD_C);
  arc.style.strokeDashoffset = String(LD_C);
  ldEl('ldDropText').innerHTML = '<b>Trascina qui i referti</b><span>PDF · FSE 2.0 · DOCX · immagini · oppure scegli qui sotto</span>';
}
function setLoaderBusy(b) {
  loaderBusy = b;
  ['ldAnalyze', 'ldFiles', 'ldFolder', 'ldDemo'].forEach(id => { ldEl(id).disabled = b; });
  ldEl('ldPath').disabled = b;
}
// While the program analyses, the ring shows the phase it announced and its percentage.
let progressTimer = null;
function followProgress(onIdle) {
  stopProgress();
  const tick = () => fetch('/api/progress').then(r => r.json()).then(p => {
    if (!progressTimer) return;
    if (!p || !p.attiva) { if (onIdle) { stopProgress(); onIdle(); } return; }
    const pct = Math.max(0, Math.min(100, Math.round(Number(p.percentuale) || 0)));
    ldRing(pct / 100, pct + '%', 'Fase ' + (Number(p.fase) || 1) + ' di ' + (Number(p.fasi) || 12) + ' · ' + String(p.etichetta || 'Analisi…'));
  }).catch(() => {});
  progressTimer = setInterval(tick, 250);
  tick();
}
function stopProgress() { clearInterval(progressTimer); progressTimer = null; }
function ldAnalysing(text) {
  setLoaderBusy(false);
  ldSpin('Analisi…');
  ldBusyText(text);
  followProgress();
}
export function ldFail(text) {
  stopProgress();
  setLoaderBusy(false);
  ldIdle();
  ldBusyText('⚠ ' + text);
}
// The analysis of a folder failed: its reason and the folder's name, with a retry; the other
// ways to choose reports stay.
function showAnalysisFailure(f) {
  const folder = String(f.cartella || '');
  const name = folder.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || folder;
  ldEl('ldFailText').textContent = '⚠ ' + String(f.error || 'Analisi non riuscita');
  ldEl('ldFailFolder').textContent = name ? 'Cartella: ' + name : '';
  ldEl('ldFailFolder').title = folder;
  ldEl('ldRetry').classList.toggle('hidden', !folder);
  ldEl('ldRetry').onclick = () => openFolderPath(folder);
  ldEl('ldFail').classList.remove('hidden');
}
function hideAnalysisFailure() { ldEl('ldFail').classList.add('hidden'); }
// Files the program could not store: the picture was made without them, so the physician reads
// which before opening it, never after a reload that would hide them.
function showNotCopied(names) {
  stopProgress();
  setLoaderBusy(false);
  ldIdle();
  ldBusyText('');
  const n = names.length;
  ldEl('ldFailText').textContent = '⚠ ' + (n === 1 ? '1 file non copiato' : n + ' file non copiati') +
    ': il quadro è stato preparato senza ' + (n === 1 ? 'questo referto' : 'questi referti');
  ldEl('ldFailFolder').textContent = names.map(String).join(', ');
  ldEl('ldFailFolder').title = '';
  ldEl('ldRetry').textContent = 'Apri il quadro';
  ldEl('ldRetry').classList.remove('hidden');
  ldEl('ldRetry').onclick = () => location.reload();
  ldEl('ldFail').classList.remove('hidden');
}

function renderPicked() {
  const n = picked.length;
  ldEl('ldPick').classList.toggle('hidden', n === 0);
  ldEl('ldPickHead').textContent = n + (n === 1 ? ' referto selezionato' : ' referti selezionati');
  ldEl('ldPickList').innerHTML = picked.map((p, i) =>
    '<li><span class="nm" title="' + esc(p.path || p.name) + '">' + esc(p.name) + '</span><span class="sz">' + fmtSize(p.size) +
    '</span><button type="button" data-unpick="' + i + '" title="Rimuovi">×</button></li>').join('');
  ldEl('ldAnalyze').textContent = 'Analizza ' + n + (n === 1 ? ' referto' : ' referti');
}
function addPaths(files) {
  (files || []).forEach(f => {
    if (!f || !f.path || picked.some(p => p.path === f.path)) return;
    picked.push({ name: f.name, size: f.size, path: f.path });
  });
  renderPicked();
}
export function addFileObjects(files) {
  for (const f of files) {
    // A report of the open picture sent again is never taken for another of its name and size.
    if (!(f.size > 0) || (!f.docId && picked.some(p => p.file && !p.file.docId && p.name === f.name && p.size === f.size))) continue;
    picked.push({ name: f.name, size: f.size, file: f });
  }
  renderPicked();
}

async function chooseFiles() {
  if (loaderBusy) return;
  try {
    const r = await postJSON('/api/pickfiles');
    const j = await r.json();
    if (j.available === false) { ldEl('ldFileInput').click(); return; }
    addPaths(Array.isArray(j.files) ? j.files : []);
  } catch (e) {
    ldEl('ldFileInput').click();
  }
}

// Opens a folder on the program's side and reloads when its analysis is cached.
async function openFolderPath(dir) {
  const seq = ++openSeq;
  hideAnalysisFailure();
  ldAnalysing('Analisi dei referti in corso…');
  try {
    const r = await postJSON('/api/open', { dir });
    if (seq !== openSeq) return;
    // A failed analysis keeps the folder open on the program's side: the reload shows its reason
    // on a page that holds nothing of any patient.
    if (r.ok) { location.reload(); return; }
    const t = (await r.text()).trim();
    let j = null;
    try { j = JSON.parse(t); } catch (e) { /* a plain-text error */ }
    if (j && j.cartella) { location.reload(); return; }
    ldFail((j && j.error) || t || String(r.status));
  } catch (e) {
    if (seq === openSeq) ldFail('errore di rete');
  }
}

async function chooseFolder() {
  if (loaderBusy) return;
  ldBusyText('Apertura selezione cartella…');
  let j;
  try {
    const r = await postJSON('/api/pickfolder');
    j = await r.json();
  } catch (e) {
    j = { available: false };
  }
  ldBusyText('');
  if (j.available === false) { ldEl('ldFolderInput').click(); return; }
  if (j.path) openFolderPath(j.path);
}

export function analyze() {
  if (loaderBusy || picked.length === 0) return;
  const seq = ++openSeq;
  const form = new FormData();
  const paths = [];
  picked.forEach(p => { if (p.file) form.append('files', p.file, p.name); else paths.push(p.path); });
  if (paths.length) form.append('paths', JSON.stringify(paths));
  if (keepExcluded.length) form.append('esclusi', JSON.stringify(keepExcluded));
  setKeepExcluded([]);
  hideAnalysisFailure();
  setLoaderBusy(true);
  ldRing(0, '0%', 'Caricamento');
  ldBusyText('Caricamento dei referti…');
  const xhr = new XMLHttpRequest();
  xhr.open('POST', '/api/upload');
  xhr.upload.onprogress = e => {
    if (!e.lengthComputable) return;
    const f = e.total ? e.loaded / e.total : 0;
    ldRing(f, Math.round(f * 100) + '%', 'Caricamento');
  };
  xhr.upload.onload = () => { if (seq === openSeq) ldAnalysing('Analisi dei referti in corso…'); };
  xhr.onload = () => {
    if (seq !== openSeq) return;
    if (xhr.status >= 200 && xhr.status < 300) {
      let j = {};
      try { j = JSON.parse(xhr.responseText || '{}') || {}; } catch (e) { j = {}; }
      const lost = Array.isArray(j.nonCopiati) ? j.nonCopiati : [];
      if (lost.length) showNotCopied(lost); else location.reload();
      return;
    }
    const t = String(xhr.responseText || '').trim();
    ldFail((t || 'errore ' + xhr.status) + ' — riprova');
  };
  xhr.onerror = () => { if (seq === openSeq) ldFail('errore di rete'); };
  xhr.send(form);
}

async function tryDemo() {
  if (loaderBusy) return;
  const seq = ++openSeq;
  hideAnalysisFailure();
  ldAnalysing('Analisi dei referti demo in corso…');
  try {
    const r = await postJSON('/api/demofolder');
    const j = await r.json().catch(() => ({}));
    if (seq !== openSeq) return;
    if (j.ok) { location.replace(location.pathname); return; }
    ldFail(j.error || 'referti demo non disponibili');
  } catch (e) {
    if (seq === openSeq) ldFail('referti demo non disponibili');
  }
}

// Every file of a dropped folder, at any depth.
function filesOfEntry(entry) {
  return new Promise(resolve => {
    if (entry.isFile) { entry.file(f => resolve([f]), () => resolve([])); return; }
    if (!entry.isDirectory) { resolve([]); return; }
    const reader = entry.createReader(), all = [];
    const next = () => reader.readEntries(async batch => {
      if (!batch.length) { resolve((await Promise.all(all.map(filesOfEntry))).flat()); return; }
      all.push(...batch);
      next();
    }, () => resolve([]));
    next();
  });
}
async function onDrop(e) {
  e.preventDefault();
  ldEl('ldDrop').classList.remove('over');
  if (loaderBusy || !e.dataTransfer) return;
  const items = [...(e.dataTransfer.items || [])];
  const entries = items.map(it => it.webkitGetAsEntry && it.webkitGetAsEntry()).filter(Boolean);
  if (entries.length) addFileObjects((await Promise.all(entries.map(filesOfEntry))).flat());
  else addFileObjects([...(e.dataTransfer.files || [])]);
}

export function installLoader() {
  // The top bar's folder button brings the loader back for another patient.
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'icon-btn';
  btn.id = 'loaderFolderBtn';
  btn.innerHTML = '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M3 6h6l2 2h10v11H3z"/></svg>';
  btn.title = 'Carica / cambia referti';
  btn.setAttribute('aria-label', 'Carica / cambia referti');
  btn.addEventListener('click', () => {
    postJSON('/api/clear').catch(() => {}).finally(() => location.reload());
  });
  const icons = document.getElementById('tbIcons');
  icons.insertBefore(btn, icons.firstChild);

  // The ring keeps its starting state until startLoader() knows that nothing is starting or
  // running: only then does it invite a drop.
  ldEl('ldFiles').addEventListener('click', chooseFiles);
  ldEl('ldDrop').addEventListener('click', chooseFiles);
  ldEl('ldDrop').addEventListener('keydown', e => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); chooseFiles(); } });
  ldEl('ldFolder').addEventListener('click', chooseFolder);
  ldEl('ldDemo').addEventListener('click', tryDemo);
  ldEl('ldAnalyze').addEventListener('click', analyze);
  ldEl('ldFileInput').addEventListener('change', e => { addFileObjects([...e.target.files]); e.target.value = ''; });
  ldEl('ldFolderInput').addEventListener('change', e => { addFileObjects([...e.target.files]); e.target.value = ''; });
  ldEl('ldPickList').addEventListener('click', e => {
    const b = e.target.closest('[data-unpick]');
    if (!b || loaderBusy) return;
    picked.splice(Number(b.dataset.unpick), 1);
    renderPicked();
  });
  ldEl('ldPath').addEventListener('keydown', e => {
    if (e.key !== 'Enter' || loaderBusy) return;
    const dir = ldEl('ldPath').value.trim();
    if (dir) openFolderPath(dir);
  });
  const loader = ldEl('loader');
  loader.addEventListener('dragover', e => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = loaderBusy ? 'none' : 'copy';
    ldEl('ldDrop').classList.toggle('over', !loaderBusy);
  });
  loader.addEventListener('dragleave', e => { if (e.target === loader) ldEl('ldDrop').classList.remove('over'); });
  loader.addEventListener('drop', onDrop);
}

// The loader's part of the boot: a folder in the address opens it, else the state decides.
export function startLoader() {
  const dir = new URLSearchParams(location.search).get('dir');
  if (dir !== null) {
    // The address loses its folder at once, so that a reload after another open does not
    // open this one again.
    history.replaceState(null, '', location.pathname + location.hash);
    const seq = ++openSeq;
    const back = () => { if (seq === openSeq) location.reload(); };
    ldAnalysing('Analisi dei referti in corso…');
    postJSON('/api/open', { dir }).then(back, back);
    return;
  }
  if (ANALYSIS_FAILURE) { ldIdle(); showAnalysisFailure(ANALYSIS_FAILURE); return; }
  // An analysis started elsewhere (another window, the command line) is followed to its end;
  // the drop invitation waits for both answers, so it never shows while one is starting.
  const seq = openSeq;
  const ask = url => fetch(url).then(r => r.json()).catch(() => null);
  const progress = ask('/api/progress').then(p => {
    if (!p || !p.attiva || loaderBusy || seq !== openSeq) return false;
    ldAnalysing('Analisi dei referti in corso…');
    followProgress(() => location.reload());
    return true;
  });
  const state = ask('/api/state').then(j => {
    if (j && j.loaded) hideLoader();
    return !!(j && j.loaded);
  });
  Promise.all([progress, state]).then(([running, loaded]) => {
    if (!running && !loaded && !loaderBusy && seq === openSeq) ldIdle();
  });
}
