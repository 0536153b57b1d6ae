// Error capture: the page's own errors go to the error bar and the program's log.
import { postJSON } from './common.js';

// ---- error capture ----
export function showErrBar(text) {
  document.getElementById('errBarText').textContent = text;
  document.getElementById('errBar').classList.remove('hidden');
}
function reportPageError(msg, extra) {
  msg = String(msg == null ? '' : msg);
  showErrBar('Si è verificato un problema. ' + msg.replace(/[<>]/g, ' ') + ' — Impostazioni → Diagnostica per i dettagli.');
  const url = location.hash ? location.hash.slice(1) : location.pathname;
  try {
    postJSON('/api/clientlog', { level: 'error', msg: msg.slice(0, 2000), extra: String(extra || '').slice(0, 2000), url })
      .catch(() => {});
  } catch (e) { /* the log is best effort */ }
}
export function installErrorCapture() {
  window.addEventListener('error', e => {
    const extra = (e.error && e.error.stack) || [e.filename, e.lineno, e.colno].join(':');
    reportPageError(e.message, extra);
  });
  window.addEventListener('unhandledrejection', e => {
    const r = e.reason;
    reportPageError(r && r.message !== undefined ? r.message : String(r), (r && r.stack) || 'unhandledrejection');
  });
  document.getElementById('errBarClose').addEventListener('click', () => document.getElementById('errBar').classList.add('hidden'));
}
