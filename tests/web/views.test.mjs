// The clinical views of the page: tabs, problems, timeline, documents and the drawer's panels,
// each driven by a small patient served in place of /api/profile.js.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {launchBrowser, openWithPatient} from "./page_helpers.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

function cond(nome, sys, label, icd9, gravity, extra = {}) {
  return {nome, sys, label, icd9, gravity, confidence: 70, diagnosi: "", modifiers: {}, storia: [], fonti: [], ...extra};
}
function patient(conditions, extra = {}) {
  return {nome: "Anna Verdi", iniz: "AV", eta: 74, sesso: "F", cf: "", qmi: 62, coverage: 0.5, coverageNote: "", daChiarire: 0,
    anagrafica: [], scores: [], flags: [], conditions, labSeries: [], parametri: [], terapie: [], procedure: [], documenti: [],
    cfCoerente: true, ...extra};
}
const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));

const PROBLEMS = patient([
  cond("scompenso", "cardiovascolare", "Insufficienza cardiaca", "428.0", 4),
  cond("fa", "cardiovascolare", "Fibrillazione atriale", "427.31", 3),
  cond("dm2", "endocrino", "Diabete mellito tipo 2", "250.00", 3),
  cond("artrosi", "muscoloscheletrico", "Artrosi del ginocchio", "715.16", 2),
  cond("ckd", "renale", "Malattia renale cronica", "585.3", 5),
  cond("stenosi", "cardiovascolare", "Stenosi <aortica> & co", "424.1", 5, {_fp: true}),
]);

test("problems view: search, grouping, system chips and code mode", async () => {
  const page = await openWithPatient(browser, PROBLEMS, "#view-problemi");
  const cards = () => texts(page, "#vw-body .pb-card .vw-grow");
  const sections = () => texts(page, "#vw-body .pb-sec");

  // The code is searched too, also when the label does not carry it; typing keeps focus and caret.
  await page.click("#pb-q");
  await page.keyboard.type("428");
  assert.deepEqual(await cards(), ["Insufficienza cardiaca"]);
  assert.equal(await page.evaluate(() => document.activeElement.id + ":" + document.activeElement.selectionStart), "pb-q:3");

  await page.fill("#pb-q", "zzz");
  await page.dispatchEvent("#pb-q", "input");
  assert.equal(await page.textContent("#vw-body .vw-empty"), "Nessun risultato per i filtri attivi.");
  await page.fill("#pb-q", "");
  await page.dispatchEvent("#pb-q", "input");

  // By system: index order (highest gravity first, then first appearance), cards by gravity.
  assert.deepEqual(await sections(), ["Renale", "Cardiovascolare", "Endocrino", "Muscolo-scheletrico"]);

  // Two chips on and grouping by gravity: only those systems, one section per level.
  await page.click('[data-pbsys="cardiovascolare"]');
  await page.click('[data-pbsys="endocrino"]');
  await page.click('[data-pbgroup="grav"]');
  assert.deepEqual(await sections(), ["Alta", "Media"]);
  assert.deepEqual(await cards(), ["Insufficienza cardiaca", "Fibrillazione atriale", "Diabete mellito tipo 2"]);
  assert.match(await page.textContent("#vw-body .pb-card"), /Cardiovascolare/);

  // The physician's exclusions stay listed whatever the chips, escaped as text.
  assert.equal(await page.textContent(".pb-fp-sec"), "Escluse dal medico (1)");
  assert.match(await page.textContent(".pb-fp"), /Stenosi <aortica> & co.*falso positivo/);

  await page.click('[data-pbsys="cardiovascolare"]');
  await page.click('[data-pbsys="endocrino"]');
  await page.click('[data-pbcode="10"]');
  const codes = await page.$$eval("#vw-body .pb-card", els => Object.fromEntries(els.map(e =>
    [e.querySelector(".vw-grow").textContent, e.querySelector(".vw-code").textContent])));
  assert.equal(codes["Insufficienza cardiaca"], "ICD-10 I50.9");
  assert.equal(codes["Diabete mellito tipo 2"], "ICD-10 E11.9");
  assert.equal(codes["Artrosi del ginocchio"], "ICD-10 —");

  // Restoring brings the condition back among the active ones and empties the section.
  await page.click(".pb-fp button");
  assert.equal(await page.$(".pb-fp-sec"), null);
  assert.ok((await cards()).includes("Stenosi <aortica> & co"));
  assert.equal(await page.textContent("#cnt-problemi-n"), "6");
  await page.close();
});

test("condition year: rule steps and provenance on the timeline", async () => {
  const P = patient([
    cond("a", "cardiovascolare", "Da storia", "", 3, {diagnosi: "2015", storia: [{anno: "2021", ev: "Ricovero"}, {anno: "2019", ev: "Esordio", dd: "FE 40%"}],
      fonti: [{doc: "lettera.pdf", princ: true, data: "01/01/2022"}]}),
    cond("b", "renale", "Da diagnosi", "", 2, {diagnosi: "dal 2017", fonti: [{doc: "x.pdf"}, {doc: "main.pdf", princ: true}]}),
    cond("c", "endocrino", "Da fonte", "", 4, {fonti: [{doc: "uno.pdf", data: "05/2020"}, {doc: "due.pdf", data: "03/2018"}]}),
    cond("d", "epatico", "Da elenco", "", 1, {fonti: [{doc: " Eco  ADDOME.pdf"}]}),
    cond("e", "", "Senza anno", "", 5, {fonti: [{doc: "nota.txt"}]}),
    cond("f", "neurologico", "Falso positivo", "", 2, {_fp: true, diagnosi: "2019"}),
  ], {documenti: [{nome: "eco addome.pdf", tipo: "Ecografia", data: "12/06/2016", conds: [], valido: true}]});
  const page = await openWithPatient(browser, P, "#view-timeline");
  const blocks = await page.$$eval("#vw-body .tl-block", bs => bs.map(b => ({
    year: b.querySelector(".tl-year").textContent,
    events: [...b.querySelectorAll(".tl-ev")].map(e => [e.querySelector(".tl-tag").textContent, e.querySelector(".tl-t").textContent,
      e.querySelector(".tl-d")?.textContent ?? "", e.querySelector(".tl-src")?.textContent ?? ""])})));
  assert.deepEqual(blocks, [
    {year: "2019", events: [["Cardiovascolare", "Esordio", "FE 40%", "Storia clinica · lettera.pdf ↗"],
      ["Neurologico", "Falso positivo", "", "Referto"]]},
    {year: "2018", events: [["Endocrino", "Da fonte", "", "Referto · due.pdf ↗"]]},
    {year: "2017", events: [["Renale", "Da diagnosi", "", "Referto · main.pdf ↗"]]},
    {year: "2016", events: [["Epatico", "Da elenco", "", "data del referto sorgente ·  Eco  ADDOME.pdf ↗"]]},
    {year: "senza data", events: [["Altro", "Senza anno", "data non documentata nei referti", "fonte · nota.txt ↗"]]},
  ]);

  // A chosen year hides the undated block; a year without events cannot be chosen, so the
  // empty message shows only for a patient with nothing to date.
  await page.click('[data-tlyear="2018"]');
  assert.deepEqual(await texts(page, "#vw-body .tl-year"), ["2018"]);
  await page.close();

  const empty = await openWithPatient(browser, patient([]), "#view-timeline");
  assert.equal(await empty.textContent("#vw-body .vw-empty"), "Nessun evento per gli anni selezionati.");
  await empty.close();
});
