// The page shell against the running program: loader flows, error capture and the viewer use the
// real server; the view logic uses fixture patients. The tests share one server, so they run in
// order: the first one sees the program with nothing loaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import path from 'node:path';
import { launchBrowser, session, servePatient, patient, cond, text, loaderGone, demoFile, rgb, base, webDir, folderCopy, inPage, waitForBoot } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function withSession(fn) {
  const { context, page } = await session(browser);
  try { await fn(page); } finally { await context.close(); }
}

test('with nothing loaded the loader covers the demonstration view model', () => withSession(async page => {
  await page.waitForFunction(() => document.getElementById('orbNum') !== null);
  assert.ok(await page.locator('#loader').isVisible());
  assert.equal(await text(page, '#loader h1'), 'Carica i referti del paziente');
  assert.match(await text(page, '#teaserId'), /79 anni · Uomo · FRRLDA47C14A944R$/);
  assert.equal(await page.locator('#tbIcons > :first-child').getAttribute('title'), 'Carica / cambia referti');
  assert.deepEqual(page.pageErrors, []);
}));

// The page asks for its view model before its modules load. While the answer is late the loader's
// starting ring covers the page and nothing is drawn: neither an empty picture nor the fictional
// patient of a page without the program. The first name the page ever shows is the program's.
test('a late view model: the starting ring covers the page, and the first picture drawn is the program\'s patient', () => withSession(async page => {
  await page.addInitScript(() => {
    window.__namesShown = [];
    new MutationObserver(() => {
      const name = document.getElementById('tbNome')?.textContent;
      if (name && window.__namesShown.at(-1) !== name) window.__namesShown.push(name);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  let answer, asked;
  const held = new Promise(r => { answer = r; });
  const requested = new Promise(r => { asked = r; });
  await page.route('**/api/profile.js', async route => {
    asked();
    await held;
    await route.fulfill({ status: 200, contentType: 'application/javascript; charset=utf-8',
      body: 'window.PATIENT = ' + JSON.stringify(patient({ nome: 'Carla Fontana', iniz: 'CF', eta: 68 })) + ';' });
  });
  await page.route('**/api/state', route => route.fulfill({ status: 200, contentType: 'application/json', body: '{"loaded":true}\n' }));
  const opened = page.goto(base + '/');
  opened.catch(() => {}); // awaited below; a failed check before it must not end the run as unhandled
  try {
    await requested;
    await page.waitForFunction(() => document.readyState === 'complete');
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.ok(await page.locator('#loader').isVisible());
    assert.equal(await text(page, '#ldDropText'), 'Avvio…');
    assert.deepEqual(await page.evaluate(() => [window.__namesShown, document.getElementById('tbNome').textContent]), [[], '']);
  } finally {
    answer();
  }
  await opened;
  await loaderGone(page);
  assert.equal(await text(page, '#tbNome'), 'Carla Fontana');
  assert.deepEqual(await page.evaluate(() => window.__namesShown), ['Carla Fontana']);
  assert.deepEqual(page.pageErrors, []);
}));

test('opened as a file, the page shows its own fictional patient', async () => {
  const context = await browser.newContext();
  try {
    const page = waitForBoot(await context.newPage());
    await page.goto(pathToFileURL(path.join(webDir, 'index.html')).href);
    assert.equal(await text(page, '#tbIdentity'), '74 anni · Uomo');
    // Nine systems, twelve problems, two of them with a doubt.
    assert.equal(await page.locator('#teaserDots .dot').count(), 9);
    assert.equal(await text(page, '#teaserCounts'), '12problemi9apparati2da chiarire');
    const shape = await inPage(page, () => {
      const p = PATIENT, c = p.conditions;
      return {
        scores: p.scores.filter(s => s.componenti.length && s.full).length, labs: p.labSeries.length,
        therapies: p.terapie.length, procedures: p.procedure.length, flagsWithGo: p.flags.filter(f => f.go).length,
        conditions: c.length, systems: new Set(c.map(x => x.sys)).size,
        withHistory: c.filter(x => x.storia.length && Object.keys(x.modifiers).length).length,
        marked: c.filter(x => x.fonti.some(f => /<mark>.+<\/mark>/.test(f.verb))).length,
        campi: Array.isArray(p.anagrafica.campi), absent: ['documenti', 'parametri', 'cfCoerente', 'cfAnomalie'].filter(k => k in p),
      };
    });
    assert.deepEqual(shape, { scores: 6, labs: 6, therapies: 7, procedures: 4, flagsWithGo: 3, conditions: 12, systems: 9,
      withHistory: 12, marked: 12, campi: true, absent: [] });
    assert.equal(await page.locator('#cfBanner').isVisible(), false);
  } finally { await context.close(); }
});

test('system index: unknown keys read "Altro", equal top gravities keep first occurrence', () => withSession(async page => {
  await servePatient(page, patient({ conditions: [
    cond('a', 'sconosciuto', 2), cond('b', 'renale', 4), cond('c', 'cardiovascolare', 4), cond('d', '', 1), cond('e', 'renale', 1),
  ] }));
  await page.goto(base + '/');
  const dots = await page.locator('#teaserDots .dot').evaluateAll(ds => ds.map(d => [d.title, d.style.background]));
  assert.deepEqual(dots, [['Renale · 2', rgb('#ff9f0a')], ['Cardiovascolare · 1', rgb('#ff9f0a')], ['Altro · 2', rgb('#34c759')]]);
  assert.equal(await page.locator('#loader').isVisible(), false);
}));

test('small index ring colour bands', () => withSession(async page => {
  for (const [qmi, colour] of [[70, '#34c759'], [69, '#ff9f0a'], [50, '#ff9f0a'], [49, '#ff453a']]) {
    await page.unrouteAll();
    await servePatient(page, patient({ qmi }));
    await page.goto(base + '/');
    assert.equal(await page.locator('#indexArc').evaluate(el => getComputedStyle(el).stroke), rgb(colour), `qmi ${qmi}`);
    assert.equal(await text(page, '#indexNum'), String(qmi));
  }
  // The orb counts up to the index, in steps of 2, and stops on it.
  await page.waitForFunction(() => document.getElementById('orbNum').textContent === '49', null, { timeout: 5000 });
}));

test('fiscal-code banner, counters and escaping of view-model texts', () => withSession(async page => {
  const cases = [
    { over: { cfCoerente: false, cfAnomalie: ['Il file <x>.pdf ha un altro codice fiscale'] },
      banner: 'Possibili referti di un altro paziente. Il file <x>.pdf ha un altro codice fiscale' },
    { over: { cfCoerente: false }, banner: 'Possibili referti di un altro paziente. Controlla i documenti caricati prima di usare il quadro.' },
    { over: { cfCoerente: true, cfAnomalie: ['ignorata'] }, banner: null },
  ];
  for (const c of cases) {
    await page.unrouteAll();
    await servePatient(page, patient(c.over));
    await page.goto(base + '/');
    const b = page.locator('#cfBanner');
    if (c.banner === null) assert.equal(await b.isVisible(), false);
    else assert.equal(await b.innerText(), c.banner);
  }

  // Counters: conditions with a doubt, or the view model's number when none has one.
  const flag = { g: 5, t: '<img src=x onerror="window.owned=1">', d: 'a & b' };
  for (const [conditions, expected] of [
    [[cond('a', 'renale', 3, { dubbio: 'perché' }), cond('b', 'renale', 2)], '2problemi1apparati1da chiarire'],
    [[cond('a', 'renale', 3), cond('b', 'epatico', 2)], '2problemi2apparati4da chiarire'],
  ]) {
    await page.unrouteAll();
    await servePatient(page, patient({ daChiarire: 4, conditions, flags: [flag, flag, flag], nome: '<b>Eva</b>' }));
    await page.goto(base + '/');
    assert.equal(await text(page, '#teaserCounts'), expected);
  }
  assert.equal(await page.locator('#flagList .flag').count(), 3);
  assert.equal(await page.locator('#teaserFlags .chip').count(), 2);
  assert.equal(await text(page, '#flagList .flag b'), flag.t);
  assert.match(await text(page, '#teaserId'), /^<b>Eva<\/b> · 61 anni · Donna/);
  assert.equal(await page.locator('img[src=x]').count(), 0);
  assert.equal(await page.evaluate(() => window.owned), undefined);
}));

test('code mode: ICD-9 as given, ICD-10 from the fixed table, "—" outside it', () => withSession(async page => {
  await page.goto(base + '/');
  const got = await inPage(page, () => [['9', '250.00'], ['10', '250.00'], ['10', '820.8'], ['10', '715.9'], ['10', '']]
    .map(([mode, icd9]) => { setCodeMode(mode); const r = [codeLabel(), codeOf({ icd9 })]; setCodeMode('9'); return r; }));
  assert.deepEqual(got, [['ICD-9', '250.00'], ['ICD-10', 'E11.9'], ['ICD-10', 'S72.009A'], ['ICD-10', '—'], ['ICD-10', '—']]);
}));

test('workspace opens from the orb and the teaser, closes from home; the close button asks and quits', () => withSession(async page => {
  await servePatient(page, patient({ conditions: [cond('a', 'renale', 3)] }));
  await page.goto(base + '/');
  const open = () => page.evaluate(() => document.body.classList.contains('ws-open'));
  await page.click('#orb');
  assert.equal(await open(), true);
  assert.ok(await page.locator('#homeBtn').isVisible());
  await page.click('#homeBtn');
  assert.equal(await open(), false);
  await page.click('#teaserDots .dot');
  assert.equal(await open(), false, 'a dot of the teaser does not open it');
  await page.click('#teaserCounts');
  assert.equal(await open(), true);
  await page.click('#brand');
  assert.equal(await open(), false);
  await page.focus('#orb');
  await page.keyboard.press('Enter');
  assert.equal(await open(), true);

  let quits = 0;
  await page.route('**/api/quit', route => { quits++; route.fulfill({ status: 200, body: '{"ok":true}' }); });
  const answers = [false, true];
  const messages = [];
  page.on('dialog', d => { messages.push(d.message()); answers.shift() ? d.accept() : d.dismiss(); });
  await page.click('#closeBtn');
  await page.waitForTimeout(100);
  assert.equal(quits, 0);
  await page.click('#closeBtn');
  await page.waitForFunction(() => true);
  await page.waitForTimeout(100);
  assert.equal(quits, 1);
  assert.deepEqual(messages, Array(2).fill('Chiudere Breluna? La sessione corrente (solo in memoria) verrà persa.'));
}));

test('page errors show one bar with brackets blanked and reach the program\'s log', () => withSession(async page => {
  await page.goto(base + '/');
  await page.evaluate(() => setTimeout(() => { throw new Error('<b>x</b>'); }));
  await page.waitForSelector('#errBar:not(.hidden)');
  const bar = await text(page, '#errBarText');
  assert.ok(bar.startsWith('Si è verificato un problema. '), bar);
  assert.ok(bar.includes(' b x /b ') && !/[<>]/.test(bar) && bar.endsWith(' — Impostazioni → Diagnostica per i dettagli.'), bar);

  await page.evaluate(() => { Promise.reject('rifiutata'); });
  await page.waitForFunction(() => document.getElementById('errBarText').textContent.includes('rifiutata'));
  assert.equal(await page.locator('#errBar').count(), 1);
  await page.click('#errBarClose');
  assert.equal(await page.locator('#errBar').isVisible(), false);

  let lines = [];
  for (let i = 0; i < 50 && lines.length < 2; i++) {
    const diag = await (await page.request.get(base + '/api/diag')).json();
    lines = diag.lines.filter(l => l.includes('[client:error]'));
    if (lines.length < 2) await page.waitForTimeout(100);
  }
  assert.ok(lines.some(l => l.includes('<b>x</b> | view=/ | Error: <b>x</b>')), lines.join('\n'));
  assert.ok(lines.some(l => l.includes('rifiutata | view=/ | unhandledrejection')), lines.join('\n'));
}));

test('loader selection: dialog paths and page files de-duplicated, sizes, upload errors', () => withSession(async page => {
  const files = [{ name: 'a.pdf', size: 500, path: '/r/a.pdf' }, { name: 'b.pdf', size: 2048, path: '/r/b.pdf' },
    { name: 'a.pdf', size: 1572864, path: '/altro/a.pdf' }];
  let calls = 0;
  await page.route('**/api/pickfiles', route => route.fulfill({ status: 200, contentType: 'application/json',
    body: JSON.stringify({ available: true, files: calls++ ? files : files.slice(0, 1) }) }));
  await page.goto(base + '/');
  await page.click('#ldFiles');
  await page.waitForSelector('#ldPick:not(.hidden)');
  assert.equal(await text(page, '#ldPickHead'), '1 referto selezionato');
  assert.equal(await text(page, '#ldAnalyze'), 'Analizza 1 referto');
  await page.click('#ldDrop');
  await page.waitForFunction(() => document.querySelectorAll('#ldPickList li').length === 3);
  assert.deepEqual(await page.locator('#ldPickList .sz').allTextContents(), ['500 B', '2 KB', '1.5 MB']);
  await page.click('#ldPickList li:nth-child(2) button');
  assert.equal(await text(page, '#ldPickHead'), '2 referti selezionati');

  // The request that the upload sends: the dialog's paths as one JSON field.
  let body = '';
  await page.route('**/api/upload', route => {
    body = route.request().postDataBuffer().toString('latin1');
    route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'nessun file leggibile\n' });
  });
  await page.click('#ldAnalyze');
  await page.waitForFunction(() => document.getElementById('ldBusy').textContent.startsWith('⚠'));
  assert.equal(await text(page, '#ldBusy'), '⚠ nessun file leggibile — riprova');
  assert.equal(await page.locator('#ldAnalyze').isEnabled(), true);
  assert.match(body, /name="paths"\r\n\r\n\["\/r\/a.pdf","\/altro\/a.pdf"\]\r\n/);
  assert.doesNotMatch(body, /name="files"/);

  // A picture made without some files: the page names them and waits, rather than reloading
  // onto a picture that hides the loss.
  await page.unroute('**/api/upload');
  await page.route('**/api/upload', route => route.fulfill({ status: 200, contentType: 'application/json',
    body: JSON.stringify({ ok: true, files: 1, nonCopiati: ['referto<b>.pdf', 'esame?.pdf'] }) }));
  await page.evaluate(() => { window.notReloaded = true; });
  await page.click('#ldAnalyze');
  await page.waitForSelector('#ldFail:not(.hidden)');
  assert.equal(await text(page, '#ldFailText'), '⚠ 2 file non copiati: il quadro è stato preparato senza questi referti');
  assert.equal(await text(page, '#ldFailFolder'), 'referto<b>.pdf, esame?.pdf');
  assert.equal(await text(page, '#ldRetry'), 'Apri il quadro');
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  const reloaded = page.waitForEvent('load');
  await page.click('#ldRetry');
  await reloaded;
}));

test('folder choice: the page\'s folder input without a dialog, a dialog\'s folder opened at once, the path field', () => withSession(async page => {
  await page.goto(base + '/');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#ldFolder')]);
  assert.equal(await chooser.element().evaluate(el => el.id), 'ldFolderInput');

  // Drops: a file of size 0 is passed over, two files of the same name and size count once.
  await page.evaluate(() => {
    const dt = new DataTransfer();
    for (const [name, body] of [['x.pdf', 'abc'], ['x.pdf', 'xyz'], ['vuoto.pdf', ''], ['y.pdf', 'abc']]) dt.items.add(new File([body], name));
    document.getElementById('ldNote').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelectorAll('#ldPickList li').length > 0);
  assert.deepEqual(await page.locator('#ldPickList .nm').allTextContents(), ['x.pdf', 'y.pdf']);

  const opened = [];
  await page.route('**/api/pickfolder', route => route.fulfill({ status: 200, contentType: 'application/json',
    body: JSON.stringify({ available: true, path: opened.length ? '' : '/cartella/che/non/esiste' }) }));
  page.on('request', r => { if (r.url().endsWith('/api/open')) opened.push(r.postData()); });
  await page.click('#ldFolder');
  await page.waitForFunction(() => document.getElementById('ldBusy').textContent.startsWith('⚠'));
  assert.equal(await text(page, '#ldBusy'), '⚠ cartella non trovata');
  assert.equal(await page.locator('#ldFolder').isEnabled(), true);
  await page.click('#ldFolder');  // cancelled dialog: nothing is opened
  await page.fill('#ldPath', '   ');
  await page.press('#ldPath', 'Enter');
  await page.waitForTimeout(200);
  assert.deepEqual(opened, ['{"dir":"/cartella/che/non/esiste"}']);
}));

test('own file input: the same name and size counts once; the upload reloads on the analysed patient', () => withSession(async page => {
  await page.goto(base + '/');
  const two = [demoFile('visita_cardiologica.docx'), demoFile('visita_diabetologica.rtf')];
  for (let i = 0; i < 2; i++) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#ldFiles')]);
    await chooser.setFiles(two);
  }
  assert.equal(await text(page, '#ldPickHead'), '2 referti selezionati');
  assert.equal(await text(page, '#ldAnalyze'), 'Analizza 2 referti');

  const seen = [];
  await page.exposeFunction('noteBusy', t => seen.push(t));
  await page.evaluate(() => new MutationObserver(() => window.noteBusy(document.getElementById('ldBusy').textContent))
    .observe(document.getElementById('ldBusy'), { childList: true, characterData: true, subtree: true }));
  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('#ldAnalyze');
  await reloaded;
  assert.deepEqual([...new Set(seen)], ['Caricamento dei referti…', 'Analisi dei referti in corso…']);
  await loaderGone(page);
  // Two reports without a fiscal code tell the age but not the sex: no sex is shown.
  assert.match(await text(page, '#tbIdentity'), /^\d+ anni$/);
}));

test('"Prova con referti demo" analyses the demonstration folder and reloads on its patient', () => withSession(async page => {
  await page.request.post(base + '/api/clear');
  await page.goto(base + '/');
  assert.ok(await page.locator('#loader').isVisible());
  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('#ldDemo');
  assert.equal(await text(page, '#ldBusy'), 'Analisi dei referti demo in corso…');
  await reloaded;
  await loaderGone(page);
  assert.equal(await text(page, '#tbIdentity'), '76 anni · Donna');
  assert.match(await text(page, '#tbNome'), /VERDI/i);
}));

test('the viewer: a DOCX has no preview, a PDF has; dragging and resizing stay within bounds', () => withSession(async page => {
  await page.goto(base + '/');
  await page.evaluate(() => document.body.insertAdjacentHTML('beforeend',
    '<a id="d1" data-doc="visita_cardiologica.docx">d</a> <a id="d2" data-doc="' + encodeURIComponent('VRDNNA50C52F205O_lettera_dimissione.pdf') + '">p</a>'));
  await page.evaluate(() => document.getElementById('d1').click());
  await page.waitForFunction(() => document.getElementById('viewerText').textContent.includes('Testo estratto'));
  const tab = page.locator('#viewerTabPreview');
  assert.equal(await tab.isDisabled(), true);
  assert.equal(await tab.getAttribute('title'), 'Anteprima non disponibile per questo formato');
  assert.match(await text(page, '#viewerText'), /^Anteprima non disponibile per questo formato \(DOCX\)\. Di seguito il testo estratto\.Testo estrattoPaziente: Verdi Anna/);
  assert.equal(await text(page, '#viewerTitle'), 'visita_cardiologica.docx');

  const head = await page.locator('#viewerHead').boundingBox();
  await page.mouse.move(head.x + 40, head.y + 10);
  await page.mouse.down();
  await page.mouse.move(-300, -200, { steps: 4 });
  await page.mouse.up();
  let box = await page.locator('#viewer').boundingBox();
  assert.deepEqual([box.x, box.y], [0, 0]);
  await page.mouse.move(40, 10);
  await page.mouse.down();
  await page.mouse.move(5000, 5000, { steps: 4 });
  await page.mouse.up();
  box = await page.locator('#viewer').boundingBox();
  assert.deepEqual([box.x, box.y], [1280 - 80, 860 - 40]);
  await page.evaluate(() => { const v = document.getElementById('viewer'); v.style.left = '100px'; v.style.top = '100px'; });
  const grip = await page.locator('#viewerGrip').boundingBox();
  await page.mouse.move(grip.x + 5, grip.y + 5);
  await page.mouse.down();
  await page.mouse.move(0, 0, { steps: 4 });
  await page.mouse.up();
  box = await page.locator('#viewer').boundingBox();
  assert.deepEqual([box.width, box.height], [360, 280]);

  // Another report link switches the viewer to the PDF's first page, drawn by the program; a
  // press elsewhere closes it and lets the image go.
  await page.evaluate(() => document.getElementById('d2').click());
  await page.waitForFunction(() => !document.getElementById('viewerTabPreview').disabled);
  await page.waitForFunction(() => {
    const i = document.getElementById('viewerImg');
    return i.complete && i.naturalWidth > 0 && i.src.startsWith('blob:');
  }, null, { timeout: 60000 });
  await page.mouse.click(1270, 850);
  assert.equal(await page.locator('#viewer').isVisible(), false);
  assert.equal(await page.locator('#viewerImg').getAttribute('src'), null);

  // A health-record summary: the rows that have a value, the counts, the sections cut at 2,000.
  await page.route('**/api/doc/detail*', route => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({
    nome: 'fse.xml', testo: '', previewable: false, formato: 'CDA2_XML',
    fse: { tipo: 'Referto di laboratorio', data: '01/12/2025', struttura: '', pazienteNome: 'Anna <Verdi>', pazienteCf: '', pazienteSesso: 'F',
      pazienteNascita: '', osservazioni: 12, farmaci: 0, diagnosi: 1, esenzioni: 0,
      sezioni: [{ titolo: '', testo: 'x'.repeat(2500) }, { titolo: 'Esami', testo: 'Creatinina 1,2' }] } }) }));
  await page.evaluate(() => { document.getElementById('d1').dataset.doc = 'fse.xml'; document.getElementById('d1').click(); });
  await page.waitForFunction(() => document.getElementById('viewerText').textContent.includes('Testo estratto'));
  const rows = await page.locator('#viewerText .row').allInnerTexts();
  assert.deepEqual(rows.map(r => r.replace(/\s+/, '|')), ['Tipo|Referto di laboratorio', 'Data|01/12/2025', 'Paziente|Anna <Verdi>',
    'Contenuti|12 esami · 0 farmaci · 1 diagnosi']);
  assert.deepEqual(await page.locator('#viewerText h4').allTextContents(), ['FSE 2.0 · documento strutturato', 'Sezioni (2)', 'Testo estratto']);
  assert.deepEqual(await page.locator('#viewerText pre').evaluateAll(ps => ps.map(p => p.previousElementSibling?.textContent + ':' + p.textContent.length)),
    ['Sezione:2000', 'Esami:14', 'Testo estratto:14']);
  assert.match(await text(page, '#viewerText'), /Anteprima non disponibile per questo formato \(CDA2_XML\)\. Di seguito il testo estratto\.Testo estratto\(nessun testo\)$/);
  await page.unroute('**/api/doc/detail*');

  // An answer with an error is shown as the text; "apri nel sistema" errors go to the bar.
  await page.route('**/api/doc/open*', route => route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"referto non trovato"}\n' }));
  await page.evaluate(() => { document.getElementById('d1').dataset.doc = 'manca.pdf'; document.getElementById('d1').click(); });
  await page.waitForFunction(() => document.getElementById('viewerText').textContent === 'referto non trovato');
  await page.click('#viewerOpenOs');
  await page.waitForSelector('#errBar:not(.hidden)');
  assert.equal(await text(page, '#errBarText'), 'Referto: referto non trovato');
}));

test('an address with ?dir= opens that folder and reloads without the query', () => withSession(async page => {
  await page.request.post(base + '/api/clear');
  const posted = [];
  page.on('request', r => { if (r.url().endsWith('/api/open')) posted.push(r.postData()); });
  await page.goto(base + '/?dir=' + encodeURIComponent(folderCopy));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  assert.deepEqual(posted, [JSON.stringify({ dir: folderCopy })]);
  assert.equal(await text(page, '#tbIdentity'), '76 anni · Donna');

  // "Carica / cambia referti" clears the program's patient and brings the loader back.
  const reloaded = page.waitForEvent('load');
  await page.click('#loaderFolderBtn');
  await reloaded;
  assert.ok(await page.locator('#loader').isVisible());
  assert.deepEqual(await (await page.request.get(base + '/api/state')).json(), { loaded: false });
}));
