// The body map (columns, cards, decks, markers, layout and links), the body-system panel and the
// points-to-clarify panel, on fixture patients.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {launchBrowser, session, servePatient, patient, cond, base, rgb, inPage, openDemoFolder} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openWith(p, hash = "#view-mappa", {width = 1280, height = 860, reducedMotion} = {}) {
  const {context, page} = await session(browser);
  await page.setViewportSize({width, height});
  if (reducedMotion) await page.emulateMedia({reducedMotion});
  await servePatient(page, p);
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  return {context, page};
}
const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));
const laidOut = page => page.waitForFunction(() => document.querySelectorAll(".mp-card").length > 0 &&
  [...document.querySelectorAll(".mp-card")].every(c => c.classList.contains("mp-abs")) && document.querySelectorAll(".mp-links path").length > 0);

const src = (doc, data, verb, over = {}) => ({doc, tipo: "Visita", princ: false, data, sez: "", verb, ...over});
const MAP = patient({
  conditions: [
    cond("scompenso", "cardiovascolare", 4, {label: "Scompenso cardiaco", icd9: "428.0", invalidante: true, diagnosi: "2019", modifiers: {stadio: "NYHA III"},
      fonti: [src("lettera.pdf", "14/02/2025", "Quadro di <mark>scompenso</mark> cardiaco.", {princ: true, tipo: "Lettera di dimissione"})]}),
    cond("fa", "cardiovascolare", 3, {label: "Fibrillazione atriale", icd9: "427.31", dubbio: "forma non precisata", confidence: 55,
      fonti: [src("lettera.pdf", "14/02/2025", "<mark>FA</mark> parossistica."), src("ecg.pdf", "01/03/2025", "ritmo da <mark>FA</mark>")]}),
    cond("ipertensione", "cardiovascolare", 2, {label: "Ipertensione"}),
    cond("deficit", "neurologico", 3, {label: "Deficit cognitivo", modifiers: {stadio: "lieve"}}),
    cond("edema", "altro", 1, {label: "Edema", fonti: [src("visita.pdf", "02/04/2025", "<mark>edema</mark> declive")]}),
    cond("familiarita", "", 2, {label: "Familiarità", fonti: [src("visita.pdf", "02/04/2025", "<mark>familiarità</mark>")]}),
    // A stage the label already names on its own scale is not written again after it.
    cond("artrosi", "muscoloscheletrico", 5, {label: "Gonartrosi stadio III", modifiers: {stadio: "stadio 3"}}),
    ...[2, 2, 1].map((g, i) => cond("osso" + i, "muscoloscheletrico", g, {label: "Osso " + i})),
    ...[2, 2, 1, 1].map((g, i) => cond("gi" + i, "gastrointestinale", g, {label: "Intestino " + i})),
    cond("steatosi", "epatico", 2, {label: "Steatosi", dubbio: "solo ecografia", confidence: 40, _fp: true}),
  ],
  labSeries: [
    {id: "bnp", nome: "BNP", sys: "cardiovascolare", unita: "pg/mL", refMin: null, refMax: 100, trend: "up", fonte: "", punti: [{v: 80, data: "2023"}, {v: 450, data: "2025"}]},
    {id: "trop", nome: "Troponina", sys: "cardiovascolare", unita: "ng/L", refMin: null, refMax: 14, trend: "single", fonte: "", punti: []},
  ],
});

test("map geometry: order, columns, marker size and pulse, card tops, links", async () => {
  const {context, page} = await openWith(patient());
  const cases = [
    ['GEOM.mapColumns(GEOM.mapOrder(["renale", "muscoloscheletrico", "neurologico", "respiratorio"]))',
      {left: ["neurologico", "respiratorio", "renale"], right: ["muscoloscheletrico"]}],
    // Seven systems all on the left half: dealt alternately, first to the left, in y order.
    ['GEOM.mapColumns(GEOM.mapOrder(["altro", "renale", "epatico", "cardiovascolare", "respiratorio", "sensoriale", "neurologico"]))',
      {left: ["neurologico", "respiratorio", "epatico", "altro"], right: ["sensoriale", "cardiovascolare", "renale"]}],
    // A system without a place counts as y 0 and goes to the right.
    ['GEOM.mapColumns(GEOM.mapOrder(["renale", "ignoto"]))', {left: ["renale"], right: ["ignoto"]}],
    ['GEOM.mapOrder(["renale", "ignoto", "nessuno"])', ["ignoto", "nessuno", "renale"]],
    ["[GEOM.markerRadius(4), GEOM.markerPeriod(5), GEOM.markerPeriod(2), GEOM.markerTarget(13), GEOM.markerTarget(19)]", [19, 3, 4.5, 26, 29]],
    ["GEOM.cardTops(760, [{h: 100, target: 140}, {h: 100, target: 158}])", [90, 206]],
    ["GEOM.cardTops(760, [{h: 100, target: 158}, {h: 100, target: 140}])", [206, 90]],
    // Past the bottom: the whole column moves up by the overshoot.
    ["GEOM.cardTops(300, [{h: 100, target: 150}, {h: 100, target: 280}])", [70, 200]],
    // Too tall to fit: from the top with an even gap, never less than 2.
    ["GEOM.cardTops(250, [{h: 100, target: 10}, {h: 100, target: 20}, {h: 100, target: 30}])", [0, 102, 204]],
    ["GEOM.cardTops(250, [{h: 100, target: 300}, {h: 100, target: 20}, {h: 100, target: 30}])", [204, 0, 102]],
    ["GEOM.linkPath(10, 20, 110, 80)", "M10 20C60 20 60 80 110 80"],
  ];
  for (const [expr, want] of cases) assert.deepEqual(await inPage(page, expr), want, expr);
  await context.close();
});

test("map view: columns, cards, decks, markers; laid out beside the figure with links that reach the markers, zoomed too", async () => {
  const {context, page} = await openWith(MAP, "");
  await page.click("#orb");
  await laidOut(page);
  assert.deepEqual(await texts(page, ".mp-left .mp-head b"), ["Neurologico", "Cardiovascolare", "Altro"]);
  assert.deepEqual(await texts(page, ".mp-right .mp-head b"), ["Gastrointestinale", "Muscolo-scheletrico"]);
  assert.equal(await page.textContent('.mp-card[data-mpsys="neurologico"] .mp-c'), "Deficit cognitivo · lieve");
  assert.equal(await page.textContent('.mp-card[data-mpsys="muscoloscheletrico"] .mp-c'), "Gonartrosi stadio III");
  // "altro" (the empty system included) lists its conditions, no deck.
  assert.deepEqual(await texts(page, '.mp-card[data-mpsys="altro"] .mp-list li'), ["Familiarità", "Edema"]);
  assert.equal(await page.$('.mp-card[data-mpsys="altro"] .mp-deck'), null);

  const deck = '.mp-card[data-mpsys="cardiovascolare"]';
  const shown = () => page.$eval(deck, c => [c.querySelector(".mp-count").textContent, c.querySelector(".mp-c").textContent]);
  assert.deepEqual(await shown(), ["1/3", "Scompenso cardiaco · NYHA III"]);
  assert.equal(await page.getAttribute(deck + " .mp-next", "title"), "Sfoglia le 3 patologie");
  const seen = [];
  for (let i = 0; i < 3; i++) { await page.click(deck + " .mp-next"); seen.push(await shown()); }
  assert.deepEqual(seen, [["2/3", "Fibrillazione atriale"], ["3/3", "Ipertensione"], ["1/3", "Scompenso cardiaco · NYHA III"]]);
  assert.equal(await inPage(page, () => isDrawerOpen()), false);

  // Markers in y order, 0.05 s apart; radius from the number of conditions, pulse from the highest gravity.
  const markers = await page.$$eval(".mk", els => els.map(m => [m.dataset.mpsys, m.style.animationDelay, +m.querySelector(".mk-glow").getAttribute("r"),
    m.querySelector(".mk-glow").style.animationDuration, m.querySelector(".mk-glow").getAttribute("fill"), +m.querySelector(".mk-core").getAttribute("r"),
    +m.querySelector(".mk-hit").getAttribute("r")]));
  assert.deepEqual(markers, [
    ["neurologico", "0s", 13, "4s", "#ffcc00", 6.5, 26],
    ["cardiovascolare", "0.05s", 17, "3.5s", "#ff9f0a", 8.5, 27],
    ["gastrointestinale", "0.1s", 19, "4.5s", "#34c759", 9.5, 29],
    ["altro", "0.15s", 15, "4.5s", "#34c759", 7.5, 26],
    ["muscoloscheletrico", "0.2s", 19, "3s", "#ff453a", 9.5, 29]]);

  // Every link ends on its marker, every card sits in the figure's height without overlapping.
  const check = async () => {
    const r = await page.evaluate(() => {
      const centre = el => { const b = el.getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; };
      const dots = [...document.querySelectorAll(".mp-links circle")].map(centre);
      const cores = [...document.querySelectorAll(".mk-core")].map(centre);
      const miss = cores.map(c => Math.min(...dots.map(d => Math.hypot(d[0] - c[0], d[1] - c[1]))));
      const fig = document.querySelector(".mp-fig svg").getBoundingClientRect();
      const overlaps = [...document.querySelectorAll(".mp-col")].map(col => {
        const rs = [...col.querySelectorAll(".mp-card")].map(c => c.getBoundingClientRect()).sort((a, b) => a.top - b.top);
        return rs.some((b, i) => i > 0 && b.top < rs[i - 1].bottom + 15);
      });
      const inside = [...document.querySelectorAll(".mp-card")].every(c => { const b = c.getBoundingClientRect(); return b.top >= fig.top - 60 && b.bottom <= fig.bottom + 1; });
      return {links: document.querySelectorAll(".mp-links path").length, miss: Math.max(...miss), overlaps, inside};
    });
    assert.equal(r.links, 5);
    assert.ok(r.miss < 1.5, "link ends " + r.miss + " px from its marker");
    assert.deepEqual(r.overlaps, [false, false]);
    assert.ok(r.inside);
  };
  await check();
  // A card with room around it centres on its system: the musculoskeletal card's middle at the figure's y 470.
  const mid = await page.evaluate(() => {
    const c = document.querySelector('.mp-card[data-mpsys="muscoloscheletrico"]').getBoundingClientRect();
    const f = document.querySelector(".mp-fig svg").getBoundingClientRect();
    return [(c.top + c.bottom) / 2, f.top + 470 * f.height / 760];
  });
  assert.ok(Math.abs(mid[0] - mid[1]) < 1.5, "card middle " + mid);
  await page.click("#textBigger");
  await page.click("#textBigger");
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
  await check();
  await context.close();
});

test("map: a narrow window gets plain lists, a wide one the layout again; reduced motion stops the pulse", async () => {
  const {context, page} = await openWith(MAP, "#view-mappa", {width: 800, height: 900});
  await page.waitForTimeout(150);
  const state = () => page.evaluate(() => [...document.querySelectorAll(".mp-card")].map(c => c.style.top + getComputedStyle(c).position + c.classList.contains("mp-abs"))
    .concat(document.querySelector(".mp-links").innerHTML));
  assert.deepEqual(await state(), ["relativefalse", "relativefalse", "relativefalse", "relativefalse", "relativefalse", ""]);
  await page.setViewportSize({width: 1280, height: 900});
  await laidOut(page);
  await page.setViewportSize({width: 800, height: 900});
  await page.waitForFunction(() => !document.querySelector(".mp-abs"));
  assert.deepEqual(await state(), ["relativefalse", "relativefalse", "relativefalse", "relativefalse", "relativefalse", ""]);
  await context.close();

  const still = await openWith(MAP, "#view-mappa", {reducedMotion: "reduce"});
  assert.deepEqual(await still.page.$$eval(".mk, .mk-glow", els => [...new Set(els.map(e => getComputedStyle(e).animationName))]), ["none"]);
  await still.context.close();
});

test("map: marking the only condition of a system as false positive takes its card and marker away at once", async () => {
  const {context, page} = await openWith(MAP);
  await laidOut(page);
  await inPage(page, () => openCond("neurologico", "deficit"));
  await page.click('[data-cdact="fp"]');
  const sys = await page.$$eval(".mp-card", els => els.map(e => e.dataset.mpsys));
  assert.deepEqual(sys, ["cardiovascolare", "altro", "gastrointestinale", "muscoloscheletrico"]);
  assert.equal(await page.$('.mk[data-mpsys="neurologico"]'), null);
  assert.equal(await page.textContent("#cntApparati .n"), "4");
  await laidOut(page);
  assert.equal(await page.$$eval(".mp-links path", els => els.length), 4);
  await context.close();
});

test("body-system panel: conditions, laboratory, sources by document and date; history with the panels it opens", async () => {
  const {context, page} = await openWith(MAP);
  await laidOut(page);
  await page.click('.mk[data-mpsys="cardiovascolare"] .mk-hit', {force: true});
  assert.equal(await page.textContent("#dr-eyebrow"), "Apparato");
  assert.equal(await page.textContent("#dr-title"), "Cardiovascolare");
  assert.equal(await page.textContent("#dr-sub"), "3 patologie");
  assert.deepEqual(await texts(page, "#dr-body .dr-h"), ["Patologie (3)", "Dati di laboratorio (1)", "Fonti (2)"]);
  assert.deepEqual(await page.$$eval(".sy-cond", els => els.map(e => [e.querySelector(".vw-grow").textContent, e.querySelector(".vw-code").textContent,
    [...e.querySelectorAll(".vw-card-m > *")].map(x => x.textContent)])), [
    ["Scompenso cardiaco", "ICD-9 428.0", ["DM 1992", "NYHA III", "dal 2019"]],
    ["Fibrillazione atriale", "ICD-9 427.31", ["dal 2025"]],
    ["Ipertensione", "ICD-9 ", []]]);
  assert.deepEqual(await page.$$eval(".sy-lab", els => els.map(e => [e.textContent, e.querySelector(".sy-val").classList.contains("out")])),
    [["BNP2023–2025450 pg/mL", true]]);
  const sources = await page.$$eval(".sy-src", els => els.map(e => [e.querySelector(".sy-doc").textContent, (e.querySelector(".cd-src-h .vw-badge") || {}).textContent || "",
    e.querySelector(".cd-date").textContent, e.querySelector(".cd-verb").innerHTML, e.querySelector(".sy-conds").textContent, e.querySelector(".sy-doc .og").dataset.kind]));
  assert.deepEqual(sources, [
    ["lettera.pdf", "principale", "14/02/2025", "Quadro di <mark>scompenso</mark> cardiaco.", "Scompenso cardiaco · Fibrillazione atriale", "dimissione"],
    ["ecg.pdf", "", "01/03/2025", "ritmo da <mark>FA</mark>", "Fibrillazione atriale", "visita"]]);

  await page.click(".sy-lab");
  assert.equal(await page.textContent("#dr-title"), "BNP");
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-title"), "Cardiovascolare");
  await page.click(".sy-cond >> nth=1");
  assert.equal(await page.textContent("#dr-title"), "Fibrillazione atriale");
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-title"), "Cardiovascolare");
  await page.click("#dr-back");
  assert.equal(await inPage(page, () => isDrawerOpen()), false);

  // Two conditions cited by one document on one date share a card; no series, no laboratory section.
  await page.click('.mp-card[data-mpsys="altro"]');
  assert.deepEqual(await texts(page, "#dr-body .dr-h"), ["Patologie (2)", "Fonti (1)"]);
  assert.equal(await page.textContent(".sy-conds"), "Familiarità · Edema");
  await context.close();
});

test("points to clarify: every doubt, excluded conditions too, without a history entry", async () => {
  const {context, page} = await openWith(MAP);
  await page.click("#cntChiarire");
  assert.equal(await page.textContent("#dr-eyebrow"), "Da chiarire");
  assert.equal(await page.textContent("#dr-title"), "Dati da verificare");
  assert.equal(await page.textContent("#dr-sub"), "2 segnalazioni l'app evidenzia, non decide");
  assert.equal(await page.textContent(".dc-note"), "Elementi a bassa certezza o ambigui: Breluna li segnala perché siano verificati dal medico, senza ometterli né darli per certi.");
  assert.equal(await page.textContent(".dc-note b"), "verificati dal medico");
  const cards = await page.$$eval(".sy-cond", els => els.map(e => [e.querySelector(".vw-grow").textContent, getComputedStyle(e.querySelector(".vw-dot")).backgroundColor,
    e.querySelector(".vw-warn").textContent, e.querySelector(".vw-conf").textContent, e.querySelector(".vw-conf b").style.width]));
  assert.deepEqual(cards, [
    ["Fibrillazione atriale", rgb("#ff9f0a"), "forma non precisata", "conf. 55%", "55%"],
    ["Steatosi", rgb("#ff9f0a"), "solo ecografia", "conf. 40%", "40%"]]);
  assert.deepEqual(await inPage(page, () => drawerHist), []);
  await page.click(".sy-cond >> nth=1");
  assert.equal(await page.textContent("#dr-title"), "Steatosi");
  await page.click("#dr-back");
  assert.equal(await inPage(page, () => isDrawerOpen()), false);
  await context.close();
});

test("demonstration folder: one linked card per system, the series with the out-of-range ones in orange, every system's panel", async () => {
  const {context, page} = await session(browser);
  await openDemoFolder(page, "#view-mappa");
  await laidOut(page);
  const index = await inPage(page, () => systemIndex.map(s => [s.sys, s.conds.length]));
  assert.ok(index.length >= 3);
  assert.deepEqual((await page.$$eval(".mp-card", els => els.map(e => e.dataset.mpsys))).sort(), index.map(s => s[0]).sort());
  assert.equal(await page.$$eval(".mp-links path", els => els.length), index.length);

  for (const [sys, n] of index) {
    await page.click(`.mp-card[data-mpsys="${sys}"] .mp-head`);
    const want = await inPage(page, k => labSeriesList().filter(s => sysKey(s.sys) === k).length, sys);
    const heads = await texts(page, "#dr-body .dr-h");
    assert.equal(heads[0], `Patologie (${n})`, sys);
    assert.equal(heads.includes(`Dati di laboratorio (${want})`), want > 0, sys + " " + heads);
    assert.match(heads[heads.length - 1], /^Fonti \([1-9]\d*\)$/, sys);
    await page.click("#dr-close");
  }

  await page.click('[data-view="lab"]');
  const cards = await page.$$eval(".lb-card", els => els.map(e => [e.dataset.lab, e.querySelector(".lb-dot").getAttribute("fill"), e.querySelector(".lb-foot b").textContent]));
  const want = await inPage(page, () => labSeriesList().map(s => [s.id, labOut(s), labKnown(s)]));
  assert.equal(cards.length, want.length);
  assert.ok(want.some(w => w[1]) && want.some(w => !w[1]), "the demonstration has series in and out of range");
  for (const [id, out, known] of want) {
    const card = cards.find(c => c[0] === id);
    assert.deepEqual(card.slice(1), out ? ["#ff9f0a", "fuori range"] : known ? ["#34c759", "nel range"] : ["#8e8e93", "range non disponibile"], id);
  }
  assert.deepEqual(page.pageErrors, []);
  // The tests share the program: leave it with nothing loaded, as the next file expects.
  await page.evaluate(() => fetch("/api/clear", {method: "POST"}));
  await context.close();
});

// Long words and titles at the text sizes a physician picks: every word on one line (no break inside
// a word, none at its hyphen), every title inside its card and the card's marker after the title,
// no card wider than its box; the body-system panel alike.
const LONG = patient({
  conditions: [
    cond("bpco", "respiratorio", 3, {label: "Broncopneumopatia cronica ostruttiva", modifiers: {stadio: "GOLD 2"}}),
    cond("scompenso", "cardiovascolare", 4, {label: "Scompenso cardiaco cronico", modifiers: {stadio: "NYHA III"}}),
    cond("fa", "cardiovascolare", 3, {label: "Fibrillazione atriale permanente"}),
    cond("retinopatia", "sensoriale", 2, {label: "Retinopatia diabetica non proliferante"}),
    cond("femore", "muscoloscheletrico", 3, {label: "Frattura del collo del femore"}),
    cond("adk", "oncologico", 3, {label: "Adenocarcinoma prostatico", modifiers: {stadio: "Gleason 7 (3+4)"}}),
    cond("neuropatia", "neurologico", 2, {label: "Polineuropatia periferica sensitivo-motoria"}),
    cond("ckd", "renale", 3, {label: "Malattia renale cronica", modifiers: {stadio: "G3b"}}),
    cond("dm", "endocrino", 3, {label: "Diabete mellito tipo 2"}),
    cond("depressione", "psichiatrico", 2, {label: "Sindrome depressiva"}),
  ],
});
const layoutFaults = page => page.evaluate(() => {
  const out = [];
  const r = el => el.getBoundingClientRect();
  const words = root => {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) for (const m of n.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      if (new Set([...range.getClientRects()].filter(x => x.width > 0).map(x => Math.round(x.top))).size > 1) out.push("word split: " + m[0]);
    }
  };
  for (const card of document.querySelectorAll(".mp-card")) {
    const t = card.querySelector(".mp-head b"), dot = card.querySelector(".mp-head .vw-dot"), c = r(card);
    words(card);
    if (t.scrollWidth > t.clientWidth) out.push("title overflows: " + t.textContent);
    if (r(t).left < c.left || r(t).right > c.right + 0.5) out.push("title outside its card: " + t.textContent);
    if (r(dot).left < r(t).right - 0.5 || r(dot).right > c.right + 0.5) out.push("marker on the title: " + t.textContent);
    if (card.scrollWidth > card.clientWidth) out.push("card overflows: " + t.textContent);
  }
  const drawer = document.getElementById("drawer");
  if (document.body.classList.contains("dr-open")) {
    words(drawer);
    for (const el of drawer.querySelectorAll("#dr-title, .sy-cond")) if (el.scrollWidth > el.clientWidth) out.push("panel overflows: " + el.textContent.slice(0, 40));
  }
  return out;
});
test("map and body-system panel at 1280×800 and 1920×1080, text raised up to twice: words whole, titles in their boxes", async () => {
  const cases = [[1280, 800, 0], [1280, 800, 1], [1280, 800, 2], [1920, 1080, 2]];
  for (const [width, height, steps] of cases) {
    const {context, page} = await openWith(LONG, "#view-mappa", {width, height});
    await laidOut(page);
    for (let i = 0; i < steps; i++) await page.click("#textBigger");
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
    await laidOut(page);
    const where = `${width}×${height}, A+ ×${steps}`;
    assert.deepEqual(await layoutFaults(page), [], where);
    if (width === 1280 && steps === 2) {
      const dir = process.env.BRELUNA_ARTEFACTS || path.join(os.tmpdir(), "breluna-page-artefacts");
      fs.mkdirSync(dir, {recursive: true});
      await page.screenshot({path: path.join(dir, "map_large_text.png")});
    }
    await page.click('.mp-card[data-mpsys="respiratorio"]');
    await page.waitForSelector("body.dr-open .sy-cond");
    assert.deepEqual(await layoutFaults(page), [], where + ", body-system panel");
    assert.deepEqual(page.pageErrors, [], where);
    await context.close();
  }
});
