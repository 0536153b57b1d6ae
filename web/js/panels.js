// Drawer panels of the synthesis column: patient, synthetic index, coverage and the guide.
import { PATIENT, SHELL_PARTS, activeConditions, systemIndex } from './state.js';
import { esc } from './common.js';
import { shownIndex } from './shell.js';
import { openDrawer } from './drawer.js';
import { docDateKey, docList, docYear, openDocsView } from './documents.js';

document.getElementById("slotGuide").innerHTML = '<button type="button" class="icon-btn" id="guideBtn" title="Guida">' +
  '<svg viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="12" r="9"/><path d="M9.6 9.4a2.5 2.5 0 0 1 4.8.9c0 1.7-2.4 2.1-2.4 3.7"/><path d="M12 17h.01"/></svg></button>';

// ---- patient details ----
export function openPatientPanel() {
  const P = PATIENT;
  const a = Array.isArray(P.anagrafica) ? P.anagrafica : (P.anagrafica && Array.isArray(P.anagrafica.campi) ? P.anagrafica.campi : []);
  const rows = a.filter(r => r && String(r.v == null ? "" : r.v).trim() !== "");
  let b = rows.length ? rows.map(r => '<div class="dr-kv"><span>' + esc(r.k) + '</span><span class="dr-v">' + esc(r.v) +
      (r.src ? "<br><small>" + esc("fonte: " + r.src) + "</small>" : "") + "</span></div>").join("")
    : '<p class="dr-p">Anagrafica strutturata non disponibile: il quadro usa i dati estratti dai referti.</p>';
  const inv = (P.conditions || []).filter(c => c.invalidante);
  if (inv.length) {
    b += '<div class="dr-h">Rilevanza invalidante</div><div class="dr-kv"><span>DM 5/2/1992</span><span class="dr-v"><b>' + inv.length +
      "</b> patologie con rilevanza invalidante riconosciuta: " + esc(inv.map(c => c.label).join(" · ")) +
      "<br><small>derivato dalle patologie rilevate · la percentuale la determina la commissione</small></span></div>";
  }
  // Without a recorded sex the badge is left out rather than guessed.
  const sex = P.sesso ? '<span class="vw-chip">' + (P.sesso === "M" ? "Uomo" : "Donna") + "</span>" : "";
  const age = Number(P.eta) > 0 ? '<span class="vw-chip">' + esc(P.eta + " anni") + "</span>" : "";
  openDrawer({eyebrow: "Anagrafica", title: P.nome || "", sub: age + sex, body: b});
}

// ---- explanation panels ----
export function openIndexPanel() {
  const act = activeConditions();
  const maxG = act.reduce((m, c) => Math.max(m, +c.gravity || 0), 0);
  const corrected = (PATIENT.conditions || []).some(c => c._fp || c._edited);
  const cov = Math.round((+PATIENT.coverage || 0) * 100);
  openDrawer({eyebrow: "Indice sintetico", title: "Indice " + shownIndex() + "/100",
    sub: '<span class="vw-chip">orientamento, non diagnosi</span>' + (corrected ? '<span class="vw-chip">✎ ricalcolato dopo le modifiche</span>' : ""),
    body: '<p class="dr-p">L\'indice (0–100) riassume in un solo numero il quadro complessivo: più è alto, più il quadro è favorevole; più è basso, più è impegnativo. ' +
      "È un orientamento, non una diagnosi: il giudizio resta al medico. Si ricalcola quando un problema viene escluso o aggiunto o quando i dati cambiano.</p>" +
      '<div class="dr-h">Come si compone</div><div class="dr-cells">' +
      '<div class="dr-cell"><small>Numero e gravità dei problemi</small><b>' + act.length + " · max " + maxG + "/5</b></div>" +
      '<div class="dr-cell"><small>Apparati coinvolti</small><b>' + systemIndex.length + "</b></div>" +
      '<div class="dr-cell"><small>Copertura documentale</small><b>' + cov + "%</b></div>" +
      '<div class="dr-cell"><small>Segnali critici (red flag)</small><b>' + (PATIENT.flags || []).length + "</b></div></div>"});
}
export function openCoveragePanel() {
  // Every report read counts, not only those a condition cites.
  const docs = docList().filter(d => d.valid);
  const diag = docs.filter(d => !d.tipo.toLowerCase().includes("controllo"));
  const dated = docs.filter(d => docDateKey(d) !== "");
  const rows = [
    {k: "Documenti analizzati", v: docs.length, go: () => openDocsView({})},
    {k: "Documenti diagnostici", v: diag.length, go: () => openDocsView({types: [...new Set(docList().filter(d => !d.tipo.toLowerCase().includes("controllo")).map(d => d.tipo))]})},
    // The view model carries no count of structured health-record documents: nothing to show.
    {k: "Strutturati FSE 2.0", v: "—", go: () => openDocsView({})},
  ];
  if (docs.length) {
    const pick = cmp => dated.reduce((best, d) => !best || cmp(docDateKey(d), docDateKey(best)) ? d : best, null);
    for (const [k, d] of [["Documento più recente", pick((a, b) => a > b)], ["Documento più datato", pick((a, b) => a < b)]]) {
      rows.push(d ? {k, v: d.data, go: () => openDocsView({years: [docYear(d)], highlight: d.name})} : {k, v: "—"});
    }
  }
  rows.push({k: "Apparati documentati", v: systemIndex.length + "/12"});
  // Nor does it carry a measure of text quality.
  rows.push({k: "Qualità media del testo", v: "—"});
  openDrawer({eyebrow: "Completezza dati", title: "Copertura " + Math.round((+PATIENT.coverage || 0) * 100) + "%",
    sub: '<span class="vw-chip">qualità della documentazione</span>',
    body: '<p class="dr-p">La completezza dei dati stima quanto il quadro è documentato: più è alta, più le conclusioni poggiano su fonti recenti e affidabili. ' +
      "Serve a evitare eccessiva sicurezza quando i documenti sono pochi o datati.</p>" +
      '<div class="dr-h">Fattori · tocca per approfondire</div>' + rows.map((r, i) => '<div class="dr-kv' + (r.go ? " go" : "") + '" data-covrow="' + i + '"><span>' +
        esc(r.k) + '</span><span class="dr-v">' + esc(r.v) + "</span></div>").join("")});
  document.getElementById("dr-body").onclick = e => {
    const el = e.target.closest("[data-covrow]");
    const r = el && rows[+el.dataset.covrow];
    if (r && r.go) r.go();
  };
}
function openGuide() {
  const sec = (t, p) => '<div class="dr-h">' + esc(t) + '</div><p class="dr-p">' + esc(p) + "</p>";
  const row = (k, v) => '<div class="dr-kv"><span>' + esc(k) + '</span><span class="dr-v">' + esc(v) + "</span></div>";
  openDrawer({eyebrow: "Guida", title: "Come usare Breluna", sub: "<span>Quadro clinico immediato del paziente — in pochi passi.</span>",
    body: sec("1 · Carica i referti", "Scegli i file dei referti: si sommano a ogni scelta, finché non avvii l'analisi. Puoi anche scegliere una cartella intera o trascinare i file sull'anello centrale. Legge PDF, documenti FSE 2.0, DOCX, RTF e immagini, scansioni comprese tramite OCR. Tutto resta sul tuo computer.") +
      sec("2 · Leggi il quadro", "L'indice sintetico riassume il paziente; le viste mostrano i problemi, il laboratorio con gli score e il calcolo guidato, le terapie, gli interventi, la timeline e le fonti.") +
      sec("3 · Esplora gli apparati", "La mappa del corpo accende gli apparati coinvolti nel colore della loro gravità: toccane uno per vederne patologie, esami e fonti.") +
      sec("4 · Evidenze: verifica alla fonte", "Ogni patologia riporta la frase testuale del referto con la parola chiave evidenziata, la sezione e il tipo di documento; il referto si apre con «apri ↗». Trovi anche modificatori, storia e codici ICD-9.") +
      sec("5 · Correggi — il medico decide", "Escludi un falso positivo e ripristinalo, cambia il codice ICD-9, i modificatori o l'etichetta: il quadro, i testi e l'indice si ricompongono subito. Gli score clinici hanno calcolatori guidati, precompilati con i dati noti.") +
      sec("6 · Genera i testi e il report", "Le bozze di anamnesi e diagnosi vanno riviste prima dell'uso. Il pulsante della stampante produce il report clinico in PDF con l'intestazione del medico impostata nelle impostazioni: è un documento di supporto, non un certificato.") +
      sec("Principio", "Breluna evidenzia, non decide: aggrega solo ciò che dicono i referti; il giudizio clinico resta al medico.") +
      '<div class="dr-h">In breve</div>' + row("Dimensione testo", "A− / A / A+ in alto a destra") +
      row("Aggiornamenti", "avviso nella campanella in alto; «Aggiorna ora» scarica e avvia l'aggiornamento da solo") +
      row("Privacy", "100% locale · i dati non lasciano il dispositivo · copie temporanee cancellate alla chiusura · testo OCR salvato accanto ai referti scansionati")});
}
document.getElementById("guideBtn").addEventListener("click", openGuide);
SHELL_PARTS.patientPanel = openPatientPanel;
SHELL_PARTS.indexPanel = openIndexPanel;
SHELL_PARTS.coveragePanel = openCoveragePanel;
