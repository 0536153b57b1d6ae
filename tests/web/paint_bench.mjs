// First paint and «picture complete» of the demonstration folder's patient, with the analysis
// done once before the loads (the program keeps its view model). «Picture complete» is the first
// moment the loader is hidden while the teaser's dots and the opening view are in the document:
// the finished analysis on screen.   tests/web/run.sh build/light/breluna paint_bench.mjs
import { launchBrowser, session, base } from './harness.mjs';

const runs = Number(process.env.RUNS || 5);
const browser = await launchBrowser();
const { context, page } = await session(browser);
const t0 = Date.now();
const r = await page.request.post(base + '/api/demofolder');
console.log(`analysis of the demonstration folder: ${Date.now() - t0} ms (${(await r.json()).conditions} conditions)`);

await page.addInitScript(() => {
  const done = () => {
    const l = document.getElementById('loader'), d = document.getElementById('teaserDots'), v = document.getElementById('vw-body');
    return l && l.classList.contains('hidden') && d && d.children.length && v && v.children.length;
  };
  new MutationObserver((_, obs) => {
    if (done()) { window.__completeAt = performance.now(); obs.disconnect(); }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
});
const complete = [], paint = [];
for (let i = 0; i < runs; i++) {
  await page.goto(base + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => window.__completeAt !== undefined, null, { timeout: 30000 });
  complete.push(await page.evaluate(() => window.__completeAt));
  paint.push(await page.evaluate(() => new Promise(res => requestAnimationFrame(() =>
    res((performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime ?? NaN)))));
}
const stat = a => {
  const s = [...a].sort((x, y) => x - y);
  return `median ${s[s.length >> 1].toFixed(1)} ms, range ${s[0].toFixed(1)}–${s[s.length - 1].toFixed(1)} [${a.map(x => x.toFixed(1)).join(', ')}]`;
};
console.log(`navigation → first contentful paint (${runs} loads): ${stat(paint)}`);
console.log(`navigation → picture complete (${runs} loads): ${stat(complete)}`);
await context.close();
await browser.close();
