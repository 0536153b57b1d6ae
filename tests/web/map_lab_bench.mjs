// Times of the body map for a patient touching all 13 systems (render, and one layout pass of the
// cards and links) and of the laboratory view with 60 series, in Debian's Chromium.
// Run: tests/web/run.sh BRELUNA map_lab_bench.mjs
import {launchBrowser, session, servePatient, patient, cond, base, inPage} from "./harness.mjs";

const SYS = ["cardiovascolare", "respiratorio", "renale", "epatico", "neurologico", "endocrino", "ematologico",
  "muscoloscheletrico", "gastrointestinale", "psichiatrico", "oncologico", "sensoriale", "altro"];
const conditions = Array.from({length: 52}, (_, i) => cond("c" + i, SYS[i % 13], 1 + i % 5, {
  label: "Patologia di prova numero " + i, icd9: "428.0", modifiers: i % 3 ? {} : {stadio: "stadio II"},
  fonti: [{doc: "referto_" + (i % 9) + ".pdf", tipo: "Visita", princ: true, data: "01/02/2024", verb: "frase"}]}));
const labSeries = Array.from({length: 60}, (_, i) => ({id: "s" + i, nome: "Esame " + i, sys: SYS[i % 12], unita: "mg/dL",
  refMin: i % 4 ? 10 : null, refMax: i % 3 ? 50 : null, trend: ["up", "down", "stable"][i % 3], fonte: "esami.pdf",
  punti: Array.from({length: 2 + i % 6}, (_, k) => ({v: 5 + ((i * 7 + k * 13) % 60), data: String(2015 + k)}))}));

const browser = await launchBrowser();
const {page} = await session(browser);
await servePatient(page, patient({conditions, labSeries}));
await page.goto("about:blank");
await page.goto(base + "/#view-mappa");
await page.waitForSelector(".mp-card.mp-abs");
const res = await inPage(page, async () => {
  const pct = (a, p) => a.slice().sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * p))];
  const stats = a => ({min: Math.min(...a), median: pct(a, 0.5), p90: pct(a, 0.9), max: Math.max(...a)});
  const frame = () => new Promise(r => requestAnimationFrame(() => r()));
  const render = [], layout = [], lab = [];
  for (let i = 0; i < 30; i++) {
    let t0 = performance.now();
    showView("mappa");
    void document.body.offsetHeight;
    render.push(performance.now() - t0);
    await frame(); await frame(); await frame();
    t0 = performance.now();
    relayoutMap();
    void document.body.offsetHeight;
    layout.push(performance.now() - t0);
  }
  for (let i = 0; i < 30; i++) {
    const t0 = performance.now();
    showView("lab");
    void document.body.offsetHeight;
    lab.push(performance.now() - t0);
    await frame();
  }
  return {systems: systemIndex.length, cards: document.querySelectorAll(".lb-card").length,
    render: stats(render), layout: stats(layout), lab: stats(lab)};
});
console.log(`${res.systems} systems, ${res.cards} laboratory cards`);
for (const [name, r] of [["map render", res.render], ["map layout pass", res.layout], ["laboratory view render", res.lab]])
  console.log(`${name}: min ${r.min.toFixed(1)} ms, median ${r.median.toFixed(1)} ms, p90 ${r.p90.toFixed(1)} ms, max ${r.max.toFixed(1)} ms`);
await browser.close();
