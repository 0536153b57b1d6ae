// The therapy and procedures views on a small folder analysed by the real program: a discharge
// letter and a later oncology follow-up. «Farmaci in terapia» holds only the drugs the reports give
// as taken now; the courses given in hospital, finished or tapered off are listed apart with their
// status and date; the procedures view lists the past resections with their years. A fixture
// patient without procedures shows the empty-view sentence. The tests leave the program cleared.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, session, servePatient, patient, loaderGone, base, webDir } from './harness.mjs';

let browser;
let dir;
before(async () => {
  browser = await launchBrowser();
  // The fixture's reports (PDFs written from tests/engine/profile/data/src/terapie_*.txt).
  const fixture = path.join(path.dirname(webDir), 'tests', 'engine', 'profile', 'data', 'paziente_terapie');
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'breluna_terapie_'));
  for (const f of fs.readdirSync(fixture)) fs.copyFileSync(path.join(fixture, f), path.join(dir, f));
});
after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));

test('therapy view: only current drugs under «Farmaci in terapia», the rest apart with status and date; procedures with their years', async () => {
  const { context, page } = await session(browser);
  try {
    await page.goto(base + '/?dir=' + encodeURIComponent(dir));
    await page.waitForURL(base + '/', { timeout: 60000 });
    await loaderGone(page);
    await page.goto('about:blank');
    await page.goto(base + '/#view-farmaci');
    await page.waitForSelector('.tp-head');
    assert.equal(await page.textContent('#vw-title'), 'Farmaci in terapia');
    assert.deepEqual(await texts(page, '.tp-head'), ['Terapie non in corso']);
    // The cards before the history's heading are the current therapy.
    const split = await page.$$eval('#vw-body > *', els => {
      const out = { correnti: [], pregresse: [] };
      let list = out.correnti;
      for (const e of els) {
        if (e.dataset.tp) list = out[e.dataset.tp];
        else if (e.classList.contains('tp-card'))
          list.push([e.querySelector('.vw-grow').textContent, [...e.querySelectorAll('.vw-chip')].map(c => c.textContent)]);
      }
      return out;
    });
    // The chemotherapy whose drugs are all in the history leaves no empty class behind; a course
    // named only by its class («Successiva radioterapia», which the analysis keeps as current) is
    // one card under its class's name, never a heading alone.
    const current = split.correnti.map(([p]) => p).sort();
    assert.deepEqual(current, ['Radioterapia', 'bisoprololo', 'letrozolo', 'pantoprazolo']);
    assert.deepEqual(await page.$$eval('#vw-body .tp-sec', els => els.filter(e => !e.nextElementSibling?.classList.contains('tp-card')).map(e => e.textContent)), []);
    const past = Object.fromEntries(split.pregresse.map(([p, chips]) => [p, chips]));
    for (const p of ['ceftriaxone', 'prednisone', 'paclitaxel', 'epirubicina', 'tamoxifene'])
      assert.ok(p in past, p + ' in the history');
    assert.equal(past.ceftriaxone[0], 'solo durante il ricovero');
    assert.equal(past.prednisone[0], 'concluso');
    assert.deepEqual(past.paclitaxel.slice(0, 2), ['concluso', '01/11/2019']);
    for (const p of current) assert.ok(!(p in past), p + ' listed once');

    // The drug panel of a past course says its status and date.
    await page.click('.tp-past:has-text("paclitaxel")');
    assert.ok((await texts(page, '#dr-body .dr-kv')).includes('Statoconcluso'));

    await page.goto('about:blank');
    await page.goto(base + '/#view-interventi');
    await page.waitForSelector('.pr-card');
    assert.deepEqual(await texts(page, '.pr-card .vw-grow'), ['quadrantectomia', 'isterectomia']);
    assert.deepEqual(await texts(page, '.pr-card .tp-tag'), ['2019', '2008']);
  } finally {
    await page.request.post(base + '/api/clear');
    await context.close();
  }
});

test('procedures view without procedures says so; therapy view without a history has no headings', async () => {
  const { context, page } = await session(browser);
  try {
    await servePatient(page, patient({ procedure: [], terapie: [
      { classe: 'Diuretici', per: '', fonte: '', data: '', farmaci: [{ p: 'furosemide', c: '', atc: 'C03CA01', dose: '25 mg', pos: '' }] }] }));
    await page.goto('about:blank');
    await page.goto(base + '/#view-interventi');
    await page.waitForSelector('.pr-empty');
    assert.equal((await texts(page, '.pr-empty'))[0], 'Nessun intervento o procedura nei referti');
    await page.goto('about:blank');
    await page.goto(base + '/#view-farmaci');
    await page.waitForSelector('.tp-card');
    assert.deepEqual(await texts(page, '.tp-head'), []);
    assert.deepEqual(await texts(page, '.tp-sec'), ['Diuretici']);
  } finally {
    await context.close();
  }
});
