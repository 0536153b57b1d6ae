// The condition panel with its evidence, and the physician's corrections: each one recomputes
// the whole picture (index, counters, synthetic index, views) and re-draws the panel in place.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {launchBrowser, session, servePatient, patient, cond, base, rgb, inPage, webDir, openDemoFolder} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openWith(p, hash = "#view-problemi") {
  const {page} = await session(browser);
  await servePatient(page, p);
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  return page;
}
const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));
const counts = page => page.evaluate(() => ["#cntProblemi", "#cntApparati", "#cntChiarire"].map(s => document.querySelector(s + " .n").textContent).join(" "));

test("condition panel: subtitle, progression, evidence in order and escaped", async () => {
  const P = patient({conditions: [
    cond("scompenso", "cardiovascolare", 4, {label: "Scompenso cardiaco", icd9: "428.0", invalidante: true,
      modifiers: {impatto: "dispnea", stadio: "NYHA III", tempo: "in atto", lato: "", qualif: "FE ridotta"},
      storia: [{anno: "2019", ev: "Prima diagnosi", dd: "FE 45%", doc: "lettera 2019.pdf"}, {anno: "2023", ev: "Ricovero", dd: ""}],
      fonti: [
        {doc: "eco.pdf", tipo: "Ecocardiogramma", princ: false, data: "12/02/2025", sez: "", verb: "FE <b>35%</b> & <mark>insufficienza</mark>"},
        {doc: "lettera 2019.pdf", tipo: "Lettera di dimissione", princ: true, data: "20/11/2019", sez: "Diagnosi", kw: "scompenso",
          verb: "Quadro di <mark>scompenso</mark> cardiaco.", regole: ["stadio_nyha", "recenza"], testual: true}]}),
    cond("dm", "sconosciuto", 2, {label: "Diabete", fonti: [{doc: "visita.pdf", data: "03/2018", verb: "diabete"}]}),
    cond("nulla", "renale", 1, {label: "Senza data"}),
  ]});
  const page = await openWith(P);
  await inPage(page, () => openCond("cardiovascolare", "scompenso"));
  assert.equal(await page.textContent("#dr-eyebrow"), "Cardiovascolare");
  assert.equal(await page.textContent("#dr-title"), "Scompenso cardiaco");
  assert.deepEqual(await texts(page, "#dr-sub > *"), ["ICD-9 428.0", "DM 1992", "NYHA III · FE ridotta · in atto · dispnea"]);
  assert.deepEqual(await texts(page, "#dr-body .dr-h"), ["Progressione nel tempo", "Evidenze — fonti documentali (2)"]);
  assert.equal(await page.$eval("#dr-body .og-core", e => e.style.background), rgb("#ff9f0a"));

  // Steps in order, the last as the current one; a step with a report opens it.
  const steps = await page.$$eval(".cd-step", els => els.map(e => [e.classList.contains("now"), e.textContent]));
  assert.deepEqual(steps, [[false, "2019Prima diagnosiFE 45%da lettera 2019.pdf ↗"], [true, "2023Ricovero"]]);
  assert.equal(await page.getAttribute(".cd-step button", "data-doc"), "lettera%202019.pdf");

  // The main source first; only the highlight marks of a sentence are markup.
  const src = await page.$$eval(".cd-src", els => els.map(e => ({
    head: e.querySelector(".cd-src-h").textContent, kw: e.querySelector(".cd-kw")?.textContent ?? "",
    verb: e.querySelector(".cd-verb").innerHTML, rules: e.querySelector(".cd-rules")?.textContent ?? "",
    tipo: e.querySelector(".cd-tipo")?.textContent ?? ""})));
  assert.deepEqual(src, [
    {head: "✓ testualelettera 2019.pdf§ Diagnosiprincipale20/11/2019apri ↗", kw: "Parola trovata: «scompenso»",
      verb: "Quadro di <mark>scompenso</mark> cardiaco.", rules: "Elaborazione: stadio_nyha · recenza", tipo: "Lettera di dimissione"},
    {head: "⚠ riformulatoeco.pdf12/02/2025apri ↗", kw: "", verb: "FE &lt;b&gt;35%&lt;/b&gt; &amp; <mark>insufficienza</mark>", rules: "",
      tipo: "Ecocardiogramma"},
  ]);

  // Without history steps: the condition's year from its sources, or no date at all.
  await inPage(page, () => openCond("altro", "dm"));
  assert.equal(await page.textContent("#dr-eyebrow"), "Altro");
  assert.deepEqual(await texts(page, ".cd-step"), ["2018Diabetedocumentata nei refertida visita.pdf ↗"]);
  await inPage(page, () => openCond("renale", "nulla"));
  assert.equal(await page.textContent("#dr-body .cd-nodate"), "Data non documentata nei referti.");
  assert.equal((await texts(page, "#dr-body .dr-h")).at(-1), "Evidenze — fonti documentali (0)");
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test("false positive: the reactive index, its colour band and the counters follow at once", async () => {
  const P = patient({qmi: 40, daChiarire: 4, conditions: [
    cond("grave", "renale", 5, {label: "Malattia renale"}),
    cond("ipert", "cardiovascolare", 2, {label: "Ipertensione", dubbio: "da verificare"}),
    cond("fa", "cardiovascolare", 4, {label: "Fibrillazione atriale", dubbio: "forma non indicata"}),
  ]});
  const page = await openWith(P);
  const rings = () => page.evaluate(() => [document.getElementById("indexNum").textContent, document.getElementById("orbNum").textContent,
    document.getElementById("indexArc").style.stroke, document.getElementById("orbArc").style.stroke]);
  await page.waitForFunction(() => document.getElementById("orbNum").textContent === "40");
  assert.deepEqual(await rings(), ["40", "40", rgb("#ff453a"), rgb("#ff453a")]);
  assert.equal(await counts(page), "3 2 2");

  await page.click('.pb-card[data-nome="grave"]');
  await page.click('[data-cdact="fp"]');
  assert.deepEqual(await rings(), ["50", "50", rgb("#ff9f0a"), rgb("#ff9f0a")]);
  // The only condition of its system: the system leaves the index and the views.
  assert.equal(await counts(page), "2 1 2");
  assert.deepEqual(await texts(page, "#vw-body .pb-sec"), ["Cardiovascolare"]);
  assert.equal(await page.$$eval("#teaserDots .dot", d => d.length), 1);
  assert.equal(await page.textContent("#vw-body .pb-fp-sec"), "Escluse dal medico (1)");
  // Re-drawn in place: same panel, no new history entry.
  assert.deepEqual([await page.textContent("#dr-title"), await inPage(page, () => drawerHist.length)], ["Malattia renale", 1]);
  assert.match(await page.textContent("#dr-sub"), /esclusa \(falso positivo\)/);
  assert.equal(await page.textContent('[data-cdact="fp"]'), "↩︎ Ripristina (non è FP)");
  await inPage(page, () => openIndexPanel());
  assert.equal(await page.textContent("#dr-title"), "Indice 50/100");

  // "da chiarire" counts the active doubts; a marked one no longer counts.
  await inPage(page, () => openCond("cardiovascolare", "fa"));
  await page.click('[data-cdact="fp"]');
  assert.equal(await counts(page), "1 1 1");
  await page.click('[data-cdact="fp"]');
  assert.equal(await counts(page), "2 1 2");
  assert.deepEqual(await rings(), ["50", "50", rgb("#ff9f0a"), rgb("#ff9f0a")]);
  await inPage(page, () => refreshQuadro());
  assert.equal(await counts(page), "2 1 2");
  assert.deepEqual(page.pageErrors, []);

  // Corrections live in the page only: a reload starts again from the analysis.
  await page.reload();
  await page.waitForFunction(() => document.getElementById("indexNum").textContent === "40");
  assert.equal(await counts(page), "3 2 2");
  await page.context().close();

  // The index stays within 0..100; without doubts the view model's own count shows until a correction.
  const high = await openWith(patient({qmi: 95, daChiarire: 3, conditions: [cond("a", "renale", 3), cond("b", "epatico", 2)]}));
  assert.equal(await counts(high), "2 2 3");
  await inPage(high, () => openCond("renale", "a"));
  await high.click('[data-cdact="fp"]');
  assert.equal(await high.textContent("#indexNum"), "100");
  assert.equal(await counts(high), "1 1 0");
  await high.context().close();
});

test("code, label and modifiers: edited everywhere, then restored with the exclusion kept", async () => {
  const P = patient({conditions: [
    cond("ipert", "cardiovascolare", 3, {label: "Ipertensione", icd9: "402.90", modifiers: {stadio: "II", lato: "", tempo: "in terapia", impatto: "nessuno"}}),
    cond("dm", "endocrino", 2, {label: "Diabete", icd9: "250.00"}),
  ]});
  const page = await openWith(P);
  await page.click('[data-pbcode="10"]');
  const card = '.pb-card[data-nome="ipert"]';
  assert.equal(await page.textContent(card + " .vw-code"), "ICD-10 —");
  await page.click(card);

  // Code: the editor opens filled; "Annulla" leaves everything as it was, an empty value changes nothing.
  await page.click('[data-cdedit="code"]');
  assert.deepEqual([await page.inputValue("#cd-e-icd9"), await page.getAttribute("#cd-e-icd9", "placeholder")], ["402.90", "es. 428.0"]);
  await page.click("[data-cdcancel]");
  assert.equal(await page.$eval(".cd-editor", e => e.hidden && e.innerHTML === ""), true);
  await page.click('[data-cdedit="code"]');
  await page.fill("#cd-e-icd9", "   ");
  await page.click('[data-cdapply="code"]');
  assert.equal(await inPage(page, () => PATIENT.conditions[0]._edited), undefined);
  await page.click('[data-cdedit="code"]');
  await page.fill("#cd-e-icd9", " 401.9 ");
  await page.click('[data-cdapply="code"]');
  assert.equal(await page.textContent("#dr-sub .vw-code"), "ICD-10 I10");
  assert.equal(await page.textContent(card + " .vw-code"), "ICD-10 I10");
  assert.match(await page.textContent("#dr-sub"), /✎ modificato dal medico/);

  // Modifiers: an emptied stage is cleared from the cards; time and impact stay.
  await page.click('[data-cdedit="mods"]');
  assert.deepEqual(await page.$$eval(".cd-editor input", els => els.map(e => e.value)), ["II", "", ""]);
  await page.fill("#cd-e-stadio", "");
  await page.fill("#cd-e-lato", "sinistro");
  await page.fill("#cd-e-qualif", "resistente");
  await page.click('[data-cdapply="mods"]');
  assert.deepEqual(await texts(page, card + " .vw-card-m .vw-chip"), ["sinistro"]);
  assert.equal(await page.textContent("#dr-sub .cd-mods"), "sinistro · resistente · in terapia · nessuno");
  // A word given twice (the qualifier and the time both say it) reads once, whatever its case.
  // The program's answer to it is held back until the next editor is open and typed in: when it
  // comes, the panel is drawn again with that editor still open, its text and focus kept.
  let release;
  const held = new Promise(r => { release = r; });
  await page.route("**/api/testi", async route => { await held; await route.continue(); });
  await page.click('[data-cdedit="mods"]');
  await page.fill("#cd-e-qualif", "In terapia");
  await page.click('[data-cdapply="mods"]');
  assert.equal(await page.textContent("#dr-sub .cd-mods"), "sinistro · In terapia · nessuno");

  // Label, through Enter in its field.
  await page.click('[data-cdedit="label"]');
  await page.fill("#cd-e-label", "Ipertensione essenziale");
  await page.$eval(".cd-editor", e => { e.dataset.before = "1"; });
  const answered = page.waitForResponse("**/api/testi");
  release();
  await answered;
  await page.unroute("**/api/testi");
  await page.waitForFunction(() => !document.querySelector(".cd-editor").dataset.before);
  assert.deepEqual(await page.$eval(".cd-editor", e => [e.hidden, e.querySelector("input").value, document.activeElement.id]),
    [false, "Ipertensione essenziale", "cd-e-label"]);
  await page.press("#cd-e-label", "Enter");
  assert.equal(await page.textContent("#dr-title"), "Ipertensione essenziale");
  assert.equal(await page.textContent(card + " .vw-grow"), "Ipertensione essenziale");

  // Excluded and then restored: the analysis's values come back, the exclusion stays.
  await page.click('[data-cdact="fp"]');
  await page.click('[data-cdact="restore"]');
  const c = await inPage(page, () => PATIENT.conditions[0]);
  assert.deepEqual([c.icd9, c.label, c.modifiers, c._fp, c._edited, c._orig], ["402.90", "Ipertensione",
    {stadio: "II", lato: "", tempo: "in terapia", impatto: "nessuno"}, true, undefined, undefined]);
  assert.equal(await page.$('[data-cdact="restore"]'), null);
  assert.deepEqual(await texts(page, "#vw-body .pb-fp .vw-grow"), ["Ipertensione"]);
  // Restoring from the problems view brings it back without opening anything new.
  await inPage(page, () => closeDrawer());
  await page.click(".pb-fp button");
  assert.equal(await page.textContent(card + " .vw-code"), "ICD-10 —");
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test("demonstration folder: the analysis's scores on the pills, a false positive lowers the counters", async () => {
  const {context, page} = await session(browser);
  await openDemoFolder(page, "#view-problemi");
  await page.waitForSelector(".pb-card");
  const pills = await page.$$eval("#slotScorePills [data-score]", els => els.map(e => [e.dataset.score, e.querySelector("b").textContent]));
  const want = await inPage(page, () => PATIENT.scores.map(s => [s.id, s.v]));
  assert.ok(want.length > 0);
  assert.deepEqual(pills, want);
  const before = (await counts(page)).split(" ").map(Number);
  const first = await page.getAttribute(".pb-card", "data-nome");
  await page.click(".pb-card");
  await page.click('[data-cdact="fp"]');
  assert.equal((await counts(page)).split(" ").map(Number)[0], before[0] - 1);
  assert.equal(await inPage(page, n => PATIENT.conditions.find(c => c.nome === n)._fp, first), true);
  assert.deepEqual(page.pageErrors, []);
  // The tests share the program: leave it with nothing loaded, as the next file expects.
  await page.evaluate(() => fetch("/api/clear", {method: "POST"}));
  await context.close();
});

// A patient's folder through the real program: a pancreatic cancer spread to the liver, atrial
// fibrillation, hypertension and diabetes, with the mother's breast cancer told beside the
// patient's own diabetes. The physician excludes the metastasis, then the fibrillation, renames
// the hypertension, then excludes a report: every text, flag, score and the print follow, each
// correction survives the later ones, and the family history is in no text.
test("a patient's folder: excluding, renaming and excluding a report change every text, flag, score and the print", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "correzioni-"));
  const fixture = path.resolve(webDir, "../tests/analysis/data/correzioni_medico");
  for (const f of fs.readdirSync(fixture)) fs.copyFileSync(path.join(fixture, f), path.join(dir, f));
  const {context, page} = await session(browser);
  try {
    const opened = await page.evaluate(d => fetch("/api/open", {method: "POST", headers: {"Content-Type": "application/json"},
      body: JSON.stringify({dir: d})}).then(r => r.status), dir);
    assert.equal(opened, 200);
    await page.goto(base + "/#view-problemi");
    await page.reload();
    await page.waitForSelector(".pb-card", {timeout: 60000});
    // What the physician reads: the three texts (the sheets' and the program's decorso), the red
    // flags, the scores and the printed report.
    const read = () => inPage(page, async () => {
      const area = await buildReport();
      const decorso = await fetch("/api/decorso").then(r => r.json()).then(j => j.text || "");
      return {
        anamnesi: (await sheetText("anamnesi")).text, diagnosi: (await sheetText("diagnosi")).text, decorso,
        flags: PATIENT.flags.map(f => f.t + " " + f.d).join(" | "), scores: PATIENT.scores.map(s => s.id),
        pills: [...document.querySelectorAll("#slotScorePills [data-score]")].map(e => e.dataset.score),
        print: area.textContent,
        marks: Object.fromEntries(PATIENT.conditions.map(c => [c.nome, !!c.invalidante])),
      };
    });
    const correct = fn => inPage(page, fn).then(() => inPage(page, () => refreshQuadro()));
    const texts = r => [r.anamnesi, r.diagnosi, r.decorso].join("\n");

    const first = await read();
    // The metastasis is written with its primary, as in every text.
    assert.match(first.diagnosi, /con metastasi epatiche/);
    assert.match(first.decorso, /con metastasi epatiche/);
    assert.ok(first.scores.includes("CHA2DS2-VASc") && first.pills.includes("CHA2DS2-VASc"), first.scores.join());
    assert.match(first.flags, /CHA[₂2]DS[₂2]-VASc/);
    assert.match(first.print, /CHA[₂2]DS[₂2]-VASc/);
    for (const r of [first]) {
      assert.doesNotMatch(texts(r) + r.print, /familiarit|mammell/i);
      assert.match(r.diagnosi, /Diabete mellito tipo 2/, "the patient's own diabetes, told beside the family history, stays");
    }

    // The metastasis excluded: gone from every text, the tumour's «con metastasi» phrase with it.
    await correct(() => CORRECTIONS.toggleFalsePositive(PATIENT.conditions.find(c => c.nome === "neoplasia_metastatica")));
    const noMetastasis = await read();
    assert.doesNotMatch(texts(noMetastasis), /metastasi/i);
    assert.doesNotMatch(noMetastasis.print.split("Problemi per apparato")[0], /metastasi/i);
    assert.match(noMetastasis.diagnosi, /pancreas/);

    // The fibrillation excluded: its thromboembolic score and that score's flag go, on the page and
    // in the print; the metastasis stays excluded.
    await correct(() => CORRECTIONS.toggleFalsePositive(PATIENT.conditions.find(c => c.nome === "fibrillazione_atriale")));
    const noFibrillation = await read();
    assert.doesNotMatch(texts(noFibrillation), /fibrillazione|metastasi/i);
    assert.ok(!noFibrillation.scores.includes("CHA2DS2-VASc") && !noFibrillation.pills.includes("CHA2DS2-VASc"), noFibrillation.scores.join());
    assert.doesNotMatch(noFibrillation.flags + noFibrillation.print, /CHA[₂2]DS[₂2]-VASc/);

    // The hypertension renamed: the new label in every text that names it.
    await correct(() => CORRECTIONS.setLabel(PATIENT.conditions.find(c => c.nome === "ipertensione"), "Ipertensione arteriosa di grado 2"));
    const renamed = await read();
    assert.match(renamed.diagnosi, /Ipertensione arteriosa di grado 2/);
    assert.match(renamed.anamnesi, /Ipertensione arteriosa di grado 2/);
    assert.doesNotMatch(texts(renamed), /fibrillazione|metastasi/i);

    // A report excluded: the program analyses again and the page reloads; the corrections come back
    // with the new picture, the rename first of all.
    const excluded = await page.evaluate(() => fetch("/api/exclude", {method: "POST", headers: {"Content-Type": "application/json"},
      body: JSON.stringify({doc: PATIENT.documenti.find(d => d.nome === "visita_oncologica_2026-01-22.rtf").doc_id, escluso: true})})
      .then(r => r.status));
    assert.equal(excluded, 200);
    await page.reload();
    await page.waitForSelector(".pb-card", {timeout: 60000});
    const later = await read();
    assert.deepEqual(await inPage(page, () => {
      const c = PATIENT.conditions.find(x => x.nome === "ipertensione");
      const af = PATIENT.conditions.find(x => x.nome === "fibrillazione_atriale");
      return [c.label, !!c._edited, !!(af && af._fp)];
    }), ["Ipertensione arteriosa di grado 2", true, true]);
    assert.match(later.diagnosi, /Ipertensione arteriosa di grado 2/);
    assert.doesNotMatch(texts(later), /fibrillazione|pancreas|metastasi/i);
    assert.ok(!later.scores.includes("CHA2DS2-VASc"), later.scores.join());
    assert.doesNotMatch(later.flags + later.print, /CHA[₂2]DS[₂2]-VASc/);
    assert.doesNotMatch(texts(later) + later.print, /familiarit|mammell/i);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await page.evaluate(() => fetch("/api/clear", {method: "POST"}));
    await context.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
});
