// The notices bell and panel, the settings (version row, update button, letterhead form), the
// diagnostics panel and the red-flag panel. The update routes are intercepted; the letterhead
// and the log come from the real program.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {launchBrowser, session, servePatient, patient, base, text, inPage} from "./harness.mjs";

let browser, context, page;
// What the intercepted routes answer: {status, body}, and an optional promise to wait for first.
let updateAnswer, applyAnswer, updateGate = null;
const json = (status, body) => ({status, contentType: "application/json; charset=utf-8", body: JSON.stringify(body)});

const P = patient({
  flags: [
    {g: 7, t: "Potassio elevato", d: "K+ 6,1 mmol/L nell'ultimo controllo", go: {t: "lab", id: "k"}},
    {g: 5, t: "Scompenso", d: "FE 30%", go: {t: "cond", sys: "cardiovascolare", c: "Scompenso cardiaco"}},
  ],
  labSeries: [{id: "k", nome: "Potassio", sys: "renale", unita: "mmol/L", refMin: 3.5, refMax: 5.1, trend: "up", fonte: "",
    punti: [{v: 4.9, data: "2024"}, {v: 6.1, data: "2025"}]}],
});

before(async () => {
  browser = await launchBrowser();
  ({context, page} = await session(browser));
  await servePatient(page, P);
  await page.route("**/api/update", async route => {
    if (updateGate) await updateGate;
    await route.fulfill(updateAnswer);
  });
  await page.route("**/api/update/apply", route => route.fulfill(applyAnswer));
});
after(async () => {
  // Leaves the shared program without a letterhead, as it was.
  await page?.request.post(base + "/api/intestazione", {data: {}});
  await browser?.close();
});

async function load(hash = "") {
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  await page.waitForFunction(() => document.getElementById("bellBtn"));
}
const badge = () => page.$eval("#ntBadge", b => b.classList.contains("hidden") ? null : b.textContent + "|" + b.title);
async function openGear() {
  await page.click("#gearBtn");
  await page.waitForFunction(() => document.getElementById("dr-title").textContent === "Impostazioni");
}
async function openBell() {
  await page.click("#bellBtn");
  await page.waitForFunction(() => !/Verifica in corso/.test(document.getElementById("ntList")?.textContent ?? "x"));
}

test("update answers: badge, version row and notice", async () => {
  const cases = [
    {name: "new version", ans: json(200, {current: "0.1.60", latest: "0.1.100", reachable: true, up_to_date: false, url: "https://h/s.deb"}),
      badge: "1|1 avviso applicazione", row: "Breluna · 0.1.60 — disponibile 0.1.100",
      notice: ["Nuova versione disponibile: 0.1.100", "Versione attuale 0.1.60"]},
    {name: "not up to date but no version", ans: json(200, {current: "0.1.60", latest: "", reachable: true, up_to_date: false, url: ""}),
      badge: null, row: "Breluna · 0.1.60 · aggiornata", notice: null},
    {name: "unreachable", ans: json(200, {current: "0.1.60", reachable: false}), badge: null, row: "Breluna · 0.1.60", notice: null},
    {name: "failed request", ans: {status: 500, body: "x"}, badge: null, row: "Breluna · —", notice: null},
  ];
  let first = true;
  for (const c of cases) {
    updateAnswer = c.ans;
    // The first case as the page starts; the others ask again in place (same function).
    if (first) {
      await load();
      await page.waitForFunction(() => !document.getElementById("ntBadge").classList.contains("hidden"));
    } else {
      await page.keyboard.press("Escape");
      await inPage(page, () => refreshNoticesBadge());
    }
    first = false;
    assert.equal(await badge(), c.badge, c.name);
    await openGear();
    if (c.row !== "Breluna · —") await page.waitForFunction(() => document.getElementById("stVersion").textContent !== "Breluna · —");
    else await page.waitForTimeout(150);
    assert.equal(await text(page, "#stVersion"), c.row, c.name);
    assert.equal(await page.isVisible("#stUpdate [data-upd]"), !!c.notice, c.name);
    await openBell();
    if (c.notice) {
      assert.equal(await text(page, "#ntList .nt-t"), c.notice[0]);
      assert.equal(await text(page, "#ntList .vw-chip"), c.notice[1]);
      assert.equal(await text(page, "#ntList [data-upd]"), "Aggiorna ora");
    } else {
      assert.equal(await page.$("#ntList .nt-card"), null, c.name);
    }
  }
  assert.deepEqual(page.pageErrors, []);
});

test("Aggiorna ora: steps and answers", async () => {
  updateAnswer = json(200, {current: "0.1.60", latest: "0.1.100", reachable: true, up_to_date: false, url: "https://h/s.deb"});
  await load();
  await openBell();
  const cases = [
    {ans: json(200, {current: "0.1.60", uptodate: true}), button: "Aggiorna ora", enabled: true, msg: "Sei già all’ultima versione."},
    {ans: json(500, {error: "download non riuscito (HTTP 404)"}), button: "Aggiorna ora", enabled: true,
      msg: "⚠ download non riuscito (HTTP 404) — in alternativa scarica dal sito", link: true},
    {ans: {status: 502, body: "gateway"}, button: "Aggiorna ora", enabled: true, msg: "⚠ errore — in alternativa scarica dal sito", link: true},
    {ans: json(200, {latest: "0.1.100", ok: true}), button: "Avvio installazione…", enabled: false,
      msg: "Aggiornamento avviato. Segui l’installer: l’app si chiuderà tra un istante."},
  ];
  for (const c of cases) {
    applyAnswer = c.ans;
    await page.click("#ntList [data-upd]");
    await page.waitForFunction(() => !/Download e verifica/.test(document.querySelector("#ntList [data-updmsg]").textContent));
    assert.equal(await text(page, "#ntList [data-upd]"), c.button);
    assert.equal(await page.isEnabled("#ntList [data-upd]"), c.enabled);
    assert.equal(await text(page, "#ntList [data-updmsg]"), c.msg);
    if (c.link) {
      const a = await page.$eval("#ntList [data-updmsg] a", a => [a.textContent, a.target, a.href]);
      assert.deepEqual(a.slice(0, 2), ["scarica dal sito", "_blank"]);
      assert.match(a[2], /^https:\/\//);
    }
  }
});

test("an update answer that comes after the drawer moved on is dropped", async () => {
  updateAnswer = json(200, {current: "0.1.60", latest: "0.1.100", reachable: true, up_to_date: false, url: ""});
  await load("#view-problemi");
  let release;
  updateGate = new Promise(r => { release = r; });
  await page.click("#bellBtn");
  assert.equal(await text(page, "#ntList"), "Verifica in corso…");
  await inPage(page, () => openFlag(1));  // another panel takes the drawer meanwhile
  release();
  updateGate = null;
  await page.waitForTimeout(200);
  assert.equal(await text(page, "#dr-title"), "Scompenso");
  assert.equal(await page.$("#ntList"), null);
});

test("red flag panel: gravity pill and its target", async () => {
  updateAnswer = json(200, {current: "0.1.60", reachable: false});
  await load("#view-problemi");
  await page.click('#flagList [data-flag="0"]');
  assert.equal(await text(page, "#dr-eyebrow"), "Red flag");
  assert.equal(await text(page, "#dr-title"), "Potassio elevato");
  assert.equal(await text(page, "#dr-body .fl-pill"), "Avviso");
  assert.equal(await text(page, "#dr-body .dr-p"), "K+ 6,1 mmol/L nell'ultimo controllo");
  assert.equal(await text(page, "#flGo"), "Vedi andamento →");
  await page.click("#flGo");
  assert.equal(await text(page, "#dr-eyebrow"), "Laboratorio");
  assert.equal(await text(page, "#dr-title"), "Potassio");

  await page.keyboard.press("Escape");
  await page.click('#flagList [data-flag="1"]');
  assert.equal(await text(page, "#dr-body .fl-pill"), "Critica");
  assert.equal(await text(page, "#flGo"), "Vedi patologia →");
});

test("letterhead: loaded into the page's holder, saved trimmed", async () => {
  updateAnswer = json(200, {current: "0.1.60", reachable: false});
  // Watches what the settings give the printed report's letterhead holder.
  await page.addInitScript(() => {
    window.__lh = [];
    window.setLetterhead = obj => { window.__lh.push(obj); };
  });
  await page.request.post(base + "/api/intestazione", {data: {medico: "Dr. Primo", albo: "123"}});
  await load();
  await openGear();
  await page.waitForFunction(() => document.getElementById("lh-medico").value === "Dr. Primo");
  assert.equal(await page.inputValue("#lh-albo"), "123");
  assert.equal(await page.inputValue("#lh-studio"), "");
  assert.equal(await page.getAttribute("#lh-spec", "placeholder"), "es. Medico di Medicina Generale");
  const holder = () => inPage(page, () => typeof LETTERHEAD !== "undefined" ? LETTERHEAD : window.__lh.at(-1));
  assert.equal((await holder()).medico, "Dr. Primo");

  await page.fill("#lh-medico", "  Dr.ssa Demo  ");
  await page.fill("#lh-studio", " Studio Via Roma ");
  await page.click("#lhSave");
  await page.waitForFunction(() => document.getElementById("lhSave").textContent === "Salvata ✓");
  const stored = await (await page.request.get(base + "/api/intestazione")).json();
  assert.deepEqual(stored, {medico: "Dr.ssa Demo", spec: "", studio: "Studio Via Roma", indirizzo: "", contatti: "", albo: "123"});
  assert.equal((await holder()).medico, "Dr.ssa Demo");
  await page.waitForFunction(() => document.getElementById("lhSave").textContent === "Salva intestazione", null, {timeout: 2500});

  // A save the program refuses says so and leaves the holder as it was.
  await page.route("**/api/intestazione", route => route.request().method() === "POST" ? route.fulfill({status: 500, body: "disco pieno"}) : route.fallback());
  await page.fill("#lh-medico", "Dr. Altro");
  await page.click("#lhSave");
  await page.waitForFunction(() => document.getElementById("lhSave").textContent === "Errore");
  assert.equal((await holder()).medico, "Dr.ssa Demo");
  await page.unroute("**/api/intestazione");
});

test("diagnostics show the log's start line; copy confirms", async () => {
  updateAnswer = json(200, {current: "0.1.60", reachable: false});
  await context.grantPermissions(["clipboard-read", "clipboard-write"], {origin: base});
  await load();
  await openGear();
  await page.click("#stDiag");
  assert.equal(await text(page, "#dr-title"), "Log diagnostico");
  await page.waitForFunction(() => document.getElementById("dgLog").textContent !== "Caricamento…");
  const log = await text(page, "#dgLog");
  assert.match(log, /\[breluna\] avvio · log diagnostico attivo \(RAM\)/);
  await page.click("#dgCopy");
  assert.equal(await text(page, "#dgCopy"), "Copiato ✓");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), log);
  // Back returns to the settings, from which the panel was opened.
  await page.click("#dr-back");
  assert.equal(await text(page, "#dr-title"), "Impostazioni");
});
