// What the picture states must be true of the patient served: identity without guesses, unreadable
// and foreign reports marked, the year of onset and the coverage counts, controls that do what they
// invite, and the page usable by keyboard and on a narrow window. Fixture patients throughout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, session, servePatient, patient, cond, text, base, inPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function open(p, { hash = '', width = 1280, height = 860 } = {}) {
  const { context, page } = await session(browser);
  await page.setViewportSize({ width, height });
  await servePatient(page, p);
  await page.goto('about:blank');
  await page.goto(base + '/' + hash);
  return { context, page };
}

const DOCS = [
  { nome: 'lettera.pdf', tipo: 'Lettera di dimissione', data: '14/02/2019', valido: true, escluso: false, conds: ['Diabete mellito tipo 2'] },
  { nome: 'visita.pdf', tipo: 'Visita diabetologica', data: '03/05/2019', valido: true, escluso: false, conds: [] },
  { nome: 'esami.pdf', tipo: 'Esami di laboratorio', data: '20/11/2018', valido: true, escluso: false, conds: [] },
  { nome: 'troncato.pdf', tipo: '', data: '', valido: false, escluso: false, conds: [], errore: 'PDF danneggiato' },
  { nome: 'bianchi.pdf', tipo: 'Visita cardiologica', data: '01/02/2020', valido: true, escluso: false, conds: [], altroPaziente: true },
];
const DM = cond('dm2', 'endocrino', 3, { label: 'Diabete mellito tipo 2', diagnosi: '2012',
  storia: [{ anno: '2019', ev: 'Controllo', dd: 'HbA1c 7,6%', doc: 'lettera.pdf' }],
  fonti: [{ doc: 'lettera.pdf', princ: true, data: '14/02/2019' }] });

test('identity: an unknown age or sex is left out, never shown as "0 anni · Donna"', async () => {
  for (const [over, identity, teaser] of [
    [{ nome: 'Paziente', iniz: '—', eta: 0, sesso: '', cf: '' }, '', 'Paziente'],
    [{ nome: 'MARIA ROSSI', eta: 0, sesso: 'F', cf: '' }, 'Donna', 'MARIA ROSSI · Donna'],
    [{ nome: 'LUCA NERI', eta: 58, sesso: '', cf: 'NREL' }, '58 anni', 'LUCA NERI · 58 anni · NREL'],
  ]) {
    const { context, page } = await open(patient(over));
    assert.equal(await text(page, '#tbIdentity'), identity);
    assert.equal(await text(page, '#teaserId'), teaser);
    await page.click('#patientBtn');
    const sub = await text(page, '#dr-sub');
    assert.equal(/anni/.test(sub), over.eta > 0, sub);
    assert.doesNotMatch(sub, /\b0 anni/);
    await context.close();
  }
});

test('documents: unreadable reports with their reason and no date, another patient\'s report marked; no banner when all is coherent', async () => {
  const { context, page } = await open(patient({ conditions: [DM], documenti: DOCS, cfCoerente: false,
    cfAnomalie: ['Referto di un altro paziente: bianchi.pdf (BIANCHI LUCIA)'] }), { hash: '#view-fonti' });
  assert.equal(await text(page, '#cfBanner'), 'Possibili referti di un altro paziente. Referto di un altro paziente: bianchi.pdf (BIANCHI LUCIA)');
  const cards = await page.$$eval('.dv-card', cs => cs.map(c => [c.querySelector('.dv-name').textContent,
    c.querySelector('.dv-unreadable')?.textContent ?? '', c.querySelector('.dv-other')?.textContent ?? '', c.querySelector('.vw-card-m').textContent]));
  const troncato = cards.find(c => c[0] === 'troncato.pdf');
  assert.equal(troncato[1], 'non leggibile · PDF danneggiato');
  assert.doesNotMatch(troncato[3], /\d{2}\/\d{2}\/\d{4}/);
  assert.deepEqual(cards.filter(c => c[2]).map(c => c[0]), ['bianchi.pdf']);
  await context.close();

  const coherent = await open(patient({ documenti: DOCS.slice(0, 3), cfCoerente: true }), { hash: '#view-fonti' });
  assert.equal(await coherent.page.locator('#cfBanner').isVisible(), false);
  await coherent.context.close();
});

test('year of onset and coverage: "dal" the year the reports give, every report read counted, newest and oldest by date', async () => {
  const { context, page } = await open(patient({ conditions: [DM], documenti: DOCS }), { hash: '#view-problemi' });
  assert.match(await text(page, '.pb-card .vw-card-m'), /dal 2012/);
  await page.click('[data-view="timeline"]');
  assert.deepEqual(await page.$$eval('.tl-block', bs => bs.map(b => [b.querySelector('.tl-year').textContent, b.querySelector('.tl-t').textContent])),
    [['2012', 'Diabete mellito tipo 2']]);
  await page.click('#coverageCard');
  const rows = Object.fromEntries(await page.$$eval('#dr-body .dr-kv', rs => rs.map(r => [r.children[0].textContent, r.children[1].textContent])));
  assert.equal(rows['Documenti analizzati'], '4');  // the unreadable one was not read
  assert.equal(rows['Documento più recente'], '01/02/2020');
  assert.equal(rows['Documento più datato'], '20/11/2018');
  await context.close();
});

test('the add-report panel hands the new file and the open reports to the loader, which analyses them all', async () => {
  // Two reports of one name (two subfolders), the second excluded: each is fetched by its own id
  // and sent, and the exclusion names the second copy's position.
  const docs = [{ ...DOCS[0], doc_id: 'd0000000000a1' }, { ...DOCS[0], doc_id: 'd0000000000a2', escluso: true },
    { ...DOCS[1], doc_id: 'd0000000000a3' }];
  const { context, page } = await open(patient({ conditions: [DM], documenti: docs }), { hash: '#view-fonti' });
  await page.route('**/api/doc/view?*', route => route.fulfill({ status: 200, contentType: 'application/pdf',
    body: '%PDF-1.4 ' + new URL(route.request().url()).searchParams.get('id') }));
  let body = '';
  await page.route('**/api/upload', route => {
    body = route.request().postDataBuffer().toString('latin1');
    route.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'Analisi non riuscita: prova\n' });
  });
  await page.click('#dv-add');
  assert.doesNotMatch(await text(page, '#drawer'), /demo/i);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#dr-add-drop')]);
  await chooser.setFiles([{ name: 'nuovo.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 nuovo') }]);
  await page.waitForFunction(() => document.getElementById('ldBusy').textContent.startsWith('⚠'));
  assert.ok(await page.locator('#loader').isVisible());
  const names = [...body.matchAll(/name="files"; filename="([^"]+)"/g)].map(m => m[1]);
  assert.deepEqual(names, ['lettera.pdf', 'lettera.pdf', 'visita.pdf', 'nuovo.pdf']);
  for (const id of ['a1', 'a2', 'a3']) assert.match(body, new RegExp('%PDF-1\\.4 d0000000000' + id));
  assert.match(body, /name="esclusi"\r\n\r\n\[1\]\r\n/);
  await context.close();
});

test('keyboard: the closed drawer\'s ✕ and panel are out of the Tab order, the open one\'s in it', async () => {
  const { context, page } = await open(patient({ conditions: [DM, cond('ckd', 'renale', 4, { label: 'Malattia renale' })] }), { hash: '#view-problemi' });
  // Every stop of a whole Tab round from the top of the page, as ids or the drawer.
  const round = async () => {
    await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
    const stops = [];
    for (let i = 0; i < 80; i++) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.closest('#drawer') ? 'drawer:' + document.activeElement.id : document.activeElement.id || document.activeElement.tagName));
    }
    return stops;
  };
  const closed = await round();
  assert.ok(closed.includes('cntProblemi'), 'the round reaches the page: ' + closed.slice(0, 10));
  assert.deepEqual(closed.filter(s => s.startsWith('drawer:')), []);
  await page.click('.pb-card >> nth=0');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dr-close');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#drawer') !== null), true);
  await page.keyboard.press('Escape');
  assert.deepEqual((await round()).filter(s => s.startsWith('drawer:')), []);
  await context.close();
});

test('controls: counters and red flags are buttons', async () => {
  const { context, page } = await open(patient({ conditions: [DM], flags: [{ g: 4, t: 'Potassio alto', d: 'K 5,9' }] }));
  const tags = await page.evaluate(() => ['cntProblemi', 'cntApparati', 'cntChiarire'].map(id => document.getElementById(id).tagName)
    .concat([...document.querySelectorAll('#flagList .flag')].map(f => f.tagName)));
  assert.deepEqual(tags, ['BUTTON', 'BUTTON', 'BUTTON', 'BUTTON']);  // a flag opens its own panel
  assert.equal(await text(page, '#cntApparati .n'), '1');
  await context.close();
});

test('keyboard: cards open with Enter, the drawer takes and gives back the focus, Escape closes the innermost layer', async () => {
  const { context, page } = await open(patient({ conditions: [DM, cond('ckd', 'renale', 4, { label: 'Malattia renale' })] }), { hash: '#view-problemi' });
  await page.route('**/api/doc/detail?*', route => route.fulfill({ status: 200, contentType: 'application/json', body: '{"error":"x"}' }));
  await page.focus('.pb-card >> nth=0');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.nome), 'dm2');
  const ring = await page.evaluate(() => [getComputedStyle(document.activeElement).outlineStyle, parseFloat(getComputedStyle(document.activeElement).outlineWidth)]);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.nome), 'ckd');
  assert.equal(ring[0], 'solid');
  assert.ok(ring[1] >= 2, 'focus ring ' + ring[1]);
  await page.keyboard.press('Enter');
  assert.equal(await text(page, '#dr-title'), 'Malattia renale');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#drawer') !== null), true);
  await inPage(page, () => openViewer('lettera.pdf'));
  const layers = async () => inPage(page, () => [!document.getElementById('viewer').classList.contains('hidden'), isDrawerOpen(), isWorkspaceOpen()]);
  assert.deepEqual(await layers(), [true, true, true]);
  await page.keyboard.press('Escape');
  assert.deepEqual(await layers(), [false, true, true]);
  await page.keyboard.press('Escape');
  assert.deepEqual(await layers(), [false, false, true]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.nome), 'ckd');
  await page.keyboard.press('Escape');
  assert.deepEqual(await layers(), [false, false, false]);
  await page.focus('#teaser');
  await page.keyboard.press('Enter');
  assert.equal(await inPage(page, () => isWorkspaceOpen()), true);
  await page.focus('#coverageCard');
  await page.keyboard.press('Enter');
  assert.equal(await text(page, '#dr-eyebrow'), 'Completezza dati');
  await context.close();
});

test('reading: small text on coloured tags reaches 4.5:1; at 800 px the first problem shows at once and A+ keeps the name', async () => {
  const conds = [5, 4, 3, 2, 1].map(g => cond('c' + g, ['cardiovascolare', 'renale', 'endocrino', 'respiratorio', 'epatico'][g - 1], g,
    { label: 'Condizione ' + g, diagnosi: String(2010 + g) }));
  const flags = [5, 4, 3].map(g => ({ g, t: 'Segnale ' + g, d: 'descrizione' }));
  const { context, page } = await open(patient({ nome: 'MARIA CRISTINA ROSSI BIANCHI', conditions: conds, flags }),
    { hash: '#view-timeline', width: 800, height: 800 });
  const ratios = await page.$$eval('.tl-tag, .flag .bang', els => els.map(el => {
    const lum = c => {
      const [r, g, b] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map(v => v / 255)
        .map(v => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const a = lum(getComputedStyle(el).color), b = lum(getComputedStyle(el).backgroundColor);
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  }));
  assert.equal(ratios.length, 8);
  for (const r of ratios) assert.ok(r >= 4.5, 'contrast ' + r.toFixed(2));

  await page.click('[data-view="problemi"]');
  const top = await page.$eval('.pb-card', c => c.getBoundingClientRect().top);
  assert.ok(top < 800, 'first problem at ' + top);
  for (let i = 0; i < 3; i++) await page.click('#textBigger');
  const name = await page.$eval('#tbNome', b => [b.getBoundingClientRect().width, b.scrollWidth <= b.clientWidth + 1]);
  assert.ok(name[0] > 0 && name[1], 'name cut: ' + name);
  await context.close();
});
