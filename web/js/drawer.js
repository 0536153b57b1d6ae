// The drawer (side panel) and its history.
import { PANEL_OPENERS, histReplay, setHistReplay } from './state.js';

document.getElementById("drawerSlot").innerHTML = '<div id="dr-scrim"></div><aside id="drawer" aria-hidden="true"><div id="dr-head">' +
  '<div id="dr-nav"><button id="dr-back" type="button" hidden>‹ Indietro</button><span></span><button id="dr-close" type="button" title="Chiudi">✕</button></div>' +
  '<div id="dr-eyebrow"></div><div id="dr-title"></div><div id="dr-sub"></div></div><div id="dr-body"></div></aside>';

// ---- the drawer and its history ----
export let drawerHist = [];

export function isDrawerOpen() { return document.body.classList.contains("dr-open"); }
// Panels that keep history call this before drawing; a closed drawer starts a new history.
export function histRecord(kind, args) {
  if (histReplay) return;
  if (!isDrawerOpen()) drawerHist = [];
  drawerHist.push({kind, args});
}
// eyebrow and title are plain text; sub and body are markup built with esc().
export function openDrawer(p) {
  document.getElementById("dr-eyebrow").textContent = p.eyebrow || "";
  document.getElementById("dr-title").textContent = p.title || "";
  document.getElementById("dr-sub").innerHTML = p.sub || "";
  const body = document.getElementById("dr-body");
  body.onclick = null;
  body.innerHTML = p.body || "";
  body.scrollTop = 0;
  document.getElementById("dr-back").hidden = drawerHist.length === 0;
  // The focus moves into the drawer and comes back where it was when the drawer closes.
  if (!isDrawerOpen()) drawerReturn = document.activeElement;
  document.body.classList.add("dr-open");
  document.getElementById("drawer").setAttribute("aria-hidden", "false");
  document.getElementById("dr-close").focus({preventScroll: true});
}
let drawerReturn = null;
export function closeDrawer() {
  const wasOpen = isDrawerOpen();
  document.body.classList.remove("dr-open");
  document.getElementById("drawer").setAttribute("aria-hidden", "true");
  drawerHist = [];
  const back = drawerReturn;
  drawerReturn = null;
  if (wasOpen && back && back.isConnected && typeof back.focus === "function") back.focus({preventScroll: true});
}
function drawerBack() {
  drawerHist.pop();
  const prev = drawerHist[drawerHist.length - 1];
  if (!prev || !PANEL_OPENERS[prev.kind]) { closeDrawer(); return; }
  setHistReplay(true);
  try { PANEL_OPENERS[prev.kind](...prev.args); } finally { setHistReplay(false); }
}
document.getElementById("dr-scrim").addEventListener("click", closeDrawer);
document.getElementById("dr-close").addEventListener("click", closeDrawer);
document.getElementById("dr-back").addEventListener("click", drawerBack);
