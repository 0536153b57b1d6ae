#include "engine/sections/esame_obiettivo.h"

#include <gtest/gtest.h>

#include <map>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

DocParsed Report(std::string text, std::string file = "visita.pdf") {
  DocParsed d;
  d.NomeFile = std::move(file);
  d.Testo = std::move(text);
  d.TipoReferto = "Visita Specialistica";
  d.DataDocumento = *MakeDate(2025, 3, 18);
  return d;
}

// The annotated record of the reports, which carries each one's examination.
std::vector<RefertoAnnotato> Records(const std::vector<DocParsed>& docs) { return BuildRecord(docs, {}); }

RepertoEO Finding(std::string testo) {
  RepertoEO r;
  r.Testo = std::move(testo);
  return r;
}

std::vector<std::string> Texts(const std::vector<RepertoEO>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.Testo);
  return out;
}

ProfiloCondizione Condition(std::string nome, std::string label) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  return c;
}

class EsameObiettivoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(EsameObiettivoTest, SectionsAreCutWhereTheExaminationEnds) {
  std::string line99(99, 'x');
  std::string twelveLines;
  for (int i = 0; i < 12; ++i) twelveLines += line99 + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"header alone, two lines, empty line", "ESAME OBIETTIVO:\nCute rosea, mucose idratate.\nToni validi, pause libere.\n\nTerapia: ramipril",
       {"Cute rosea, mucose idratate. Toni validi, pause libere."}},
      {"the next section's line", "Esame obiettivo: PA 130/80 mmHg, FC 72 bpm ritmica\nECG: ritmo sinusale, FC 70 bpm",
       {"PA 130/80 mmHg, FC 72 bpm ritmica"}},
      {"the header's own line is never tested", "Obiettivamente: diagnosi di buon compenso emodinamico",
       {"diagnosi di buon compenso emodinamico"}},
      {"below a header without colon", "Esame obiettivo\n\nTerapia: ramipril 5 mg", {"Terapia: ramipril 5 mg"}},
      {"administrative text", "Esame obiettivo: Addome trattabile, non dolente alla palpazione. Si programma controllo",
       {"Addome trattabile, non dolente alla palpazione."}},
      {"telephone number", "Esame obiettivo: Cute integra, per informazioni 040 1234567", {"Cute integra, per informazioni"}},
      // An administrative phrase that opens mid-sentence leaves neither the heading it belonged
      // to nor the words that led into it; a finding written before it, after a comma, stays.
      {"the heading an administrative phrase opens",
       "Esame obiettivo: toni validi, soffio sistolico 2/6 al focolaio aortico. Quadro obiettivo alla dimissione: invariato",
       {"toni validi, soffio sistolico 2/6 al focolaio aortico."}},
      {"the words that lead into an administrative phrase",
       "Obiettivamente: dispnea per sforzi lievi e ortopnea in terapia domiciliare con furosemide",
       {"dispnea per sforzi lievi e ortopnea"}},
      {"a finding before an administrative phrase", "Esame obiettivo: addome trattabile. Edemi declivi, al bisogno furosemide",
       {"addome trattabile. Edemi declivi"}},
      // Markers written with a trailing blank stand for whole words.
      {"'tel' inside a word", "Esame obiettivo: Cute con teleangectasie al volto, come da cartella",
       {"Cute con teleangectasie al volto, come da cartella"}},
      {"'tel' as a word", "Esame obiettivo: Cute integra e rosea, tel 3331234 per esito", {"Cute integra e rosea"}},
      {"'lab' and 'tac' as words", "Esame obiettivo: cute rosea e integra\nLabbra cianotiche\nTachicardia a riposo\nTAC torace: noduli",
       {"cute rosea e integra Labbra cianotiche Tachicardia a riposo"}},
      {"'controllo a' as words", "Esame obiettivo: Addome trattabile, controllo ambulatoriale del drenaggio. Controllo a 6 mesi",
       {"Addome trattabile, controllo ambulatoriale del drenaggio."}},
      // Characters, not bytes: "Mobilità lieve" has 14 characters in 15 bytes.
      {"14 characters", "Esame obiettivo: Mobilità lieve", {}},
      {"15 characters", "Esame obiettivo: Mobilità lieve.", {"Mobilità lieve."}},
      {"header inside a sentence", "Referto: esame obiettivo nella norma per l'età del paziente", {}},
      {"the line that crosses 900 bytes is the last", "Esame obiettivo:\n" + twelveLines,
       {[&] {
         std::string s = line99;
         for (int i = 1; i < 10; ++i) s += " " + line99;
         return s;
       }()}},
      // An allergy is history, not a finding: a line opening with one ends the examination; a
      // sign an allergy left, on a line of its own, is still the examination's.
      {"an allergy line", "Esame obiettivo: addome trattabile, non dolente.\nAllergie: amoxicillina (orticaria)\nPA 130/80",
       {"addome trattabile, non dolente."}},
      {"an intolerance line", "Obiettivamente: murmure vescicolare presente su tutto l'ambito.\nIntolleranza al lattosio.",
       {"murmure vescicolare presente su tutto l'ambito."}},
      {"a sign an allergy left",
       "Esame obiettivo: cute integra al tronco.\nDermatite allergica da contatto al dorso delle mani.",
       {"cute integra al tronco. Dermatite allergica da contatto al dorso delle mani."}},
      // A table's or a diary's rows under the examination end it, and a smudge between two lines
      // of findings is skipped; the near miss: a line opening with a strength grade is a finding.
      {"a diary's rows", "Esame obiettivo: vigile, orientata, eloquio fluente.\n14/01/2026 | assenza con sguardo fisso | 20 secondi",
       {"vigile, orientata, eloquio fluente."}},
      {"a row led by its day", "Obiettivamente: tremore a riposo alla mano sinistra.\n05/03/2026 caduta in bagno senza trauma cranico",
       {"tremore a riposo alla mano sinistra."}},
      {"a line led by a grade", "Esame neurologico: ipostenia crurale sinistra\n4/5 ai flessori dell'anca, 3/5 alla dorsiflessione",
       {"ipostenia crurale sinistra 4/5 ai flessori dell'anca, 3/5 alla dorsiflessione"}},
      {"a smudge between two lines", "Esame obiettivo: murmure vescicolare ridotto alle basi.\n~ ii l' rn ,. ^\nToni cardiaci parafonici.",
       {"murmure vescicolare ridotto alle basi. Toni cardiaci parafonici."}},
      // Another section's label on the examination's own line ends it; the near miss: a finding
      // whose own words begin like such a label.
      {"a treatment's toxicity and response",
       "Esame obiettivo: mucosa del cavo orale arrossata e dolente. Tossicità acuta: radiodermite G1. Risposta: stabilità",
       {"mucosa del cavo orale arrossata e dolente."}},
      {"the course glued after the examination", "E.O.: torace ipoespansibile, ipofonesi basale destra. Decorso clinico: regolare.",
       {"torace ipoespansibile, ipofonesi basale destra."}},
      {"a course on the next line", "E.O. addome globoso, trattabile, non dolente.\nDecorso: apirettico, canalizzato.",
       {"addome globoso, trattabile, non dolente."}},
      {"a plantar response", "Esame neurologico: riflessi osteotendinei vivaci.\nRisposta plantare in flessione bilateralmente.",
       {"riflessi osteotendinei vivaci. Risposta plantare in flessione bilateralmente."}},
      {"a short examination", "E.O.: addome trattabile, non dolente", {"addome trattabile, non dolente"}},
      {"a repeated section with one more sentence",
       "Esame obiettivo: Cute rosea, mucose idratate.\nDiagnosi: ipertensione\n\nAll'esame obiettivo: Cute rosea, mucose "
       "idratate. Addome trattabile.",
       {"Cute rosea, mucose idratate. Addome trattabile."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(ExtractEsameObiettivo(Records({Report(c.text)}))), c.want);
  }
}

// A statement of an allergy or intolerance, wherever it stands in a clause, against the signs an
// allergy leaves and the words that only look alike.
TEST_F(EsameObiettivoTest, AnAllergyIsStatedNotExamined) {
  const std::pair<const char*, bool> cases[] = {
      {"Allergie: nessuna nota", true},
      {"- allergia ad amoxicillina con orticaria", true},
      {"riferita allergia ai FANS", true},
      {"reazione allergica a mezzo di contrasto iodato nel 2019", true},
      {"intolleranza al lattosio", true},
      {"ipersensibilità all'acido acetilsalicilico", true},
      {"paziente allergico alla penicillina", true},
      {"dermatite allergica da contatto al dorso delle mani", false},
      {"eczema allergico alle mani e ai polsi", false},
      {"rinite allergica stagionale", false},
      {"addome trattabile, non dolente", false},
      {"test di tolleranza al carico di glucosio", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(StatesAnAllergy(text), want) << text;
}

TEST_F(EsameObiettivoTest, HeaderNamesTheBodySystem) {
  struct Case {
    const char* text;
    const char* apparato;
  } cases[] = {
      {"Esame obiettivo cardiologico: toni validi, pause libere", "cardiovascolare"},
      {"ESAME NEUROLOGICO: vigile, orientato, collaborante", "neurologico"},
      {"- Esame obiettivo generale: buone condizioni generali", "generale"},
      {"> Esame obiettivo respiratorio: murmure vescicolare presente", "respiratorio"},
      {"All’esame obiettivo: buone condizioni generali", ""},
      {"Obiettivamente: buone condizioni generali", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ExtractEsameObiettivo(Records({Report(c.text)}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Apparato, c.apparato);
  }
  EXPECT_EQ(detectEOApparato("esame obiettivo cardiologico"), "cardiovascolare");
  EXPECT_EQ(detectEOApparato("Esame obiettivo"), "");
}

TEST_F(EsameObiettivoTest, FindingsCarryTheirDocumentAndTheLongerRepeatKeepsThePlace) {
  DocParsed gp = Report("Esame obiettivo: buone condizioni generali", "export_mmg.txt");
  gp.SorgenteMillewin = true;
  DocParsed portal = Report("Esame obiettivo: addome trattabile e non dolente", "verbale_portale_inps.pdf");
  portal.SorgentePortale = true;
  DocParsed certificate = Report("Esame obiettivo: torace ipoespanso bilateralmente", "certificato_inps.pdf");
  DocParsed longer = Report("Esame obiettivo: buone condizioni generali, eupnoico a riposo", "controllo.pdf");
  auto got = ExtractEsameObiettivo(Records({gp, portal, certificate, longer}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Testo, "buone condizioni generali, eupnoico a riposo");
  EXPECT_EQ(got[0].Sorgente, "controllo.pdf");
  EXPECT_EQ(got[0].TipoReferto, "Visita Specialistica");
  EXPECT_EQ(got[1].TipoReferto, "Portale invalidita'");
  EXPECT_EQ(ToJson(got[1]).at("data"), "2025-03-18T00:00:00Z");

  auto alone = ExtractEsameObiettivo(Records({gp}));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].TipoReferto, "Cartella clinica MMG");
  EXPECT_TRUE(ToJson(alone[0]).at("data").is_null());
}

TEST_F(EsameObiettivoTest, MergeKeepsSectionsFirstAndDropsWhatTheyAlreadySay) {
  std::vector<RepertoEO> sections = {Finding("Toni validi, soffio sistolico 2/6 al focolaio mitralico"), Finding("Addome trattabile")};
  std::vector<RepertoEO> signs = {Finding("soffio sistolico 2/6"), Finding("  "), Finding("Addome trattabile, non dolente"),
                                  Finding("ADDOME TRATTABILE")};
  EXPECT_EQ(Texts(mergeRepertiDedup(sections, signs)),
            (std::vector<std::string>{"Toni validi, soffio sistolico 2/6 al focolaio mitralico", "Addome trattabile",
                                      "Addome trattabile, non dolente"}));
}

TEST_F(EsameObiettivoTest, NormalHearingIsLeftOutForAPatientWithHearingLoss) {
  std::vector<RepertoEO> findings = {Finding("Vigile, orientato, normoacusia, deambulazione autonoma"),
                                     Finding("Normoacusia bilaterale"),
                                     Finding("Cute integra,  UDITO NELLA NORMA; mucose rosee")};
  EXPECT_EQ(Texts(stripEOContradictions(findings, {Condition("ipoacusia", "")})),
            (std::vector<std::string>{"Vigile, orientato, deambulazione autonoma", "Cute integra, mucose rosee"}));
  EXPECT_EQ(Texts(stripEOContradictions(findings, {Condition("otopatia", "Sordità neurosensoriale")})).size(), 2u);
  // Without such a condition the texts stay exactly as they were, double blank included.
  EXPECT_EQ(Texts(stripEOContradictions(findings, {Condition("diabete_tipo2", "Diabete mellito tipo 2")})), Texts(findings));
  EXPECT_EQ(stripPhraseCaseInsensitive("Normoacusia, normoacusia; vigile", "normoacusia"), "vigile");
}

TEST_F(EsameObiettivoTest, CollectRebuildsTheListFromTheDocuments) {
  ClinicalProfile p;
  p.RepertiObiettivi = {Finding("di un'analisi precedente")};
  CollectEsameObiettivo(p);
  EXPECT_EQ(Texts(p.RepertiObiettivi), std::vector<std::string>{"di un'analisi precedente"}) << "no reports: left as it was";

  p.Condizioni = {Condition("ipoacusia", "Ipoacusia")};
  p.Referti = Records({Report("Esame obiettivo: vigile, normoacusia, toni cardiaci validi\nDiagnosi: ipoacusia\n"
                              "Edemi declivi bilaterali.")});
  CollectEsameObiettivo(p);
  // The section first, without the contradicted statement; then the signs by body system, the
  // one inside the section ("toni cardiaci validi") merged away.
  EXPECT_EQ(Texts(p.RepertiObiettivi),
            (std::vector<std::string>{"vigile, toni cardiaci validi", "Edemi declivi bilaterali"}));
}

// Each report's record carries the examination the tagger cut out of it, and across the reports
// a sign is listed once, with the first report that writes it of the patient: the same list the
// documents themselves give. The near miss: the first report writes the sign only of the
// patient's father, so the later report that finds it on the patient keeps it.
TEST_F(EsameObiettivoTest, TheReportsRecordsCarryTheirExamination) {
  std::vector<DocParsed> docs = {
      Report("Visita pneumologica\nEsame obiettivo: murmure vescicolare ridotto alle basi; crepitii bibasali fini.\n\n"
             "Anamnesi familiare: il padre con cute cianotica alle estremità.",
             "pneumo_2025-02-10.pdf"),
      Report("Controllo ambulatoriale\nMurmure vescicolare ridotto alle basi. Cute cianotica alle estremità. Addome "
             "trattabile e non dolente.",
             "controllo_2025-03-18.pdf"),
      Report("", "vuoto.pdf"),
  };
  const std::vector<RefertoAnnotato> records = Records(docs);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Texts(records[0].SezioniObiettive),
            std::vector<std::string>{"murmure vescicolare ridotto alle basi; crepitii bibasali fini."});
  EXPECT_TRUE(records[1].SezioniObiettive.empty());
  EXPECT_TRUE(records[2].SezioniObiettive.empty() && records[2].SegniObiettivi.empty()) << "a blank report is not read";

  const std::vector<RepertoEO> signs = SegniObiettiviDeiReferti(records);
  EXPECT_EQ(Texts(signs), Texts(ExtractObiettivitaSignsVerbatim(docs)));
  std::map<std::string, std::string> source;
  for (const auto& r : signs) source[text::ToLower(r.Testo)] = r.Sorgente;
  EXPECT_EQ(source["murmure vescicolare ridotto alle basi"], "pneumo_2025-02-10.pdf") << "the first report's";
  EXPECT_EQ(source["cute cianotica alle estremità"], "controllo_2025-03-18.pdf")
      << "the father's sign is not the patient's";
}

// The examination kept is the newest report's: an admission's counts from the first day of its
// stay, gives way to a later one of the same letter, and is labelled when it is the one kept.
TEST_F(EsameObiettivoTest, CurrentExaminationIsTheNewestReportsOwn) {
  auto seen = [](std::string testo, std::string file, std::string tipo, Time day) {
    RepertoEO r;
    r.Testo = std::move(testo);
    r.Sorgente = std::move(file);
    r.TipoReferto = std::move(tipo);
    r.Data = day;
    return r;
  };
  auto stay = [](std::string file, Time from) {
    RefertoAnnotato r;
    r.NomeFile = std::move(file);
    r.InizioRicovero = from;
    return r;
  };
  const RepertoEO letter = seen("soporoso, emiplegia destra", "lettera.pdf", "Lettera di dimissione, esame all'ingresso",
                                *MakeDate(2025, 6, 18));
  const RepertoEO visit = seen("ipostenia dell'arto superiore destro", "visita.pdf", "Visita", *MakeDate(2025, 6, 12));
  const RepertoEO followUp = seen("deambulazione autonoma con bastone", "controllo.pdf", "Visita", *MakeDate(2025, 11, 4));
  const RepertoEO atDischarge =
      seen("emiparesi destra lieve, eloquio fluente", "lettera.pdf", "Lettera di dimissione", *MakeDate(2025, 6, 18));
  const RepertoEO gpRecord = seen("cute integra", "scheda.txt", "Cartella clinica MMG", Time{});
  // An emergency room's examination is the episode's state on arrival: a report after it leaves
  // it out, even one that examined nobody; as the newest report it is still what there is.
  const RepertoEO emergency = seen("soporoso, GCS 11", "ps.pdf", "Verbale Pronto Soccorso", *MakeDate(2025, 8, 2));
  auto dated = [](std::string file, std::string tipo, Time day) {
    RefertoAnnotato r;
    r.NomeFile = std::move(file);
    r.TipoReferto = std::move(tipo);
    r.Data = day;
    return r;
  };
  const RefertoAnnotato emergencyReport = dated("ps.pdf", "Verbale Pronto Soccorso", *MakeDate(2025, 8, 2));
  const RefertoAnnotato laterLab = dated("analisi.pdf", "Analisi di Laboratorio", *MakeDate(2025, 10, 1));
  struct Case {
    const char* name;
    std::vector<RepertoEO> findings;
    std::vector<RefertoAnnotato> reports;
    std::vector<std::string> want;
  } cases[] = {
      {"a later visit", {letter, followUp}, {stay("lettera.pdf", *MakeDate(2025, 6, 9))},
       {"deambulazione autonoma con bastone"}},
      {"a visit after the admission, before the letter", {letter, visit}, {stay("lettera.pdf", *MakeDate(2025, 6, 9))},
       {"ipostenia dell'arto superiore destro"}},
      {"the stay's first day unknown", {letter, visit}, {}, {"soporoso, emiplegia destra"}},
      {"the discharge's beside the admission's", {letter, atDischarge}, {}, {"emiparesi destra lieve, eloquio fluente"}},
      {"an undated GP record", {gpRecord, visit}, {}, {"ipostenia dell'arto superiore destro"}},
      {"nothing but the GP record", {gpRecord}, {}, {"cute integra"}},
      {"an emergency room's, a report after it", {visit, emergency}, {emergencyReport, laterLab},
       {"ipostenia dell'arto superiore destro"}},
      {"an emergency room's, the newest report", {visit, emergency}, {emergencyReport}, {"soporoso, GCS 11"}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(CurrentExamination(c.findings, c.reports)), c.want);
  }
  // The heading that dates a section to the admission labels it; the near miss: the discharge's.
  const struct {
    const char* text;
    bool admission;
  } headings[] = {
      {"Esame obiettivo all'ingresso: dispnoico, rantoli crepitanti bibasali", true},
      {"E.O. d'ingresso: cute pallida, mucose asciutte, tachicardico", true},
      {"Esame neurologico al ricovero: afasia globale, emiplegia destra", true},
      {"Esame obiettivo alla dimissione: eupnoico, murmure vescicolare presente", false},
      {"All'esame neurologico: lieve disartria, marcia autonoma", false},
  };
  for (const auto& h : headings) {
    auto got = ExtractEsameObiettivo(Records({Report(h.text)}));
    ASSERT_EQ(got.size(), 1u) << h.text;
    EXPECT_EQ(IsAdmissionExamination(got[0]), h.admission) << h.text << " / " << got[0].TipoReferto;
  }
}

TEST_F(EsameObiettivoTest, StartLoadsTheDocumentOrStopsWithItsMessage) {
  const auto& trace = startup::LastTrace();
  std::map<std::string, size_t> sizes;
  for (const auto& st : trace.stage2)
    if (st.name == "esame_obiettivo")
      for (const auto& t : st.tables) sizes[t.table] = t.size;
  EXPECT_EQ(sizes, (std::map<std::string, size_t>{{"headers", 17},
                                                   {"stop_markers", 87},
                                                   {"apparato_map", 7},
                                                   {"admin_cut_markers", 52},
                                                   {"contradiction_strip", 2},
                                                   {"foreign_labels", 5}}));
  testutil::ExpectStartStops(
      "esame_obiettivo_sezioni.json",
      {{"{ non e' json", "esame_obiettivo_sezioni.json: "},
       {R"({"headers": "esame obiettivo"})", "esame_obiettivo_sezioni.json: headers: attesa una lista"},
       {R"({"headers": ["esame (obiettivo"]})", "esame_obiettivo_sezioni.json: headers: missing )"},
       {R"({"headers": ["esame obiettivo"], "foreign_labels": ["decorso("]})",
        "esame_obiettivo_sezioni.json: foreign_labels: missing )"}},
      [] { return ExtractEsameObiettivo(Records({Report("Esame obiettivo: buone condizioni generali")})).empty(); });
}

}  // namespace
}  // namespace breluna::engine
