// Italian laboratory reports and visits analysed by the real program: the laboratory view flags
// what the reports flag, judges a value by the interval its report printed, and says «range non
// disponibile» where neither the report nor the range table knows a bound. The reports are the
// tagger's fixtures (tests/engine/tagging/data), printed to PDF as the laboratory lays them out.
// Leaves the program cleared; the view is kept as a PNG among the artefacts.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {execFileSync} from "node:child_process";
import {fileURLToPath} from "node:url";
import {launchBrowser, session, loaderGone, base} from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "engine", "tagging", "data");
const makePdf = path.join(here, "..", "engine", "profile", "data", "make_pdf.py");
const artefacts = process.env.BRELUNA_ARTEFACTS || path.join(os.tmpdir(), "breluna-page-artefacts");

let browser, dir;
before(async () => {
  browser = await launchBrowser();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "breluna_laboratorio_"));
  for (const [sub, name] of [["lab_referti", "referto_laboratorio_2025-06-18"], ["lab_referti", "referto_cumulativo_2025-06-18"],
    ["lab_testo", "visita_cardiologica_2025"], ["lab_testo", "visita_oncologica_2025"]])
    execFileSync("python3", [makePdf, path.join(fixtures, sub, name + ".txt"), path.join(dir, name + ".pdf")]);
});
after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, {recursive: true, force: true});
});

test("the laboratory view says what the reports say: their flags, their intervals, and nothing where nothing is known", async () => {
  const {context, page} = await session(browser);
  try {
    await page.goto(base + "/?dir=" + encodeURIComponent(dir));
    await page.waitForURL(base + "/", {timeout: 60000});
    await loaderGone(page);
    await page.goto(base + "/#view-lab");
    await page.reload();
    await page.waitForSelector(".lb-card");
    const cards = Object.fromEntries(await page.$$eval(".lb-card", els => els.map(e => [e.dataset.lab, {
      verdict: e.querySelector(".lb-foot b").textContent, foot: e.querySelector(".lb-foot").textContent,
      dot: e.querySelector(".lb-dot").getAttribute("fill")}])));
    const want = {
      // [verdict, reference text in the footer, or null when the footer names no bound]
      vitamina_d: ["fuori range", "rif. 30–100 ng/mL"],          // «15 L ng/mL 30 - 100»
      creatinina: ["fuori range", "rif. 0,5–0,95 mg/dL"],        // 1,05 H: the table's 0,6–1,2 would call it normal
      egfr: ["fuori range", "rif. > 60 mL/min/1,73m²"],            // «58 L … > 60»
      hba1c: ["fuori range", "rif. 4–6 %"],                       // a cumulative row in «%»
      ck: ["fuori range", "rif. < 170 U/L"],                       // an asterisk stuck to the value
      nt_probnp: ["fuori range", "rif. < 125 pg/mL"],              // its own analyte, never BNP
      pcr: ["nel range", "rif. < 0,5 mg/dL"],
      inr: ["nel range", "rif. 0,8–1,2"],
      anti_tg: ["range non disponibile", null],                   // a visit's prose: no interval, no table range
      tireoglobulina: ["range non disponibile", null],
    };
    for (const [id, [verdict, ref]] of Object.entries(want)) {
      assert.ok(cards[id], id + " has a card: " + Object.keys(cards));
      assert.equal(cards[id].verdict, verdict, id);
      if (ref) assert.ok(cards[id].foot.endsWith(ref), id + ": " + cards[id].foot);
      else assert.doesNotMatch(cards[id].foot, /rif\. \d/, id);
    }
    assert.equal(cards.anti_tg.dot, "#8e8e93", "an unknown verdict is neither green nor orange");
    assert.equal(cards.vitamina_d.dot, "#ff9f0a");
    assert.equal(cards.pcr.dot, "#34c759");
    // Words that are no laboratory value have no card: a pressure read as ECOG, BNP inside NT-proBNP,
    // the heart-failure class.
    for (const id of ["ecog", "bnp", "nyha", "insulina"]) assert.equal(cards[id], undefined, id);

    fs.mkdirSync(artefacts, {recursive: true});
    await page.screenshot({path: path.join(artefacts, "lab_report.png"), fullPage: true});

    // The panel of a value with no bound says so instead of «rif. —–+»; a flagged value is marked.
    await page.click('.lb-card[data-lab="anti_tg"]');
    assert.match(await page.textContent("#dr-sub"), / · range non disponibile$/);
    await page.click("#dr-close");
    await page.click('.lb-card[data-lab="creatinina"]');
    assert.match(await page.textContent("#dr-sub"), /^1,05 mg\/dL · rif\. 0,5–0,95 mg\/dL$/);
    const rows = await page.$$eval("#dr-body .lb-row", els => els.map(e => [e.classList.contains("out"), e.textContent]));
    assert.deepEqual(rows.map(r => r[0]), [true, true, true, false], JSON.stringify(rows));
    await page.screenshot({path: path.join(artefacts, "lab_report_panel.png")});
  } finally {
    await page.request.post(base + "/api/clear");
    await context.close();
  }
});
