// The document viewer's page images and the loader's starting state, against the real program on
// a small folder of reports: a PDF is drawn page by page (not left to a browser plug-in), an image
// report shows as itself, a failed drawing says why in Italian, and the loader never invites a
// drop while an analysis is being started. The tests share the running program and leave it
// cleared.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, withClearedSession, text, loaderGone, base, demoDir } from './harness.mjs';

let browser;
const made = [];
before(async () => { browser = await launchBrowser(); });
after(async () => {
  await browser?.close();
  for (const d of made) fs.rmSync(d, { recursive: true, force: true });
});

const withSession = fn => withClearedSession(browser, fn);

const artefacts = process.env.BRELUNA_ARTEFACTS || path.join(os.tmpdir(), 'breluna-page-artefacts');

// A folder with a two-page discharge letter, a scanned visit (an image) and a DOCX visit.
function reportsFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'breluna_cartella_'));
  made.push(dir);
  for (const name of ['VRDNNA50C52F205O_lettera_dimissione.pdf', 'visita_neurologica_scansione.png', 'visita_cardiologica.docx'])
    fs.copyFileSync(path.join(demoDir, name), path.join(dir, name));
  return dir;
}

async function openFolder(page, dir) {
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
}

async function openDoc(page, name) {
  await page.evaluate(n => {
    document.getElementById('docLink')?.remove();
    document.body.insertAdjacentHTML('beforeend', '<a id="docLink" data-doc="' + encodeURIComponent(n) + '">apri</a>');
    document.getElementById('docLink').click();
  }, name);
}

// The shown image: its natural size and how many colours it holds (read through a canvas).
const shownImage = page => page.evaluate(() => {
  const img = document.getElementById('viewerImg');
  if (!img || !img.complete || !img.naturalWidth || img.closest('.hidden')) return null;
  const c = document.createElement('canvas');
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  const px = g.getImageData(0, 0, c.width, c.height).data, colours = new Set();
  for (let i = 0; i < px.length && colours.size < 1000; i += 4 * 7) colours.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
  return { width: img.naturalWidth, height: img.naturalHeight, colours: colours.size, alt: img.alt };
});
const imageShown = page => page.waitForFunction(() => {
  const img = document.getElementById('viewerImg');
  return img && img.complete && img.naturalWidth > 0 && !img.closest('.hidden');
}, null, { timeout: 60000 });

test('the viewer draws a PDF as page images with page navigation, an image report as itself', () => withSession(async page => {
  const dir = reportsFolder();
  await openFolder(page, dir);
  const asked = [];
  page.on('request', r => { if (r.url().includes('/api/doc/')) asked.push(new URL(r.url()).pathname + ' ' + (new URL(r.url()).searchParams.get('n') || '')); });

  await openDoc(page, 'VRDNNA50C52F205O_lettera_dimissione.pdf');
  await imageShown(page);
  let img = await shownImage(page);
  assert.ok(img.width > 500 && img.height > img.width, JSON.stringify(img));
  assert.ok(img.colours > 8, 'one-colour page: ' + JSON.stringify(img));
  assert.equal(await page.locator('#viewerTabPreview').isDisabled(), false);
  assert.equal(await page.locator('#viewerPageNav').isVisible(), true);
  assert.equal(await page.locator('#viewerPrev').isDisabled(), true);
  fs.mkdirSync(artefacts, { recursive: true });
  await page.locator('#viewer').screenshot({ path: path.join(artefacts, 'viewer_pdf_page1.png') });

  // The second page was fetched ahead; past it the program says the document ends.
  await page.waitForFunction(() => !document.getElementById('viewerNext').disabled);
  await page.click('#viewerNext');
  await page.waitForFunction(() => document.getElementById('viewerPageLabel').textContent === 'Pagina 2 di 2', null, { timeout: 60000 });
  await imageShown(page);
  img = await shownImage(page);
  assert.ok(img.colours > 8, JSON.stringify(img));
  assert.match(img.alt, /^Pagina 2 di VRDNNA50C52F205O_lettera_dimissione\.pdf$/);
  assert.equal(await page.locator('#viewerNext').isDisabled(), true);
  await page.click('#viewerPrev');
  await page.waitForFunction(() => document.getElementById('viewerPageLabel').textContent === 'Pagina 1 di 2');
  assert.deepEqual(asked.filter(a => a.startsWith('/api/doc/page')), ['/api/doc/page 1', '/api/doc/page 2', '/api/doc/page 3']);

  // An image report shows as itself, without page navigation.
  await openDoc(page, 'visita_neurologica_scansione.png');
  await imageShown(page);
  img = await shownImage(page);
  assert.ok(img.colours > 8, JSON.stringify(img));
  assert.equal(await page.locator('#viewerPageNav').isVisible(), false);
  await page.locator('#viewer').screenshot({ path: path.join(artefacts, 'viewer_image.png') });

  // A DOCX has no preview: the text tab, as before.
  await openDoc(page, 'visita_cardiologica.docx');
  await page.waitForFunction(() => document.getElementById('viewerText').textContent.includes('Testo estratto'));
  assert.equal(await page.locator('#viewerTabPreview').isDisabled(), true);
  assert.equal(await page.locator('#viewerPages').isVisible(), false);

  // A page the program cannot draw: a clear message in place of the image.
  await page.route('**/api/doc/page*', route => route.fulfill({ status: 503, contentType: 'application/json; charset=utf-8',
    body: JSON.stringify({ error: 'pdftoppm non installato: anteprima non disponibile' }) + '\n' }));
  await openDoc(page, 'VRDNNA50C52F205O_lettera_dimissione.pdf');
  await page.waitForSelector('#viewerPageMsg:not(.hidden)');
  assert.equal(await text(page, '#viewerPageMsg'), 'Impossibile mostrare la pagina 1 del referto: pdftoppm non installato: ' +
    'anteprima non disponibile. Il testo estratto resta leggibile nella scheda «Testo & FSE».');
  assert.equal(await page.locator('#viewerImg').isVisible(), false);
  assert.deepEqual(page.pageErrors, []);
}));

// The drop ring's text from the first paint on, and the busy line, while the page runs.
async function recordRing(page) {
  await page.addInitScript(() => {
    window.__ring = [];
    const note = () => {
      const r = document.getElementById('ldDropText');
      const t = r ? r.textContent : null;
      if (t !== null && window.__ring[window.__ring.length - 1] !== t) window.__ring.push(t);
    };
    new MutationObserver(note).observe(document, { childList: true, characterData: true, subtree: true });
  });
}
const ring = page => page.evaluate(() => window.__ring);

test('while an analysis is being started the loader shows the starting state, never the drop invitation', () => withSession(async page => {
  await page.request.post(base + '/api/clear');
  await recordRing(page);
  // The open request is held: the page is starting the analysis of the folder in its address.
  let release;
  const held = new Promise(r => { release = r; });
  let opened = false;
  await page.route('**/api/open', async route => { opened = true; await held; await route.continue(); });
  const dir = reportsFolder();
  const going = page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForFunction(() => document.readyState !== 'loading');
  await going;
  while (!opened) await page.waitForTimeout(50);
  await page.waitForTimeout(400);
  assert.equal(await text(page, '#ldBusy'), 'Analisi dei referti in corso…');
  assert.ok(await page.locator('#ldDrop').evaluate(el => el.classList.contains('spin')));
  release();
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  const seen = await ring(page);
  assert.ok(!seen.some(t => /Trascina/.test(t)), 'drop invitation while starting: ' + JSON.stringify(seen));

  // A page loaded while an analysis runs elsewhere (the state is answered late) follows it, and
  // shows no invitation before it knows.
  await page.unroute('**/api/open');
  await page.request.post(base + '/api/clear');
  await page.route('**/api/state', async route => {
    await new Promise(r => setTimeout(r, 1200));
    await route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: '{"loaded":false}\n' });
  });
  let progressAnswers = 0;
  await page.route('**/api/progress', route => {
    const busy = progressAnswers++ < 6;
    return route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8',
      body: JSON.stringify(busy ? { attiva: true, fase: 1, fasi: 12, etichetta: 'Lettura dei referti...', dettaglio: '', percentuale: 4 } : { attiva: false }) + '\n' });
  });
  await page.goto(base + '/');
  const reloaded = page.waitForEvent('load', { timeout: 20000 });
  await page.waitForFunction(() => window.__ring.some(t => /^4%Fase 1 di 12/.test(t)), null, { timeout: 10000 });
  const early = await ring(page);
  const firstPhase = early.findIndex(t => /^4%Fase 1 di 12/.test(t));
  assert.ok(!early.slice(0, firstPhase).some(t => /Trascina/.test(t)), 'drop invitation before the running analysis was known: ' + JSON.stringify(early));

  // When it ends the page reloads: nothing loaded and nothing running, then (and only then,
  // once the late state has answered) the ring invites a drop.
  await reloaded;
  await page.waitForFunction(() => /Trascina qui i referti/.test(document.getElementById('ldDropText').textContent), null, { timeout: 10000 });
  const after = await ring(page);
  assert.ok(after.indexOf(after.find(t => /Trascina/.test(t))) > 0 && after[0] === 'Avvio…', JSON.stringify(after));
  assert.deepEqual(page.pageErrors, []);
}));
