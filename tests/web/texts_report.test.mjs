// The certificate texts (sheet, the page's own drafts, the physician's corrections, links to the
// reports, evidence card) and the printed report, on fixture patients with the program's texts
// and letterhead answered by the test; the saved letterhead goes through the real server.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {launchBrowser, session, patient, cond, base, inPage} from "./harness.mjs";

let browser, page;
// What the routes answer: a view model, the texts ({text} objects or a status number) and the
// letterhead ("server" lets the real server answer).
const served = {patient: null, anamnesi: {text: ""}, diagnosi: {text: ""}, intestazione: {}};
const asked = {anamnesi: 0, diagnosi: 0, intestazione: 0};

function answer(route, v) {
  if (typeof v === "number") return route.fulfill({status: v, contentType: "text/plain", body: "errore\n"});
  return route.fulfill({status: 200, contentType: "application/json; charset=utf-8", body: JSON.stringify(v)});
}
before(async () => {
  browser = await launchBrowser();
  ({page} = await session(browser));
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], {origin: base});
  await page.addInitScript(() => { window.printed = 0; window.print = () => { window.printed++; window.printedAt = performance.now(); }; });
  await page.route("**/api/profile.js", route => route.fulfill({status: 200, contentType: "application/javascript; charset=utf-8",
    body: "window.PATIENT = " + JSON.stringify(served.patient) + ";"}));
  await page.route("**/api/state", route => answer(route, {loaded: true}));
  for (const kind of ["anamnesi", "diagnosi"]) {
    await page.route("**/api/" + kind, async route => {
      asked[kind]++;
      if (served.hold && served.hold.kind === kind) await served.hold.released;
      return answer(route, served[kind]);
    });
  }
  await page.route("**/api/intestazione", route => {
    if (route.request().method() !== "GET") return route.continue();
    asked.intestazione++;
    return served.intestazione === "server" ? route.continue() : answer(route, served.intestazione);
  });
});
after(async () => { await browser?.close(); });

async function open(p, {anamnesi = {text: ""}, diagnosi = {text: ""}, intestazione = {}, hash = ""} = {}) {
  Object.assign(served, {patient: p, anamnesi, diagnosi, intestazione});
  for (const k of Object.keys(asked)) asked[k] = 0;
  page.pageErrors.length = 0;
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  await page.waitForSelector("#loader.hidden", {state: "attached"});
}
async function sheet(kind) {
  await inPage(page, k => { openWorkspace(); showView(k); }, kind);
  await page.waitForFunction(() => { const t = document.getElementById("tx-text"); return t && !t.classList.contains("busy"); });
  return page.evaluate(() => ({
    title: document.getElementById("vw-title").textContent,
    text: document.getElementById("tx-text").textContent,
    badges: [...document.querySelectorAll(".tx-badge")].map(b => b.textContent),
    links: [...document.querySelectorAll("#tx-text .tx-link")].map(a => [a.textContent, decodeURIComponent(a.dataset.doc)]),
    sources: [...document.querySelectorAll("#tx-sources .tx-src-h, #tx-sources .dr-row .dr-main")].map(e => e.textContent),
  }));
}
async function report() {
  await inPage(page, () => buildReport());
  return page.evaluate(() => {
    const a = document.getElementById("reportArea");
    const secs = {};
    a.querySelectorAll(".rp-sec, .rp-text").forEach(s => { secs[s.querySelector("h3").textContent] = s; });
    return {
      sections: Object.keys(secs),
      items: Object.fromEntries(Object.entries(secs).map(([k, s]) => [k, [...s.querySelectorAll(".rp-item, .rp-text > div, .rp-sys > b")].map(e => e.textContent)])),
      card: [...a.querySelectorAll(".rp-card > *")].map(e => e.textContent),
      letterhead: a.querySelector(".rp-lh")?.innerHTML.split("<br>") ?? null,
      legend: [...a.querySelectorAll(".rp-legend div")].map(e => e.textContent),
      circles: [...a.querySelectorAll(".rp-fig circle")].map(c => [c.getAttribute("cx"), c.getAttribute("cy"), c.getAttribute("r")]),
      run: a.querySelector(".rp-run").textContent,
      foot: a.querySelector(".rp-foot").textContent,
    };
  });
}
const src = (doc, princ, over = {}) => ({doc, tipo: "Lettera di dimissione", princ, data: "20/11/2023", verb: "testo", ...over});

test("sheet: the page's own drafts when the program has none, badges, sources, copy; the report leaves the text out", async () => {
  const P = patient({nome: "Paola Neri", eta: 61, conditions: [
    cond("ipert", "cardiovascolare", 2, {label: "Ipertensione arteriosa", icd9: "401.9", modifiers: {stadio: "II", lato: "", qualif: "in terapia"},
      storia: [{anno: "2023", ev: "Controllo", dd: "PA 150/90"}, {anno: "2019", ev: "Prima diagnosi", dd: "Dal medico curante"}],
      fonti: [src("b.pdf", false, {data: "01/2020"}), src("a.pdf", true)]}),
    cond("fa", "cardiovascolare", 4, {label: "Fibrillazione atriale", icd9: "427.31",
      storia: [{anno: "circa 2010", ev: "Palpitazioni", dd: ""}, {anno: "2015", ev: "Cardioversione", dd: "Riuscita."}],
      fonti: [src("a.pdf", true), src("b.pdf", false, {data: "01/2020"})]}),
    cond("gotta", "muscoloscheletrico", 3, {label: "Gotta", storia: [{anno: "2001", ev: "Attacco acuto", dd: "alluce"}]}),
    cond("rene", "renale", 5, {label: "Insufficienza renale", icd9: "", modifiers: {lato: "destro"}}),
  ]});
  await open(P, {anamnesi: {note: "Nessun paziente caricato.", text: ""}, diagnosi: 500});
  const a = await sheet("anamnesi");
  assert.equal(a.title, "Anamnesi");
  // By numeric year; a year that is not a number stays where it was, and nothing crosses it.
  assert.equal(a.text, "Paola Neri, 61 anni. Anamnesi ricostruita dai referti disponibili.\n\n" +
    "Nel 2019 prima diagnosi: dal medico curante. Nel 2023 controllo: PA 150/90. Nel circa 2010 palpitazioni. " +
    "Nel 2001 attacco acuto: alluce. Nel 2015 cardioversione: riuscita.");
  assert.deepEqual(a.badges, ["bozza · da validare dal medico"]);
  assert.deepEqual(a.sources, ["Rimandi ai referti (2)", "Lettera di dimissioneprincipalea.pdf", "Lettera di dimissioneb.pdf"]);

  await page.click("#tx-copy");
  await page.waitForFunction(() => document.getElementById("tx-copy").textContent === "Copiato ✓");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), a.text);

  // System by system in the index's order, gravity first; a condition without code has no code label.
  const d = await sheet("diagnosi");
  assert.equal(d.text, "• Insufficienza renale (destro)\n• Fibrillazione atriale — ICD-9 427.31\n" +
    "• Ipertensione arteriosa (II, in terapia) — ICD-9 401.9\n• Gotta");
  await inPage(page, () => setCodeMode("10"));
  assert.match((await sheet("diagnosi")).text, /— ICD-10 I48\.2\n• Ipertensione arteriosa \(II, in terapia\) — ICD-10 I10\n/);
  await inPage(page, () => setCodeMode("9"));
  // The history tells the steps of excluded conditions too.
  assert.match(await inPage(page, () => { PATIENT.conditions[2]._fp = true; return draftAnamnesi(); }), /Nel 2001 attacco acuto: alluce\./);
  await inPage(page, () => { delete PATIENT.conditions[2]._fp; });

  // The report prints only the program's texts: none here.
  const r = await report();
  assert.ok(!r.sections.includes("Anamnesi") && !r.sections.includes("Diagnosi"), r.sections.join());
  assert.deepEqual(page.pageErrors, []);
});

test("corrections: the program's answer gives the diagnosi, the flags, the scores and the marks; withdrawn, its own texts", async () => {
  const P = patient({conditions: [
    cond("ipert", "cardiovascolare", 2, {label: "Ipertensione arteriosa"}),
    cond("aritmia", "cardiovascolare", 3, {label: "Flutter atriale", invalidante: true}),
    cond("scompenso", "cardiovascolare", 4, {label: "Scompenso cardiaco", invalidante: true, modifiers: {stadio: "NYHA III"}}),
  ], flags: [{g: 4, t: "Rischio tromboembolico alto", d: "valutare la terapia"}],
  scores: [{id: "CHA2DS2-VASc", l: "CHA₂DS₂-VASc", v: "Alto", g: 4}]});
  await open(P, {anamnesi: {text: "Scompenso cardiaco dal 2019. Flutter atriale nel 2020."},
    diagnosi: {text: "Patologie con rilevanza invalidante: Scompenso cardiaco (NYHA III); Flutter atriale."}});
  assert.equal((await sheet("diagnosi")).text, "Patologie con rilevanza invalidante: Scompenso cardiaco (NYHA III); Flutter atriale.");
  const bodies = [];
  const corrected = {anamnesi: "Scompenso cardiaco dal 2019.", decorso: "",
    diagnosi: "Patologie con rilevanza invalidante: Scompenso cardiaco (NYHA III).\n\nAltre patologie rilevate: Ipertensione arteriosa.",
    flags: [], scores: [], condizioni: [{nome: "ipert", invalidante: false}, {nome: "scompenso", invalidante: true}]};
  const uncorrected = {anamnesi: "", decorso: "", diagnosi: "", flags: P.flags, scores: P.scores,
    condizioni: [{nome: "ipert"}, {nome: "aritmia", invalidante: true}, {nome: "scompenso", invalidante: true}]};
  await page.route("**/api/testi", route => {
    const b = JSON.parse(route.request().postData());
    bodies.push(b);
    return answer(route, b.correzioni.length ? corrected : uncorrected);
  });

  // The physician excludes the flutter: the program's answer is the picture's and the sheet's.
  await inPage(page, () => { CORRECTIONS.toggleFalsePositive(PATIENT.conditions[1]); return refreshQuadro(); });
  assert.deepEqual(bodies.at(-1), {quadro: "", correzioni: [{nome: "aritmia", label: "", escluso: true}]});
  const d = await sheet("diagnosi");
  assert.equal(d.text, corrected.diagnosi);
  assert.deepEqual(d.badges, ["bozza · da validare dal medico", "✎ aggiornato con le correzioni del medico"]);
  assert.equal(asked.diagnosi, 1, "the corrected diagnosi is the program's answer, not a page grouping");
  assert.deepEqual(await inPage(page, () => [PATIENT.flags.length, PATIENT.scores.length,
    PATIENT.conditions.map(c => !!c.invalidante)]), [0, 0, [false, true, true]]);
  assert.equal(await page.locator("#slotScorePills [data-score]").count(), 0);
  const r = await report();
  assert.deepEqual(r.items.Diagnosi, [corrected.diagnosi]);
  assert.ok(!r.sections.includes("Score clinici"), r.sections.join());
  assert.ok(!r.card.some(t => t.includes("Rischio tromboembolico")), r.card.join());
  assert.equal(bodies.length, 1, "nothing changed since: the program is not asked again");

  // Restored: the program is told, and its own texts and picture come back.
  await inPage(page, () => { delete PATIENT.conditions[1]._fp; return refreshQuadro(); });
  assert.deepEqual(bodies.at(-1), {quadro: "", correzioni: []});
  const back = await sheet("diagnosi");
  assert.equal(back.text, "Patologie con rilevanza invalidante: Scompenso cardiaco (NYHA III); Flutter atriale.");
  assert.deepEqual(back.badges, ["bozza · da validare dal medico"]);
  assert.ok(asked.diagnosi >= 2);
  assert.deepEqual(await inPage(page, () => [PATIENT.flags.length, PATIENT.scores.length]), [1, 1]);
  await page.unroute("**/api/testi");

  // An answer that arrives after another sheet or another view was drawn changes nothing.
  for (const next of ["diagnosi", "problemi"]) {
    let release;
    served.hold = {kind: "anamnesi", released: new Promise(ok => { release = ok; })};
    const seen = asked.anamnesi;
    await inPage(page, () => showView("anamnesi"));
    while (asked.anamnesi === seen) await new Promise(ok => setTimeout(ok, 20));
    await inPage(page, v => showView(v), next);
    if (next === "diagnosi") await page.waitForFunction(() => !document.querySelector("#tx-text.busy"));
    release();
    await page.waitForTimeout(200);
    assert.equal(await page.textContent("#vw-title"), next === "diagnosi" ? "Diagnosi" : "Problemi attivi");
    if (next === "diagnosi") assert.equal(await page.textContent("#tx-text"), "Patologie con rilevanza invalidante: Scompenso cardiaco (NYHA III); Flutter atriale.");
  }
  served.hold = null;
  assert.deepEqual(page.pageErrors, []);
});

test("corrections: the program recomposes the anamnesi with them, and the sheet and report say when it could not", async () => {
  const P = patient({conditions: [
    cond("ipert", "cardiovascolare", 2, {label: "Ipertensione arteriosa"}),
    cond("gotta", "muscoloscheletrico", 2, {label: "Gotta"}),
  ]});
  await open(P, {anamnesi: {text: "Gotta nel 2018. Ipertensione arteriosa."}});
  const bodies = [];
  let recomposed = {anamnesi: "2018: Artrite gottosa. Ipertensione arteriosa sistemica.", decorso: "", diagnosi: ""};
  await page.route("**/api/testi", route => {
    bodies.push(JSON.parse(route.request().postData()));
    return recomposed === 409 ? route.fulfill({status: 409, contentType: "application/json", body: '{"error":"x"}'}) : answer(route, recomposed);
  });
  await inPage(page, () => {
    CORRECTIONS.setLabel(PATIENT.conditions[1], "Artrite gottosa");
    CORRECTIONS.setLabel(PATIENT.conditions[0], "Ipertensione arteriosa sistemica");
    refreshQuadro();
  });
  const a = await sheet("anamnesi");
  assert.equal(a.text, "2018: Artrite gottosa. Ipertensione arteriosa sistemica.");
  assert.deepEqual(a.badges, ["bozza · da validare dal medico", "✎ aggiornato con le correzioni del medico"]);
  assert.deepEqual(bodies.at(-1), {quadro: "", correzioni: [
    {nome: "ipert", label: "Ipertensione arteriosa sistemica", escluso: false}, {nome: "gotta", label: "Artrite gottosa", escluso: false}]});
  assert.deepEqual((await report()).items.Anamnesi, ["2018: Artrite gottosa. Ipertensione arteriosa sistemica."]);

  // The program cannot recompose: the sheet shows what it can and says the text was not recomposed.
  recomposed = 409;
  await inPage(page, () => { CORRECTIONS.toggleFalsePositive(PATIENT.conditions[1]); refreshQuadro(); });
  const stale = await sheet("anamnesi");
  assert.equal(stale.text, "Ipertensione arteriosa.");
  assert.equal(stale.badges.at(-1), "⚠ testo non ricomposto: le correzioni vi compaiono solo in parte");
  assert.deepEqual(bodies.at(-1).correzioni.map(c => [c.nome, c.escluso]), [["ipert", false], ["gotta", true]]);
  await page.unroute("**/api/testi");
  assert.deepEqual(page.pageErrors, []);
});

test("links: first occurrence only, longer labels first and none inside them, text escaped; the evidence card", async () => {
  const three = [src("diab.pdf", false), src("diab2.pdf", true, {tipo: "Esame istologico", sez: "Diagnosi",
    verb: "x".repeat(100) + "<mark>diabete</mark> in <b>terapia</b>"}), src("diab3.pdf", false)];
  const P = patient({conditions: [
    cond("d", "endocrino", 2, {label: "Diabete", fonti: [src("breve.pdf", true, {verb: "y".repeat(200)})]}),
    cond("dm2", "endocrino", 3, {label: "Diabete mellito tipo 2", fonti: three}),
    cond("ipert", "cardiovascolare", 2, {label: "Ipertensione", fonti: [src("ip.pdf", true, {verb: "<mark>Ipertensione</mark>", sez: ""}),
      src("ip2.pdf", false)]}),
    cond("senza", "altro", 1, {label: "Obesità"}),
    // The drafts write a label without the disease it comes from, and accented vowels as plain
    // letters with an apostrophe.
    cond("pnd", "neurologico", 2, {label: "Polineuropatia diabetica (in Diabete mellito tipo 2)", fonti: [src("pn.pdf", true)]}),
    cond("di", "psichico", 2, {label: "Disabilità intellettiva", fonti: [src("di.pdf", true)]}),
  ]});
  await open(P, {diagnosi: {text: "Diabete mellito tipo 2 <b>&</b> Ipertensione; Ipertensione. Obesità, Diabete. " +
    "Polineuropatia diabetica; Disabilita' intellettiva."}});
  const d = await sheet("diagnosi");
  assert.deepEqual(d.links, [["Diabete mellito tipo 2", "diab2.pdf"], ["Ipertensione", "ip.pdf"],
    ["Polineuropatia diabetica", "pn.pdf"], ["Disabilita' intellettiva", "di.pdf"]]);
  assert.ok(await page.$eval("#tx-text", e => e.innerHTML.split("</a>")[1].startsWith(" &lt;b&gt;&amp;&lt;/b&gt; ")));

  // The card: icon, report, section, the sentence cut around its keyword, the other sources.
  await page.hover("#tx-text .tx-link >> nth=0");
  await page.waitForSelector("#txCard:not([hidden])");
  const card = await page.evaluate(() => {
    const c = document.getElementById("txCard"), r = c.getBoundingClientRect();
    return {head: c.querySelector(".txc-h").textContent, kind: c.querySelector("[data-kind]").dataset.kind,
      q: c.querySelector("q").innerHTML, foot: c.querySelector(".txc-foot").textContent,
      inside: r.left >= 12 && r.right <= innerWidth - 12 && r.width <= 340};
  });
  assert.deepEqual(card, {head: "diab2.pdf§ Diagnosi", kind: "istologico", q: "…" + "x".repeat(60) + "<mark>diabete</mark> in &lt;b&gt;terapia&lt;/b&gt;",
    foot: "✓ dai tuoi referti · +2 altre fonti — clicca per aprire il referto", inside: true});
  // Leaving the link for the card keeps it; leaving the card hides it.
  await page.hover("#txCard");
  await page.waitForTimeout(400);
  assert.equal(await page.isVisible("#txCard"), true);
  await page.mouse.move(5, 800);
  await page.waitForSelector("#txCard", {state: "hidden"});

  const cuts = await inPage(page, () => [
    ["a".repeat(100) + "<mark>k</mark>" + "b".repeat(130), 1],
    ["y".repeat(200), 1],
    ["z".repeat(180), 2],
    ["😀".repeat(70) + "<mark>k</mark>" + "😀".repeat(125), 3],
    ["<mark>k</mark> fine", 1],
  ].map(([v, n]) => { const c = evidenceCut(v); return [c.before, c.mark, c.after, evidenceFoot(n)]; }));
  assert.deepEqual(cuts, [
    ["…" + "a".repeat(60), "k", "b".repeat(120) + "…", "✓ dai tuoi referti — clicca per aprire il referto"],
    ["y".repeat(180) + "…", "", "", "✓ dai tuoi referti — clicca per aprire il referto"],
    ["z".repeat(180), "", "", "✓ dai tuoi referti · +1 altra fonte — clicca per aprire il referto"],
    ["…" + "😀".repeat(60), "k", "😀".repeat(120) + "…", "✓ dai tuoi referti · +2 altre fonti — clicca per aprire il referto"],
    ["", "k", " fine", "✓ dai tuoi referti — clicca per aprire il referto"],
  ]);
  // Under the link, above it at the window's bottom, never closer than 12 px to an edge.
  const places = await inPage(page, () => [
    evidenceCardPlace({left: 100, top: 100, bottom: 120}, 340, 100, 1280, 800),
    evidenceCardPlace({left: 1200, top: 700, bottom: 720}, 340, 100, 1280, 800),
    evidenceCardPlace({left: 0, top: 40, bottom: 60}, 300, 780, 800, 800),
  ]);
  assert.deepEqual(places, [{left: 100, top: 128}, {left: 928, top: 592}, {left: 12, top: 12}]);
  assert.deepEqual(page.pageErrors, []);
});

test("report: sections in order, counts of the active picture, figure, letterhead, sex and escaping", async () => {
  const P = patient({nome: "Anna <Verdi>", eta: 74, sesso: "", cf: "VRDNNA50C52F205O", coverage: 0.784, daChiarire: 3,
    anagrafica: [{k: "Data di nascita", v: "12/03/1950"}, {k: "Codice fiscale", v: "X"}, {k: "Sesso", v: "F"}, {k: "Residenza", v: "Via Roma 1"},
      {k: "Telefono", v: " "}],
    scores: [{id: "nyha", l: "NYHA", v: "III", full: "Classe NYHA"}, {id: "bmi", l: "BMI", v: "31"}],
    labSeries: [{nome: "Creatinina", unita: "mg/dL", punti: [{v: 1.3, data: "2021"}, {v: 1.7, data: "2025"}]},
      {nome: "PA_sistolica", unita: "mmHg", punti: []}],
    terapie: [{classe: "Diuretici", per: "Scompenso", farmaci: [{p: "furosemide", c: "Lasix", dose: "25 mg", pos: "1 cp"}, {p: "altro", dose: "", pos: ""}]}],
    procedure: [{nome: "Angioplastica", data: "2017", sede: "IVA", esito: ""}, {nome: "Biopsia"}],
    flags: [{g: 5, t: "Potassio elevato"}],
    documenti: [{nome: "a.pdf", tipo: "Lettera", data: "2023"}, {nome: "b.pdf", tipo: ""}],
    conditions: [
      cond("scompenso", "cardiovascolare", 4, {label: "Scompenso", icd9: "428.0", invalidante: true, modifiers: {stadio: "NYHA III", qualif: "FE ridotta"},
        storia: [{anno: "2019", ev: "x"}]}),
      cond("ipert", "cardiovascolare", 2, {label: "Ipertensione", diagnosi: "2008"}),
      cond("fp", "renale", 5, {label: "Falso renale", _fp: true, diagnosi: "2001"}),
      cond("altro", "sconosciuto", 1, {label: "Varie"}),
    ]});
  await open(P, {anamnesi: {text: "Riga uno.\nRiga due."}, diagnosi: {text: "Diagnosi del programma"},
    intestazione: {spec: "MMG", indirizzo: "via X"}});
  await inPage(page, () => { CORRECTIONS.toggleFalsePositive(PATIENT.conditions[1]); CORRECTIONS.toggleFalsePositive(PATIENT.conditions[1]); });
  const r = await report();
  assert.deepEqual(r.sections, ["Dati anagrafici", "Anamnesi", "Diagnosi", "Problemi per apparato", "Score clinici", "Laboratorio", "Terapie",
    "Interventi e procedure", "Timeline", "Fonti documentali (2)"]);
  assert.deepEqual(r.card, ["Anna <Verdi>", "Età 74 · CF VRDNNA50C52F205O", "3 problemi su 2 apparati.", "Referti analizzati: 2",
    "Copertura dati: 78%", "Score: 2", "Esami di laboratorio: 2", "Terapie: 1", "Interventi: 2", "⚠ Potassio elevato"]);
  assert.equal(r.letterhead, null, "a specialty and an address alone make no letterhead");
  assert.deepEqual(r.items, {
    "Dati anagrafici": ["Residenza: Via Roma 1"],
    // One condition is excluded: the report prints the corrected texts, as the sheets show them
    // (the program, which holds no patient here, cannot recompose the anamnesi).
    "Anamnesi": ["Riga uno. Riga due."],
    // The program's diagnosi: the page writes none of its own (here it cannot recompose).
    "Diagnosi": ["Diagnosi del programma"],
    "Problemi per apparato": ["Cardiovascolare", "Scompenso (NYHA III · FE ridotta)DM 1992 ICD-9 428.0 dal 2019", "Ipertensione dal 2008", "Altro", "Varie"],
    "Score clinici": ["NYHA III — Classe NYHA", "BMI 31"],
    "Laboratorio": ["Creatinina 1,7 mg/dL (2021 → 2025)", "PA sistolica"],
    "Terapie": ["Diuretici — Scompenso" + "furosemide (Lasix) 25 mg · 1 cp" + "altro"],
    "Interventi e procedure": ["Angioplastica (2017) · IVA", "Biopsia"],
    "Timeline": ["2008 Ipertensione", "2019 Scompenso"],
    "Fonti documentali (2)": ["Lettera — a.pdf 2023", "Referto — b.pdf"],
  });
  assert.deepEqual(r.legend, ["1. Cardiovascolare (2)", "2. Altro (1)"]);
  assert.deepEqual(r.circles, [["170", "158", "11"], ["118", "360", "10"]]);
  assert.equal(r.run, "Breluna · Report clinicoAnna <Verdi> · VRDNNA50C52F205O");
  assert.equal(r.foot, "Strumento di supporto alla lettura clinica: evidenzia, non decide — documento da validare e firmare dal medico · Breluna · www.breluna.example");
  assert.equal(await page.$$eval("#reportArea b, #reportArea .rp-name", els => els.some(e => e.querySelector("verdi"))), false);

  // A physician's score value prints in place of the analysis's; an "F" prints "Donna".
  await inPage(page, () => { scoreEdits.bmi = {val: "29"}; PATIENT.sesso = "F"; });
  const r2 = await report();
  assert.deepEqual(r2.items["Score clinici"], ["NYHA III — Classe NYHA", "BMI 29"]);
  assert.equal(r2.card[1], "Età 74 · Donna · CF VRDNNA50C52F205O");
  assert.deepEqual(page.pageErrors, []);
});

test("print: the saved letterhead right after start, parallel requests, the dialog 250 ms after the report", async () => {
  const lh = {medico: "Dr.ssa Laura <Bianchi>", spec: "Medico di Medicina Generale", studio: "Studio Medico Aurora", indirizzo: "via dei Mille 4, Pavia",
    contatti: "tel 0382 000000", albo: "PV-1234"};
  const saved = await page.evaluate(b => fetch("/api/intestazione", {method: "POST", headers: {"Content-Type": "application/json"}, body: b}).then(r => r.status),
    JSON.stringify(lh));
  assert.equal(saved, 200);
  try {
    await open(patient({conditions: [cond("a", "renale", 3, {label: "Nefropatia"})]}), {intestazione: "server", diagnosi: {text: "D"}});
    assert.equal(await inPage(page, () => LETTERHEAD), null);
    await inPage(page, () => openWorkspace());
    assert.equal(await page.evaluate(() => {
      const area = document.getElementById("reportArea");
      new MutationObserver(() => { if (area.querySelector(".rp-page")) window.builtAt ??= performance.now(); }).observe(area, {childList: true});
      document.getElementById("printBtn").click();
      return area.textContent;
    }), "Preparazione report…");
    await page.waitForFunction(() => window.printed === 1);
    const wait = await page.evaluate(() => window.printedAt - window.builtAt);
    assert.ok(wait >= 245 && wait < 1000, "the dialog opens 250 ms after the report is built: " + wait);
    assert.deepEqual(asked, {anamnesi: 1, diagnosi: 1, intestazione: 1});
    assert.deepEqual((await report()).letterhead, ["<b>Dr.ssa Laura &lt;Bianchi&gt;</b>", "Medico di Medicina Generale", "Studio Medico Aurora",
      "via dei Mille 4, Pavia", "tel 0382 000000", "Albo: PV-1234"]);
    // Loaded once; the settings panel's holder is what the next report reads.
    await inPage(page, () => setLetterhead({studio: "Ambulatorio Nuovo"}));
    assert.deepEqual((await report()).letterhead, ["Ambulatorio Nuovo"]);
    assert.equal(asked.intestazione, 1);
  } finally {
    await page.evaluate(() => fetch("/api/intestazione", {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"}));
  }
  // A failed letterhead request prints without letterhead and is asked again next time.
  await open(patient(), {intestazione: 500});
  await inPage(page, () => buildReport());
  assert.equal(await page.$("#reportArea .rp-lh"), null);
  assert.equal(await inPage(page, () => LETTERHEAD), null);
  assert.deepEqual(page.pageErrors, []);
});

test("#report on screen; the PDF is A4, every text inside the margins, header and footer on every page", async () => {
  const systems = ["cardiovascolare", "respiratorio", "renale", "epatico", "neurologico", "endocrino", "ematologico", "muscoloscheletrico",
    "gastrointestinale", "psichiatrico", "oncologico", "sensoriale"];
  const conditions = Array.from({length: 60}, (_, i) => cond("c" + i, systems[i % 12], 1 + (i % 5), {label: "Patologia numero " + i + " con descrizione estesa",
    icd9: "4" + String(i).padStart(2, "0") + ".1", modifiers: {stadio: "stadio " + (i % 4)}, diagnosi: String(1990 + (i % 30)),
    fonti: [src("referto_" + (i % 9) + ".pdf", true)]}));
  const P = patient({conditions, documenti: Array.from({length: 9}, (_, i) => ({nome: "referto_" + i + ".pdf", tipo: "Visita", data: "2024"})),
    labSeries: Array.from({length: 12}, (_, i) => ({nome: "Esame " + i, unita: "mg/dL", punti: [{v: i, data: "2020"}, {v: i + 1, data: "2024"}]}))});
  const long = "Paziente seguito per molteplici patologie croniche documentate nei referti. ".repeat(12);
  await open(P, {hash: "#report", anamnesi: {text: long}, diagnosi: {text: long}, intestazione: {medico: "Dr. Mario Test"}});
  await page.waitForSelector("#reportArea .rp-page");
  const screen = await page.evaluate(() => {
    const a = document.getElementById("reportArea"), r = a.getBoundingClientRect();
    return {width: r.width, centred: Math.abs(r.left - (innerWidth - r.right)) < 2, pad: getComputedStyle(a).paddingLeft,
      others: [...document.body.children].filter(e => e !== a && e.tagName !== "SCRIPT" && getComputedStyle(e).display !== "none").map(e => e.id)};
  });
  assert.deepEqual(screen, {width: 820, centred: true, pad: "24px", others: []});

  const dir = process.env.BRELUNA_ARTEFACTS || path.join(os.tmpdir(), "breluna-page-artefacts");
  fs.mkdirSync(dir, {recursive: true});
  const pdf = path.join(dir, "report.pdf");
  await page.emulateMedia({media: "print"});
  await page.pdf({path: pdf, preferCSSPageSize: true, printBackground: true});
  await page.emulateMedia({media: null});
  const info = execFileSync("pdfinfo", [pdf], {encoding: "utf8"});
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts \(A4\)/.exec(info) || [];
  assert.ok(Math.abs(w - 595.28) < 1 && Math.abs(h - 841.89) < 1, info);
  assert.ok(pages >= 2, "a long report runs over pages: " + pages);

  // Words of each page with their boxes; 14 mm = 39.7 pt, 13 mm = 36.9 pt.
  const bbox = execFileSync("pdftotext", ["-bbox", pdf, "-"], {encoding: "utf8"});
  const perPage = bbox.split("<page ").slice(1).map(p => [...p.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map(m => ({x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], t: m[5]})));
  assert.equal(perPage.length, pages);
  for (const [i, words] of perPage.entries()) {
    const out = words.filter(b => b.x0 < 36.9 - 1 || b.x1 > 595.28 - 36.9 + 1 || b.y0 < 39.7 - 1 || b.y1 > 841.89 - 39.7 + 1);
    assert.deepEqual(out, [], "page " + (i + 1));
    // The header is the highest line of the page, the footer the lowest text.
    const top = Math.min(...words.map(b => b.y0));
    const head = words.filter(b => b.y0 < top + 2).sort((a, b) => a.x0 - b.x0).map(b => b.t).join(" ");
    assert.equal(head, "Breluna · Report clinico Paola Neri · NREPLA65A41H501X", "page " + (i + 1));
    const start = words.find(b => b.t === "Strumento");
    assert.ok(start, "footer of page " + (i + 1));
    const foot = words.filter(b => b.y0 >= start.y0 - 1).map(b => b.t).join(" ");
    assert.equal(foot, "Strumento di supporto alla lettura clinica: evidenzia, non decide — documento da validare e firmare dal medico · Breluna · www.breluna.example");
  }
  execFileSync("pdftoppm", ["-r", "60", "-png", pdf, path.join(dir, "report-page")]);
  assert.deepEqual(page.pageErrors, []);
});
