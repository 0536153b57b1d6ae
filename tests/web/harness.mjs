// Shared helpers of the page tests: the browser, sessions on the running program, fixture
// patients served in place of the program's view model, and small readers of the page.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';

// The launch address (its single-use token already traded by run.sh) and the program's key.
export const launchUrl = process.env.BRELUNA_URL;
export const base = launchUrl ? new URL(launchUrl).origin : '';
export const key = process.env.BRELUNA_KEY || '';
// The page's address without the spent token.
export const pageUrl = base ? base + '/' : '';
export const webDir = process.env.BRELUNA_WEB;
export const folderCopy = process.env.BRELUNA_FOLDER;
export const demoDir = process.env.BRELUNA_DEMO;

// Debian's Chromium, headless, without the sandbox, background traffic, component updates or
// sync; Playwright gives every launch a fresh temporary profile.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.BRELUNA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run',
      // The page opened as a file loads its modules from its own folder.
      '--allow-file-access-from-files'],
  });
}

// The program's key: the page sends it in this header, and the tests' own requests
// (page.request) carry it too.
export const keyHeader = { 'X-Breluna-Chiave': key };
// Gives the pages of a context the key as a tab that has traded the launch address holds it.
// Only the program's own origin gets it.
export async function holdKey(context) {
  await context.addInitScript(([k, own]) => {
    try { if (location.origin === own) sessionStorage.setItem('breluna.chiave.' + location.port, k); } catch (e) { /* opaque origin */ }
  }, [key, base]);
}

// The page asks for its view model and only then loads the modules that draw it, which may end
// after the load event: `booted` waits for that start (importing start.js again gives the same
// module, settled once the page has booted). A page that navigates away meanwhile (a folder in
// the address reloads it) has nothing left to wait for.
export async function booted(page) {
  await page.evaluate(() => {
    const start = document.querySelector('script[type="module"][src$="js/start.js"]');
    return start ? import(start.src).then(() => true) : false;
  }).catch(e => {
    if (!/Execution context was destroyed|navigat/i.test(String(e && e.message))) throw e;
  });
}
// Makes the page's goto and reload return once the page has booted, as tests expect of a page
// they have just opened.
export function waitForBoot(page) {
  for (const name of ['goto', 'reload']) {
    const go = page[name].bind(page);
    page[name] = async (...args) => {
      const response = await go(...args);
      await booted(page);
      return response;
    };
  }
  return page;
}

// Opens the demonstration folder through the real program and loads the page again at the given
// view. The loader first decides whether an analysis is already under way: one started before that
// decision is followed by the page itself, which reloads when it ends and would cut the test's own
// reload short. Its invitation to drop shows that the decision has been made.
export async function openDemoFolder(page, hash) {
  await page.waitForSelector('#ldDropText b:text-is("Trascina qui i referti")', { state: 'attached' });
  const demo = await page.evaluate(() => fetch('/api/demofolder', { method: 'POST' }).then(r => r.json()));
  if (!demo.ok) throw new Error('demonstration folder not opened: ' + JSON.stringify(demo));
  await page.goto(base + '/' + hash);
  await page.reload();
}

// A new context whose requests carry the program's key, and a page in it, opened as a tab that
// has traded the launch address. Page errors are collected so that tests can tell they expected them.
export async function session(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, extraHTTPHeaders: keyHeader });
  await holdKey(context);
  const page = waitForBoot(await context.newPage());
  page.pageErrors = [];
  page.on('pageerror', e => page.pageErrors.push(e));
  await page.goto(pageUrl);
  return { context, page };
}

// Runs fn on a fresh page of the real server and clears the open patient afterwards, so the next
// test starts from the loader whatever this one opened.
export async function withClearedSession(browser, fn) {
  const { context, page } = await session(browser);
  try { await fn(page); } finally {
    await page.request.post(base + '/api/clear');
    await context.close();
  }
}

// Serves `patient` as the view model (and, unless told otherwise, a loaded state) to the page.
export async function servePatient(page, patient, { loaded = true } = {}) {
  await page.route('**/api/profile.js', route => route.fulfill({
    status: 200, contentType: 'application/javascript; charset=utf-8',
    body: 'window.PATIENT = ' + JSON.stringify(patient) + ';',
  }));
  await page.route('**/api/state', route => route.fulfill({
    status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify({ loaded }) + '\n',
  }));
}

// A small patient; `over` replaces or adds keys.
export function patient(over = {}) {
  return {
    nome: 'Paola Neri', iniz: 'PN', eta: 61, sesso: 'F', cf: 'NREPLA65A41H501X', qmi: 72, coverage: 0.5,
    coverageNote: 'nota', daChiarire: 0, anagrafica: [], scores: [], flags: [], conditions: [], labSeries: [],
    parametri: [], terapie: [], procedure: [], documenti: [], cfCoerente: true, ...over,
  };
}

export function cond(nome, sys, gravity, over = {}) {
  return { nome, sys, label: nome, icd9: '', gravity, confidence: 80, diagnosi: '', modifiers: {}, storia: [], fonti: [], ...over };
}

export const text = (page, sel) => page.locator(sel).first().evaluate(el => el.textContent);

// Waits until the loader has hidden itself (the program has a patient).
export const loaderGone = page => page.waitForSelector('#loader.hidden', { state: 'attached', timeout: 60000 });

export function demoFile(name) {
  return { name, mimeType: 'application/octet-stream', buffer: fs.readFileSync(path.join(demoDir, name)) };
}

// "#rrggbb" as the rgb() form that the browser's computed styles use.
export function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// The page's code lives in modules (web/js), whose names are not globals: `inPage` evaluates `fn`
// (a function of one argument, or an expression as text) in the page with the names every module
// exports in scope, read live, as if they were globals.
const pageModules = webDir ? fs.readdirSync(path.join(webDir, 'js')).filter(f => f.endsWith('.js')).map(f => 'js/' + f) : [];
export function inPage(page, fn, arg) {
  const call = typeof fn === 'function' ? `(${fn})(${JSON.stringify(arg)})` : `(${fn})`;
  return page.evaluate(`(async () => {
    const ns = await Promise.all(${JSON.stringify(pageModules)}.map(u => import(new URL(u, document.baseURI).href)));
    const scope = new Proxy({}, {
      has: (_, k) => typeof k === 'string' && ns.some(n => k in n),
      get: (_, k) => { for (const n of ns) if (k in n) return n[k]; },
    });
    with (scope) { return await ${call}; }
  })()`);
}
