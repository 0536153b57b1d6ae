// Times of the calculator preview per input (the 14 fields of CIRS) and of the recomputation of
// the picture after a correction, for a patient with 200 conditions, in Debian's Chromium.
// Run: tests/web/run.sh BRELUNA corrections_bench.mjs
import {launchBrowser, session, servePatient, patient, cond, base, inPage} from "./harness.mjs";

const SYS = ["cardiovascolare", "respiratorio", "renale", "epatico", "neurologico", "endocrino", "ematologico",
  "muscoloscheletrico", "gastrointestinale", "psichiatrico", "oncologico", "sensoriale", "altro"];
const conditions = Array.from({length: 200}, (_, i) => cond(`cond_${i}`, SYS[i % SYS.length], 1 + i % 5, {
  label: `Patologia di prova numero ${i}`, icd9: "428.0", dubbio: i % 7 ? undefined : "da verificare",
  modifiers: i % 2 ? {stadio: "II", lato: "destro"} : {},
  storia: [{anno: String(2000 + i % 20), ev: "Esordio", dd: "dettaglio"}],
  fonti: [{doc: `referto_${i % 60}.pdf`, tipo: "Lettera di dimissione", princ: true, data: "01/02/2020", verb: "frase con <mark>parola</mark>"}]}));
const scores = ["CIRS", "CHA2DS2-VASc", "Charlson", "NEWS2", "KDIGO", "Barthel"].map((id, i) => ({id, l: id, v: "2", g: 1 + i % 5, full: id, desc: "", rif: []}));

const browser = await launchBrowser();
const {page} = await session(browser);
await servePatient(page, patient({conditions, scores}));
await page.goto("about:blank");
await page.goto(base + "/#view-problemi");
const res = await inPage(page, () => {
  const pct = (a, p) => a.slice().sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * p))];
  const stats = a => ({median: pct(a, 0.5), p90: pct(a, 0.9), max: Math.max(...a)});
  openScore("CIRS");
  const selects = [...document.querySelectorAll(".sc-calc select")];
  const preview = [];
  for (let round = 0; round < 20; round++) {
    for (const [i, s] of selects.entries()) {
      s.value = String((round + i) % 5);
      const t0 = performance.now();
      s.dispatchEvent(new Event("input", {bubbles: true}));
      s.dispatchEvent(new Event("change", {bubbles: true}));
      void document.body.offsetHeight;
      preview.push(performance.now() - t0);
    }
  }
  closeDrawer();
  const refresh = [];
  for (let i = 0; i < 40; i++) {
    const c = PATIENT.conditions[i];
    c._fp = !c._fp;
    const t0 = performance.now();
    refreshQuadro();
    void document.body.offsetHeight;
    refresh.push(performance.now() - t0);
  }
  return {preview: stats(preview), refresh: stats(refresh), n: selects.length};
});
console.log(`cirs preview per input (${res.n} fields): median ${res.preview.median.toFixed(2)} ms, p90 ${res.preview.p90.toFixed(2)} ms, max ${res.preview.max.toFixed(2)} ms`);
console.log(`refreshQuadro, 200 conditions (problems view): median ${res.refresh.median.toFixed(1)} ms, p90 ${res.refresh.p90.toFixed(1)} ms, max ${res.refresh.max.toFixed(1)} ms`);
await browser.close();
