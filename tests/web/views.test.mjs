// The clinical views of the page: tabs, problems, timeline, documents and the drawer's panels,
// each driven by a small fixture patient served in place of the program's view model.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {launchBrowser, session, servePatient, patient, cond as shellCond, base, inPage} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

function cond(nome, sys, label, icd9, gravity, extra = {}) { return shellCond(nome, sys, gravity, {label, icd9, confidence: 70, ...extra}); }

const pt = (conditions, extra = {}) => patient({conditions, ...extra});

// The page on `hash` with `p` as the patient; `routes` answer further API paths with JSON.
async function openWithPatient(p, hash = "", routes = {}) {
  const {page} = await session(browser);
  await servePatient(page, p);
  for (const [route, answer] of Object.entries(routes)) {
    await page.route("**" + route + "*", r => r.fulfill({contentType: "application/json", body: JSON.stringify(answer(new URL(r.request().url())))}));
  }
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  return page;
}
const texts = (page, sel) => page.$$eval(sel, els => els.map(e => e.textContent.trim()));

const PROBLEMS = pt([
  cond("scompenso", "cardiovascolare", "Insufficienza cardiaca", "428.0", 4),
  cond("fa", "cardiovascolare", "Fibrillazione atriale", "427.31", 3),
  cond("dm2", "endocrino", "Diabete mellito tipo 2", "250.00", 3),
  cond("artrosi", "muscoloscheletrico", "Artrosi del ginocchio", "715.16", 2),
  cond("ckd", "renale", "Malattia renale cronica", "585.3", 5),
  cond("stenosi", "cardiovascolare", "Stenosi <aortica> & co", "424.1", 5, {_fp: true}),
]);

test("problems view: search, grouping, system chips and code mode", async () => {
  const page = await openWithPatient(PROBLEMS, "#view-problemi");
  const cards = () => texts(page, "#vw-body .pb-card .vw-grow");
  const sections = () => texts(page, "#vw-body .pb-sec");

  // The code is searched too, also when the label does not carry it; typing keeps focus and caret.
  await page.click("#pb-q");
  await page.keyboard.type("428");
  assert.deepEqual(await cards(), ["Insufficienza cardiaca"]);
  assert.equal(await page.evaluate(() => document.activeElement.id + ":" + document.activeElement.selectionStart), "pb-q:3");

  await page.fill("#pb-q", "zzz");
  await page.dispatchEvent("#pb-q", "input");
  assert.equal(await page.textContent("#vw-body .vw-empty"), "Nessun risultato per i filtri attivi.");
  await page.fill("#pb-q", "");
  await page.dispatchEvent("#pb-q", "input");

  // By system: index order (highest gravity first, then first appearance), cards by gravity.
  assert.deepEqual(await sections(), ["Renale", "Cardiovascolare", "Endocrino", "Muscolo-scheletrico"]);

  // Two chips on and grouping by gravity: only those systems, one section per level.
  await page.click('[data-pbsys="cardiovascolare"]');
  await page.click('[data-pbsys="endocrino"]');
  await page.click('[data-pbgroup="grav"]');
  assert.deepEqual(await sections(), ["Alta", "Media"]);
  assert.deepEqual(await cards(), ["Insufficienza cardiaca", "Fibrillazione atriale", "Diabete mellito tipo 2"]);
  assert.match(await page.textContent("#vw-body .pb-card"), /Cardiovascolare/);

  // The physician's exclusions stay listed whatever the chips (here its system's chip is off), escaped as text.
  await page.click('[data-pbsys="cardiovascolare"]');
  assert.deepEqual(await cards(), ["Diabete mellito tipo 2"]);
  assert.equal(await page.textContent(".pb-fp-sec"), "Escluse dal medico (1)");
  assert.match(await page.textContent(".pb-fp"), /Stenosi <aortica> & co.*falso positivo/);
  await page.click('[data-pbsys="endocrino"]');
  await page.click('[data-pbcode="10"]');
  const codes = await page.$$eval("#vw-body .pb-card", els => Object.fromEntries(els.map(e =>
    [e.querySelector(".vw-grow").textContent, e.querySelector(".vw-code").textContent])));
  assert.equal(codes["Insufficienza cardiaca"], "ICD-10 I50.9");
  assert.equal(codes["Diabete mellito tipo 2"], "ICD-10 E11.9");
  assert.equal(codes["Artrosi del ginocchio"], "ICD-10 —");

  // A chip stays on only while its system is in the index: excluding the system's last condition
  // must not leave an invisible filter that hides everything.
  await page.click('[data-pbsys="renale"]');
  assert.deepEqual(await cards(), ["Malattia renale cronica"]);
  await inPage(page, () => { PATIENT.conditions.find(c => c.nome === "ckd")._fp = true; refreshQuadro(); });
  assert.equal((await cards()).length, 4);
  assert.equal(await page.textContent(".pb-fp-sec"), "Escluse dal medico (2)");
  await inPage(page, () => { delete PATIENT.conditions.find(c => c.nome === "ckd")._fp; refreshQuadro(); });
  assert.deepEqual(await texts(page, "[data-pbsys].on"), []);

  // Restoring brings the condition back among the active ones and empties the section.
  await page.click(".pb-fp button");
  assert.equal(await page.$(".pb-fp-sec"), null);
  assert.ok((await cards()).includes("Stenosi <aortica> & co"));
  assert.equal(await page.textContent("#cntProblemi .n"), "6");
  await page.context().close();
});

test("condition year: rule steps and provenance on the timeline; each event reads as one", async () => {
  const P = pt([
    cond("a", "cardiovascolare", "Da storia", "", 3, {diagnosi: "2020", storia: [{anno: "2021", ev: "Ricovero"}, {anno: "2019", ev: "Esordio", dd: "FE 40%"}],
      fonti: [{doc: "lettera.pdf", tipo: "Lettera di dimissione", princ: true, data: "01/01/2022"}]}),
    cond("b", "renale", "Da diagnosi", "", 2, {diagnosi: "dal 2017", fonti: [{doc: "x.pdf"}, {doc: "main.pdf", princ: true}]}),
    cond("c", "endocrino", "Da fonte", "", 4, {fonti: [{doc: "uno.pdf", data: "05/2020"}, {doc: "due.pdf", tipo: "Visita endocrinologica", data: "03/2018"}]}),
    cond("d", "epatico", "Da elenco", "", 1, {fonti: [{doc: " Eco  ADDOME.pdf"}]}),
    cond("e", "", "Senza anno", "", 5, {fonti: [{doc: "nota.txt"}]}),
    cond("f", "neurologico", "Falso positivo", "", 2, {_fp: true, diagnosi: "2019"}),
    // The onset a report states comes before the later reports' dates.
    cond("g", "respiratorio", "Esordio dichiarato", "", 2, {diagnosi: "dal 2012", storia: [{anno: "2021", ev: "Controllo"}], fonti: [{doc: "pneumo.pdf", princ: true}]}),
    // A step that quotes the report's sentence is no event name: the condition's label stands
    // for it, and the year is all the sentence gives.
    cond("h", "muscoloscheletrico", "Esiti di frattura del polso", "", 3, {storia: [{anno: "2015",
      ev: "Villa Ortensia Motivo del ricovero: caduta con frattura del polso sinistro nel 2015", dd: "", doc: "lettera.pdf", cit: true}],
      fonti: [{doc: "lettera.pdf", tipo: "Lettera di dimissione", princ: true, data: "01/01/2022"}]}),
  ], {documenti: [{nome: "eco addome.pdf", tipo: "Ecografia", data: "12/06/2016", conds: [], valido: true}]});
  const page = await openWithPatient(P, "#view-timeline");
  const blocks = await page.$$eval("#vw-body .tl-block", bs => bs.map(b => ({
    year: b.querySelector(".tl-year").textContent,
    events: [...b.querySelectorAll(".tl-ev")].map(e => [e.querySelector(".tl-tag").textContent, e.querySelector(".tl-t").textContent,
      e.querySelector(".tl-when")?.textContent ?? "", e.querySelector(".tl-d")?.textContent ?? "", e.querySelector(".tl-src")?.textContent ?? ""])})));
  assert.deepEqual(blocks, [
    {year: "2019", events: [["Cardiovascolare", "Esordio", "2019 · Lettera di dimissione del 01/01/2022", "FE 40%", "Storia clinica · lettera.pdf ↗"],
      ["Neurologico", "Falso positivo", "2019", "", "Referto"]]},
    {year: "2018", events: [["Endocrino", "Da fonte", "03/2018 · Visita endocrinologica", "", "Referto · due.pdf ↗"]]},
    {year: "2017", events: [["Renale", "Da diagnosi", "2017", "", "Referto · main.pdf ↗"]]},
    {year: "2016", events: [["Epatico", "Da elenco", "12/06/2016 · Ecografia", "", "data del referto sorgente ·  Eco  ADDOME.pdf ↗"]]},
    {year: "2015", events: [["Muscolo-scheletrico", "Esiti di frattura del polso", "2015 · Lettera di dimissione del 01/01/2022", "",
      "Storia clinica · lettera.pdf ↗"]]},
    {year: "2012", events: [["Respiratorio", "Esordio dichiarato", "2012", "", "Referto · pneumo.pdf ↗"]]},
    {year: "senza data", events: [["Altro", "Senza anno", "", "data non documentata nei referti", "fonte · nota.txt ↗"]]},
  ]);
  assert.doesNotMatch(await page.textContent("#vw-body"), /Motivo del ricovero/);

  // A chosen year hides the undated block; a year without events cannot be chosen, so the
  // empty message shows only for a patient with nothing to date.
  await page.click('[data-tlyear="2018"]');
  assert.deepEqual(await texts(page, "#vw-body .tl-year"), ["2018"]);
  await page.context().close();

  const empty = await openWithPatient(pt([]), "#view-timeline");
  assert.equal(await empty.textContent("#vw-body .vw-empty"), "Nessun evento per gli anni selezionati.");
  await empty.context().close();
});

test("navigation: deep links, text size, Escape, counters and the drawer's history", async () => {
  const P = pt([cond("a", "renale", "Prima", "585.3", 4), cond("b", "renale", "Seconda", "", 2)]);
  const page = await openWithPatient(P, "#view-timeline");
  const wsOpen = () => inPage(page, () => isWorkspaceOpen());
  const drOpen = () => inPage(page, () => isDrawerOpen());
  assert.equal(await wsOpen(), true);
  assert.equal(await page.textContent("#vw-title"), "Timeline clinica");
  assert.equal(await page.getAttribute('[data-view="timeline"]', "aria-selected"), "true");

  for (let i = 0; i < 5; i++) await page.click("#textBigger");
  assert.equal(await inPage(page, () => [zoomLevel, document.body.style.zoom].join()), "1.5,1.5");
  for (let i = 0; i < 6; i++) await page.click("#textSmaller");
  assert.equal(await inPage(page, () => zoomLevel), 0.85);
  await page.click("#textReset");
  assert.equal(await inPage(page, () => zoomLevel), 1);
  // The keys do what the buttons do, on the main keys and the keypad; without Ctrl, or with AltGr
  // (Ctrl+Alt) that writes another character, nothing changes.
  const keys = [["Control+Equal", 1.15], ["Control+NumpadAdd", 1.3], ["Control+Shift+Equal", 1.5], ["Control+NumpadAdd", 1.5],
    ["Control+Minus", 1.3], ["Control+NumpadSubtract", 1.15], ["Control+Digit0", 1], ["Control+Minus", 0.85], ["Control+Numpad0", 1],
    ["Equal", 1], ["NumpadAdd", 1], ["Control+Alt+Equal", 1], ["Shift+Minus", 1]];
  const seen = [];
  for (const [key] of keys) {
    await page.keyboard.press(key);
    seen.push([key, await inPage(page, () => zoomLevel)]);
  }
  assert.deepEqual(seen, keys);
  assert.equal(await page.evaluate(() => document.getElementById("topbar").style.zoom), "1");

  await page.click("#cntProblemi");
  assert.equal(await page.textContent("#vw-title"), "Problemi attivi");
  await inPage(page, () => showView("nessuna"));
  assert.equal(await page.textContent("#vw-title"), "Problemi attivi");

  // Two condition panels in turn: back re-opens the first, back again closes the drawer.
  await inPage(page, () => { openCond("renale", "a"); openCond("renale", "b"); });
  assert.equal(await page.textContent("#dr-title"), "Seconda");
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-title"), "Prima");
  assert.equal(await page.textContent("#dr-eyebrow"), "Renale");
  await page.click("#dr-back");
  assert.equal(await drOpen(), false);

  // A card opens its panel as the start of a new history; Escape closes the drawer, then the workspace.
  await page.click(".pb-card >> nth=0");
  assert.equal(await inPage(page, () => drawerHist.length), 1);
  await page.keyboard.press("Escape");
  assert.deepEqual([await drOpen(), await wsOpen()], [false, true]);
  await page.keyboard.press("Escape");
  assert.equal(await wsOpen(), false);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();

  // The other links: the first condition's panel; for an unknown fragment nothing but the map the page starts on.
  const ev = await openWithPatient(P, "#evcond");
  assert.equal(await ev.textContent("#dr-title"), "Prima");
  await ev.context().close();
  const none = await openWithPatient(P, "#score-nessuno");
  assert.deepEqual([await inPage(none, () => isDrawerOpen()), await none.textContent("#vw-title"), none.pageErrors], [false, "Mappa apparati", []]);
  await none.context().close();
});

const DOCS = pt([
  cond("scomp", "cardiovascolare", "Scompenso cardiaco cronico", "428.0", 4, {fonti: [
    {doc: "lettera_2025.pdf", tipo: "Lettera di dimissione", princ: true, data: "14/02/2025", verb: "quadro di <mark>scompenso</mark> <em>noto</em>"}]}),
  cond("dm", "endocrino", "Diabete", "250.00", 3, {fonti: [{doc: "visita.pdf", tipo: "Visita diabetologica", data: "03/05/2019"}]}),
], {documenti: [
  {nome: "lettera_2025.pdf", doc_id: "d00000000002a", tipo: "Lettera di dimissione", data: "14/02/2025", valido: true, escluso: false, conds: ["Scompenso cardiaco cronico"]},
  {nome: "visita.pdf", tipo: "Visita diabetologica", data: "03/05/2019", valido: true, escluso: false, conds: ["Diabete"]},
  {nome: "scansione.png", tipo: "", data: "", valido: false, escluso: true, conds: []},
]});

test("documents view: year and type chips, search, cards and the document panel", async () => {
  const page = await openWithPatient(DOCS, "#view-fonti", {
    "/api/doc/detail": u => u.searchParams.get("id") === "d00000000002a" ? {error: "file non trovato"} : {testo: "x"}});
  const names = () => texts(page, "#vw-body .dv-name");
  // A report without a date is filed «senza data», last: never an empty chip or a year it lacks.
  assert.deepEqual(await texts(page, "[data-dvyear]"), ["2025", "2019", "senza data"]);
  assert.deepEqual(await texts(page, "[data-dvtype]"), ["Lettera di dimissione", "Visita diabetologica", "Referto"]);
  assert.match(await page.textContent('[data-dvi="2"]'), /Includi.*escluso.*non leggibile.*Referto.*0 patologie/);

  await page.click('[data-dvyear="senza data"]');
  assert.deepEqual(await names(), ["scansione.png"]);
  await page.click('[data-dvyear="senza data"]');
  await page.click('[data-dvyear="2025"]');
  assert.deepEqual(await names(), ["lettera_2025.pdf"]);
  assert.equal(await page.textContent(".dv-count"), "1 documento");
  await page.click('[data-dvyear="2025"]');

  await page.fill("#dv-q", "scompenso");
  await page.dispatchEvent("#dv-q", "input");
  assert.deepEqual(await names(), ["lettera_2025.pdf"]);
  await page.fill("#dv-q", "nulla");
  await page.dispatchEvent("#dv-q", "input");
  assert.equal(await page.textContent("#vw-body .vw-empty"), "Nessun referto per i filtri attivi.");
  await page.fill("#dv-q", "");
  await page.dispatchEvent("#dv-q", "input");

  // The panel: the cited sentence with its highlight and nothing else as markup; an error detail in place of the text.
  await page.click('[data-dvi="0"] .dv-name');
  assert.deepEqual([await page.textContent("#dr-eyebrow"), await page.textContent("#dr-title")], ["Lettera di dimissione", "lettera_2025.pdf"]);
  assert.equal(await page.innerHTML("#dr-body q"), "quadro di <mark>scompenso</mark> &lt;em&gt;noto&lt;/em&gt;");
  await page.click("#dp-detail-btn");
  await page.waitForSelector("#dp-detail p:not(:has-text('Estrazione'))");
  assert.equal(await page.textContent("#dp-detail"), "file non trovato");
  await page.click("#dp-detail-btn");
  assert.equal(await page.textContent("#dp-detail"), "");

  // "apri ↗" opens the viewer, not the panel.
  await page.keyboard.press("Escape");
  // The viewer writes each report's name in its title: the names it was opened on, in order.
  await page.evaluate(() => {
    window.opened = [];
    const title = document.getElementById("viewerTitle");
    new MutationObserver(rs => rs.forEach(() => window.opened.push(title.textContent))).observe(title, {childList: true});
  });
  await page.click('[data-dvi="1"] [data-doc]');
  assert.deepEqual([await page.evaluate(() => window.opened), await inPage(page, () => isDrawerOpen())], [["visita.pdf"], false]);
  await page.keyboard.press("Escape");

  // The compact row other panels use: kind icon, type label, main badge, name, date; nothing without a name.
  await inPage(page, () => openDrawer({body: docRow("esami 2020.pdf", "Esami ematochimici", "01/01/2020", true) + docRow("", "Visita", "", false)}));
  assert.deepEqual(await texts(page, "#dr-body .dr-row"), ["Esami ematochimiciprincipaleesami 2020.pdf01/01/2020apri ↗"]);
  assert.equal(await page.getAttribute("#dr-body .dr-ic .og", "data-kind"), "laboratorio");
  // The first matching rule wins: an echocardiography check-up is instrumental, an emergency record a discharge.
  const kinds = await inPage(page, () => ["Verbale di Pronto Soccorso", "Controllo ecocardiografico", "Esame istologico su biopsia",
    "Referto TC torace", "Visita specialistica", "Cartella clinica", "", "Certificato"].map(docKind));
  assert.deepEqual(kinds, ["dimissione", "strumentale", "istologico", "strumentale", "visita", "controllo", "generico", "generico"]);
  await page.click("#dr-body .dr-main");
  assert.deepEqual(await page.evaluate(() => window.opened), ["visita.pdf", "esami 2020.pdf"]);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test("documents list from the sources when the folder's list is missing; coverage rows lead to the documents", async () => {
  const P = {...DOCS, documenti: []};
  const page = await openWithPatient(P, "");
  await inPage(page, () => openWorkspace());
  await page.click("#coverageCard");
  const rows = await page.$$eval("#dr-body .dr-kv", rs => rs.map(r => r.textContent));
  assert.deepEqual(rows, ["Documenti analizzati2", "Documenti diagnostici2", "Strutturati FSE 2.0—", "Documento più recente14/02/2025",
    "Documento più datato03/05/2019", "Apparati documentati2/12", "Qualità media del testo—"]);

  for (const [row, year, name] of [["Documento più recente", "2025", "lettera_2025.pdf"], ["Documento più datato", "2019", "visita.pdf"]]) {
    await inPage(page, () => openCoveragePanel());
    await page.click(`#dr-body .dr-kv >> text=${row}`);
    assert.equal(await inPage(page, () => isDrawerOpen()), false);
    assert.equal(await page.textContent("#vw-title"), "Evidenze · referti");
    assert.deepEqual(await texts(page, "[data-dvyear].on"), [year]);
    assert.deepEqual(await texts(page, "#vw-body .dv-card.pulse .dv-name"), [name]);
    // The highlight is used once.
    await inPage(page, () => renderCurrentView());
    assert.equal(await page.$(".dv-card.pulse"), null);
  }
  await inPage(page, () => openCoveragePanel());
  await page.click("#dr-body .dr-kv >> text=Documenti analizzati");
  assert.deepEqual([await page.$$("[data-dvyear].on"), (await texts(page, "#vw-body .dv-name")).length], [[], 2]);
  await page.context().close();

  const bare = await openWithPatient(pt([cond("x", "altro", "Senza fonti", "", 2)]), "");
  await inPage(bare, () => openCoveragePanel());
  assert.deepEqual(await texts(bare, "#dr-body .dr-kv span:first-child"),
    ["Documenti analizzati", "Documenti diagnostici", "Strutturati FSE 2.0", "Apparati documentati", "Qualità media del testo"]);

  // An undated report is neither the most recent nor the oldest one.
  await inPage(bare, () => {
    PATIENT.conditions[0].fonti = [{doc: "senza_data.pdf", data: ""}, {doc: "datato.pdf", tipo: "Controllo", data: "02/03/2021"}];
    openCoveragePanel();
  });
  assert.deepEqual(await texts(bare, "#dr-body .dr-kv"), ["Documenti analizzati2", "Documenti diagnostici1", "Strutturati FSE 2.0—",
    "Documento più recente02/03/2021", "Documento più datato02/03/2021", "Apparati documentati1/12", "Qualità media del testo—"]);
  await bare.context().close();
});

test("patient, index and guide panels", async () => {
  const P = pt([cond("a", "renale", "Nefropatia", "", 4, {invalidante: true}), cond("b", "epatico", "Epatopatia", "", 2, {invalidante: true, _fp: true})],
    {flags: [{g: 4, t: "t", d: "d"}], qmi: 55, coverage: 0.426});
  const page = await openWithPatient(P, "");
  await page.click("#patientBtn");
  assert.equal(await page.textContent("#dr-sub"), "61 anniDonna");
  assert.match(await page.textContent("#dr-body"), /^Anagrafica strutturata non disponibile: il quadro usa i dati estratti dai referti\.Rilevanza invalidanteDM 5\/2\/19922 patologie con rilevanza invalidante riconosciuta: Nefropatia · Epatopatia/);

  await inPage(page, () => openIndexPanel());
  assert.equal(await page.textContent("#dr-title"), "Indice 55/100");
  assert.match(await page.textContent("#dr-sub"), /ricalcolato dopo le modifiche/);
  assert.deepEqual(await texts(page, ".dr-cell b"), ["1 · max 4/5", "1", "43%", "1"]);

  await page.click("#guideBtn");
  assert.equal(await page.textContent("#dr-title"), "Come usare Breluna");
  assert.match(await page.textContent("#dr-body"), /Privacy100% locale · i dati non lasciano il dispositivo · copie temporanee cancellate alla chiusura/);
  assert.doesNotMatch(await page.textContent("#dr-body"), /nessun salvataggio su disco/);
  await page.context().close();

  const rows = await openWithPatient(pt([], {sesso: "", anagrafica: {campi: [{k: "Data di nascita", v: "12/03/1950", src: "lettera.pdf"}, {k: "Comune", v: "  "}]}}), "");
  await inPage(rows, () => openPatientPanel());
  assert.deepEqual(await texts(rows, "#dr-body .dr-kv"), ["Data di nascita12/03/1950fonte: lettera.pdf"]);
  assert.equal(await rows.textContent("#dr-sub"), "61 anni");
  await rows.context().close();
});
