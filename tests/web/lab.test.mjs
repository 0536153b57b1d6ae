// The laboratory view with its series panel, the therapies view with the drug panel and the
// procedures view with the procedure panel, on fixture patients.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {launchBrowser, session, servePatient, patient, base, inPage} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openWith(p, hash) {
  const {context, page} = await session(browser);
  await servePatient(page, p);
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  return {context, page};
}
const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));

function series(id, nome, sys, unita, refMin, refMax, trend, punti, over = {}) {
  return {id, nome, sys, unita, refMin, refMax, trend, fonte: "", punti: punti.map(([v, data]) => ({v, data})), ...over};
}
const LAB = patient({
  labSeries: [
    series("hba1c", "HbA1c", "endocrino", "%", 4, 6, "stable", [[5.6, "2024"], [5.6, "2025"]]),
    series("egfr", "eGFR", "renale", "ml/min", 60, null, "down", [[52, "2023"], [44, "2024"], [38, "2025"]], {fonte: "esami 2025.pdf"}),
    series("glicemia", "Glicemia", "", "mg/dL", null, null, "single", [[104, "2025"]]),
    series("bnp", "BNP <pro>", "cardiovascolare", "pg/mL", null, 100, "up", [[80, "2022"], [95, "2024"], [90, "2025"]]),
    // No points: nothing to judge or draw, so it is nowhere (and its system gets no button).
    series("vuota", "Bilirubina", "epatico", "mg/dL", 0.3, 1.2, "single", []),
  ],
  parametri: [
    {id: "peso", nome: "Peso", valore: "78", unita: "kg", data: "2025", fonte: "visita.pdf"},
    {id: "bmi", nome: "BMI", valore: "30.5", unita: "", data: "", fonte: "visita.pdf", calcolato: true},
  ],
  scores: [{id: "kdigo", l: "KDIGO", v: "G3b", g: 3, full: "KDIGO", desc: "", rif: [], lab: "egfr"},
    {id: "bili", l: "Bili", v: "1", g: 2, full: "Bilirubina", desc: "", rif: [], lab: "vuota"}],
});

test("laboratory rules: out of range, reference text, sparkline and chart geometry", async () => {
  const {context, page} = await openWith(LAB, "#view-lab");
  const cases = [
    // [expression, expected]
    ['labOut({refMin: 60, refMax: null, punti: [{v: 38}]})', true],
    ['labColor({refMin: 60, refMax: null, punti: [{v: 38}]})', "#ff9f0a"],
    ['labColor({refMin: 60, refMax: null, punti: [{v: 60}]})', "#34c759"],
    ['labOut({refMin: null, refMax: 6, punti: [{v: 9}, {v: 5}]})', false],
    ['labOut({refMin: null, refMax: 6, punti: [{v: 5}, {v: 6.1}]})', true],
    // A bound alone reads as the side it closes, as reports print it.
    ['labRefText({refMin: 60, refMax: null, unita: "ml/min"})', "> 60 ml/min"],
    ['labRefText({refMin: 4, refMax: 6, unita: "%"})', "4–6 %"],
    ['labRefText({refMin: 0.7, refMax: 1.2, unita: "mg/dL"})', "0,7–1,2 mg/dL"],
    ['labRefText({refMin: null, refMax: null, unita: "mg/dL"})', "mg/dL"],
    ['labRefText({refMin: null, refMax: 450, unita: "pg/mL"})', "< 450 pg/mL"],
    ['labRefText({refMin: null, refMax: 0.5, unita: ""})', "< 0,5"],
    // The report's verdict on the newest value decides before any bound; without both nothing is known.
    ['labOut({refMin: 4, refMax: 10, punti: [{v: 7, fuori: true}]})', true],
    ['labOut({refMin: 0.6, refMax: 1.2, punti: [{v: 1.3, fuori: false}]})', false],
    ['labVerdict({refMin: null, refMax: null, punti: [{v: 48}]})', "range non disponibile"],
    ['labVerdict({refMin: null, refMax: null, punti: [{v: 48, fuori: false}]})', "nel range"],
    ['labColor({refMin: null, refMax: null, punti: [{v: 48}]})', "#8e8e93"],
    // One point: the middle of the card's sparkline; all values equal: the bottom of the band, no error.
    ["GEOM.sparkPoints([7], 200, 38)", [{x: 100, y: 33}]],
    ["GEOM.sparkPoints([2, 2, 2], 200, 38).map(p => p.y)", [33, 33, 33]],
    ["GEOM.sparkPoints([1, 3, 2], 200, 38)", [{x: 3, y: 33}, {x: 100, y: 5}, {x: 197, y: 19}]],
    // One point in the chart: the centre, the range widened by 1 each side of a flat span.
    ["GEOM.chart([7], null, null)", {low: 6, high: 8, points: [{x: 240, y: 105}], band: null}],
    // Bounds widen the range; 14 % of the span each side; the band runs from refMax (or the top) to refMin.
    ["GEOM.chart([10, 60], 20, null)", {low: 3, high: 67, points: [{x: 34, y: 176 - 142 * 7 / 64}, {x: 446, y: 176 - 142 * 57 / 64}],
      band: {top: 34, bottom: 176 - 142 * 17 / 64}}],
    ["GEOM.chart([50, 30], null, 100).band", {top: 176 - 142 * 79.8 / 89.6, bottom: 176}],
  ];
  for (const [expr, want] of cases) {
    const got = await inPage(page, expr);
    const near = JSON.stringify(got, (k, v) => typeof v === "number" ? Math.round(v * 1000) / 1000 : v);
    assert.equal(near, JSON.stringify(want, (k, v) => typeof v === "number" ? Math.round(v * 1000) / 1000 : v), expr);
  }
  await context.close();
});

test("laboratory view: order, parameters, cards, filters kept while the page lives", async () => {
  const {context, page} = await openWith(LAB, "#view-lab");
  const names = () => texts(page, ".lb-card .lb-name");
  // Laboratory order; a series without a system is "Altro" and comes last; the empty one is absent.
  assert.deepEqual(await names(), ["BNP <pro>", "eGFR", "HbA1c", "Glicemia"]);
  // Engine keys read as words.
  assert.equal(await inPage(page, 'labName({nome: "colesterolo_LDL"})'), "colesterolo LDL");
  assert.deepEqual(await texts(page, ".lb-card .lb-head"), ["Cardiovascolare", "Renale", "Endocrino", "Altro"]);
  assert.deepEqual(await texts(page, "[data-lbsys]"), ["Tutte", "Cardiovascolare", "Renale", "Endocrino"]);
  assert.deepEqual(await texts(page, ".lb-param"), ["Peso 78kg", "BMI 30.5calc."]);
  assert.deepEqual(await page.$$eval(".lb-param", els => els.map(e => e.title)), ["visita.pdf · 2025", "visita.pdf"]);
  assert.equal(await page.getAttribute(".lb-calc", "title"), "BMI calcolato da peso e altezza");

  const card = id => page.$eval(`.lb-card[data-lab="${id}"]`, c => ({
    value: c.querySelector(".lb-val").textContent, foot: c.querySelector(".lb-foot").textContent,
    arrowWarn: c.querySelector(".lb-arrow").classList.contains("warn"), stroke: (c.querySelector(".lb-line") || {getAttribute: () => null}).getAttribute("stroke"),
    dot: c.querySelector(".lb-dot").getAttribute("fill"), line: (c.querySelector(".lb-line") || {getAttribute: () => ""}).getAttribute("d"),
    centre: (r => r.left + r.width / 2)(c.getBoundingClientRect()), dotCentre: (r => r.left + r.width / 2)(c.querySelector(".lb-dot").getBoundingClientRect()),
  }));
  const egfr = await card("egfr");
  assert.equal(egfr.value, "38 ml/min ↓");
  assert.equal(egfr.foot, "fuori range · 2023–2025 · rif. > 60 ml/min");
  assert.equal(egfr.stroke, "#ff9f0a");
  assert.equal(egfr.arrowWarn, true);
  const bnp = await card("bnp");
  assert.equal(bnp.foot, "nel range · 2022–2025 · rif. < 100 pg/mL");
  assert.equal(bnp.dot, "#34c759");
  assert.equal(bnp.arrowWarn, false);
  assert.equal((await card("hba1c")).line, "M3 33L197 33");
  const one = await card("glicemia");
  // No bound and no verdict from the report: nothing is claimed.
  assert.equal(one.foot, "range non disponibile · 2025–2025 · rif. mg/dL");
  assert.equal(one.dot, "#8e8e93");
  assert.equal(one.line, "");
  assert.ok(Math.abs(one.dotCentre - one.centre) < 1, `dot at ${one.dotCentre}, card centre ${one.centre}`);

  // "Fuori range" then a system with none out of range: the parameters and the bar stay.
  await page.click('[data-lbstato="fuori"]');
  assert.deepEqual(await names(), ["eGFR"]);
  await page.click('[data-lbsys="endocrino"]');
  assert.deepEqual(await names(), []);
  assert.equal(await page.textContent("#vw-body .vw-empty"), "Nessun esame per i filtri attivi.");
  assert.ok(await page.$(".lb-params") && await page.$(".lb-bar"));
  // Both filters survive a trip to another view; a system that no longer occurs falls back to "Tutte".
  await page.click('[data-view="problemi"]');
  await page.click('[data-view="lab"]');
  assert.equal(await page.textContent("[data-lbsys].on"), "Endocrino");
  assert.equal(await page.textContent("[data-lbstato].on"), "Fuori range");
  await inPage(page, () => { PATIENT.labSeries = PATIENT.labSeries.filter(s => s.sys !== "endocrino"); renderCurrentView(); });
  assert.equal(await page.textContent("[data-lbsys].on"), "Tutte");
  assert.deepEqual(await names(), ["eGFR"]);
  await context.close();
});

test("series panel: history entry, chart, values newest first, source; none for a series without points", async () => {
  const {context, page} = await openWith(LAB, "#view-lab");
  await page.click('.lb-card[data-lab="egfr"]');
  assert.equal(await page.textContent("#dr-eyebrow"), "Laboratorio");
  assert.equal(await page.textContent("#dr-title"), "eGFR");
  // One bound: the panel says which side, never «60–+» or «—–100».
  assert.equal(await page.textContent("#dr-sub"), "38 ml/min · rif. > 60 ml/min");
  assert.deepEqual(await inPage(page, () => drawerHist), [{kind: "lab", args: ["egfr"]}]);
  const chart = await page.$eval(".lb-chart", svg => ({
    box: svg.getAttribute("viewBox"),
    xs: [...svg.querySelectorAll(".lb-pt circle")].map(c => +c.getAttribute("cx")),
    labels: [...svg.querySelectorAll(".lb-pt text")].map(t => t.textContent),
    band: svg.querySelector(".lb-band") && [+svg.querySelector(".lb-band").getAttribute("y"), +svg.querySelector(".lb-band").getAttribute("height")],
    edge: svg.querySelector(".lb-band-edge") && [svg.querySelector(".lb-band-edge").getAttribute("y1"), svg.querySelector(".lb-band-edge").getAttribute("stroke-dasharray")],
    line: !!svg.querySelector(".lb-line"), area: !!svg.querySelector(".lb-area"),
  }));
  // Range 38..60 widened by 3.08 each side: the band runs from the top (no upper bound) down to 60.
  const y60 = Math.round((176 - 142 * (60 - 34.92) / 28.16) * 10) / 10;
  assert.deepEqual(chart, {box: "0 0 480 210", xs: [34, 240, 446], labels: ["52", "2023", "44", "2024", "38", "2025"],
    band: [34, Math.round((y60 - 34) * 10) / 10], edge: [String(y60), "5 4"], line: true, area: true});
  assert.deepEqual(await texts(page, "#dr-body .lb-row"), ["202538 ml/min", "202444 ml/min", "202352 ml/min"]);
  assert.equal(await page.getAttribute("#dr-body .dr-row .dr-main", "data-doc"), encodeURIComponent("esami 2025.pdf"));
  assert.equal(await page.textContent("#dr-body .dr-row > small"), "2025");

  // One point: at the centre, no line, no area.
  await inPage(page, () => openLabSeries("glicemia"));
  assert.deepEqual(await page.$eval(".lb-chart", svg => [[...svg.querySelectorAll(".lb-pt circle")].map(c => c.getAttribute("cx")),
    !!svg.querySelector(".lb-line"), !!svg.querySelector(".lb-area"), !!svg.querySelector(".lb-band")]), [["240"], false, false, false]);
  assert.equal(await page.textContent("#dr-sub"), "104 mg/dL · range non disponibile");
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-title"), "eGFR");

  // A series without points opens nothing, and the score that names it offers no button to it.
  await inPage(page, () => { closeDrawer(); openLabSeries("vuota"); });
  assert.equal(await inPage(page, () => isDrawerOpen()), false);
  await inPage(page, () => openScore("bili"));
  assert.equal(await page.$("#dr-body .sc-lab"), null);
  await inPage(page, () => openScore("kdigo"));
  await page.click("#dr-body .sc-lab");
  assert.equal(await page.textContent("#dr-title"), "eGFR");
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-eyebrow"), "Score clinico");
  await context.close();
});

test("laboratory cards glide to their new places when the window is resized", async () => {
  const many = patient({labSeries: Array.from({length: 8}, (_, i) => series("s" + i, "Esame " + i, "renale", "mg/dL", 1, 2, "up", [[1.5, "2024"], [1.6, "2025"]]))});
  const {context, page} = await openWith(many, "#view-lab");
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  // Places within the grid, which itself moves when the synthesis column narrows.
  const place = () => page.$eval('.lb-card[data-lab="s3"]', c => {
    const r = c.getBoundingClientRect(), g = c.parentElement.getBoundingClientRect();
    return [r.left - g.left, r.top - g.top];
  });
  const before = await place();
  // Caught in the resize event itself (after the page's own handler), so that a loaded machine
  // cannot let the glide end before it is looked at: held at its start it is where it was,
  // finished, where the new layout puts it.
  await page.evaluate(() => window.addEventListener("resize", () => {
    const c = document.querySelector('.lb-card[data-lab="s3"]');
    const where = () => { const r = c.getBoundingClientRect(), g = c.parentElement.getBoundingClientRect(); return [r.left - g.left, r.top - g.top]; };
    const anims = c.getAnimations();
    const seen = {glide: anims.map(a => [a.transitionProperty, a.effect.getTiming().duration])};
    if (anims.length) {
      anims[0].pause();
      anims[0].currentTime = 0;
      seen.start = where();
      anims[0].finish();
      seen.end = where();
    }
    window.glideSeen = seen;
  }, {once: true}));
  await page.setViewportSize({width: 1000, height: 860});
  await page.waitForFunction(() => window.glideSeen);
  const {glide, start, end} = await page.evaluate(() => window.glideSeen);
  assert.deepEqual(glide, [["transform", 450]]);
  assert.ok(Math.hypot(start[0] - before[0], start[1] - before[1]) < 1, `started at ${start}, was at ${before}`);
  assert.ok(Math.hypot(end[0] - before[0], end[1] - before[1]) > 100, `ended at ${end}`);
  await context.close();
});

test("therapies: classes with their drugs; the drug panel keeps no history; no therapies, empty view", async () => {
  const P = patient({terapie: [
    {classe: "Diuretici", per: "Scompenso cardiaco", fonte: "lettera.pdf", data: "20/11/2023",
      farmaci: [{p: "furosemide", c: "Lasix", atc: "C03CA01", dose: "25 mg", pos: "1 cp al mattino"}]},
    {classe: "Antidiabetici", per: "", fonte: "", data: "",
      farmaci: [{p: "metformina", c: "", atc: "A10BA02", dose: "500 mg", pos: ""}, {p: "insulina <glargine>", c: "Lantus", atc: "", dose: "", pos: "alla sera"}]},
  ]});
  const {context, page} = await openWith(P, "#view-farmaci");
  assert.deepEqual(await texts(page, ".tp-sec"), ["Diuretici", "Antidiabetici"]);
  const cards = await page.$$eval(".tp-card", els => els.map(e => [e.querySelector(".vw-grow").textContent, (e.querySelector(".tp-tag") || {}).textContent || "",
    [...e.querySelectorAll(".vw-chip")].map(c => c.textContent + (c.classList.contains("tp-accent") ? "*" : ""))]));
  assert.deepEqual(cards, [
    ["furosemide", "25 mg", ["Lasix", "1 cp al mattino", "ATC C03CA01", "Scompenso cardiaco*"]],
    ["metformina", "500 mg", ["ATC A10BA02"]],
    ["insulina <glargine>", "", ["Lantus", "alla sera"]]]);
  await page.click(".tp-card >> nth=0");
  assert.equal(await page.textContent("#dr-eyebrow"), "Diuretici");
  assert.equal(await page.textContent("#dr-title"), "furosemide");
  assert.deepEqual(await texts(page, "#dr-sub .vw-chip"), ["Lasix", "25 mg", "1 cp al mattino"]);
  assert.deepEqual(await texts(page, "#dr-body .dr-kv"), ["Principio attivofurosemide", "Nome commercialeLasix", "Posologia25 mg · 1 cp al mattino",
    "Codice ATCC03CA01", "IndicazioneScompenso cardiaco", "Fontelettera.pdf ↗20/11/2023"]);
  assert.deepEqual(await inPage(page, () => drawerHist), []);
  assert.equal(await page.isHidden("#dr-back"), true);

  await inPage(page, () => { PATIENT.terapie = []; closeDrawer(); renderCurrentView(); });
  assert.equal(await page.innerHTML("#vw-body"), "");
  await context.close();
});

test("procedures: newest first by year, undated last; the panel says what the report does not", async () => {
  const P = patient({procedure: [
    {nome: "Colecistectomia", data: "2018", sede: "colecisti", esito: "regolare", per: "Calcolosi", fonte: "dimissione 2018.pdf"},
    {nome: "Biopsia", data: "", sede: "", esito: "", per: "", fonte: ""},
    {nome: "Protesi d'anca", data: "2023", sede: "", esito: "decorso regolare", per: "Coxartrosi", fonte: "ortopedia.pdf"},
  ]});
  const {context, page} = await openWith(P, "#view-interventi");
  assert.deepEqual(await texts(page, ".pr-card .vw-grow"), ["Protesi d'anca", "Colecistectomia", "Biopsia"]);
  assert.deepEqual(await texts(page, ".pr-card .tp-tag"), ["2023", "2018"]);
  await page.click(".pr-card >> nth=0");
  assert.equal(await page.textContent("#dr-eyebrow"), "Intervento / procedura");
  assert.deepEqual(await texts(page, "#dr-sub .vw-chip"), ["2023", "Coxartrosi"]);
  assert.deepEqual(await texts(page, "#dr-body .dr-kv"), ["Sedenon indicato nel referto", "Esitodecorso regolare", "IndicazioneCoxartrosi"]);
  assert.equal(await page.getAttribute("#dr-body .dr-row .dr-main", "data-doc"), "ortopedia.pdf");
  assert.deepEqual(await inPage(page, () => drawerHist), [{kind: "proc", args: [2]}]);
  await inPage(page, () => openProcedure(1));
  assert.deepEqual(await texts(page, "#dr-body .dr-kv"), ["Sedenon indicato nel referto", "Esitonon indicato nel referto", "Indicazionenon indicato nel referto"]);
  assert.equal(await page.$("#dr-body .dr-row"), null);
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-title"), "Protesi d'anca");
  await context.close();
});
