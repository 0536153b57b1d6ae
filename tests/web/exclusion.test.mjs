// Excluding a report from the documents view goes through the real local server: the page posts
// the exclusion, reloads, and shows the new analysis with the report marked as excluded.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import path from "node:path";
import readline from "node:readline";
import {fileURLToPath} from "node:url";
import {launchBrowser} from "./page_helpers.mjs";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const bin = process.env.BRELUNA_BIN || path.join(root, "build", "dev", "breluna");
let server, launch, browser;

before(async () => {
  server = spawn(bin, ["--headless"], {stdio: ["ignore", "pipe", "ignore"]});
  launch = await new Promise((resolve, reject) => {
    readline.createInterface({input: server.stdout}).once("line", resolve);
    server.once("exit", code => reject(new Error("server ended with " + code)));
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.kill();
});

test("Escludi posts the exclusion, reloads, and the card comes back excluded; Includi undoes it", async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", e => errors.push(e.message));
  await page.goto(launch);
  const origin = new URL(page.url()).origin;
  const demo = await page.evaluate(() => fetch("/api/demofolder", {method: "POST"}).then(r => r.json()));
  assert.equal(demo.ok, true);
  // Only the fragment changes, so the page must be loaded again to show the analysed patient.
  await page.goto(origin + "/#view-fonti");
  await page.reload();
  const name = "visita_cardiologica.docx";
  const card = `.dv-card:has(.dv-name:text-is("${name}"))`;
  await page.waitForSelector(card);

  for (const [button, escluso, after] of [["Escludi", true, "Includi"], ["Includi", false, "Escludi"]]) {
    assert.equal(await page.textContent(card + " .dv-toggle"), button);
    const [req] = await Promise.all([
      page.waitForRequest(r => r.url().endsWith("/api/exclude")),
      page.waitForEvent("load"),
      page.click(card + " .dv-toggle"),
    ]);
    assert.deepEqual(JSON.parse(req.postData()), {doc: name, escluso});
    await page.waitForSelector(card);
    assert.equal(await page.textContent(card + " .dv-toggle"), after);
    assert.equal((await page.textContent(card + " .vw-card-m")).startsWith("escluso"), escluso);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
