// The program's key never leaves the page for another server: a second local server, which the
// physician's browser may visit in another tab or which a page may call, records every request
// it receives and must see neither the key nor any cookie of the program. The page itself (no
// extra headers here, unlike the other tests) still reaches its data, and shows a report in its
// viewer through a single-use link. The launch address, once traded (run.sh did), opens nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, launchUrl, pageUrl, base, key, holdKey, loaderGone, waitForBoot } from './harness.mjs';

let browser, recorder, recorded = [];

before(async () => {
  browser = await launchBrowser();
  recorder = http.createServer((req, res) => {
    recorded.push({ url: req.url, headers: req.headers });
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin || '*');
    res.setHeader('Access-Control-Allow-Credentials', 'true');
    res.end('ok');
  });
  await new Promise(r => recorder.listen(0, '127.0.0.1', r));
});
after(async () => {
  await browser?.close();
  await new Promise(r => recorder.close(r));
});

test('the launch address found again in the history opens nothing', async () => {
  const token = new URL(launchUrl).hash.replace(/^#t=/, '');
  assert.match(token, /^[0-9a-f]{64}$/);
  assert.notEqual(token, key);
  const context = await browser.newContext();
  try {
    const page = waitForBoot(await context.newPage());
    await page.goto(launchUrl);
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await page.evaluate(() => fetch('/api/state').then(r => r.status)), 403);
    assert.equal(await page.evaluate(() => Object.keys(sessionStorage).length), 0);
    // Traded again by hand: refused, with the reason.
    const again = await context.request.post(base + '/api/avvio', { headers: { 'X-Breluna-Avvio': token } });
    assert.equal(again.status(), 403);
    assert.match((await again.json()).error, /^indirizzo di avvio già usato/);
  } finally {
    await context.close();
  }
});

test('another local server never receives the key, and the page still works', async () => {
  assert.match(key, /^[0-9a-f]{64}$/);
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  try {
    await holdKey(context);
    const page = waitForBoot(await context.newPage());
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.getElementById('orbNum') !== null);
    // The key left the address bar and lives only in this tab's session storage.
    assert.equal(new URL(page.url()).hash, '');
    assert.deepEqual(await context.cookies(), []);
    assert.equal(await page.evaluate(() => document.cookie), '');
    // The page's own calls carry it.
    assert.deepEqual(await page.evaluate(() => fetch('/api/state').then(r => r.status)), 200);
    // Without it the program answers nothing.
    assert.equal((await context.request.get(base + '/api/state')).status(), 403);

    const other = 'http://127.0.0.1:' + recorder.address().port;
    // Credentialed calls from the page, an image, and a visit in a new tab.
    await page.evaluate(u => fetch(u + '/chiamata', { credentials: 'include' }).then(r => r.text()), other);
    await page.evaluate(u => new Promise(r => { const i = new Image(); i.onload = i.onerror = r; i.src = u + '/immagine'; }), other);
    const tab = await context.newPage();
    await tab.goto(other + '/visita');
    await tab.close();
    assert.ok(recorded.length >= 3, JSON.stringify(recorded.map(r => r.url)));
    for (const r of recorded) {
      const all = JSON.stringify(r.headers);
      assert.ok(!all.includes(key), 'the key reached ' + r.url + ': ' + all);
      assert.equal(r.headers.cookie, undefined, r.url);
      assert.equal(r.headers['x-breluna-chiave'], undefined, r.url);
    }

    // A reload keeps the tab's key.
    await page.reload();
    await page.waitForFunction(() => document.getElementById('orbNum') !== null);
    assert.equal(await page.evaluate(() => fetch('/api/state').then(r => r.status)), 200);
    // A report link for a frame is good for its one report (a viewer asks for it again in ranges).
    const link = await page.evaluate(() => reportLink('/api/doc/view?id=d000000000000'));
    assert.match(link, /^\/api\/doc\/view\?id=d000000000000&ticket=[0-9a-f]{64}$/);
    assert.equal((await context.request.get(base + link)).status(), 404);  // let through: the report is missing
    assert.equal((await context.request.get(base + link)).status(), 404);  // the same report again
    assert.equal((await context.request.get(base + link.replace('d000000000000', 'd000000000001'))).status(), 403);
  } finally {
    await context.close();
  }
});
