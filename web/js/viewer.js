// The document viewer: extracted text and preview of a report (page images drawn by the
// program), opened from any element with data-doc.
import { esc, postJSON } from './common.js';
import { showErrBar } from './errors.js';

// ---- document viewer ----
export const viewer = { name: '', id: '', detail: null, pending: null, tab: 'preview', seq: 0 };
// The id the open picture gives the report named exactly `name`; '' when it lists none. The
// program's routes take only ids: a citation that knows only the name opens the first of it.
export function docIdOf(name) {
  const docs = (window.PATIENT && Array.isArray(window.PATIENT.documenti)) ? window.PATIENT.documenti : [];
  const d = docs.find(x => x && x.nome === name && x.doc_id);
  return d ? d.doc_id : '';
}
function viewerEl(id) { return document.getElementById(id); }

// ---- page images of the viewer ----
// A PDF is shown as page images that the program draws on request (the first page at once, the
// next one fetched ahead so that turning the page is immediate); an image report as itself. The
// images travel as blobs of the page's own requests, never through a browser plug-in.
const IMAGE_EXT = /\.(png|jpe?g|gif|webp)$/i;
const pages = { seq: 0, name: '', id: '', n: 1, last: 0, urls: new Map(), pending: new Map(), image: false };
function pageBlob(id, n, image) {
  const url = image ? '/api/doc/view?id=' + encodeURIComponent(id)
    : '/api/doc/page?id=' + encodeURIComponent(id) + '&n=' + n;
  return fetch(url).then(async r => {
    if (r.ok) return { url: URL.createObjectURL(await r.blob()) };
    let msg = '';
    try { msg = (await r.json()).error || ''; } catch (e) { /* not JSON */ }
    return { status: r.status, error: msg || 'errore ' + r.status };
  }, e => ({ status: 0, error: (e && e.message) || 'errore di rete' }));
}
function pageFetch(n) {
  if (pages.pending.has(n)) return pages.pending.get(n);
  const seq = pages.seq;
  const p = pageBlob(pages.id, n, pages.image).then(res => {
    if (seq !== pages.seq) { if (res.url) URL.revokeObjectURL(res.url); return null; }
    if (res.url) pages.urls.set(n, res.url);
    // Asked past the end: the document has n − 1 pages.
    else if (res.status === 404 && n > 1 && !pages.image) pages.last = pages.last ? Math.min(pages.last, n - 1) : n - 1;
    return res;
  });
  pages.pending.set(n, p);
  return p;
}
function renderPageNav() {
  const n = pages.n;
  viewerEl('viewerPageNav').classList.toggle('hidden', pages.image);
  viewerEl('viewerPageLabel').textContent = 'Pagina ' + n + (pages.last ? ' di ' + pages.last : '');
  viewerEl('viewerPrev').disabled = n <= 1;
  viewerEl('viewerNext').disabled = pages.last ? n >= pages.last : !pages.urls.has(n);
}
function showPageMessage(text) {
  const msg = viewerEl('viewerPageMsg');
  msg.textContent = text;
  msg.classList.toggle('hidden', !text);
  viewerEl('viewerImg').classList.toggle('hidden', !!text);
}
function showPage(n) {
  if (n < 1 || (pages.last && n > pages.last)) return;
  pages.n = n;
  const seq = pages.seq;
  renderPageNav();
  if (!pages.urls.has(n)) showPageMessage('Caricamento della pagina ' + n + '…');
  pageFetch(n).then(res => {
    if (!res || seq !== pages.seq || pages.n !== n) return;
    if (res.url) {
      const img = viewerEl('viewerImg');
      img.alt = 'Pagina ' + n + ' di ' + pages.name;
      img.src = res.url;
      showPageMessage('');
      viewerEl('viewerPageBox').scrollTop = 0;
      if (!pages.image && !pages.last) pageFetch(n + 1).then(() => { if (seq === pages.seq) renderPageNav(); });
    } else {
      showPageMessage('Impossibile mostrare ' + (pages.image ? "l'immagine" : 'la pagina ' + n) + ' del referto: ' + res.error +
        '. Il testo estratto resta leggibile nella scheda «Testo & FSE».');
    }
    renderPageNav();
  });
}
function resetPages(name, id) {
  pages.seq++;
  pages.urls.forEach(u => URL.revokeObjectURL(u));
  pages.urls = new Map();
  pages.pending = new Map();
  pages.name = name;
  pages.id = id || '';
  pages.n = 1;
  pages.last = 0;
  pages.image = IMAGE_EXT.test(name || '');
  viewerEl('viewerImg').removeAttribute('src');
  showPageMessage('');
}
function selectViewerTab(tab) {
  viewer.tab = tab;
  viewerEl('viewerTabPreview').classList.toggle('on', tab === 'preview');
  viewerEl('viewerTabText').classList.toggle('on', tab === 'text');
  viewerEl('viewerPages').classList.toggle('hidden', tab !== 'preview');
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
export function openViewer(name, id) {
  const seq = ++viewer.seq;
  id = id || docIdOf(name);
  viewer.name = name;
  viewer.id = id;
  viewer.detail = null;
  viewerEl('viewerTitle').textContent = name;
  resetPages(name, id);
  const prev = viewerEl('viewerTabPreview');
  prev.disabled = true;
  prev.title = '';
  viewerEl('viewer').classList.remove('hidden');
  viewerEl('viewerText').textContent = 'Caricamento…';
  viewerEl('viewerPages').classList.add('hidden');
  viewerEl('viewerText').classList.remove('hidden');
  viewer.tab = 'loading';
  fetch('/api/doc/detail?id=' + encodeURIComponent(id))
    .then(r => r.json())
    .then(d => {
      if (seq !== viewer.seq) return;
      viewer.detail = d;
      if (d && d.previewable && d.error === undefined) {
        prev.disabled = false;
        showPage(1);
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
  resetPages('', '');
}
function viewerOpenInSystem() {
  postJSON('/api/doc/open?id=' + encodeURIComponent(viewer.id))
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
  viewerEl('viewerPrev').addEventListener('click', () => showPage(pages.n - 1));
  viewerEl('viewerNext').addEventListener('click', () => showPage(pages.n + 1));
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
    if (name) openViewer(name, el.getAttribute('data-docid') || '');
  });
}
