// The body map, the body-system panel and the points-to-clarify panel.
import { PANEL_OPENERS, SHELL_PARTS, VIEW_RELAYOUT, VIEW_RENDER, activeConditions, conditions, systemIndex } from './state.js';
import { dateHtml, dateText, dmChip, docAttr, esc, escMarked, escWhole, gravColor, sysKey, sysLabel } from './common.js';
import { curView } from './views.js';
import { histRecord, openDrawer } from './drawer.js';
import { byGravityDesc, codeChip, condYear, docIcon, gravDot, organGlyph, organLayer } from './view-parts.js';
import { citedDocs, docKind } from './documents.js';
import { openCond } from './condition.js';
import { BODY_OUTLINE, GEOM, mapPos } from './geometry.js';
import { appZoom, fmtNum, labGlide, labLast, labName, labOut, labPoints, labSeriesList, openLabSeries, r1, withUnit } from './lab.js';

// Which condition each deck shows, by system; kept while the page lives.
const mapDeck = new Map();
// The stage after the label, unless the label already names one on the same scale: «Malattia
// renale cronica stadio III» does not take «· stadio 3» again.
function condLine(c) {
  const label = String(c.label || ""), st = (c.modifiers || {}).stadio;
  const scale = st ? String(st).trim().split(/\s+/)[0].toLowerCase() : "";
  const named = scale.length > 2 && /^[a-zà-ù]+$/.test(scale) && label.toLowerCase().split(/[^a-zà-ù0-9]+/).includes(scale);
  return label + (st && !named ? " · " + st : "");
}
function mapDeckBody(s, i) {
  const c = s.list[i];
  return '<span class="mp-count">' + (i + 1) + "/" + s.list.length + '</span><div class="mp-c">' + gravDot(c.gravity) + "<span>" + escWhole(condLine(c)) + "</span></div>" +
    '<button type="button" class="mp-next" data-mpnext title="' + esc("Sfoglia le " + s.list.length + " patologie") + '">›</button>';
}
function mapCard(s) {
  const color = gravColor(s.maxG);
  let inner;
  if (s.list.length === 1) inner = '<div class="mp-c"><span>' + escWhole(condLine(s.list[0])) + "</span></div>";
  // Conditions of unrelated kinds are listed together, never shuffled into one deck.
  else if (s.sys === "altro") inner = '<ul class="mp-list">' + s.list.map(c => "<li>" + gravDot(c.gravity) + "<span>" + escWhole(c.label) + "</span></li>").join("") + "</ul>";
  else inner = '<div class="mp-deck">' + mapDeckBody(s, (mapDeck.get(s.sys) || 0) % s.list.length) + "</div>";
  return '<div class="mp-card" tabindex="0" role="button" data-card data-mpsys="' + esc(s.sys) + '"><div class="mp-head"><span style="color:' + color + '">' +
    organGlyph(s.sys, 18) + "</span><b>" + esc(s.label) + '</b><span class="vw-dot" style="background:' + color + '"></span></div>' + inner + "</div>";
}
function mapMarker(s, i) {
  const p = mapPos(s.sys);
  const r = GEOM.markerRadius(s.list.length), color = gravColor(s.maxG);
  const at = 'cx="' + p.x + '" cy="' + p.y + '"';
  return '<g class="mk" data-mpsys="' + esc(s.sys) + '" role="button" tabindex="0" aria-label="' + esc(s.label) + '" style="animation-delay:' + Math.round(i * 5) / 100 + 's">' +
    '<circle class="mk-glow" ' + at + ' r="' + r + '" fill="' + color + '" style="animation-duration:' + GEOM.markerPeriod(s.maxG) + 's"/>' +
    '<circle class="mk-core" ' + at + ' r="' + r / 2 + '" fill="' + color + '"/>' +
    '<circle class="mk-centre" ' + at + ' r="' + r1(0.22 * r) + '" fill="#fff" fill-opacity=".9"/>' +
    '<circle class="mk-hit" ' + at + ' r="' + GEOM.markerTarget(r) + '"/></g>';
}
function renderMappa(body) {
  const systems = systemIndex.map(s => ({sys: s.sys, label: s.label, maxG: s.maxG, list: byGravityDesc(s.conds)}));
  const bySys = new Map(systems.map(s => [s.sys, s]));
  const ordered = GEOM.mapOrder(systems.map(s => s.sys));
  const cols = GEOM.mapColumns(ordered);
  const column = (side, keys) => '<div class="mp-col mp-' + side + '">' + keys.map(k => mapCard(bySys.get(k))).join("") + "</div>";
  body.innerHTML = (systems.length ? "" : '<div class="vw-empty">Nessun apparato coinvolto.</div>') +
    '<div class="mp" id="mp">' + column("left", cols.left) +
    '<div class="mp-fig"><svg viewBox="0 0 360 760" role="img" aria-label="Mappa degli apparati coinvolti"><defs><linearGradient id="mp-skin" x1="0" y1="0" x2="0" y2="1">' +
    '<stop offset="0" stop-color="#eef2f6"/><stop offset="1" stop-color="#e2e8ee"/></linearGradient></defs>' +
    '<path class="mp-body" d="' + BODY_OUTLINE + '"/>' + ordered.filter(k => mapPos(k)).map((k, i) => mapMarker(bySys.get(k), i)).join("") + "</svg></div>" +
    column("right", cols.right) + '<svg class="mp-links" aria-hidden="true"></svg></div>';
  body.onclick = e => {
    const t = e.target;
    let el;
    if ((el = t.closest("[data-mpnext]"))) { mapDeckStep(el.closest(".mp-card"), bySys.get(el.closest(".mp-card").dataset.mpsys)); return; }
    if ((el = t.closest("[data-mpsys]"))) openSystem(el.dataset.mpsys);
  };
  // Markers are SVG groups: Enter or Space opens them as the cards do.
  body.onkeydown = e => {
    const m = (e.key === "Enter" || e.key === " ") && e.target.closest && e.target.closest(".mk");
    if (m) { e.preventDefault(); openSystem(m.dataset.mpsys); }
  };
  requestAnimationFrame(() => requestAnimationFrame(relayoutMap));
  // A map drawn while the workspace is closed has no size yet: it is laid out when it gets one.
  if (mapSizeWatch) mapSizeWatch.disconnect();
  if (typeof ResizeObserver === "function") {
    // The layout itself sets the figure's height: it runs in the next frame, not inside the
    // observer's delivery, so that its own change is seen once more and settles.
    mapSizeWatch = new ResizeObserver(() => requestAnimationFrame(relayoutMap));
    mapSizeWatch.observe(body.querySelector(".mp-fig svg"));
  }
}
let mapSizeWatch = null;
// "›" shows the next condition of the deck, cyclically, without opening the panel.
function mapDeckStep(card, s) {
  if (!card || !s) return;
  const i = ((mapDeck.get(s.sys) || 0) + 1) % s.list.length;
  mapDeck.set(s.sys, i);
  const deck = card.querySelector(".mp-deck");
  deck.innerHTML = mapDeckBody(s, i);
  deck.classList.remove("mp-flip");
  void deck.offsetWidth;
  deck.classList.add("mp-flip");
  deck.querySelector("[data-mpnext]").focus({preventScroll: true});
  requestAnimationFrame(relayoutMap);
}

// Places the cards of each column beside their systems and draws the links to the markers. All
// measures are in unzoomed units (the text size zooms the whole page).
export function relayoutMap() {
  const mp = document.getElementById("mp");
  if (!mp || curView !== "mappa") return;
  const cols = [...mp.querySelectorAll(".mp-col")];
  const links = mp.querySelector(".mp-links");
  if (window.innerWidth <= 820) {
    for (const col of cols) {
      col.style.height = "";
      col.querySelectorAll(".mp-card").forEach(c => { c.classList.remove("mp-abs"); c.style.top = ""; });
    }
    links.innerHTML = "";
    return;
  }
  const Z = appZoom();
  // The figure is as tall as it can be while the columns keep their words whole: what the
  // columns' longest titles and words push past the map's width comes off the figure's width.
  for (const col of cols) col.querySelectorAll(".mp-card").forEach(c => c.classList.remove("mp-abs"));
  const colMin = Math.max(0, ...cols.map(col => {
    col.style.width = "min-content";
    const w = col.getBoundingClientRect().width / Z;
    col.style.width = "";
    return w;
  }));
  mp.style.setProperty("--mp-col", Math.ceil(colMin) + "px");
  const svg = mp.querySelector(".mp-fig svg");
  const figW = mp.getBoundingClientRect().width / Z - 2 * colMin - 2 * 22;
  svg.style.height = figW < 620 * 360 / 760 ? Math.max(240, figW * 760 / 360) + "px" : "";
  const fig = svg.getBoundingClientRect();
  const H = fig.height / Z;
  if (H < 80) return;
  const s = H / 760, sx = fig.width / Z / 360;
  for (const col of cols) {
    col.style.height = H + "px";
    const cards = [...col.querySelectorAll(".mp-card")];
    const tops = GEOM.cardTops(H, cards.map(c => {
      const p = mapPos(c.dataset.mpsys);
      return {h: c.getBoundingClientRect().height / Z, target: (p ? p.y : 380) * s};
    }));
    cards.forEach((c, i) => { c.classList.add("mp-abs"); c.style.top = tops[i] + "px"; });
  }
  const box = mp.getBoundingClientRect();
  const w = box.width / Z, h = box.height / Z;
  links.setAttribute("width", String(w));
  links.setAttribute("height", String(h));
  links.setAttribute("viewBox", "0 0 " + w + " " + h);
  let out = "";
  for (const card of mp.querySelectorAll(".mp-card")) {
    const p = mapPos(card.dataset.mpsys);
    if (!p) continue;
    const c = card.getBoundingClientRect();
    const left = !!card.closest(".mp-left");
    const x1 = ((left ? c.right : c.left) - box.left) / Z, y1 = ((c.top + c.bottom) / 2 - box.top) / Z;
    const x2 = (fig.left - box.left) / Z + p.x * sx, y2 = (fig.top - box.top) / Z + p.y * s;
    out += '<path d="' + GEOM.linkPath(x1, y1, x2, y2) + '" fill="none" stroke="rgba(0,0,0,.14)" stroke-width="1.5"/>' +
      '<circle cx="' + r1(x2) + '" cy="' + r1(y2) + '" r="2.6" fill="rgba(0,0,0,.22)"/>';
  }
  links.innerHTML = out;
}
window.addEventListener("resize", () => {
  if (curView === "mappa") relayoutMap();
  else if (curView === "lab") labGlide();
});

// ---- body-system panel ----
function systemCondCard(c) {
  const y = condYear(c).year, st = (c.modifiers || {}).stadio;
  return '<div class="sy-cond" tabindex="0" role="button" data-card data-sycond="' + conditions().indexOf(c) + '"><div class="vw-card-h">' + gravDot(c.gravity) +
    '<span class="vw-grow">' + escWhole(c.label) + "</span>" + codeChip(c) + '</div><div class="vw-card-m">' +
    dmChip(c) +
    (st ? '<span class="vw-chip">' + esc(st) + "</span>" : "") + (y ? "<span>dal " + esc(y) + "</span>" : "") + "</div></div>";
}
function systemLabRow(s) {
  const pts = labPoints(s), last = labLast(s);
  return '<div class="sy-lab" tabindex="0" role="button" data-card data-lab="' + esc(s.id) + '"><span>' + esc(labName(s)) + "<br><small>" +
    esc(dateText(pts[0]) + "–" + dateText(last)) + '</small></span><span class="sy-val' + (labOut(s) ? " out" : "") + '">' +
    esc(withUnit(fmtNum(last.v), s.unita || "")) + "</span></div>";
}
function systemSource(d) {
  return '<div class="sy-src"><div class="cd-src-h"><button type="button" class="vw-link sy-doc" title="Apri il referto originale"' + " " + docAttr(d.name) + ">" +
    docIcon(docKind(d.tipo), 18) + "<span>" + esc(d.name) + "</span></button>" + (d.princ ? '<span class="vw-badge">principale</span>' : "") +
    '<span class="cd-date">' + dateHtml(d) + '</span><button type="button" class="vw-link" title="Apri il referto originale"' + " " + docAttr(d.name) + ">apri ↗</button></div>" +
    (d.verb ? '<blockquote class="cd-verb">' + escMarked(d.verb) + "</blockquote>" : "") + '<span class="vw-badge sy-conds">' + esc(d.conds.join(" · ")) + "</span></div>";
}
function openSystem(sys) {
  const k = sysKey(sys);
  const list = byGravityDesc(activeConditions().filter(c => sysKey(c.sys) === k));
  const g = list.length ? Math.max(...list.map(c => Number(c.gravity) || 0)) : 3;
  histRecord("sys", [k]);
  const series = labSeriesList().filter(s => sysKey(s.sys) === k);
  const docs = citedDocs(list);
  let b = organLayer(k, gravColor(g), true) + '<div class="dr-h">Patologie (' + list.length + ")</div>" + list.map(systemCondCard).join("");
  if (series.length) b += '<div class="dr-h">Dati di laboratorio (' + series.length + ")</div>" + series.map(systemLabRow).join("");
  b += '<div class="dr-h">Fonti (' + docs.length + ")</div>" + docs.map(systemSource).join("");
  openDrawer({eyebrow: "Apparato", title: sysLabel(k), sub: '<span class="vw-chip">' + list.length + " patologie</span>", body: b});
  document.getElementById("dr-body").onclick = e => {
    let el;
    if (e.target.closest("[data-doc]")) return;
    if ((el = e.target.closest("[data-sycond]"))) { const c = conditions()[+el.dataset.sycond]; if (c) openCond(c.sys, c.nome); }
    else if ((el = e.target.closest("[data-lab]"))) openLabSeries(el.dataset.lab);
  };
}
PANEL_OPENERS.sys = k => openSystem(k);

// ---- points to clarify (no history: it replaces what the drawer shows) ----
export function openClarifyPanel() {
  const all = conditions();
  const list = all.filter(c => c.dubbio);
  const card = c => {
    const conf = Math.max(0, Math.min(100, Number(c.confidence) || 0));
    return '<div class="sy-cond" tabindex="0" role="button" data-card data-sycond="' + all.indexOf(c) + '"><div class="vw-card-h">' +
      '<span class="vw-dot" style="background:#ff9f0a"></span><span class="vw-grow">' + escWhole(c.label) + "</span>" + codeChip(c) +
      '</div><div class="vw-card-m"><span class="vw-chip vw-warn">' + esc(c.dubbio) + '</span><span class="vw-conf">conf. <i><b style="width:' + conf +
      '%"></b></i>' + conf + "%</span></div></div>";
  };
  openDrawer({eyebrow: "Da chiarire", title: "Dati da verificare",
    sub: '<span class="vw-chip">' + list.length + " segnalazioni</span><span> l'app evidenzia, non decide</span>",
    body: '<p class="dc-note">Elementi a bassa certezza o ambigui: Breluna li segnala perché siano <b>verificati dal medico</b>, senza ometterli né darli per certi.</p>' +
      list.map(card).join("")});
  document.getElementById("dr-body").onclick = e => {
    const el = e.target.closest("[data-sycond]");
    const c = el && all[+el.dataset.sycond];
    if (c) openCond(c.sys, c.nome);
  };
}

VIEW_RENDER.mappa = renderMappa;
VIEW_RELAYOUT.mappa = relayoutMap;
SHELL_PARTS.clarifyPanel = openClarifyPanel;
