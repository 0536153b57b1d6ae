#include "parser/tipo_referto.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"

namespace breluna::parser {
namespace {

// Filler that names no category, to push a keyword past a window.
std::string filler(size_t n) {
  std::string s;
  while (s.size() < n) s += "paziente in buone condizioni generali, nulla da segnalare. ";
  return s.substr(0, n);
}

TEST(TipoReferto, Classification) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"ward abbreviation normalised", "S.C. CARDIOLOGIA\nPaziente in buone condizioni.", "Visita Cardiologica"},
      {"bare visit", "VISITA\n" + filler(300), "Visita Specialistica"},
      {"radiology ward promoted by CT", "SC RADIOLOGIA\n" + filler(400) + "\nTC TORACE senza mdc", "TC/TAC"},
      {"mammography keeps radiograph", "MAMMOGRAFIA BILATERALE\n" + filler(400) + "\nMOC lombare", "Radiografia"},
      {"examination named in the heading", "VISITA GASTROENTEROLOGICA - GASTROSCOPIA\n" + filler(600),
       "Gastroscopia/EGDS"},
      {"angiology control in the heading refines the visit", "VISITA SPECIALISTICA - CONTROLLO ANGIOLOGICO\n" + filler(300),
       "Visita Angiologica"},
      {"colonoscopy of the body leaves the visit", "VISITA GASTROENTEROLOGICA\n" + filler(600) + "\nCOLONSCOPIA: nella norma",
       "Visita Gastroenterologica/Epatologica"},
      {"MRI advised in the body leaves the visit", "VISITA NEUROLOGICA\n" + filler(600) + "\nsi consiglia RM encefalo",
       "Visita Neurologica"},
      {"past colonoscopy in an oncology follow-up",
       "ONCOLOGIA MEDICA\nVISITA DI CONTROLLO\nStoria oncologica: colonscopia del 2024, emicolectomia sinistra.",
       "Visita Oncologica"},
      {"speech therapy in the body, neurologist signing",
       "AMBULATORIO MALATTIE CEREBROVASCOLARI\nControllo del 10/02/2026\nAnamnesi: prosegue logopedia. " + filler(400) +
           "\nIl medico: Dott. Luca Bruni, specialista in neurologia",
       "Visita Neurologica"},
      // Neither the therapy the anamnesis mentions nor the visit the conclusions advise is the
      // report's type.
      {"recommended visit in the conclusions is not the signer's",
       "Controllo del 10/02/2026\nAnamnesi: prosegue logopedia. " + filler(400) + "\nSi consiglia visita cardiologica.",
       "Documento Sanitario"},
      {"signer does not turn a discharge letter into a visit",
       filler(250) + " LETTERA DI DIMISSIONE " + filler(300) + "\nIl medico: Dott. Anna Verdi, neurologo, NEUROLOGIA",
       "Lettera di Dimissione"},
      // A centre or ward named in the letterhead says where the report was written; the title
      // below it says what the report is.
      {"transplant centre in the letterhead of a discharge letter",
       "U.O.C. Nefrologia e Dialisi - Centro Trapianti\nOspedale San Carlo - Milano\n\nLETTERA DI DIMISSIONE\n\n"
       "Paziente: BIANCHI MARIO\nDiagnosi: malattia renale cronica stadio 4.",
       "Lettera di Dimissione"},
      {"transplant centre above a visit title",
       "AZIENDA OSPEDALIERA SAN CARLO\nCentro Trapianti di Rene\nVISITA NEFROLOGICA DI CONTROLLO\nAnamnesi: " + filler(200),
       "Visita Nefrologica"},
      {"transplant report under its centre", "CENTRO TRAPIANTI\nRELAZIONE DI TRAPIANTO RENALE\n" + filler(300),
       "Relazione di Trapianto (multi-soggetto)"},
      {"laboratory only after 500 bytes", filler(600) + "\nLABORATORIO ANALISI", "Analisi di Laboratorio"},
      {"header-only keyword after 500 bytes ignored", filler(600) + "\nTRIAGE codice verde", "Documento Sanitario"},
      {"earliest keyword in the first 500 bytes", filler(250) + "\nECOGRAFIA ADDOME, LETTERA DIMISSIONE", "Ecografia"},
      // Without the strip the style name "Oncologia" would decide.
      {"RTF font list stripped",
       "{\\rtf1 {\\fonttbl Arial; Calibri;}{\\stylesheet Titolo Oncologia;}}\nAZIENDA SANITARIA\nVISITA NEUROLOGICA",
       "Visita Neurologica"},
      {"nothing", "testo senza indicazioni", "Documento Sanitario"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
}

// A specialty the body's sentences mention is no type of the report: a general practitioner's
// certificate quoting a urology visit is no urology visit. The same words
// as the report's own title, letterhead, label or signature still decide.
TEST(TipoReferto, MentionInProseIsNoType) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"visit quoted in a certificate's paragraph",
       "Dott. Ugo Neri\nMedico di Medicina Generale\n\nSi dichiara che la Sig.ra ROSSI ADA, nata il 02/03/1950, "
       "presenta incontinenza urinaria da sforzo; come da visita urologica del 05/05/2025 esegue terapia riabilitativa.\n",
       "Documento Sanitario"},
      {"visit named after the end of a sentence",
       "Dott. Ugo Neri\nCure primarie\nSi attesta che il paziente e' seguito per gotta. Allego copia: visita "
       "reumatologica con indicazione a terapia.\n",
       "Documento Sanitario"},
      {"visit as the object of a short wrapped line",
       "Dott. Ugo Neri\nCure primarie\nIl paziente riferisce dolore lombare cronico,\nsu consiglio della visita "
       "fisiatrica\nesegue esercizi a domicilio.\n",
       "Documento Sanitario"},
      // Near misses: the same words as the report's own title, label and signature.
      {"the visit's own title", "POLIAMBULATORIO COMUNALE\nVISITA UROLOGICA\nAnamnesi: nicturia da un anno.\n",
       "Visita Urologica"},
      {"the visit as a label", "Dott. Ugo Neri\nOggetto: visita reumatologica\nGotta in terapia.\n",
       "Visita Reumatologica"},
      {"the signer's specialty",
       "Controllo del 10/02/2026\nAnamnesi: nicturia da un anno, mitto ipovalido.\nIl medico: Dott. Livio Sala\n"
       "Ambulatorio di Urologia",
       "Visita Urologica"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
}

// An examination the body reports types nothing: a visit quoting an echocardiogram, an emergency
// record quoting its CT, a neurophysiology report quoting an earlier EMG. The unit, the signer or
// nothing decide instead; the same examinations as the report's own title still decide.
TEST(TipoReferto, ExaminationReportedInTheBodyIsNoType) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"diabetology visit quoting an echocardiogram",
       "Casa di Comunita' di Sondrio - Via Stelvio 3 - tel. 0342 555111\nData: 04/02/2026\n"
       "Ecocardiogramma di controllo: FE 58%, lieve ipertrofia settale.\nHbA1c 7,2%, glicemie a digiuno nel target.\n"
       "Il medico: Dott. Piero Dossi, specialista in Diabetologia",
       "Visita Diabetologica"},
      {"emergency record quoting its CT",
       "Presidio di Morbegno\nAccesso del 02/01/2026 ore 03:10, codice arancio.\nCaduta dalle scale con "
       "contusione frontale. TC cranio senza mdc: non lesioni emorragiche.\nRinviato a domicilio.",
       "Documento Sanitario"},
      {"EEG quoting an earlier EMG as a finding line",
       "Presidio di Morbegno\nData: 11/01/2026\nEMG degli arti inferiori del 2025: neuropatia assonale lieve.\n"
       "Tracciato di veglia con ritmo alfa posteriore simmetrico, reattivo all'apertura degli occhi.",
       "Documento Sanitario"},
      {"examination in a line of prose before a discharge label",
       filler(250) + " ECOGRAFIA ADDOME, LETTERA DIMISSIONE", "Lettera di Dimissione"},
      // Near misses: the examination as the report's own title, in capitals or not.
      {"a CT whose title is its examination",
       "Presidio di Morbegno\nTC encefalo senza mezzo di contrasto\nQuesito: trauma cranico.\n"
       "Non lesioni emorragiche acute.",
       "TC/TAC"},
      {"a real EMG report",
       "Presidio di Morbegno\nELETTROMIOGRAFIA DEGLI ARTI INFERIORI\nQuesito: parestesie.\n"
       "Conclusioni: polineuropatia sensitiva assonale lieve.",
       "Elettromiografia/EMG"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
}

// The title line in capitals decides before the letterhead's ward and services and before any
// word of the body; a line of the body, or a ward above the title, never does.
TEST(TipoReferto, TitleLineDecides) {
  const std::string letterhead =
      "AZIENDA OSPEDALIERA UNIVERSITARIA INTEGRATA\n"
      "DIPARTIMENTO DI MEDICINA - S.C. PNEUMOLOGIA E FISIOPATOLOGIA RESPIRATORIA\n"
      "Direttore: Prof. G. Ferrari - Ambulatorio di Pneumologia, Servizio di Endoscopia Toracica\n"
      "Piazzale Stefani 1, 37126 Verona - Tel. 045 8121111 - pneumologia@ospedale.it\n"
      "Centro di riferimento regionale per l'insufficienza respiratoria e la ventilazione domiciliare\n\n";
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"discharge letter under a long lung ward letterhead",
       letterhead + "LETTERA DI DIMISSIONE\nPaziente: Ferro Luigi\nDiagnosi: BPCO riacutizzata. Visita pneumologica tra 3 mesi.",
       "Lettera di Dimissione"},
      {"neurology visit that prescribes speech therapy",
       "AMBULATORIO DI NEUROLOGIA\nVISITA NEUROLOGICA\nPaziente in trattamento logopedico; prosegue logopedia.",
       "Visita Neurologica"},
      {"echocardiogram of a cardiology ward", "S.C. CARDIOLOGIA\nECOCARDIOGRAMMA COLOR DOPPLER\nFE 58%. Visita cardiologica a giudizio del curante.",
       "Ecocardiografia"},
      {"EEG of a neurophysiology service",
       "S.C. NEUROLOGIA - SERVIZIO DI NEUROFISIOLOGIA CLINICA\nELETTROENCEFALOGRAMMA IN VEGLIA\nNon anomalie epilettiformi.",
       "Elettroencefalografia/EEG"},
      // A neurophysiology service records both brain and nerve tracings: its name types neither.
      {"video-EEG of a neurophysiopathology service",
       "ASL DI PAVIA\nServizio di Neurofisiopatologia\nPaziente: Nava Carlo\nVIDEO-EEG PROLUNGATO IN SONNO\n"
       "Punte-onda temporali destre.",
       "Elettroencefalografia/EEG"},
      {"an EEG titled in ordinary case under the service",
       "ASL DI PAVIA\nServizio di Neurofisiopatologia\nPaziente: Nava Carlo\nElettroencefalogramma basale\n"
       "Ritmo di fondo regolare.",
       "Elettroencefalografia/EEG"},
      {"a nerve conduction study of the same service",
       "ASL DI PAVIA\nServizio di Neurofisiopatologia\nPaziente: Nava Carlo\nStudio della conduzione nervosa\n"
       "Velocita' di conduzione ridotte.",
       "Elettromiografia/EMG"},
      {"GP record printout", "Dott. Franco Villa\nSTAMPA CARTELLA CLINICA - SCHEDA PAZIENTE\nProblemi: BPCO. Visita pneumologica 2026.",
       "Cartella Clinica MMG"},
      // Near misses: a line of the body in ordinary case, and a title past the opening prose.
      {"body line in ordinary case is no title",
       "VISITA CARDIOLOGICA\nEcocardiogramma: FE 60%, non valvulopatie.", "Visita Cardiologica"},
      {"a title after the prose has begun is no title",
       "S.C. CARDIOLOGIA\n" + filler(200) + "\nECOCARDIOGRAMMA DA PROGRAMMARE", "Visita Cardiologica"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
    // The readers clean the letterhead first, and the cleaning takes a capitals title for part
    // of it: the title must still decide.
    EXPECT_EQ(detectTipoRefertoClean(c.text), c.want) << c.name << " (cleaned)";
  }
}

// Without a title, the ward the letterhead names says which specialist wrote the report, also on
// the hospital's own line and after the letterhead is cleaned away; a word of the first sentences
// («autonomo nelle ADL», a past admission) does not. Near-misses: a ward of no specialty
// leaves the plain visit, and a line that names the assessment still types it.
TEST(TipoReferto, TheWardNamesTheVisitWithoutATitle) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"ward on the hospital's line, a scale in the first sentence",
       "Ospedale di Valle - Ambulatorio Neurologia\nVisita del 10/05/2020 - Rossi Anna\n"
       "Malattia di Parkinson. Autonomo nelle ADL, cammina da solo.",
       "Visita Neurologica"},
      {"a lung ward above a visit's history", "PRESIDIO OSPEDALIERO SANTA CHIARA - U.O. PNEUMOLOGIA\n"
       "Ambulatorio ventilazione domiciliare\nData: 03/06/2025\nAnamnesi: BPCO nota dal 2010, ricoverato nel 2023.",
       "Visita Pneumologica"},
      {"a centre named by its adjective", "CENTRO DIABETOLOGICO PROVINCIALE - ASL 3\nAmbulatorio piede diabetico\n"
       "Data visita: 11/02/2026\nEcocardiogramma recente nella norma; HbA1c 7,4%.",
       "Visita Diabetologica"},
      {"a ward of no specialty", "Ospedale di Valle - Reparto di Medicina\nVisita del 10/05/2020 - Rossi Anna\n"
       "Malattia di Parkinson. Tremore a riposo.",
       "Visita Specialistica"},
      {"a line that names the assessment", "UVG Distretto Nord\nVALUTAZIONE MULTIDIMENSIONALE\nADL 2/6, IADL 1/8.",
       "Valutazione Geriatrica"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
    EXPECT_EQ(detectTipoRefertoClean(c.text), c.want) << c.name << " (cleaned)";
  }
}

// A sheet, assessment or report is typed by what its title or its service says it is, before an
// examination or a scale its body names: a family doctor's summary that lists an echocardiogram, a
// disability team's assessment that scores the ADL, a mental-health centre's report.
TEST(TipoReferto, TheServiceOrTitleDecidesBeforeTheBody) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"a family doctor's summary sheet listing an echocardiogram",
       "Riepilogo anamnestico - Medico di Medicina Generale Dott.ssa Lia Conti\nPaziente: Galli Bruno\n"
       "ECOCARDIOGRAMMA 2024\nIpertensione arteriosa dal 2009; fibrillazione atriale dal 2021.",
       "Cartella Clinica MMG"},
      {"an extract of the family doctor's record listing a spirometry",
       "ESTRATTO DELLA CARTELLA CLINICA DEL MEDICO DI FAMIGLIA\nSpirometria\nBPCO dal 2015, in duplice terapia.",
       "Cartella Clinica MMG"},
      {"near miss: an echocardiogram the family doctor requested",
       "ECOCARDIOGRAMMA TRANSTORACICO\nRichiedente: medico di medicina generale\nVentricolo sinistro di normali "
       "dimensioni.",
       "Ecocardiografia"},
      {"a disability team's assessment scoring the ADL",
       "Équipe Disabilità Adulti - Distretto Est\nValutazione multidimensionale UVM\nPaziente di 31 anni, ADL 3/6.",
       "Valutazione Disabilità"},
      {"a disability unit named by its initials",
       "UVMD Ambito Sud\nScheda di valutazione\nTetraparesi spastica; ADL 0/6.", "Valutazione Disabilità"},
      {"near miss: the geriatric unit's multidimensional assessment",
       "Unità Valutativa Geriatrica\nValutazione multidimensionale\nADL 4/6, IADL 2/8.", "Valutazione Geriatrica"},
      {"a mental-health centre's report", "CSM Valle Alta - Dipartimento Dipendenze\nRelazione per uso certificativo\n"
       "Disturbo bipolare in carico dal 2016, in terapia con litio.", "Visita Psichiatrica"},
      {"a psychiatric report under its service",
       "Servizio Psichiatrico Territoriale\nRELAZIONE PSICHIATRICA\nDisturbo schizoaffettivo noto.", "Visita Psichiatrica"},
      {"near miss: the psychiatric ward's discharge letter",
       "Servizio Psichiatrico di Diagnosi e Cura\nLETTERA DI DIMISSIONE\nDisturbo bipolare, episodio misto.",
       "Lettera di Dimissione"},
      {"near miss: a child neuropsychiatry visit",
       "NEUROPSICHIATRIA INFANTILE\nControllo: disturbo dello spettro autistico.", "Visita Neuropsichiatrica"},
      // The letterhead of a family doctor's practice names the sheet, before a row of its problem
      // list that names a specialist's follow-up or an emergency visit.
      {"a general practice's letterhead above a row naming an oncology follow-up",
       "Ambulatorio di Medicina Generale - Dott.ssa Elena Marchi\nScheda assistito: Fabbri Ugo\nPROBLEMI\n"
       "2019 | Melanoma del dorso | attivo | controlli in oncologia ogni 6 mesi\n2021 | Gotta | attivo | allopurinolo",
       "Cartella Clinica MMG"},
      {"a doctor's practice naming its discipline after the physician",
       "STUDIO MEDICO DOTT. PAOLO NERI - Medicina Generale\nAssistito: Sala Ida\n"
       "2022 | Linfoma follicolare | in remissione | chemioterapia conclusa",
       "Cartella Clinica MMG"},
      {"near miss: the hospital's general medicine ward, which has a director",
       "S.C. Medicina Generale - Direttore Dott. M. Sala\nLETTERA DI DIMISSIONE\nPolmonite lobare destra.",
       "Lettera di Dimissione"},
      {"near miss: an oncology visit naming the patient's family doctor above its title",
       "Medico curante: Dott. Ivo Greco - Medicina Generale\nVISITA ONCOLOGICA DI CONTROLLO\n"
       "Melanoma in follow-up, inviato dal medico di medicina generale.",
       "Visita Oncologica"},
      // A diary the patient keeps names itself; a word of its notes («un accesso in pronto soccorso»)
      // makes it no emergency record.
      {"a headache diary whose note names an emergency visit",
       "Diario delle cefalee - tenuto dalla paziente\nMese | Emicrania con aura | Emicrania senza aura\n"
       "03/2025 | 2 | 5\n04/2025 | 1 | 6\nNote: un accesso in pronto soccorso per dolore resistente ai farmaci.",
       "Documento Sanitario"},
      {"near miss: an emergency record that mentions the patient's seizure diary",
       "PRONTO SOCCORSO - Ospedale Civile\nVERBALE DI PRONTO SOCCORSO\n"
       "Crisi tonico-clonica in casa; la moglie porta il diario delle crisi.",
       "Verbale Pronto Soccorso"},
      {"near miss: a family doctor's certificate naming the centre in prose",
       "Si certifica che il paziente, seguito dal CSM di zona per disturbo depressivo, presenta ipertensione "
       "arteriosa in buon compenso farmacologico da molti anni.",
       "Documento Sanitario"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
    EXPECT_EQ(detectTipoRefertoClean(c.text), c.want) << c.name << " (cleaned)";
  }
}

TEST(TipoReferto, RTFResidue) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"cut at the first marker", "{\\fonttbl Arial;}\nS.C. Cardiologia\nAZIENDA SANITARIA", "S.C. Cardiologia\nAZIENDA SANITARIA"},
      {"marker at the start", "AZIENDA SANITARIA {\\fonttbl Arial;}", "AZIENDA SANITARIA {\\fonttbl Arial;}"},
      {"residue beyond 400 bytes", std::string(400, 'x') + "Arial; AZIENDA SANITARIA", std::string(400, 'x') + "Arial; AZIENDA SANITARIA"},
      {"no residue", "testo SC Cardiologia", "testo SC Cardiologia"},
      {"no marker", "Calibri; testo", "Calibri; testo"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripRTFMetadata(c.text), c.want) << c.name;
}

TEST(TipoReferto, RealTitles) {
  struct Case {
    std::string title, want;
  } cases[] = {
      {"LETTERA DI DIMISSIONE", "Lettera di Dimissione"},
      {"VERBALE DI PRONTO SOCCORSO", "Verbale Pronto Soccorso"},
      {"REFERTO DI LABORATORIO", "Analisi di Laboratorio"},
      {"ECOCARDIOGRAMMA", "Ecocardiografia"},
      {"VISITA NEUROLOGICA", "Visita Neurologica"},
      {"ESAME ISTOLOGICO", "Esame Istologico/Biopsia"},
      {"VISITA DIABETOLOGICA", "Visita Diabetologica"},
      {"ECOGRAFIA ADDOME COMPLETO", "Ecografia"},
      {"ELETTROMIOGRAFIA ARTI INFERIORI", "Elettromiografia/EMG"},
      {"SPIROMETRIA GLOBALE", "Spirometria"},
      {"VISITA UROLOGICA", "Visita Urologica"},
      {"VISITA PSICHIATRICA", "Visita Psichiatrica"},
      {"VISITA NEUROPSICHIATRICA", "Visita Neuropsichiatrica"},
      {"VISITA ONCOEMATOLOGICA", "Visita Oncoematologica"},
      {"DENSITOMETRIA OSSEA (DEXA)", "Densitometria Ossea"},
      {"SCINTIGRAFIA OSSEA TOTAL BODY", "Scintigrafia/PET"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detectTipoReferto(c.title + "\nIl paziente riferisce benessere."), c.want) << c.title;
  }
}

// A report is what its title and its author make it: a specialist's report for the invalidity
// claim is a clinical report, an examination titled under a specialty's follow-up is that
// examination. Near misses: the commission's own verdict, a visit that quotes an examination's
// findings, a visit that names the commission in a sentence.
TEST(TipoReferto, TitleAndAuthorNotAWordOfTheClaim) {
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"a specialist's report for the invalidity claim",
       "Ospedale di Feltre - Oncologia\nRELAZIONE PER INVALIDITA' CIVILE\nPaziente affetto da carcinoma del retto operato.",
       "Relazione Clinica"},
      {"a report written for the claim's purposes",
       "RELAZIONE AI FINI DEL RICONOSCIMENTO DELL'INVALIDITA' CIVILE\nSi attesta che il paziente e' in chemioterapia.",
       "Relazione Clinica"},
      {"an echocardiogram titled under an oncology follow-up",
       "ONCOLOGIA MEDICA - FOLLOW-UP\nECOCARDIOGRAMMA\nVentricolo sinistro nei limiti, FE 61%.", "Ecocardiografia"},
      {"an echocardiogram in small letters under the oncology check",
       "Controllo oncologico in corso di trastuzumab\nEcocardiogramma transtoracico\nFE 55%, cinetica conservata.",
       "Ecocardiografia"},
      {"near miss: the commission's verdict",
       "ASL di Belluno - Commissione medica integrata\nVERBALE DI ACCERTAMENTO\nGiudizio: invalido al 67%.",
       "Verbale Commissione INPS"},
      {"near miss: a visit that quotes an echocardiogram's findings",
       "ONCOLOGIA MEDICA - VISITA DI CONTROLLO\nEcocardiogramma recente: FE 58%, nessuna cardiotossicita'.\nStabile.",
       "Visita Oncologica"},
      {"near miss: a visit that names the commission in a sentence",
       "VISITA ONCOLOGICA\nIl paziente presentera' domanda alla commissione medica per l'invalidita' civile.",
       "Visita Oncologica"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectTipoReferto(c.text), c.want) << c.name;
}

TEST(TipoReferto, DocumentCounts) {
  auto doc = jsondoc::Load("tipo_referto_patterns.json");
  ASSERT_TRUE(doc);
  const Json& cats = (*doc)["categories"];
  size_t keywords = 0;
  for (const Json& c : cats) keywords += c["keywords"].size();
  EXPECT_EQ(cats.size(), 117u);
  EXPECT_NEAR(static_cast<double>(keywords), 724.0, 724 * 0.05);
  EXPECT_EQ((*doc)["rtf_strip_markers"].size(), 15u);
  EXPECT_EQ((*doc)["exam_overrides"].size(), 5u);
  EXPECT_EQ((*doc)["radiology_promotions"].size(), 6u);
}

TEST(TipoReferto, CleanedTextDecidesWhenLongEnough) {
  // The letterhead names a laboratory; the cleaned body is a visit.
  std::string text = "LABORATORIO ANALISI CLINICHE SPA\nVia Roma 10, Trieste\nVISITA CARDIOLOGICA DI CONTROLLO\n"
                     "Anamnesi: ipertensione arteriosa in terapia.";
  EXPECT_EQ(detectTipoRefertoClean(text), "Visita Cardiologica");
  EXPECT_EQ(detectTipoRefertoClean("ECOGRAFIA"), "Ecografia");
}

TEST(TipoReferto, CDA2Refinement) {
  auto cda = [](std::string code, std::string display) {
    CDA2Result r;
    r.DocumentType = std::move(code);
    r.TypeDisplay = std::move(display);
    return r;
  };
  CDA2Result consult = cda("11488-4", "Referto di consulenza");
  consult.Sections.push_back({"Prestazioni", "", "\n  \nVisita cardiologica di controllo (codice 89.7)\n"});

  struct Case {
    std::string name;
    std::optional<CDA2Result> doc;
    std::string current, want;
  } cases[] = {
      {"no document", std::nullopt, "Radiografia", "Radiografia"},
      {"discharge code fixes the type", cda("34105-7", "Lettera"), "Visita Cardiologica", "Lettera di Dimissione"},
      {"imaging code keeps an accepted type", cda("68604-8", "Referto di Radiologia"), "radiografia", "radiografia"},
      {"imaging code replaces a generic type", cda("68604-8", "Referto di Radiologia"), "Documento Sanitario",
       "Referto di Radiologia"},
      {"imaging code without display", cda("68604-8", ""), "Documento Sanitario", "Documento Sanitario"},
      {"consultation from the services section", consult, "Documento Sanitario", "Visita cardiologica di controllo"},
      {"consultation keeps a wider current type", consult, "Visita Cardiologica di controllo e follow-up",
       "Visita Cardiologica di controllo e follow-up"},
      {"consultation without section keeps current", cda("11488-4", "Referto di consulenza"), "Visita Cardiologica",
       "Visita Cardiologica"},
      {"consultation without section, generic current", cda("11488-4", "Referto di consulenza"), "",
       "Referto di consulenza"},
      {"other code keeps a specific type", cda("99999-9", "Altro"), "Ecografia", "Ecografia"},
      {"other code replaces a generic type", cda("99999-9", "Altro"), "documento sanitario", "Altro"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefineTipoRefertoFromCDA2(c.doc ? &*c.doc : nullptr, c.current), c.want) << c.name;
  }
}

TEST(TipoReferto, PrestazioniPhrase) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(splitPrestazioniPhrase("Visita cardiologica di controllo (codice 89.7)"),
            P("visita", "cardiologica di controllo"));
  EXPECT_EQ(splitPrestazioniPhrase("  CONTROLLO Oculistico. Note varie"), P("controllo", "oculistico"));
  EXPECT_EQ(splitPrestazioniPhrase("Consulenza pneumologica -;"), P("consulenza", "pneumologica"));
  EXPECT_EQ(splitPrestazioniPhrase("Visita"), P());
  EXPECT_EQ(splitPrestazioniPhrase("Visitatore esterno"), P());
  EXPECT_EQ(splitPrestazioniPhrase("Prelievo venoso"), P());
}

TEST(TipoReferto, UnreadableDocumentLeavesEveryTextGeneric) {
  // The table loads once per process, so a broken document is checked in a fresh child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const jsondoc::Source broken = [](std::string_view name) -> std::optional<std::string> {
          if (name == "tipo_referto_patterns.json") return std::string("{ not json");
          return std::nullopt;
        };
        loadTipoRefertoPatterns(broken);
        bool ok = detectTipoReferto("LETTERA DI DIMISSIONE") == "Documento Sanitario" &&
                  stripRTFMetadata("{\\rtf1 Arial; AZIENDA SANITARIA") == "{\\rtf1 Arial; AZIENDA SANITARIA";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "errore caricamento tipo_referto_patterns.json");
}

}  // namespace
}  // namespace breluna::parser
