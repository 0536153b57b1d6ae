// The score pills and their panel: the calculators' rules checked directly, then the panel as the
// physician uses it (pre-filled fields, live preview, the physician's value on the pill).
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {launchBrowser, session, servePatient, patient, cond, base, inPage} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openWith(p, hash = "") {
  const {page} = await session(browser);
  await servePatient(page, p);
  await page.goto("about:blank");
  await page.goto(base + "/" + hash);
  return page;
}
const score = (id, over = {}) => ({id, l: id, v: "", g: 3, full: id, desc: "", rif: [], ...over});
const comps = (...labels) => labels.map(label => ({label, val: ""}));

test("calculator rules: form of a score, results and pre-filling", async () => {
  const page = await openWith(patient());
  // [rule, arguments, expected]; formKey(score), compute(form, fields), seed(form, score, patient).
  const cases = [
    ["formKey", [{id: "CHA2DS2-VASc"}], "cha"],
    ["formKey", [{id: "Barthel Index"}], ""],
    ["formKey", [{id: "cirs"}], "cirs"],
    ["formKey", [{id: "s1", full: "Mini-Mental State Examination"}], "mmse"],
    ["formKey", [{id: "HAS-BLED"}], "hasbled"],
    ["formKey", [{id: "NEWS2"}], "news2"],
    ["formKey", [{id: "MNA-SF"}], "mna"],
    ["formKey", [{id: "Wells-DVT"}], "wells"],
    ["formKey", [{id: "Charlson", l: "Charlson Comorbidity Index"}], "charlson"],
    ["formKey", [{id: "s2", l: "Stadio CKD"}], "kdigo"],
    ["formKey", [{id: "FIB-4"}], ""],
    ["formKey", [{id: "Circonferenza"}], ""],

    ["compute", ["nyha", {}], "I"],
    ["compute", ["kdigo", {egfr: "38"}], "G3b"],
    ["compute", ["kdigo", {egfr: "38", alb: "A2"}], "G3b A2"],
    ["compute", ["kdigo", {egfr: "", alb: "A2"}], ""],
    ["compute", ["kdigo", {egfr: "90"}], "G1"],
    ["compute", ["kdigo", {egfr: "45"}], "G3a"],
    ["compute", ["kdigo", {egfr: "14.9"}], "G5"],
    ["compute", ["mmse", {punti: "24"}], "24/30"],
    ["compute", ["mmse", {}], ""],
    ["compute", ["hba1c", {v: "7.8"}], "7.8%"],
    // A woman's band is read without her own point; the two age boxes are one item.
    ["compute", ["cha", {chf: true, htn: true, age65: true, female: true}], "4 (Alto)"],
    ["compute", ["cha", {female: true}], "1 (Basso)"],
    ["compute", ["cha", {chf: true}], "1 (Intermedio)"],
    ["compute", ["cha", {age65: true, age75: true}], "2 (Alto)"],
    ["compute", ["cha", {}], "0 (Basso)"],
    // The graver tier of a disease replaces the milder one.
    ["compute", ["charlson", {liv1: true, liv2: true}], "3"],
    ["compute", ["charlson", {tumor: true, mets: true}], "6"],
    ["compute", ["charlson", {dm1: true, dm2: true, chf: true, age: "3"}], "6"],
    ["compute", ["charlson", {}], "0"],
    ["compute", ["cirs", {cardiaco: "3", renale: "2"}], "SI 2.50 · CI 1"],
    ["compute", ["cirs", {}], ""],
    ["compute", ["hasbled", {}], "0/9 (Basso)"],
    ["compute", ["hasbled", {htn: true, renal: true}], "2/9 (Moderato)"],
    ["compute", ["hasbled", {htn: true, renal: true, elderly: true}], "3/9 (Alto)"],
    ["compute", ["wells", {alt: true}], "-2 (Bassa)"],
    ["compute", ["wells", {cancer: true, bedrest: true, alt: true}], "0 (Bassa)"],
    ["compute", ["wells", {cancer: true, bedrest: true, calf: true}], "3 (Alta)"],
    // One parameter at 3 makes a low total low-medium; bands on the value as typed.
    ["compute", ["news2", {temp: "35"}], "3 (Basso-Medio)"],
    ["compute", ["news2", {rr: "25", spo2: "91", o2: "2"}], "8 (Alto)"],
    ["compute", ["news2", {avpu: "3"}], "3 (Basso-Medio)"],
    ["compute", ["news2", {sbp: "95", hr: "115", temp: "38.5"}], "5 (Medio)"],
    ["compute", ["news2", {temp: "36.5", hr: "111", rr: "21"}], "4 (Basso)"],
    ["compute", ["news2", {}], ""],
    ["compute", ["braden", {}], "6/23 (Altissimo)"],
    ["compute", ["braden", {sens: "4", moist: "4", act: "4", mob: "4", nutr: "4", fric: "3"}], "23/23 (Minimo)"],
    ["compute", ["braden", {sens: "3", moist: "2", act: "2", mob: "2", nutr: "2", fric: "2"}], "13/23 (Moderato)"],
    ["compute", ["mna", {}], "0/14 (Malnutrizione)"],
    ["compute", ["mna", {food: "2", weight: "2", mob: "2", stress: "2"}], "8/14 (A rischio)"],

    ["seed", ["cha", {componenti: comps("Scompenso cardiaco", "Ipertensione arteriosa")}, {eta: 70, sesso: "F"}],
      {chf: true, htn: true, age65: true, female: true}],
    ["seed", ["cha", {componenti: comps("S2=2 ictus/TIA", "V=1 vasculopatia", "D=1 diabete")}, {eta: 80, sesso: "M"}],
      {stroke: true, vasc: true, dm: true, age75: true}],
    // The analysis's own labels; a metastatic component sets only mets, and mets clears tumor.
    ["seed", ["charlson", {componenti: comps("IMA/cardiopatia ischemica +1", "Diabete con complicanze +2", "Carcinoma mammario +2",
      "Neoplasia metastatica +6", "Epatopatia moderata-severa +3", "Vasculopatia periferica +1")}, {eta: 76}],
      {mi: true, dm2: true, mets: true, liv2: true, pvd: true, age: "3"}],
    ["seed", ["charlson", {componenti: comps("Diabete +1", "Epatopatia lieve +1", "Linfoma +2")}, {eta: 45}],
      {dm1: true, liv1: true, lymph: true}],
    ["seed", ["cirs", {}, {conditions: [cond("a", "cardiovascolare", 5), cond("b", "cardiovascolare", 3), cond("c", "renale", 2),
      cond("d", "oncologico", 4), cond("e", "neurologico", 3, {_fp: true})]}], {cardiaco: "4", renale: "2"}],
    ["seed", ["hasbled", {componenti: comps("H=1 PA 172 mmHg >160", "A=1 IRC", "L=1 INR 3.40 labile", "D=1 alcol attivo",
      "D=1 antiaggreganti/FANS")}, {eta: 66}], {htn: true, renal: true, inr: true, alcohol: true, drugs: true, elderly: true}],
    ["seed", ["news2", {}, {parametri: [{id: "pa", valore: "135/80"}, {id: "fc", valore: "72 bpm"}, {id: "spo2", valore: "97%"},
      {id: "fr", valore: "18"}, {id: "peso", valore: "78"}]}], {sbp: "135", hr: "72", spo2: "97", rr: "18"}],
    // The first stand-alone number: not the 3 of G3b nor the 1 of HbA1c.
    ["seed", ["kdigo", {componenti: comps("eGFR 38 ml/min"), desc: "IRC stadio G3b"}, {}], {egfr: "38"}],
    ["seed", ["kdigo", {desc: "IRC stadio G3b (eGFR 34,5 ml/min)"}, {}], {egfr: "34.5"}],
    ["seed", ["hba1c", {rif: [{valore: "HbA1c 8,1%"}], desc: "7"}, {}], {v: "8.1"}],
    ["seed", ["mmse", {desc: "non eseguito"}, {}], {}],
    ["seed", ["nyha", {v: "Classe III"}, {}], {classe: "III"}],
    ["seed", ["nyha", {v: ""}, {}], {}],
    ["seed", ["braden", {componenti: comps("Allettato")}, {}], {}],
  ];
  const got = await inPage(page, cases => cases.map(([rule, args]) => SCORE_RULES[rule](...args)), cases);
  assert.deepEqual(got.map((g, i) => [cases[i][0], cases[i][1][0], g]), cases.map(c => [c[0], c[1][0], c[2]]));

  // Values last applied come back as they were, seeding or not.
  const start = await inPage(page, () => SCORE_RULES.startValues("cha", {componenti: [{label: "Scompenso", val: ""}]}, {sesso: "F"}, {fields: {htn: true}}));
  assert.deepEqual([start.htn, start.chf, start.female], [true, false, false]);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

const SCORES = patient({eta: 70, sesso: "F", scores: [
  score("CHA2DS2-VASc", {l: "CHA₂DS₂-VASc", v: "Alto", g: 4, full: "CHA₂DS₂-VASc", desc: "Rischio <elevato>", origine: "inferito_diagnosi",
    componenti: [{label: "Scompenso cardiaco", val: "1"}, {label: "Ipertensione", val: ""}],
    rif: [{dato: "Fibrillazione atriale", valore: "permanente", fonte: "visita.pdf", data: "08/09/2020"}]}),
  score("Barthel Index", {l: "Barthel", v: "60", g: 3, origine: "misurato"}),
  score("KDIGO", {v: "G3b", g: 4, componenti: [{label: "eGFR 38 ml/min", val: ""}], desc: "IRC stadio G3b", lab: "egfr", origine: "calcolato_lab"}),
  score("CIRS", {v: "Moderato", origine: "altro"}),
  score("NYHA", {v: "—"}), score("Braden", {v: "Minimo"}), score("MNA-SF", {v: "Normale"}),
]});

test("score panel: pre-filled calculator, live preview, the physician's value and its removal", async () => {
  const page = await openWith(SCORES, "#view-problemi");
  const pill = id => `#slotScorePills [data-score="${id}"]`;
  const preview = () => page.textContent("#dr-body .sc-preview");
  // The drawer's scrim covers the column: a pill is reached with the drawer closed.
  const openPill = async id => { await inPage(page, () => closeDrawer()); await page.click(pill(id)); };
  assert.equal(await page.textContent(pill("CHA2DS2-VASc")), "AltoCHA₂DS₂-VASc");
  assert.equal(await page.getAttribute(pill("CHA2DS2-VASc"), "title"), "CHA₂DS₂-VASc — tocca per vedere come è calcolato e completarlo/correggerlo");

  await page.click(pill("CHA2DS2-VASc"));
  assert.equal(await page.textContent("#dr-eyebrow"), "Score clinico");
  assert.equal(await page.textContent("#dr-sub"), "AltoRischio <elevato>");
  const heads = await page.$$eval("#dr-body .dr-h", els => els.map(e => e.textContent));
  assert.deepEqual(heads, ["Come è stato prodotto", "Come si calcola", "Componenti del punteggio", "Rimandi ai dati", "Valutazione del medico"]);
  assert.match(await page.textContent("#dr-body .dr-p"), /Inferito dalle diagnosi composto dalle condizioni presenti tramite tabella standard\./);
  assert.equal(await page.textContent("#dr-body .sc-rif"), "Fibrillazione atriale08/09/2020permanentefonte: visita.pdf");
  const ticked = () => page.$$eval(".sc-calc input:checked", els => els.map(e => e.dataset.field));
  assert.deepEqual(await ticked(), ["chf", "htn", "age65", "female"]);
  assert.equal(await preview(), "Punteggio calcolato: 4 (Alto)");
  await page.click('.sc-calc [data-field="htn"]');
  assert.equal(await preview(), "Punteggio calcolato: 3 (Alto)");

  // Applying stores the value and the fields, re-draws the panel in place and marks the pill.
  await page.fill("#sc-note", "  controllata la pressione  ");
  await page.click("#sc-apply");
  assert.equal(await page.textContent(pill("CHA2DS2-VASc")), "3 (Alto)CHA₂DS₂-VASc✎");
  assert.equal(await inPage(page, () => drawerHist.length), 1);
  assert.match(await page.textContent("#dr-sub"), /^3 \(Alto\).*✎ modificato dal medico$/);
  assert.deepEqual(await ticked(), ["chf", "age65", "female"]);
  assert.equal(await page.inputValue("#sc-note"), "controllata la pressione");
  // The gravity colour stays the analysis's; the value survives a recomputation of the picture.
  await inPage(page, () => refreshQuadro());
  assert.equal(await page.textContent(pill("CHA2DS2-VASc")), "3 (Alto)CHA₂DS₂-VASc✎");
  assert.equal(await page.$eval(pill("CHA2DS2-VASc") + " .vw-dot", d => d.style.background), "rgb(255, 159, 10)");
  await page.click("#sc-reset");
  assert.equal(await page.textContent(pill("CHA2DS2-VASc")), "AltoCHA₂DS₂-VASc");
  assert.equal(await page.$("#sc-reset"), null);
  assert.deepEqual(await ticked(), ["chf", "htn", "age65", "female"]);

  // kdigo opens on the first number the analysis gives, and follows every change.
  await inPage(page, () => openScore("KDIGO"));
  assert.equal(await page.inputValue('[data-field="egfr"]'), "38");
  assert.equal(await preview(), "Punteggio calcolato: G3b");
  await page.selectOption('[data-field="alb"]', "A2");
  assert.equal(await preview(), "Punteggio calcolato: G3b A2");
  await page.fill('[data-field="egfr"]', "");
  assert.equal(await preview(), "Compila i campi per calcolare il punteggio");
  // Back replays the previous score panel.
  await page.click("#dr-back");
  assert.equal(await page.textContent("#dr-title"), "CHA₂DS₂-VASc");

  // CIRS: a result, then every level back to 0 removes the physician's value.
  await openPill("CIRS");
  assert.match(await page.textContent("#dr-body .dr-p"), /^Non classificato meccanismo di calcolo non specificato\.$/);
  await page.selectOption('[data-field="cardiaco"]', "3");
  await page.selectOption('[data-field="renale"]', "2");
  assert.equal(await preview(), "Punteggio calcolato: SI 2.50 · CI 1");
  await page.click("#sc-apply");
  assert.equal(await page.textContent(pill("CIRS")), "SI 2.50 · CI 1CIRS✎");
  await page.selectOption('[data-field="cardiaco"]', "0");
  await page.selectOption('[data-field="renale"]', "0");
  assert.equal(await preview(), "Compila i campi per calcolare il punteggio");
  await page.click("#sc-apply");
  assert.equal(await page.textContent(pill("CIRS")), "ModeratoCIRS");

  // Forms whose choices all start on their first option show a result at once.
  for (const [id, want] of [["NYHA", "I"], ["Braden", "6/23 (Altissimo)"], ["MNA-SF", "0/14 (Malnutrizione)"]]) {
    await openPill(id);
    assert.equal(await preview(), "Punteggio calcolato: " + want, id);
  }
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test("free form, deep link and the laboratory series of a score", async () => {
  const page = await openWith(SCORES, "#score-Barthel%20Index");
  const pill = '#slotScorePills [data-score="Barthel Index"]';
  assert.equal(await page.textContent("#dr-title"), "Barthel Index");
  assert.equal(await page.$("#dr-body .sc-calc"), null);
  assert.equal(await page.inputValue("#sc-free"), "60");
  assert.equal(await page.getAttribute("#sc-free", "placeholder"), "es. 24/30");
  await page.fill("#sc-free", " 24/30 ");
  await page.click("#sc-apply");
  assert.equal(await page.textContent(pill), "24/30Barthel✎");
  assert.equal(await page.inputValue("#sc-free"), "24/30");
  await page.fill("#sc-free", "  ");
  await page.click("#sc-apply");
  assert.equal(await page.textContent(pill), "60Barthel");

  // Without the series there is no button to it; with it, the button opens the series' panel.
  await inPage(page, () => openScore("KDIGO"));
  assert.equal(await page.$("#dr-body .sc-lab"), null);
  await inPage(page, () => {
    PATIENT.labSeries = [{id: "egfr", nome: "eGFR", sys: "renale", unita: "ml/min", refMin: 60, refMax: null, trend: "single", fonte: "", punti: [{v: 38, data: "2025"}]}];
    openScore("KDIGO");
  });
  await page.click("#dr-body .sc-lab");
  assert.equal(await page.textContent("#dr-eyebrow"), "Laboratorio");
  assert.equal(await page.textContent("#dr-title"), "eGFR");

  // A reload (after every new analysis) forgets the physician's values.
  await inPage(page, () => { scoreEdits["Barthel Index"] = {val: "24/30", note: ""}; renderScorePills(); });
  assert.equal(await page.textContent(pill), "24/30Barthel✎");
  await page.reload();
  assert.equal(await page.textContent(pill), "60Barthel");
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});
