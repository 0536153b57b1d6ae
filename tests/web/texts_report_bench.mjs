// The text sheet drawn with its condition links, and the printed report (build time, pages), for
// the demonstration patient through the real program and for a 200-condition patient, in Debian's
// Chromium. Run: tests/web/run.sh BRELUNA texts_report_bench.mjs
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {launchBrowser, session, servePatient, patient, cond, base, inPage} from "./harness.mjs";

const SYS = ["cardiovascolare", "respiratorio", "renale", "epatico", "neurologico", "endocrino", "ematologico",
  "muscoloscheletrico", "gastrointestinale", "psichiatrico", "oncologico", "sensoriale", "altro"];
function bigPatient(n) {
  const documenti = Array.from({length: 60}, (_, i) => ({nome: `referto_${i}.pdf`, tipo: "Visita", data: `0${1 + i % 9}/${2000 + i % 25}`}));
  const conditions = Array.from({length: n}, (_, i) => cond(`c${i}`, SYS[i % SYS.length], 1 + i % 5, {
    label: `Patologia ${i} di prova`, icd9: `${400 + i}.1`, invalidante: i % 4 === 0, diagnosi: String(1990 + i % 30),
    modifiers: i % 2 ? {stadio: "II", lato: "destro"} : {},
    storia: [{anno: String(2000 + i % 20), ev: "Esordio", dd: "dettaglio"}],
    fonti: [{doc: documenti[i % 60].nome, tipo: "Visita", princ: true, data: documenti[i % 60].data,
      verb: "Nel referto: <mark>patologia</mark> " + "descritta con cura ".repeat(8)}, {doc: documenti[(i + 7) % 60].nome, tipo: "Visita", data: ""}]}));
  return patient({conditions, documenti, nome: "Paziente Prova", eta: 70,
    labSeries: Array.from({length: 30}, (_, i) => ({nome: `Esame ${i}`, unita: "mg/dL", punti: [{v: i, data: "2020"}, {v: i + 1, data: "2025"}]}))});
}

const pdfDir = fs.mkdtempSync(path.join(os.tmpdir(), "breluna-report-bench-"));
async function measure(page, name) {
  const r = await inPage(page, async () => {
    const med = a => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const build = [], sheet = [];
    for (let i = 0; i < 10; i++) {
      const t0 = performance.now();
      await buildReport();
      void document.getElementById("reportArea").offsetHeight;
      build.push(performance.now() - t0);
    }
    openWorkspace();
    for (let i = 0; i < 10; i++) {
      const t0 = performance.now();
      showView("diagnosi");
      await new Promise(ok => { const w = () => document.querySelector("#tx-text.busy") ? setTimeout(w, 0) : ok(); w(); });
      void document.body.offsetHeight;
      sheet.push(performance.now() - t0);
    }
    // With a correction the diagnosi is composed on the page: the drawing alone, no request.
    const c = PATIENT.conditions[PATIENT.conditions.length - 1];
    c._fp = true;
    const local = [];
    for (let i = 0; i < 10; i++) {
      const t0 = performance.now();
      showView("diagnosi");
      void document.body.offsetHeight;
      local.push(performance.now() - t0);
    }
    delete c._fp;
    return {build: med(build), sheet: med(sheet), local: med(local), links: document.querySelectorAll("#tx-text .tx-link").length,
      conditions: PATIENT.conditions.length};
  });
  await page.evaluate(() => document.body.classList.add("report-preview"));
  await page.emulateMedia({media: "print"});
  const pdf = path.join(pdfDir, name.replace(/\W+/g, "_") + ".pdf");
  await page.pdf({path: pdf, preferCSSPageSize: true, printBackground: true});
  await page.emulateMedia({media: null});
  const pages = /Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [pdf], {encoding: "utf8"}))[1];
  console.log(`${name} (${r.conditions} conditions): report built in ${r.build.toFixed(1)} ms (median of 10, requests included), ${pages} A4 pages; ` +
    `diagnosi sheet with ${r.links} links ${r.sheet.toFixed(1)} ms with the program's text, ${r.local.toFixed(1)} ms composed on the page`);
}

const browser = await launchBrowser();
{
  const {context, page} = await session(browser);
  await page.evaluate(() => fetch("/api/demofolder", {method: "POST"}));
  await page.goto("about:blank");
  await page.goto(base + "/");
  await page.waitForSelector("#loader.hidden", {state: "attached", timeout: 120000});
  await measure(page, "demonstration patient");
  await page.evaluate(() => fetch("/api/clear", {method: "POST"}));
  await context.close();
}
{
  const {page} = await session(browser);
  const P = bigPatient(200);
  await servePatient(page, P);
  // The program's diagnosi names every condition, as its grouped text does.
  const text = "Patologie con rilevanza invalidante: " + P.conditions.map(c => c.label).join("; ") + ".";
  await page.route("**/api/diagnosi", r => r.fulfill({status: 200, contentType: "application/json", body: JSON.stringify({text})}));
  await page.route("**/api/anamnesi", r => r.fulfill({status: 200, contentType: "application/json", body: JSON.stringify({text: text.repeat(2)})}));
  await page.route("**/api/intestazione", r => r.fulfill({status: 200, contentType: "application/json", body: "{}"}));
  await page.goto("about:blank");
  await page.goto(base + "/");
  await page.waitForSelector("#loader.hidden", {state: "attached"});
  await measure(page, "200-condition patient");
}
await browser.close();
fs.rmSync(pdfDir, {recursive: true, force: true});
