// Small folders of reports laid out as clinics print them, analysed by the real program: a failed
// analysis is never shown as a patient, a table-laid patient block gives a clean name, a report
// of another patient is named and marked, and the loader follows the analysis' phases. The
// tests share the running program and leave it cleared.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, withClearedSession, servePatient, patient, text, loaderGone, base, folderCopy, demoDir, inPage } from './harness.mjs';

let browser;
const made = [];
before(async () => { browser = await launchBrowser(); });
after(async () => {
  await browser?.close();
  for (const d of made) fs.rmSync(d, { recursive: true, force: true });
});

const withSession = fn => withClearedSession(browser, fn);

// A folder holding the given files (name -> content).
function folder(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'breluna_cartella_'));
  made.push(dir);
  for (const [name, body] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), body);
  return dir;
}

const demoPatientName = /VERDI|Rossetti|FERRARI/i;

test('a folder without a readable report: the loader says so with the folder name, no patient anywhere', () => withSession(async page => {
  const truncated = fs.readFileSync(path.join(demoDir, 'VRDNNA50C52F205O_lettera_dimissione.pdf')).subarray(0, 300);
  const dir = folder({ 'vuoto.pdf': '', 'troncato.pdf': truncated });
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await page.waitForSelector('#ldFail:not(.hidden)', { timeout: 60000 });
  assert.equal(await text(page, '#ldFailText'), '⚠ Nessun referto leggibile in questa cartella');
  assert.equal(await text(page, '#ldFailFolder'), 'Cartella: ' + path.basename(dir));
  assert.ok(await page.locator('#loader').isVisible());
  assert.ok(await page.locator('#ldRetry').isVisible());
  assert.equal(await page.evaluate(() => document.body.classList.contains('ws-open')), false);
  // Nothing of any patient behind the loader: no name, no conditions, no invented age or sex.
  assert.deepEqual(await inPage(page, () => [typeof window.ANALISI_FALLITA, Object.keys(PATIENT).length, conditions().length]), ['object', 0, 0]);
  assert.doesNotMatch(await page.evaluate(() => document.body.innerText), demoPatientName);
  assert.equal(await text(page, '#tbIdentity'), '');
  assert.equal(await page.locator('#cfBanner').isVisible(), false);
  const js = await (await page.request.get(base + '/api/profile.js')).text();
  assert.match(js, /^window\.PATIENT = null;\nwindow\.ANALISI_FALLITA = \{"cartella":".*","error":"Nessun referto leggibile in questa cartella"\};$/);

  // Retry repeats the analysis of the same folder; a good folder next shows its own picture only.
  const opened = [];
  page.on('request', r => { if (r.url().endsWith('/api/open')) opened.push(JSON.parse(r.postData()).dir); });
  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('#ldRetry');
  await reloaded;
  await page.waitForSelector('#ldFail:not(.hidden)');
  assert.deepEqual(opened, [dir]);
  const good = page.waitForEvent('load', { timeout: 60000 });
  await page.fill('#ldPath', folderCopy);
  await page.press('#ldPath', 'Enter');
  await good;
  await loaderGone(page);
  assert.equal(await page.locator('#ldFail').isVisible(), false);
  assert.equal(await text(page, '#tbIdentity'), '76 anni · Donna');
  assert.equal(await page.evaluate(() => window.ANALISI_FALLITA), undefined);
}));

test('a failure the program reports is shown with its reason; the demonstration stays for its own button', () => withSession(async page => {
  await page.route('**/api/profile.js', route => route.fulfill({
    status: 200, contentType: 'application/javascript; charset=utf-8',
    body: 'window.PATIENT = null;\nwindow.ANALISI_FALLITA = ' +
      JSON.stringify({ cartella: '/home/medico/Pazienti/Rossi Mario/', error: 'Analisi non riuscita: lettura directory negata' }) + ';',
  }));
  await page.route('**/api/state', route => route.fulfill({ status: 200, contentType: 'application/json', body: '{"loaded":true}' }));
  await page.goto(base + '/');
  await page.waitForSelector('#ldFail:not(.hidden)');
  assert.equal(await text(page, '#ldFailText'), '⚠ Analisi non riuscita: lettura directory negata');
  assert.equal(await text(page, '#ldFailFolder'), 'Cartella: Rossi Mario');
  assert.ok(await page.locator('#loader').isVisible());
  assert.deepEqual(await inPage(page, () => [conditions().length, document.querySelectorAll('.pb-card').length]), [0, 0]);
  assert.doesNotMatch(await page.evaluate(() => document.body.innerText), demoPatientName);

  await page.unrouteAll();
  await page.request.post(base + '/api/clear');
  await page.goto(base + '/');
  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('#ldDemo');
  await reloaded;
  await loaderGone(page);
  assert.match(await text(page, '#tbNome'), /VERDI/i);
}));

test('a patient block laid out as a table gives the name without the next field\'s label', () => withSession(async page => {
  const rtf = '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n' +
    '{\\pard Ambulatorio di Diabetologia\\par}\n{\\pard Paziente: ROSSI MARIA\\tab Sesso: F\\par}\n' +
    '{\\pard Data: 10/01/2025\\par}\n{\\pard Diagnosi: diabete mellito tipo 2 in terapia con metformina.\\par}\n}';
  const dir = folder({ 'visita_diabetologica.rtf': rtf });
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  assert.equal(await text(page, '#tbNome'), 'MARIA ROSSI');
  assert.doesNotMatch(await text(page, '#tbIdentity'), /Sesso|Data|\b0 anni/);
}));

test('an accented surname keeps its accent from the report to the top bar, the teaser and the printed report', () => withSession(async page => {
  // The same letter written as an ANSI RTF (\'d2) and with a Unicode escape (\u210?): «CANNAVÒ».
  const rtf = surname => '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n' +
    '{\\pard Ambulatorio di Cardiologia\\par}\n{\\pard Paziente: ' + surname + ' GIUSEPPINA\\par}\n' +
    '{\\pard Data: 18/06/2025\\par}\n{\\pard Conclusioni: fibrillazione atriale permanente in terapia anticoagulante.\\par}\n}';
  for (const surname of ["CANNAV\\'d2", 'CANNAV\\u210?']) {
    const dir = folder({ 'visita_cardiologica.rtf': rtf(surname) });
    await page.goto(base + '/?dir=' + encodeURIComponent(dir));
    await page.waitForURL(base + '/', { timeout: 60000 });
    await loaderGone(page);
    assert.equal(await text(page, '#tbNome'), 'GIUSEPPINA CANNAVÒ', surname);
    assert.match(await text(page, '#teaserId'), /^GIUSEPPINA CANNAVÒ/, surname);
    assert.equal(await text(page, '#tbIniz'), 'GC', surname);
    await page.goto('about:blank');
    await page.goto(base + '/#report');
    await page.waitForSelector('#reportArea .rp-page', { state: 'attached' });
    assert.match(await text(page, '#reportArea'), /CANNAVÒ/, surname);
  }
}));

test('a report of another patient is named in the banner, marked in the list and kept out of the picture', () => withSession(async page => {
  const copy = name => fs.readFileSync(path.join(demoDir, name));
  const other = String(copy('visita_diabetologica.rtf'))
    .replace('Paziente: Verdi Anna \\u8212- 12/03/1950', 'Paziente: Bianchi Lucia \\u8212- 12/03/1960 \\u8212- C.F. BNCLCU60C52H501A');
  assert.match(other, /BNCLCU60C52H501A/);
  const dir = folder({
    'VRDNNA50C52F205O_lettera_dimissione.pdf': copy('VRDNNA50C52F205O_lettera_dimissione.pdf'),
    'VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf': copy('VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf'),
    'visita_diabetologica.rtf': other,
  });
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  await page.click('#orb');
  await page.waitForSelector('#cfBanner:not(.hidden)');
  assert.match(await text(page, '#cfBanner'), /Referto di un altro paziente: visita_diabetologica\.rtf \((BIANCHI LUCIA|BNCLCU60C52H501A)\)/);
  const docs = await inPage(page, () => PATIENT.documenti.map(d => [d.nome, !!d.altroPaziente, d.conds.length]));
  assert.deepEqual(docs.find(d => d[0] === 'visita_diabetologica.rtf'), ['visita_diabetologica.rtf', true, 0]);
  assert.equal(docs.filter(d => d[1]).length, 1);
  await inPage(page, () => showView('fonti'));
  assert.equal(await page.locator('.dv-card.altro .dv-name').textContent(), 'visita_diabetologica.rtf');
  assert.match(await page.locator('.dv-card.altro .dv-other').textContent(), /altro paziente/);
}));

test('the loader shows the phases and percentage of an analysis, a folder in the address included', () => withSession(async page => {
  const seen = [];
  await page.exposeFunction('noteRing', t => seen.push(t));
  // From the first parsed element on: the ring's first changes may come before the page is done.
  await page.addInitScript(() => {
    let last = null;
    new MutationObserver(() => {
      const ring = document.getElementById('ldDropText');
      if (ring && ring.textContent !== last) window.noteRing(last = ring.textContent);
    }).observe(document, { childList: true, characterData: true, subtree: true });
  });
  // A folder this program has not analysed yet (an unchanged one opened again shows its last
  // picture at once, below), whose scans differ by a byte from any read before: their OCR runs.
  const fresh = folder(Object.fromEntries(fs.readdirSync(demoDir).map(n => {
    const bytes = fs.readFileSync(path.join(demoDir, n));
    return [n, /scansione/.test(n) ? Buffer.concat([bytes, Buffer.from('\n')]) : bytes];
  })));
  await page.goto(base + '/?dir=' + encodeURIComponent(fresh));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  const phases = seen.filter(t => /^\d+%Fase \d+ di 12 · /.test(t));
  assert.ok(phases.length > 0, 'no phase shown: ' + JSON.stringify(seen));
  assert.ok(!seen.some(t => t.startsWith('Trascina qui i referti')), 'the idle drop screen showed during the analysis');
  const pcts = phases.map(t => Number(/^(\d+)%/.exec(t)[1]));
  assert.deepEqual(pcts, [...pcts].sort((a, b) => a - b));
  assert.deepEqual(await (await page.request.get(base + '/api/progress')).json(), { attiva: false });
  const name = await text(page, '#tbNome');

  // The same launch address again, the folder unchanged: the finished picture, no new reading.
  await page.request.post(base + '/api/clear');
  seen.length = 0;
  await page.goto(base + '/?dir=' + encodeURIComponent(fresh));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  assert.equal(await text(page, '#tbNome'), name);
  assert.deepEqual(seen.filter(t => /Fase \d+ di 12/.test(t)), []);
}));

test('evidence and history texts of the demonstration are the reports\' own clauses, never an identity field', () => withSession(async page => {
  await page.goto(base + '/?dir=' + encodeURIComponent(folderCopy));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  const texts = await inPage(page, () => PATIENT.conditions.flatMap(c => [
    ...c.storia.map(s => ['storia', c.label, s.ev]), ...c.fonti.map(f => ['fonte', c.label, f.verb.replace(/<\/?mark>/g, '')])]));
  assert.ok(texts.length > 20, texts.length);
  const identity = /VERDI|Verdi Anna|12\/03\/1950|VRDNNA50C52F205O|Paziente:|\bnata (a|il)\b|Data (visita|esame|prelievo):|Dott\.|Via Roma/i;
  for (const [kind, label, t] of texts) {
    assert.doesNotMatch(t, identity, kind + ' of ' + label);
    // Written as the report writes it, never opening or closing inside a word.
    if (t) assert.match(t, /^(…|[A-ZÀ-Ý"(]|anamnesi familiare)/, kind + ' of ' + label + ': ' + t);
  }
  const steps = Object.fromEntries(texts.filter(t => t[0] === 'storia').map(t => [t[2], t[1]]));
  assert.ok('Diabete mellito tipo 2 diagnosticato nel 2012, in terapia con metformina e insulina basale.' in steps, Object.keys(steps).join('\n'));
  assert.ok('Motivo della visita: disturbi della memoria riferiti dai familiari da circa un anno.' in steps, Object.keys(steps).join('\n'));

  // The timeline names each event in words, the condition's label, not the clause it quotes; the
  // condition panel quotes the clauses with the mention marked.
  await page.click('#orb');
  await inPage(page, () => showView('timeline'));
  const events = await page.$$eval('.tl-ev', es => es.map(e => [e.querySelector('.tl-tag').textContent, e.querySelector('.tl-t').textContent]));
  const neuro = events.filter(e => /neurologico/i.test(e[0])).map(e => e[1]);
  const neuroLabels = await inPage(page, () => PATIENT.conditions.filter(c => c.sys === 'neurologico').map(c => c.label));
  assert.ok(neuro.length > 0 && neuro.every(t => neuroLabels.includes(t)), neuro.join(' | '));
  for (const [, title] of events) {
    assert.doesNotMatch(title, identity);
    assert.ok(!(title in steps), title);
  }
  await inPage(page, () => showView('fonti'));
  await page.click('.dv-card:has-text("ecografia_addome_scansione.pdf") .dv-name');
  const quotes = await page.$$eval('#dr-body .dr-cond q', qs => qs.map(q => [q.textContent, q.querySelector('mark')?.textContent ?? '']));
  assert.ok(quotes.some(([q, m]) => q === 'Fegato di dimensioni nei limiti, ecostruttura diffusamente iperecogena come da steatosi epatica.' &&
    m === 'steatosi epatica'), JSON.stringify(quotes));
  for (const [q] of quotes) assert.doesNotMatch(q, identity);
}));

test('a report added to an open picture keeps the physician\'s exclusions of the reports already open', () => withSession(async page => {
  const copy = name => fs.readFileSync(path.join(demoDir, name));
  const dir = folder({
    'VRDNNA50C52F205O_lettera_dimissione.pdf': copy('VRDNNA50C52F205O_lettera_dimissione.pdf'),
    'visita_diabetologica.rtf': copy('visita_diabetologica.rtf'),
  });
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  await page.click('#orb');
  await inPage(page, () => showView('fonti'));
  const excluded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('.dv-card:has-text("visita_diabetologica.rtf") .dv-toggle');
  await excluded;
  await loaderGone(page);
  const state = () => inPage(page, () => Object.fromEntries(PATIENT.documenti.map(d => [d.nome, d.escluso])));
  assert.deepEqual(await state(), { 'VRDNNA50C52F205O_lettera_dimissione.pdf': false, 'visita_diabetologica.rtf': true });
  const obesity = () => inPage(page, () => PATIENT.conditions.some(c => /Obesit/.test(c.label)));
  assert.equal(await obesity(), false);  // said only by the excluded visit

  await page.click('#orb');
  await inPage(page, () => showView('fonti'));
  await page.click('#dv-add');
  const added = page.waitForEvent('load', { timeout: 120000 });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#dr-add-drop')]);
  await chooser.setFiles({ name: 'visita_cardiologica.docx', mimeType: 'application/octet-stream', buffer: copy('visita_cardiologica.docx') });
  await added;
  await loaderGone(page);
  assert.deepEqual(await state(), { 'VRDNNA50C52F205O_lettera_dimissione.pdf': false, 'visita_cardiologica.docx': false, 'visita_diabetologica.rtf': true });
  assert.equal(await obesity(), false);
  assert.ok(await inPage(page, () => PATIENT.conditions.some(c => /Blocco di branca/.test(c.label))));  // from the added visit
}));

test('reports the program could not read are counted on the first screen and above the views; a copy is listed with its reason', () => withSession(async page => {
  const rtf = '{\\rtf1\\ansi{\\pard Paziente: ROSSI MARIA\\par}{\\pard Diagnosi: diabete mellito tipo 2 in terapia con metformina.\\par}}';
  const dir = folder({ 'visita.rtf': rtf, 'visita copia.rtf': rtf, 'vuoto.pdf': '' });
  fs.symlinkSync('/etc/passwd', path.join(dir, 'passwd.rtf'));
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  assert.equal(await text(page, '#teaserUnread'), '⚠ 2 referti non letti');
  if (process.env.BRELUNA_SHOTS) await page.screenshot({ path: path.join(process.env.BRELUNA_SHOTS, 'unread_first.png') });
  await page.click('#orb');
  await page.waitForSelector('#unreadBanner:not(.hidden)');
  assert.match(await text(page, '#unreadBanner'), /^2 referti non letti\. passwd\.rtf \(non letto: collegamento simbolico: non seguito\) · vuoto\.pdf \(/);
  await page.click('#unreadDocs');
  await page.waitForSelector('.dv-card');
  if (process.env.BRELUNA_SHOTS) await page.screenshot({ path: path.join(process.env.BRELUNA_SHOTS, 'unread_docs.png') });
  const excluded = await page.locator('.dv-card.excl .vw-chip.vw-warn').first().textContent();
  // The file whose name marks a copy is the one left out, though it comes first in the folder.
  assert.equal(excluded, 'escluso · copia identica di visita.rtf');
}));

// The patient of a rectal adenocarcinoma spread to the bone and a right hemiparesis from a left
// capsular stroke, analysed by the real program: the conditions list, the side chip of the
// hemiplegia and the Diagnosi draft say the same thing (right side, dominant, from the stroke),
// and neither names a lung or liver metastasis or a bone primary that the CT denies.
test('sites and sides: the list, the side chip and the Diagnosi agree', () => withSession(async page => {
  const src = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'engine', 'refine', 'data', 'paziente_sedi_lati');
  const files = Object.fromEntries(fs.readdirSync(src).map(n => [n, fs.readFileSync(path.join(src, n))]));
  const dir = folder(files);
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);

  const conds = await inPage(page, () => conditions().map(c => [c.label, c.icd9, (c.modifiers || {}).lato || '']));
  const labels = conds.map(c => c[0]);
  assert.ok(conds.some(c => c[0] === 'Emiparesi destra da malattia cerebrovascolare (emisfero dominante)' && c[1] === '438.21' && c[2] === 'dx'), JSON.stringify(conds));
  assert.ok(labels.includes('Esiti di ictus ischemico'), JSON.stringify(labels));
  assert.ok(labels.includes('Metastasi ossee'), JSON.stringify(labels));
  for (const wrong of [/Metastasi polmonari/, /Metastasi epatiche/, /Tumore maligno dell'osso/, /Emiplegia/, /Emiparesi sinistra/, /midollo osseo/])
    assert.ok(!labels.some(l => wrong.test(l)), wrong + ' in ' + JSON.stringify(labels));

  // The card of the hemiplegia carries its own side, the right one.
  await inPage(page, () => { openWorkspace(); showView('problemi'); });
  const card = page.locator('#vw-body .pb-card[data-nome="emiplegia"]');
  assert.match(await card.locator('.vw-grow').textContent(), /^Emiparesi destra/);
  assert.deepEqual(await card.locator('.vw-card-m .vw-chip').allTextContents().then(t => t.filter(x => /^(dx|sn|bilat)$/.test(x))), ['dx']);

  // The Diagnosi draft names the same hemiparesis, written with the stroke it follows on one line,
  // and no denied metastasis.
  await inPage(page, () => { showView('diagnosi'); });
  await page.waitForFunction(() => { const t = document.getElementById('tx-text'); return t && !t.classList.contains('busy') && t.textContent.trim() !== ''; }, null, { timeout: 60000 });
  const diagnosi = await page.evaluate(() => document.getElementById('tx-text').textContent);
  assert.match(diagnosi, /[Ii]ctus ischemico con emiparesi destra|[Ee]miparesi destra da malattia cerebrovascolare \(emisfero dominante\)/);
  assert.doesNotMatch(diagnosi, /[Ee]miplegia|[Ee]miparesi sinistra|[Mm]etastasi (polmonari|epatiche)|[Tt]umore maligno dell'osso/);
}));

// A discharge letter and a laboratory report as a physician reads them: drugs and classes in words,
// never a key, and no class heading without its drug; each series under its analyte's own body
// system, its name, unit and one-sided range as the report prints them; each timeline entry an
// event with its date and report, never a sentence cut from the report; a modifier said twice
// read once. Views kept as PNG among the artefacts.
test('a letter and a laboratory report in words: therapies, laboratory by system, timeline, condition panel', () => withSession(async page => {
  const rtf = lines => '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n' + lines.map(l => '{\\pard ' + l + '\\par}\n').join('') + '}';
  const dir = folder({
    'lettera_dimissione.rtf': rtf([
      'OSPEDALE CIVILE SAN QUIRICO - U.O. MEDICINA GENERALE', 'LETTERA DI DIMISSIONE',
      'Paziente: LOMBARDO ROSARIA    Data di nascita: 04/07/1948', 'Data di ricovero: 02/10/2025    Data di dimissione: 11/10/2025',
      'Motivo del ricovero: dispnea ingravescente ed edemi declivi.',
      "Anamnesi: ipertensione arteriosa dal 2008. Nel 2016 intervento di protesi d'anca sinistra per coxartrosi. Malattia renale cronica nota dal 2019.",
      'Diagnosi di dimissione: scompenso cardiaco cronico riacutizzato (NYHA III). Broncopneumopatia cronica ostruttiva. Anemia sideropenica.',
      'Esami all\'ingresso: creatinina 1,9 mg/dL, potassio 5,3 mEq/L, emoglobina 9,8 g/dL, microalbuminuria 60 mg/24h.',
      'Terapia alla dimissione: sacubitril/valsartan 49/51 mg 1 cp x 2/die; insulina glargine 12 UI la sera; ferro solfato 105 mg 1 cp al giorno; ' +
        'pantoprazolo 20 mg 1 cp al mattino; beclometasone/formoterolo/glicopirronio 2 inalazioni x 2/die; colecalciferolo 25000 UI 1 flacone al mese.',
      'Sospeso ramipril per iperpotassiemia.', 'Il medico: Dott. Carlo Neri']),
    'referto_laboratorio.rtf': rtf([
      'LABORATORIO ANALISI - OSPEDALE CIVILE SAN QUIRICO', 'Paziente: LOMBARDO ROSARIA    Data di nascita: 04/07/1948', 'Data prelievo: 20/10/2025',
      "Esame    Risultato    Unit\\'e0    Valori di riferimento",
      'Creatinina    1,7    mg/dL    0,50 - 0,95', 'eGFR (CKD-EPI)    29    mL/min/1,73m2    > 60', 'Potassio    5,1    mEq/L    3,5 - 5,1',
      'Sodio    136    mEq/L    135 - 145', 'Emoglobina    10,4    g/dL    12,0 - 16,0', 'Leucociti    6,1    x10^3/uL    4,00 - 10,00',
      'Piastrine    142    x10^3/uL    150 - 400', 'Colesterolo LDL    118    mg/dL    < 100', 'Glucosio    131    mg/dL    70 - 100',
      'NT-proBNP    2450    pg/mL    < 300', 'CA 15-3    42    U/mL    < 30', 'Ferritina    18    ng/mL    30 - 400']),
  });
  const artefacts = process.env.BRELUNA_ARTEFACTS || path.join(os.tmpdir(), 'breluna-page-artefacts');
  fs.mkdirSync(artefacts, { recursive: true });
  await page.goto(base + '/?dir=' + encodeURIComponent(dir));
  await page.waitForURL(base + '/', { timeout: 60000 });
  await loaderGone(page);
  const texts = sel => page.$$eval(sel, els => els.map(e => e.textContent.trim()));

  // Therapies: words only; every class heading has its drug after it.
  await inPage(page, () => { openWorkspace(); showView('farmaci'); });
  const shown = [...await texts('#vw-body .tp-sec'), ...await texts('#vw-body .tp-card .vw-grow')];
  assert.ok(shown.length > 0);
  for (const t of shown) assert.doesNotMatch(t, /_/, t);
  const drugs = await texts('#vw-body .tp-card .vw-grow');
  for (const d of ['sacubitril/valsartan', 'beclometasone/formoterolo/glicopirronio', 'insulina glargine', 'ferro solfato', 'ramipril'])
    assert.ok(drugs.includes(d), d + ' in ' + JSON.stringify(drugs));
  const heads = await texts('#vw-body .tp-sec');
  for (const h of heads) assert.match(h, /^[A-Z]/, h);
  for (const h of ['Inibitori di pompa protonica', 'Supplementi ematologici', 'Vitamina D', 'Insuline', 'ACE-inibitori'])
    assert.ok(heads.includes(h), h + ' in ' + JSON.stringify(heads));
  assert.deepEqual(await page.$$eval('#vw-body .tp-sec', els => els.filter(e => !(e.nextElementSibling || {classList: {contains: () => false}}).classList.contains('tp-card')).map(e => e.textContent)), []);
  await page.screenshot({ path: path.join(artefacts, 'therapies_words.png'), fullPage: true });

  // Laboratory: names, units and ranges as printed; each filter holds its own organ's values.
  await inPage(page, () => showView('lab'));
  const card = name => page.$$eval('#vw-body .lb-card', (els, n) => {
    const c = els.find(e => e.querySelector('.lb-name').textContent === n);
    return c ? [c.querySelector('.lb-head').textContent, c.querySelector('.lb-val').textContent, c.querySelector('.lb-foot').textContent] : null;
  }, name);
  const ca = await card('CA 15-3');
  assert.ok(ca, JSON.stringify(await texts('#vw-body .lb-name')));
  assert.deepEqual([ca[0], ca[2].endsWith(' · rif. < 30 U/mL')], ['Oncologico', true], JSON.stringify(ca));
  assert.match((await card('eGFR'))[2], / · rif\. > 60 ml\/min/i);
  assert.match((await card('microalbuminuria'))[1], /mg\/24h [↑↓→]$/);
  for (const n of await texts('#vw-body .lb-name')) assert.doesNotMatch(n, /_|CA 15 3/, n);
  const inFilter = async sys => { await page.click(`[data-lbsys="${sys}"]`); return texts('#vw-body .lb-name'); };
  const renale = await inFilter('renale');
  for (const n of ['creatinina', 'eGFR', 'potassio', 'sodio', 'microalbuminuria']) assert.ok(renale.includes(n), n + ' in ' + JSON.stringify(renale));
  await page.screenshot({ path: path.join(artefacts, 'lab_renale.png'), fullPage: true });
  const ematologico = await inFilter('ematologico');
  for (const n of ['emoglobina', 'leucociti', 'piastrine', 'ferritina']) assert.ok(ematologico.includes(n), n + ' in ' + JSON.stringify(ematologico));
  const endocrino = await inFilter('endocrino');
  for (const n of ['colesterolo LDL', 'glicemia']) assert.ok(endocrino.includes(n), n + ' in ' + JSON.stringify(endocrino));
  const cuore = await inFilter('cardiovascolare');
  assert.ok(cuore.includes('NT-proBNP'), JSON.stringify(cuore));
  for (const n of [...renale, ...ematologico, ...endocrino]) assert.ok(!cuore.includes(n), n + ' also under the heart');
  await page.click('[data-lbsys=""]');

  // Timeline: each title a condition's label or a named step, never the report's quoted sentence;
  // each entry says when and in which report.
  await inPage(page, () => showView('timeline'));
  const named = await inPage(page, () => conditions().flatMap(c => [c.label, ...(c.storia || []).filter(s => !s.cit).map(s => s.ev)]));
  const quoted = await inPage(page, () => conditions().flatMap(c => (c.storia || []).filter(s => s.cit).map(s => s.ev)));
  assert.ok(quoted.some(q => /dal 2019/.test(q)), JSON.stringify(quoted));
  const events = await page.$$eval('#vw-body .tl-block:not(.tl-undated) .tl-ev', els => els.map(e => [e.closest('.tl-block').querySelector('.tl-year').textContent,
    e.querySelector('.tl-t').textContent, e.querySelector('.tl-when').textContent]));
  assert.ok(events.length > 0);
  for (const [year, title, when] of events) {
    assert.ok(named.includes(title) && !quoted.includes(title), title);
    assert.match(when, new RegExp('^(\\d\\d/)?(\\d\\d/)?' + year + ' · Lettera di Dimissione( del 11/10/2025)?$', 'i'), when);
  }
  assert.ok(events.some(([year, , when]) => year === '2019' && when === '2019 · Lettera di Dimissione del 11/10/2025'), JSON.stringify(events));
  await page.screenshot({ path: path.join(artefacts, 'timeline_events.png'), fullPage: true });

  // The condition panel names a modifier once even where qualifier and time both carry it.
  const twice = await inPage(page, () => conditions().filter(c => c.modifiers && c.modifiers.qualif && c.modifiers.qualif === c.modifiers.tempo).map(c => [c.sys, c.nome]));
  assert.ok(twice.length > 0, 'the fixture gives a modifier twice');
  for (const [sys, nome] of twice) {
    await inPage(page, ([s, n]) => openCond(s, n), [sys, nome]);
    const mods = (await page.textContent('#dr-sub .cd-mods')).split(' · ');
    assert.equal(new Set(mods.map(m => m.toLowerCase())).size, mods.length, mods.join(' · '));
  }
}));
