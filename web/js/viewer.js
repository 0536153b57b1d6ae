// The document viewer: extracted text and preview of a report, opened from any element with
// data-doc.
import { esc, postJSON } from './common.js';
import { showErrBar } from './errors.js';

// ---- document viewer ----
export const viewer = { name: '', detail: null, pending: null, tab: 'preview', seq: 0 };
function viewerEl(id) { return document.getElementById(id); }
function selectViewerTab(tab) {
  viewer.tab = tab;
  viewerEl('viewerTabPreview').classList.toggle('on', tab === 'preview');
  viewerEl('viewerTabText').classList.toggle('on', tab === 'text');
  viewerEl('viewerFrame').classList.toggle('hidden', tab !== 'preview');
  viewerEl('viewerText').classList.toggle('hidden', tab !== 'text');
  if (tab === 'text') renderViewerText();
}
function renderViewerText() {
  const box = viewerEl('viewerText');
  const d = viewer.detail;
  if (!d) { box.textContent = 'Estrazione…'; return; }
  if (d.failed) { box.textContent = 'Errore: ' + d.failed; return; }
  if (d.error !== undefined) { box.textContent = d.error || 'errore'; return; }
  let h = '';
  if (d.fse) {
    const f = d.fse;
    h += '<h4>FSE 2.0 · documento strutturato</h4>';
    [['Tipo', f.tipo], ['Data', f.data], ['Struttura', f.struttura], ['Paziente', f.pazienteNome],
     ['Cod. fiscale', f.pazienteCf], ['Nascita', f.pazienteNascita]].forEach(([k, v]) => {
      if (v) h += '<div class="row"><b>' + k + '</b><span>' + esc(v) + '</span></div>';
    });
    h += '<div class="row"><b>Contenuti</b><span>' + esc((f.osservazioni || 0) + ' esami · ' + (f.farmaci || 0) + ' farmaci · ' + (f.diagnosi || 0) + ' diagnosi') + '</span></div>';
    const sez = Array.isArray(f.sezioni) ? f.sezioni : [];
    h += '<h4>Sezioni (' + sez.length + ')</h4>';
    sez.forEach(s => {
      h += '<div><b>' + esc(s.titolo || 'Sezione') + '</b><pre>' + esc(String(s.testo || '').slice(0, 2000)) + '</pre></div>';
    });
  }
  if (!d.previewable) {
    h += '<p>Anteprima non disponibile per questo formato' + (d.formato ? ' (' + esc(d.formato) + ')' : '') + '. Di seguito il testo estratto.</p>';
  }
  h += '<h4>Testo estratto</h4><pre>' + (d.testo ? esc(d.testo) : '(nessun testo)') + '</pre>';
  box.innerHTML = h;
}
export function openViewer(name) {
  const seq = ++viewer.seq;
  viewer.name = name;
  viewer.detail = null;
  viewerEl('viewerTitle').textContent = name;
  viewerEl('viewerFrame').src = 'about:blank';
  const prev = viewerEl('viewerTabPreview');
  prev.disabled = true;
  prev.title = '';
  viewerEl('viewer').classList.remove('hidden');
  viewerEl('viewerText').textContent = 'Caricamento…';
  viewerEl('viewerFrame').classList.add('hidden');
  viewerEl('viewerText').classList.remove('hidden');
  viewer.tab = 'loading';
  fetch('/api/doc/detail?name=' + encodeURIComponent(name))
    .then(r => r.json())
    .then(d => {
      if (seq !== viewer.seq) return;
      viewer.detail = d;
      if (d && d.previewable && d.error === undefined) {
        prev.disabled = false;
        reportLink('/api/doc/view?name=' + encodeURIComponent(name)).then(u => { if (seq === viewer.seq) viewerEl('viewerFrame').src = u; });
        if (viewer.tab !== 'text') selectViewerTab('preview');
        else renderViewerText();
      } else {
        prev.title = 'Anteprima non disponibile per questo formato';
        selectViewerTab('text');
      }
    })
    .catch(e => {
      if (seq !== viewer.seq) return;
      viewer.detail = { failed: (e && e.message) || String(e) };
      prev.title = 'Anteprima non disponibile per questo formato';
      selectViewerTab('text');
    });
}
export function closeViewer() {
  viewer.seq++;
  viewerEl('viewer').classList.add('hidden');
  viewerEl('viewerFrame').src = 'about:blank';
}
function viewerOpenInSystem() {
  postJSON('/api/doc/open?name=' + encodeURIComponent(viewer.name))
    .then(r => r.json())
    .then(j => { if (j && j.error) showErrBar('Referto: ' + j.error); })
    .catch(e => showErrBar('Referto: ' + ((e && e.message) || e)));
}
// Drags the panel by its header within the window, resizes it by its corner.
export function installViewer() {
  const v = viewerEl('viewer');
  viewerEl('viewerClose').addEventListener('click', closeViewer);
  viewerEl('viewerTabPreview').addEventListener('click', () => { if (!viewerEl('viewerTabPreview').disabled) selectViewerTab('preview'); });
  viewerEl('viewerTabText').addEventListener('click', () => selectViewerTab('text'));
  viewerEl('viewerOpenOs').addEventListener('click', viewerOpenInSystem);
  let drag = null;
  viewerEl('viewerHead').addEventListener('mousedown', e => {
    if (e.target.closest('button')) return;
    const r = v.getBoundingClientRect();
    drag = { kind: 'move', dx: e.clientX - r.left, dy: e.clientY - r.top };
    e.preventDefault();
  });
  viewerEl('viewerGrip').addEventListener('mousedown', e => {
    const r = v.getBoundingClientRect();
    drag = { kind: 'size', x: e.clientX, y: e.clientY, w: r.width, h: r.height };
    e.preventDefault();
  });
  document.addEventListener('mousemove', e => {
    if (!drag) return;
    if (drag.kind === 'move') {
      const left = Math.max(0, Math.min(window.innerWidth - 80, e.clientX - drag.dx));
      const top = Math.max(0, Math.min(window.innerHeight - 40, e.clientY - drag.dy));
      v.style.left = left + 'px';
      v.style.top = top + 'px';
    } else {
      v.style.width = Math.max(360, drag.w + e.clientX - drag.x) + 'px';
      v.style.height = Math.max(280, drag.h + e.clientY - drag.y) + 'px';
    }
  });
  document.addEventListener('mouseup', () => { drag = null; });
  // A press outside the panel closes it, unless it lands on another report link.
  document.addEventListener('mousedown', e => {
    if (v.classList.contains('hidden') || v.contains(e.target) || e.target.closest('[data-doc]')) return;
    closeViewer();
  }, true);
  document.addEventListener('click', e => {
    const el = e.target.closest('[data-doc]');
    if (!el) return;
    e.preventDefault();
    let name = el.getAttribute('data-doc');
    try { name = decodeURIComponent(name); } catch (err) { /* keep as written */ }
    if (name) openViewer(name);
  });
}
