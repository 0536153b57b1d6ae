// The shell: identity, orb and teaser, synthesis column, workspace, notices of unread reports
// and the tax-code banner.
// The views sit above it: the shell reaches them through what they register in state.js.
import { INDEX_BASELINE, PANEL_OPENERS, PATIENT, SHELL_PARTS, buildIndex, conditionPenalty, counters, systemIndex } from './state.js';
import { esc, gravColor, identityLine, indexColor, postJSON } from './common.js';
import { closeViewer } from './viewer.js';
import { changeTextSize, renderCurrentView, showView } from './views.js';
import { closeDrawer, isDrawerOpen } from './drawer.js';

// ---- identity ----
export function renderIdentity() {
  document.getElementById('tbIniz').textContent = PATIENT.iniz || '—';
  document.getElementById('tbNome').textContent = PATIENT.nome || 'Paziente';
  document.getElementById('tbIdentity').textContent = identityLine();
  const rest = [identityLine(), PATIENT.cf || ''].filter(Boolean).join(' · ');
  document.getElementById('teaserId').innerHTML = '<b>' + esc(PATIENT.nome || 'Paziente') + '</b>' + (rest ? ' · ' + esc(rest) : '');
}

// ---- synthetic index: orb and small ring ----
const ORB_C = 2 * Math.PI * 88, RING_C = 2 * Math.PI * 26;
let orbTimer = null, orbStarted = false;
// The analysis's index, moved by the physician's exclusions: every active condition weighs twice
// its gravity, measured against the conditions as the page received them.
export function shownIndex() {
  const q = typeof PATIENT.qmi === 'number' && Number.isFinite(PATIENT.qmi) ? PATIENT.qmi : 70;
  return Math.max(0, Math.min(100, Math.round(q - (conditionPenalty() - INDEX_BASELINE))));
}
function setOrb(v, animateNumber) {
  const arc = document.getElementById('orbArc'), num = document.getElementById('orbNum');
  arc.style.stroke = indexColor(v);
  arc.style.strokeDashoffset = String(ORB_C * (1 - v / 100));
  if (window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches) animateNumber = false;
  if (!animateNumber) { clearInterval(orbTimer); orbTimer = null; num.textContent = String(v); return; }
  let n = 0;
  num.textContent = '0';
  orbTimer = setInterval(() => {
    n = Math.min(n + 2, v);
    num.textContent = String(n);
    if (n >= v) { clearInterval(orbTimer); orbTimer = null; }
  }, 20);
}
export function startOrb() {
  const arc = document.getElementById('orbArc');
  arc.style.strokeDasharray = String(ORB_C);
  arc.style.strokeDashoffset = String(ORB_C);
  setTimeout(() => { orbStarted = true; setOrb(shownIndex(), true); }, 450);
}
export function renderIndex() {
  const v = shownIndex();
  const arc = document.getElementById('indexArc');
  arc.style.strokeDasharray = String(RING_C);
  arc.style.strokeDashoffset = String(RING_C * (1 - v / 100));
  arc.style.stroke = indexColor(v);
  document.getElementById('indexNum').textContent = String(v);
  if (orbStarted) setOrb(v, false);
}

// ---- teaser and synthesis column ----
export function renderTeaser() {
  document.getElementById('teaserDots').innerHTML = systemIndex.map(s =>
    '<span class="dot" style="background:' + gravColor(s.maxG) + '" title="' + esc(s.label + ' · ' + s.conds.length) + '" data-sys="' + esc(s.sys) + '"></span>').join('');
  const k = counters();
  document.getElementById('teaserCounts').innerHTML =
    '<div><div class="n">' + k.problemi + '</div><div class="t">problemi</div></div>' +
    '<div><div class="n">' + k.apparati + '</div><div class="t">apparati</div></div>' +
    '<div><div class="n">' + k.chiarire + '</div><div class="t">da chiarire</div></div>';
  const flags = Array.isArray(PATIENT.flags) ? PATIENT.flags : [];
  document.getElementById('teaserFlags').innerHTML = flags.slice(0, 2).map(f =>
    '<span class="chip" style="color:' + gravColor(f.g) + '"><span style="color:var(--ink)">' + esc(f.t) + '</span></span>').join('');
}
export function renderCounters() {
  const k = counters();
  document.querySelector('#cntProblemi .n').textContent = k.problemi;
  document.querySelector('#cntApparati .n').textContent = k.apparati;
  document.querySelector('#cntChiarire .n').textContent = k.chiarire;
}
export function renderFlags() {
  const flags = Array.isArray(PATIENT.flags) ? PATIENT.flags : [];
  document.getElementById('flagsCard').classList.toggle('hidden', flags.length === 0);
  document.getElementById('flagList').innerHTML = flags.map((f, i) =>
    '<button type="button" class="flag" data-flag="' + i + '"><span class="bang" style="background:' + gravColor(f.g) + '">!</span>' +
    '<span class="ft"><b>' + esc(f.t) + '</b><small>' + esc(f.d) + '</small></span></button>').join('');
}
function coverageValue() { const c = Number(PATIENT.coverage); return Number.isFinite(c) ? c : 0; }
export function renderCoverage() {
  document.getElementById('coveragePct').textContent = Math.round(coverageValue() * 100) + '%';
  document.getElementById('coverageNote').textContent = PATIENT.coverageNote || '';
}

// Recomputes the picture after a correction of the physician.
// The program is told the corrections and recomputes the red flags, the scores and the invalidity
// marks; the picture is drawn again with its answer. Resolves once it is.
export function refreshQuadro() {
  drawQuadro();
  return SHELL_PARTS.syncCorrections().then(j => { if (j) { drawQuadro(); renderFlags(); } });
}
function drawQuadro() {
  buildIndex();
  renderCounters();
  SHELL_PARTS.scorePills();
  renderIndex();
  renderTeaser();
  renderCurrentView();
}

// ---- workspace ----
let coverageTimer = null;
export function isWorkspaceOpen() { return document.body.classList.contains('ws-open'); }
export function openWorkspace() {
  if (isWorkspaceOpen()) return;
  document.body.classList.add('ws-open');
  window.scrollTo(0, 0);
  clearTimeout(coverageTimer);
  coverageTimer = setTimeout(() => {
    document.getElementById('coverageFill').style.width = Math.round(coverageValue() * 100) + '%';
  }, 300);
}
export function closeWorkspace() {
  closeDrawer();
  clearTimeout(coverageTimer);
  document.getElementById('coverageFill').style.width = '0';
  document.body.classList.remove('ws-open');
}
function toggleWorkspace() { if (isWorkspaceOpen()) closeWorkspace(); else openWorkspace(); }
function goHome() { closeDrawer(); closeViewer(); closeWorkspace(); }

export function installShellEvents() {
  const orb = document.getElementById('orb');
  orb.addEventListener('click', toggleWorkspace);
  orb.addEventListener('keydown', e => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); openWorkspace(); }
  });
  document.getElementById('teaser').addEventListener('click', e => {
    if (!e.target.closest('#teaserDots .dot')) openWorkspace();
  });
  document.getElementById('homeBtn').addEventListener('click', closeWorkspace);
  document.getElementById('brand').addEventListener('click', goHome);
  document.getElementById('closeBtn').addEventListener('click', () => {
    if (!confirm('Chiudere Breluna? La sessione corrente (solo in memoria) verrà persa.')) return;
    postJSON('/api/quit').catch(() => {});
    setTimeout(() => window.close(), 300);
  });
  document.getElementById('patientBtn').addEventListener('click', () => SHELL_PARTS.patientPanel());
  document.getElementById('textSmaller').addEventListener('click', () => changeTextSize(-1));
  document.getElementById('textReset').addEventListener('click', () => changeTextSize(0));
  document.getElementById('textBigger').addEventListener('click', () => changeTextSize(1));
  document.getElementById('cntProblemi').addEventListener('click', () => showView('problemi'));
  document.getElementById('cntApparati').addEventListener('click', () => showView('mappa'));
  document.getElementById('cntChiarire').addEventListener('click', () => SHELL_PARTS.clarifyPanel());
  document.getElementById('flagList').addEventListener('click', e => {
    const b = e.target.closest('button[data-flag]');
    if (b) PANEL_OPENERS.flag(Number(b.dataset.flag));
  });
  document.getElementById('indexCard').addEventListener('click', () => SHELL_PARTS.indexPanel());
  document.getElementById('coverageCard').addEventListener('click', () => SHELL_PARTS.coveragePanel());
  // Escape closes the innermost layer: the viewer, then the drawer, then the workspace.
  document.addEventListener('keydown', e => {
    if (e.key !== 'Escape') return;
    if (!document.getElementById('viewer').classList.contains('hidden')) closeViewer();
    else if (isDrawerOpen()) closeDrawer();
    else if (isWorkspaceOpen()) closeWorkspace();
  });
}

// ---- fiscal-code banner ----
export function renderCfBanner() {
  const b = document.getElementById('cfBanner');
  if (PATIENT.cfCoerente !== false) { b.classList.add('hidden'); b.innerHTML = ''; return; }
  const anomalies = Array.isArray(PATIENT.cfAnomalie) ? PATIENT.cfAnomalie : [];
  b.innerHTML = '<b>Possibili referti di un altro paziente.</b> ' +
    (anomalies.length ? esc(anomalies.join(' · ')) : 'Controlla i documenti caricati prima di usare il quadro.');
  b.classList.remove('hidden');
}

// ---- reports not read ----
// The reports of the folder that gave the picture nothing (left alone, too big, out of time,
// failed): a picture missing reports must say so, on the first screen and above the views.
function unreadSummary(n) { return n === 1 ? '1 referto non letto' : n + ' referti non letti'; }
// Reports read only in part (pages past the reading's cap, pages that failed) are named too: their
// findings stand, but the picture lacks what the other pages say.
function partialSummary(n) { return n === 1 ? '1 referto letto in parte' : n + ' referti letti in parte'; }
export function renderUnread() {
  const docs = Array.isArray(PATIENT.documenti) ? PATIENT.documenti : [];
  const list = docs.filter(d => d && d.valido === false);
  const partial = docs.filter(d => d && d.valido !== false && d.letturaParziale);
  const teaser = document.getElementById('teaserUnread'), banner = document.getElementById('unreadBanner');
  const none = list.length === 0 && partial.length === 0;
  teaser.classList.toggle('hidden', none);
  banner.classList.toggle('hidden', none);
  if (none) { teaser.textContent = ''; banner.innerHTML = ''; return; }
  const summary = [list.length ? unreadSummary(list.length) : '', partial.length ? partialSummary(partial.length) : ''].filter(Boolean).join(', ');
  teaser.textContent = '⚠ ' + summary;
  const named = list.slice(0, 3).map(d => esc(String(d.nome || '')) + (d.errore ? ' (' + esc(String(d.errore)) + ')' : ''))
    .concat(partial.slice(0, 3).map(d => esc(String(d.nome || '')) + ' (' + esc(String(d.letturaParziale)) + ')'));
  banner.innerHTML = '<b>' + esc(summary) + '.</b> ' + named.join(' · ') + (list.length > 3 || partial.length > 3 ? ' · …' : '') +
    '<button type="button" class="vw-btn" id="unreadDocs">Vedi i documenti</button>';
  document.getElementById('unreadDocs').onclick = () => showView('fonti');
}
