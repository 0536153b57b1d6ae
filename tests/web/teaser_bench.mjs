// Time from navigation to the rendered teaser for the demonstration folder's patient, with the
// view model cached by the program (the analysis runs once, before the loads), and the size of
// the page.   tests/web/run.sh build/dev/breluna teaser_bench.mjs
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, session, base, webDir } from './harness.mjs';

const runs = Number(process.env.RUNS || 30);
const browser = await launchBrowser();
const { context, page } = await session(browser);
const t0 = Date.now();
const r = await page.request.post(base + '/api/demofolder');
console.log(`analysis of the demonstration folder: ${Date.now() - t0} ms (${(await r.json()).conditions} conditions)`);

// Notes the moment the teaser's dots are in the document, and the first contentful paint.
await page.addInitScript(() => {
  new MutationObserver((_, obs) => {
    const d = document.getElementById('teaserDots');
    if (d && d.children.length) { window.__teaserAt = performance.now(); obs.disconnect(); }
  }).observe(document, { childList: true, subtree: true });
});
const teaser = [], paint = [];
for (let i = 0; i < runs; i++) {
  await page.goto(base + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => window.__teaserAt !== undefined);
  teaser.push(await page.evaluate(() => window.__teaserAt));
  paint.push(await page.evaluate(() => new Promise(res => requestAnimationFrame(() =>
    res((performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime ?? NaN)))));
}
const stat = a => { const s = [...a].sort((x, y) => x - y); return `median ${s[s.length >> 1].toFixed(1)} ms, min ${s[0].toFixed(1)}, max ${s[s.length - 1].toFixed(1)}`; };
console.log(`navigation → teaser in the document (${runs} loads): ${stat(teaser)}`);
console.log(`navigation → first contentful paint: ${stat(paint)}`);
const size = fs.statSync(path.join(webDir, 'index.html')).size;
console.log(`index.html: ${size} bytes (${(size / 1024).toFixed(1)} KiB)`);
await context.close();
await browser.close();
