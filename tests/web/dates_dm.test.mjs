// Dates a physician can read and percentages a physician can weigh, on fixture patients: every
// laboratory value with its day (table, chart tooltip, printed report), a date from a report of
// unreliable date marked «(data incerta)», no year for the condition of an undated report, the
// «ASL di appartenenza» line as the view model has it (never a letterhead's, never cut), and the
// «DM 1992» chip saying when its percentage is a voice still to verify or the gravity's estimate.
// The laboratory panel and the printed report are kept as PNG among the artefacts.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {launchBrowser, session, servePatient, patient, cond, base} from "./harness.mjs";

const artefacts = process.env.BRELUNA_ARTEFACTS || path.join(os.tmpdir(), "breluna-page-artefacts");
const NOTA_VERIFICA = "percentuale da verificare sulla tabella del DM 5/2/1992";
const NOTA_GRAVITA = "percentuale stimata dalla gravita' della condizione: nessuna voce del DM 5/2/1992";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openWith(p, hash) {
  const {context, page} = await session(browser);
  await servePatient(page, p);
  await page.route("**/api/anamnesi", r => r.fulfill({status: 200, contentType: "application/json", body: '{"text":""}'}));
  await page.route("**/api/diagnosi", r => r.fulfill({status: 200, contentType: "application/json", body: '{"text":""}'}));
  await page.route("**/api/intestazione", r => r.fulfill({status: 200, contentType: "application/json", body: "{}"}));
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  await page.waitForSelector("#loader.hidden", {state: "attached"});
  return {context, page};
}
const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));
const src = (doc, data, over = {}) => ({doc, tipo: "Visita", princ: true, data, sez: "", verb: "", ...over});

const P = patient({
  anagrafica: [{k: "Residenza", v: "Via dei Mille 8, Castel San Pietro Terme", src: ""},
    {k: "ASL di appartenenza", v: "Azienda USL di Imola", src: ""}],
  labSeries: [{id: "hba1c", nome: "HbA1c", sys: "endocrino", unita: "%", refMin: 4, refMax: 6, trend: "up", fonte: "stampa_esami.rtf",
    punti: [{v: 7.4, data: "12/03/2024", fuori: true}, {v: 6.9, data: "05/11/2024", fuori: true},
      {v: 7.9, data: "20/01/2025", fuori: true, dataIncerta: true}]}],
  conditions: [
    cond("polineuropatia_diabetica", "neurologico", 4, {label: "Polineuropatia diabetica", icd9: "357.2", invalidante: true,
      dmAvviso: "voce da verificare", dmNota: NOTA_VERIFICA, fonti: [src("visita_diabetologica.rtf", "25/03/2025")]}),
    cond("scompenso_cardiaco", "cardiovascolare", 5, {label: "Scompenso cardiaco", icd9: "428.2", invalidante: true,
      fonti: [src("lettera_dimissione.pdf", "14/02/2025")]}),
    cond("obesita", "endocrino", 3, {label: "Obesità", icd9: "278.00", invalidante: true, dmAvviso: "stima da gravità",
      dmNota: NOTA_GRAVITA, fonti: [src("visita_diabetologica.rtf", "25/03/2025")]}),
    // The only report of this condition states no date.
    cond("gonartrosi", "muscoloscheletrico", 3, {label: "Gonartrosi", icd9: "715.16", fonti: [src("visita_ortopedica.rtf", "")]}),
  ],
  documenti: [
    {nome: "visita_ortopedica.rtf", tipo: "Visita Ortopedica", data: "data non indicata", fonte: "", valido: true, formato: "RTF", escluso: false, conds: ["Gonartrosi"]},
    {nome: "stampa_esami.rtf", tipo: "Analisi di Laboratorio", data: "20/01/2025", fonte: "", valido: true, formato: "RTF", escluso: false, conds: [], dataIncerta: true},
    {nome: "visita_diabetologica.rtf", tipo: "Visita Diabetologica", data: "25/03/2025", fonte: "", valido: true, formato: "RTF", escluso: false,
      conds: ["Polineuropatia diabetica", "Obesità"]},
    {nome: "lettera_dimissione.pdf", tipo: "Lettera di Dimissione", data: "14/02/2025", fonte: "", valido: true, formato: "PDF", escluso: false,
      conds: ["Scompenso cardiaco"]},
  ],
});

test("laboratory values keep their day in the table and the chart's tooltips; an unreliable one says so", async () => {
  const {context, page} = await openWith(P, "#view-lab");
  try {
    await page.waitForSelector('.lb-card[data-lab="hba1c"]');
    // The card's span runs from the first day to the last.
    assert.match(await page.textContent('.lb-card[data-lab="hba1c"] .lb-foot'), /12\/03\/2024–20\/01\/2025 \(data incerta\)/);
    await page.click('.lb-card[data-lab="hba1c"]');
    await page.waitForSelector("#dr-body .lb-row");
    // Newest first: which value is the latest is plain, and the reprint's day is marked.
    assert.deepEqual(await texts(page, "#dr-body .lb-row > span:first-child"),
      ["20/01/2025 (data incerta)", "05/11/2024", "12/03/2024"]);
    const marked = await page.$$eval("#dr-body .lb-row .dt-incerta", els => els.map(e => e.getAttribute("title")));
    assert.equal(marked.length, 1);
    assert.match(marked[0], /data del referto non affidabile/i);
    assert.deepEqual(await page.$$eval("#dr-body svg.lb-chart .lb-pt title", els => els.map(e => e.textContent)),
      ["12/03/2024 · 7,4 %", "05/11/2024 · 6,9 %", "20/01/2025 (data incerta) · 7,9 %"]);
    assert.match(await page.textContent("#dr-body .dr-row"), /20\/01\/2025 \(data incerta\)/);
    fs.mkdirSync(artefacts, {recursive: true});
    await page.waitForTimeout(600);  // the drawer has slid in
    await page.screenshot({path: path.join(artefacts, "lab_dates.png")});
  } finally {
    await context.close();
  }
});

test("the «DM 1992» chip says when the percentage is a voice to verify or the gravity's estimate, with its note", async () => {
  const {context, page} = await openWith(P, "#view-problemi");
  try {
    await page.waitForSelector(".pb-card");
    const chips = await page.$$eval(".pb-card", cards => Object.fromEntries(cards.map(c => {
      const chip = [...c.querySelectorAll(".vw-chip")].find(x => x.textContent.startsWith("DM 1992"));
      return [c.dataset.nome, chip ? [chip.textContent, chip.getAttribute("title")] : null];
    })));
    const cases = {
      // [chip text, its title]
      polineuropatia_diabetica: ["DM 1992 · voce da verificare", NOTA_VERIFICA],
      obesita: ["DM 1992 · stima da gravità", NOTA_GRAVITA],
      scompenso_cardiaco: ["DM 1992", "Rilevanza invalidante secondo le tabelle del DM 5/2/1992"],
      gonartrosi: null,
    };
    for (const [nome, want] of Object.entries(cases)) assert.deepEqual(chips[nome], want, nome);
    // The condition panel says the same.
    await page.click('.pb-card[data-nome="polineuropatia_diabetica"]');
    await page.waitForSelector("#dr-sub .vw-chip");
    const sub = await page.$$eval("#dr-sub .vw-chip", els => els.map(e => [e.textContent, e.getAttribute("title")]));
    assert.ok(sub.some(([t, title]) => t === "DM 1992 · voce da verificare" && title === NOTA_VERIFICA), JSON.stringify(sub));
  } finally {
    await context.close();
  }
});

test("the condition of an undated report shows no year anywhere; an undated report gives no year chip", async () => {
  const {context, page} = await openWith(P, "#view-problemi");
  try {
    await page.waitForSelector(".pb-card");
    const meta = await page.$$eval(".pb-card", cards => Object.fromEntries(cards.map(c => [c.dataset.nome, c.querySelector(".vw-card-m").textContent])));
    assert.doesNotMatch(meta.gonartrosi, /dal /);
    assert.match(meta.scompenso_cardiaco, /dal 2025/);
    await page.click('.pb-card[data-nome="gonartrosi"]');
    await page.waitForSelector("#dr-body .cd-nodate");
    await page.goto(base + "/#view-timeline");
    await page.reload();
    await page.waitForSelector(".tl-undated");
    assert.match(await page.textContent(".tl-undated"), /Gonartrosi/);
    await page.goto(base + "/#view-fonti");
    await page.reload();
    await page.waitForSelector(".dv-card");
    const chips = await page.$$eval("[data-dvyear]", els => els.map(e => e.textContent));
    assert.deepEqual(chips, ["2025", "senza data"]);
    assert.ok(await page.$$eval(".dv-card", cards => cards.some(c => c.textContent.includes("20/01/2025 (data incerta)"))));
  } finally {
    await context.close();
  }
});

test("printed report: days of the laboratory, the uncertain mark, no year for the undated condition, the ASL line whole", async () => {
  const {context, page} = await openWith(P, "#report");
  try {
    await page.waitForSelector("#reportArea .rp-page");
    const secs = await page.$$eval("#reportArea .rp-sec", els => Object.fromEntries(els.map(s =>
      [s.querySelector("h3").textContent, [...s.querySelectorAll(".rp-item")].map(e => e.textContent)])));
    assert.deepEqual(secs["Laboratorio"], ["HbA1c 7,9 % (12/03/2024 → 20/01/2025 (data incerta))"]);
    assert.ok(secs["Dati anagrafici"].includes("ASL di appartenenza: Azienda USL di Imola"), secs["Dati anagrafici"]);
    const gon = secs["Problemi per apparato"].find(t => t.includes("Gonartrosi"));
    assert.ok(gon && !/dal /.test(gon), gon);
    assert.ok(secs["Problemi per apparato"].some(t => t.includes("Polineuropatia diabetica") && t.includes("DM 1992 · voce da verificare")));
    assert.ok(!secs["Timeline"].some(t => t.includes("Gonartrosi")), secs["Timeline"]);
    assert.ok(secs["Fonti documentali (4)"].some(t => t.includes("20/01/2025 (data incerta)")), secs["Fonti documentali (4)"]);
    fs.mkdirSync(artefacts, {recursive: true});
    await page.screenshot({path: path.join(artefacts, "report_dates.png"), fullPage: true});
  } finally {
    await context.close();
  }
  // Without an ASL in the view model the report prints no such line (never a bare «ASL di»).
  const bare = patient({...P, anagrafica: [P.anagrafica[0]]});
  const other = await openWith(bare, "#report");
  try {
    await other.page.waitForSelector("#reportArea .rp-page");
    assert.doesNotMatch(await other.page.textContent("#reportArea"), /ASL di/);
  } finally {
    await other.context.close();
  }
});
