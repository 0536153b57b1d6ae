// Excluding a report from the documents view goes through the real local server: the page posts
// the exclusion, reloads, and shows the new analysis with the report marked as excluded.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {launchBrowser, session, openDemoFolder} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test("Escludi posts the exclusion, reloads, and the card comes back excluded; Includi undoes it", async () => {
  const {context, page} = await session(browser);
  await openDemoFolder(page, "#view-fonti");
  const name = "visita_cardiologica.docx";
  const card = `.dv-card:has(.dv-name:text-is("${name}"))`;
  await page.waitForSelector(card);

  for (const [button, escluso, after] of [["Escludi", true, "Includi"], ["Includi", false, "Escludi"]]) {
    assert.equal(await page.textContent(card + " .dv-toggle"), button);
    // The report by the id of the picture on screen, never by its name.
    const id = await page.evaluate(n => PATIENT.documenti.find(d => d.nome === n).doc_id, name);
    assert.match(id, /^d[0-9a-f]{12}$/);
    const [req] = await Promise.all([
      page.waitForRequest(r => r.url().endsWith("/api/exclude")),
      page.waitForEvent("load"),
      page.click(card + " .dv-toggle"),
    ]);
    assert.deepEqual(JSON.parse(req.postData()), {doc: id, escluso});
    await page.waitForSelector(card);
    assert.equal(await page.textContent(card + " .dv-toggle"), after);
    assert.equal((await page.textContent(card + " .vw-card-m")).startsWith("escluso"), escluso);
  }
  assert.deepEqual(page.pageErrors, []);
  // The tests share the program: leave it with nothing loaded, as the next file expects.
  await page.evaluate(() => fetch("/api/clear", {method: "POST"}));
  await context.close();
});
