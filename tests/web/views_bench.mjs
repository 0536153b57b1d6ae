// Re-render times of the problems view (per keystroke in its search field) and of the timeline,
// for a patient with 200 conditions, in Debian's Chromium. Run: tests/web/run.sh BRELUNA views_bench.mjs
import {launchBrowser, session, servePatient, base, inPage} from "./harness.mjs";

const SYS = ["cardiovascolare", "respiratorio", "renale", "epatico", "neurologico", "endocrino", "ematologico",
  "muscoloscheletrico", "gastrointestinale", "psichiatrico", "oncologico", "sensoriale", "altro"];
const CODES = ["428.0", "427.31", "414.0", "401.9", "585.3", "250.00", "362.0", "496", "185", "820.8", "356.9", "311", "715.16"];
function bigPatient(n) {
  const docs = Array.from({length: 60}, (_, i) => ({nome: `referto_${i}.pdf`, tipo: ["Lettera di dimissione", "Visita cardiologica", "Esami di laboratorio", "Ecografia"][i % 4],
    data: `${String(1 + i % 28).padStart(2, "0")}/0${1 + i % 9}/${2000 + i % 25}`, valido: true, escluso: false, conds: []}));
  const conditions = Array.from({length: n}, (_, i) => ({
    nome: `cond_${i}`, sys: SYS[i % SYS.length], label: `Patologia di prova numero ${i} con <mark>etichetta</mark> lunga`, icd9: CODES[i % CODES.length],
    gravity: 1 + i % 5, confidence: 40 + i % 60, diagnosi: i % 3 ? "" : String(1990 + i % 30), dubbio: i % 7 ? undefined : "da verificare",
    modifiers: i % 2 ? {stadio: "II", lato: "destro"} : {}, invalidante: i % 4 === 0,
    storia: i % 5 ? [] : [{anno: String(2000 + i % 20), ev: "Esordio", dd: "dettaglio"}, {anno: String(2010 + i % 10), ev: "Ricovero"}],
    fonti: [{doc: docs[i % 60].nome, tipo: docs[i % 60].tipo, princ: true, data: i % 6 ? "" : docs[i % 60].data, verb: "frase"},
      {doc: docs[(i + 7) % 60].nome, tipo: "Visita", data: ""}]}));
  docs.forEach(d => { d.conds = conditions.filter(c => c.fonti.some(f => f.doc === d.nome)).map(c => c.label); });
  return {nome: "Paziente Prova", eta: 70, sesso: "M", qmi: 50, coverage: 0.6, daChiarire: 3, anagrafica: [], flags: [], scores: [], labSeries: [],
    parametri: [], terapie: [], procedure: [], documenti: docs, conditions, cfCoerente: true};
}

const browser = await launchBrowser();
const {page} = await session(browser);
await servePatient(page, bigPatient(200));
await page.goto("about:blank");
await page.goto(base + "/#view-problemi");
const res = await inPage(page, () => {
  const pct = (a, p) => a.slice().sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * p))];
  const med = a => pct(a, 0.5);
  const keys = [];
  const text = "patologia 42";
  for (let round = 0; round < 5; round++) {
    for (let i = 1; i <= text.length; i++) {
      const f = document.getElementById("pb-q");
      f.value = text.slice(0, i);
      const t0 = performance.now();
      f.dispatchEvent(new Event("input"));
      void document.body.offsetHeight;
      keys.push(performance.now() - t0);
    }
  }
  const tl = [];
  for (let i = 0; i < 30; i++) {
    const t0 = performance.now();
    showView("timeline");
    void document.body.offsetHeight;
    tl.push(performance.now() - t0);
  }
  return {keystroke: {median: med(keys), p90: pct(keys, 0.9), max: Math.max(...keys)}, timeline: {median: med(tl), p90: pct(tl, 0.9), max: Math.max(...tl)}};
});
for (const [name, r] of [["problems view, per keystroke", res.keystroke], ["timeline", res.timeline]])
  console.log(`${name}: median ${r.median.toFixed(1)} ms, p90 ${r.p90.toFixed(1)} ms, max ${r.max.toFixed(1)} ms`);
await browser.close();
