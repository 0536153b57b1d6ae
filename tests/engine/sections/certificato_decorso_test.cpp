#include "engine/sections/certificato_decorso.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/analysis_now.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/profile/label_enrichment.h"
#include "engine/refine/progression_families.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/sections/functional_status.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

class Decorso : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(Decorso, NoiseLinesAreDropped) {
  struct Case {
    const char* line;
    const char* want;  // "" when dropped
  } cases[] = {
      {"Destinazione: domicilio", ""},
      {"Paziente in buone condizioni generali", ""},
      {"Controlli come sottoindicato", ""},
      {"Si consiglia dieta ipocalorica", ""},
      {"Riferisce di non assumere terapia", ""},
      {"Inquadramento infermieristico: autonomo", ""},
      {"NEGA allergie", ""},
      {"df = pd.read_csv('esami.csv') con dispnea", ""},
      {"Dispnea <div> da sforzo", ""},
      {"import pandas e dispnea", ""},
      {"Dispnea da sforzo ingravescente", "Dispnea da sforzo ingravescente"},
      {"Riferisce di non avere dolore", "Riferisce di non avere dolore"},
      {"  Nessun dolore toracico  ", "Nessun dolore toracico"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripVerbatimNoise(c.line), c.want) << c.line;
  // Kept lines joined by one blank, no full stop added.
  EXPECT_EQ(stripVerbatimNoise("Dispnea da sforzo\n\nDestinazione: RSA\n  Edemi declivi  \n"),
            "Dispnea da sforzo Edemi declivi");
}

// The patient's name gives way to "il paziente"; the title may be in any case, the name words
// must be capitalised, so a lower-case diagnosis after "paziente" stays.
TEST_F(Decorso, PatientNameIsReplaced) {
  const std::pair<const char*, const char*> cases[] = {
      {"Il paziente Alfa Beta riferisce dispnea", "il paziente riferisce dispnea"},
      {"Paziente affetto da diabete mellito tipo 2", "Paziente affetto da diabete mellito tipo 2"},
      {"Visitata la sig.ra Élodie Rossi per edemi", "Visitata il paziente per edemi"},
      {"Sig. ra Rossi: edemi declivi", "il paziente: edemi declivi"},
      {"La SIGNORA Maria Bianchi Verdi Neri lamenta astenia", "il paziente Neri lamenta astenia"},
      {"Al paziente Rossi si prescrive riposo", "il paziente si prescrive riposo"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(stripVerbatimNoise(in), want) << in;
}

TEST_F(Decorso, SurgicalPhraseAroundItsKeyword) {
  struct Case {
    const char* section;
    const char* keyword;
    const char* want;
  } cases[] = {
      {"Esiti di colecistectomia laparoscopica nel 2015.", "colecistectomia",
       "esiti di colecistectomia laparoscopica nel 2015"},
      {"Nel 2010 protesi d'anca destra", "protesi", "protesi d'anca destra"},
      // The line feed before and the semicolon after bound the phrase.
      {"Ipertensione arteriosa\nNel 2018 bypass aortocoronarico; FE 40%", "bypass", "bypass aortocoronarico"},
      // An angioplasty, a stent or a valve placed through a catheter is a procedure, no operation;
      // the near miss: a valve prosthesis sewn in through a sternotomy is one.
      {"Angina. Stent", "stent", ""},
      {"Stenosi aortica trattata con protesi valvolare transcatetere (TAVI) nel 2022", "protesi", ""},
      {"Sostituzione valvolare aortica con protesi biologica in sternotomia nel 2016", "protesi",
       "sostituzione valvolare aortica con protesi biologica in sternotomia nel 2016"},
      // A section's label opening the sentence is no part of the operation; acronyms keep their
      // capitals unless the whole sentence is written in capitals.
      {"Anamnesi patologica remota: tiroidectomia totale per gozzo multinodulare nel 2008", "tiroidectomia",
       "tiroidectomia totale per gozzo multinodulare nel 2008"},
      {"Bypass aorto-coronarico su IVA e ramo marginale nel 2012", "bypass",
       "bypass aorto-coronarico su IVA e ramo marginale nel 2012"},
      {"ESITI DI APPENDICECTOMIA NEL 1975", "appendicectomia", "esiti di appendicectomia nel 1975"},
      {"Nessun intervento", "protesi", ""},
      // The whole sentence, from its start to its end, when it fits: the words before the
      // operation name what it treated, the words after it where and how.
      {"Artroprotesi totale di ginocchio sinistro cementata a stabilizzazione posteriore eseguita",
       "protesi", "artroprotesi totale di ginocchio sinistro cementata a stabilizzazione posteriore eseguita"},
      {"intervento di colecistectomia videolaparoscopica per colelitiasi sintomatica recidivante", "colecistectomia",
       "intervento di colecistectomia videolaparoscopica per colelitiasi sintomatica recidivante"},
      {"Frattura sottocapitata del collo femorale sinistro trattata con endoprotesi cementata", "protesi",
       "frattura sottocapitata del collo femorale sinistro trattata con endoprotesi cementata"},
      {"Dislipidemia. Infarto postero-laterale nel 2015 trattato con angioplastica e stent su circonflessa.",
       "angioplastica", ""},
      // A bracket with its comma and a decimal figure stay whole.
      {"Vitrectomia per distacco di retina (OD 2019, OS 2021) con olio di silicone 1.5 ml", "vitrectomia",
       "vitrectomia per distacco di retina (OD 2019, OS 2021) con olio di silicone 1.5 ml"},
      // A long sentence is cut where a clause ends, after the operation; one with no clause end
      // after it, or one that opens too far back to find its start, gives no phrase.
      {"Protesi totale d'anca destra nel 2012 per coxartrosi, revisione dello stelo nel 2020 per mobilizzazione "
       "asettica con buon recupero",
       "protesi", "protesi totale d'anca destra nel 2012 per coxartrosi"},
      {"Amputazione transtibiale sinistra eseguita nel 2021 per gangrena umida del piede diabetico con successiva "
       "protesizzazione",
       "amputazione", ""},
      {"Paziente seguita da molti anni presso il nostro ambulatorio per cardiopatia ischemica cronica trattata "
       "con bypass aortocoronarico",
       "bypass", ""},
  };
  for (const auto& c : cases) {
    const std::string lower = text::ToLowerKeep(c.section);
    EXPECT_EQ(extractSurgicalPhrase(c.section, lower, c.keyword), c.want) << c.section;
  }
}

// The 40-byte windows and the 90-character cut fall inside accented words: the phrase stays
// whole characters.
TEST_F(Decorso, SurgicalPhraseNeverSplitsACharacter) {
  const std::string sections[] = {
      "àààààààààààààààààààààààààààààààààà ablazione èèèèèèèèèèèèèèèèèèèèèèèèèèèèèèè",
      "xàààààààààààààààààààààààààààààààààà ablazione xèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèè",
      "ablazione endometriale isteroscopica per menometrorragia recidivante più più più più più",
  };
  for (const auto& s : sections) {
    std::string phrase = extractSurgicalPhrase(s, text::ToLowerKeep(s), "ablazione");
    EXPECT_TRUE(text::IsValidUTF8(phrase)) << phrase;
    EXPECT_NE(phrase.find("ablazione"), std::string::npos) << phrase;
    EXPECT_LE(text::RuneCount(phrase), 90u);
  }
}

TEST_F(Decorso, SurgicalHistorySentence) {
  auto profile = [](std::vector<const char*> diagnosi, std::vector<const char*> narrative) {
    ClinicalProfile p;
    for (auto t : diagnosi) p.DiagnosiVerbatim.push_back({.Testo = t});
    for (auto t : narrative) p.NarrativeVerbatim.push_back({.Testo = t});
    return p;
  };
  struct Case {
    const char* name;
    const char* anamnesi;
    ClinicalProfile p;
    const char* want;
  } cases[] = {
      {"one operation", "", profile({"Esiti di colecistectomia laparoscopica nel 2015."}, {}),
       "Pregresso chirurgico: esiti di colecistectomia laparoscopica nel 2015."},
      {"already in the anamnesi", "Pregressa COLECISTECTOMIA.", profile({"Esiti di colecistectomia laparoscopica nel 2015."}, {}),
       ""},
      {"keyword only in the anamnesi", "Protesi d'anca nel 2010.", profile({"Diabete mellito tipo 2"}, {}), ""},
      // Keyword-list order, the first three; the narrative sections after the diagnosis ones.
      {"more than three", "",
       profile({"Ipertensione arteriosa. Stent coronarico su IVA nel 2018", "Trapianto renale da donatore vivente"},
               {"Nel 2005 isterectomia totale; nel 2010 protesi d'anca destra.\nColecistectomia videolaparoscopica."}),
       "Pregresso chirurgico: colecistectomia videolaparoscopica; protesi d'anca destra; isterectomia totale."},
      // "stent" inside "persistente" is no operation; a personal name is taken off first.
      {"no word inside another", "", profile({"Dispnea persistente, tosse persistente"}, {"Visita del dott. Resezione Rossi"}), ""},
      // An operation awaited, proposed or judged not indicated is none the patient has had.
      {"awaited or not indicated", "",
       profile({"Coxartrosi destra avanzata, in lista d'attesa per protesi d'anca"},
               {"Trapianto di rene non indicato per le comorbidità."}),
       ""},
      {"done, with another awaited", "",
       profile({"Protesi di ginocchio sinistro impiantata nel 2019. In attesa di intervento a destra."}, {}),
       "Pregresso chirurgico: protesi di ginocchio sinistro impiantata nel 2019."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractSurgicalProceduresFromVerbatim(c.anamnesi, &c.p), c.want);
  }
  EXPECT_EQ(extractSurgicalProceduresFromVerbatim("", nullptr), "");
}

TEST_F(Decorso, LongSurgicalHistoryIsCutAtTwoHundredCharacters) {
  ClinicalProfile p;
  p.DiagnosiVerbatim.push_back({.Testo = "Colecistectomia videolaparoscopica per calcolosi della colecisti sintomatica complicata\n"
                                         "Artrodesi vertebrale strumentata L4-L5 con viti peduncolari e cage intersomatica\n"
                                         "Protesi totale di ginocchio destro cementata a stabilizzazione posteriore in artrosi"});
  std::string s = extractSurgicalProceduresFromVerbatim("", &p);
  EXPECT_TRUE(s.starts_with("Pregresso chirurgico: colecistectomia videolaparoscopica")) << s;
  EXPECT_LE(text::RuneCount(s), 200u) << s;
}

// ---------------------------------------------------------------------------------------------
// The fallback decorso. The clock reads 15 June 2026.

class FallbackDecorso : public testutil::StartedEngineIn2026 {};

ProfiloCondizione Cond(const char* nome, const char* label, Time data = {}, const char* code = "") {
  return {.Nome = nome, .Label = label, .CodiceICD9 = code, .Data = data};
}
ProfiloValore Lab(const char* nome, const char* valore, const char* unita = "") {
  return {.Nome = nome, .Valore = valore, .Unita = unita};
}
ScoreClinico Score(const char* nome, double valore, const char* stadio, const char* origine = "") {
  return {.Nome = nome, .Valore = valore, .Stadio = stadio, .Origine = origine};
}
Time DaysBefore(int days) { return kToday - std::chrono::hours(24 * days); }

// The decorso of the profile as an analysis run on kToday hands it on.
std::string Decorso(const ClinicalProfile& p) {
  const ClinicalProfile dated = At(kToday, p);
  return GenerateFallbackDecorso(&dated);
}

// The certificate form of each condition of the ranked list, as the decorso writes it.
std::vector<std::string> RankedLabels(const ClinicalProfile& p) {
  std::vector<std::string> out;
  for (const auto& c : startDecorso(At(kToday, p)).ranked) out.push_back(toLowerPreserveRoman(cleanAndEnrichLabel(c)));
  return out;
}

int Gravity(const char* nome) { return conditionGravity.at(nome); }

TEST_F(FallbackDecorso, GravityCappedByTheConditionsScore) {
  struct Case {
    const char* cond;
    ScoreClinico score;
    int gravity, want;
  } cases[] = {
      {"bpco", Score("GOLD", 85, "GOLD 1"), 8, 5},
      {"insufficienza_respiratoria_cronica", Score("GOLD", 79, "GOLD 2"), 8, 8},
      {"demenza", Score("CDR", 0.5, "CDR 0.5"), 8, 5},
      {"deterioramento_cognitivo", Score("CDR", 1, "CDR 1"), 8, 6},
      {"demenza", Score("CDR", 2, "CDR 2"), 8, 8},
      {"neoplasia_attiva", Score("ECOG", 1, "ECOG 1"), 9, 6},
      {"neoplasia_metastatica", Score("ECOG", 2, "ECOG 2"), 10, 7},
      {"neoplasia_attiva", Score("ECOG", 3, "ECOG 3"), 9, 9},
      {"scompenso_cardiaco", Score("NYHA", 1, "Classe I"), 7, 5},
      {"scompenso_cardiaco", Score("NYHA", 2, "Classe II"), 8, 7},
      {"scompenso_cardiaco", Score("NYHA", 2, "Classe II"), 4, 4},  // a cap never raises
      {"scompenso_cardiaco", Score("NYHA", 3, "Classe III"), 8, 8},
      {"ictus", Score("NYHA", 1, "Classe I"), 8, 8},                // another condition's score
  };
  for (const auto& c : cases) {
    std::map<std::string, ScoreClinico> scores = {{c.score.Nome, c.score}};
    EXPECT_EQ(adjustGravityByScore(c.gravity, c.cond, scores), c.want) << c.cond << " " << c.score.Valore;
  }
  EXPECT_EQ(adjustGravityByScore(8, "demenza", {}), 8);
}

TEST_F(FallbackDecorso, OpeningByGravityAndNumberOfConditions) {
  ASSERT_EQ(Gravity("demenza"), 8);
  ASSERT_EQ(Gravity("scompenso_cardiaco"), 7);
  ASSERT_LE(Gravity("ipertensione"), 5);
  const auto demenza = Cond("demenza", "Demenza vascolare stadio III");
  const auto scompenso = Cond("scompenso_cardiaco", "Scompenso cardiaco cronico");
  const auto neoplasia = Cond("neoplasia_attiva", "Carcinoma del colon");
  const auto ipertensione = Cond("ipertensione", "Ipertensione arteriosa");
  ClinicalProfile p;
  ClinicalProfile aged;
  aged.Eta = 72;
  ClinicalProfile ecog1;
  ecog1.ScoreClinici["ECOG"] = Score("ECOG", 1, "ECOG 1");
  ClinicalProfile mildHeart;  // a mild NYHA class speaks against "severo" for any dominant condition
  mildHeart.ScoreClinici["NYHA"] = Score("NYHA", 2, "Classe II");
  ClinicalProfile karnofsky;  // the Karnofsky scale stored as performance status does not
  karnofsky.ScoreClinici["ECOG"] = Score("Karnofsky", 1, "KPS");
  struct Case {
    size_t n;
    const ProfiloCondizione* dominant;
    const ClinicalProfile* profile;
    const char* want;
    bool named;
  } cases[] = {
      {1, &demenza, &p, "Paziente con quadro clinico severo caratterizzato da ", false},
      {1, &demenza, &aged, "Paziente di 72 anni con quadro clinico severo caratterizzato da ", false},
      {2, &demenza, &p, "Paziente con demenza vascolare stadio III in quadro clinico severo", true},
      {2, &demenza, &mildHeart, "Paziente con demenza vascolare stadio III in quadro clinico significativo", true},
      {2, &demenza, &karnofsky, "Paziente con demenza vascolare stadio III in quadro clinico severo", true},
      {2, &scompenso, &p, "Paziente con scompenso cardiaco cronico in quadro clinico significativo", true},
      {3, &neoplasia, &ecog1, "Quadro clinico caratterizzato principalmente da ", false},
      {5, &neoplasia, &ecog1, "Quadro clinico complesso con pluripatologia, dominato da ", false},
      {6, &ipertensione, &aged, "Paziente di 72 anni, quadro clinico complesso con pluripatologia, dominato da ", false},
      {1, &scompenso, &p, "Quadro clinico caratterizzato principalmente da ", false},
      {2, &ipertensione, &p, "Quadro clinico dominato da ", false},
  };
  for (const auto& c : cases) {
    auto [opening, named] = decorsoOpening(c.n, *c.dominant, *c.profile);
    EXPECT_EQ(opening, c.want) << c.dominant->Nome << " n=" << c.n;
    EXPECT_EQ(named, c.named) << c.dominant->Nome << " n=" << c.n;
  }
}

// A dominant tumour names its treatment: the first chemotherapy drug (else a radiotherapy) and
// the first operation.
TEST_F(FallbackDecorso, OpeningNamesTheTreatmentOfADominantTumour) {
  const auto neoplasia = Cond("neoplasia_attiva", "Carcinoma del colon");
  struct Case {
    std::vector<TherapyDetail> farmaci;
    std::vector<std::string> procedure;
    const char* want;
  } cases[] = {
      {{{.Classe = "Chemioterapia", .Farmaco = "chemioterapia"}, {.Classe = "chemioterapia", .Farmaco = "Oxaliplatino"}},
       {"ecografia_addome", "intervento_emicolectomia"},
       "Paziente con carcinoma del colon trattato con Oxaliplatino e intervento emicolectomia in quadro clinico severo"},
      {{{.Classe = "Radioterapia", .Farmaco = ""}}, {}, "Paziente con carcinoma del colon trattato con radioterapia in quadro clinico severo"},
      {{}, {"resezione_epatica"}, "Paziente con carcinoma del colon operato (resezione epatica) in quadro clinico severo"},
      {{{.Classe = "antiipertensivi", .Farmaco = "ramipril"}}, {}, "Paziente con carcinoma del colon in quadro clinico severo"},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.FarmaciDettaglio = c.farmaci;
    for (const auto& name : c.procedure) p.Procedure.push_back({.Nome = name});
    EXPECT_EQ(decorsoOpening(2, neoplasia, p).first, c.want);
  }
  // Not for another dominant condition.
  ClinicalProfile p;
  p.Procedure.push_back({.Nome = "resezione_epatica"});
  EXPECT_EQ(decorsoOpening(2, Cond("demenza", "Demenza vascolare"), p).first,
            "Paziente con demenza vascolare in quadro clinico severo");
}

TEST_F(FallbackDecorso, DominantConditionAloneWithItsLabelAndDetail) {
  ClinicalProfile p;
  p.Condizioni = {Cond("demenza", "Demenza vascolare stadio III")};
  p.ScoreClinici["CDR"] = Score("CDR", 2, "CDR 2");
  std::string d = Decorso(p);
  const std::string head = "Paziente con quadro clinico severo caratterizzato da demenza vascolare stadio III (";
  EXPECT_EQ(d.substr(0, head.size()), head) << d;
  EXPECT_TRUE(text::Contains(d, "CDR 2). ")) << d;

  p.Eta = 72;
  EXPECT_TRUE(Decorso(p).starts_with("Paziente di 72 anni con quadro clinico severo caratterizzato da demenza")) << Decorso(p);
}

// The dominant condition named in the opening is followed by its detail and progression, then
// its comorbidities. "significativo" is one of the evaluative words the finished text drops.
TEST_F(FallbackDecorso, TwoConditionsDominantOfGravitySeven) {
  ClinicalProfile p;
  auto scompenso = Cond("scompenso_cardiaco", "Scompenso cardiaco cronico");
  scompenso.Storia = {{.Label = "Cardiopatia ischemica", .Data = *MakeDate(2019, 1, 1)}};
  scompenso.Derivazioni.push_back({.Regole = {"progression_family:cardiaca"}});  // the stage taken in
  p.Condizioni = {Cond("ipertensione", "Ipertensione arteriosa"), scompenso};
  p.ScoreClinici["NYHA"] = Score("NYHA", 3, "Classe III");
  auto [opening, named] = decorsoOpening(2, scompenso, p);
  EXPECT_EQ(opening, "Paziente con scompenso cardiaco cronico in quadro clinico significativo");
  EXPECT_TRUE(named);
  const std::string progression = buildProgressionNarrative(scompenso);
  ASSERT_FALSE(progression.empty());
  const std::string d = Decorso(p);
  const std::string want = "Paziente con scompenso cardiaco cronico in quadro clinico (NYHA Classe III) " + progression +
                           ", in comorbidità con ipertensione arteriosa. ";
  EXPECT_EQ(d.substr(0, want.size()), want) << d;
}

// Seven conditions without details: four comorbidities in ranked order, the last after " e ",
// and the two of the last three that have a history named in the further-progressions sentence.
TEST_F(FallbackDecorso, AtMostFourComorbiditiesAndFurtherProgressions) {
  ClinicalProfile p;
  p.Condizioni = {Cond("sla", "Sclerosi laterale amiotrofica"),     Cond("sordita", "Sordità bilaterale"),
                  Cond("epilessia", "Epilessia focale"),            Cond("asma", "Asma bronchiale"),
                  Cond("osteoporosi", "Osteoporosi senile"),        Cond("gotta", "Gotta"),
                  Cond("cisti_renale", "Cisti renale"),             Cond("dislipidemia", "Dislipidemia")};
  const auto step = ProgressionStep{.Label = "precedente", .Data = *MakeDate(2018, 1, 1)};
  for (auto& c : p.Condizioni)
    if (c.Nome == "gotta" || c.Nome == "dislipidemia") {
      c.Storia = {step};
      c.Derivazioni.push_back({.Regole = {"progression_family:" + c.Nome}});
    }
  // Years its anamnesis names beside a condition are no progression of it.
  for (auto& c : p.Condizioni)
    if (c.Nome == "cisti_renale") c.Storia = {step};

  auto ranked = startDecorso(At(kToday, p)).ranked;
  ASSERT_EQ(ranked.size(), 8u);
  std::vector<std::string> historyAfterFifth;
  for (size_t i = 5; i < ranked.size(); ++i)
    if (!ranked[i].Storia.empty() && hasProgressionSteps(ranked[i])) historyAfterFifth.push_back(toLowerPreserveRoman(cleanAndEnrichLabel(ranked[i])));
  ASSERT_EQ(historyAfterFifth.size(), 2u) << "the fixture's histories must rank sixth or later";
  const auto l = RankedLabels(p);
  const std::string d = Decorso(p);
  EXPECT_TRUE(text::Contains(d, ", in comorbidità con " + l[1] + ", " + l[2] + ", " + l[3] + " e " + l[4] + ". ")) << d;
  EXPECT_TRUE(text::Contains(d, "Progressione documentata anche per " + historyAfterFifth[0] + ", " +
                                    historyAfterFifth[1] + ". "))
      << d;

  // With five, the four others and no further sentence.
  p.Condizioni.resize(5);
  const auto five = RankedLabels(p);
  const std::string d5 = Decorso(p);
  EXPECT_TRUE(text::Contains(d5, ", in comorbidità con " + five[1] + ", " + five[2] + ", " + five[3] + " e " + five[4] + ". "))
      << d5;
  EXPECT_FALSE(text::Contains(d5, "Progressione documentata")) << d5;
}

// A comorbidity's detail that would bring the text to 700 bytes is left out, but its laboratory
// stays reported: the recent laboratory sentence does not list it either.
TEST_F(FallbackDecorso, ComorbidityDetailOverTheBudgetKeepsItsLabReported) {
  auto profileWith = [](std::string dominantLabel) {
    ClinicalProfile p;
    p.Condizioni = {Cond("sla", ""), Cond("irc", "Malattia renale cronica")};
    p.Condizioni[0].Label = std::move(dominantLabel);
    p.ValoriLab = {Lab("eGFR", "38", "ml/min"), Lab("glicemia", "180", "mg/dL")};
    return p;
  };
  const std::string shortLabel = "Sclerosi laterale amiotrofica";
  ASSERT_EQ(startDecorso(At(kToday, profileWith(shortLabel))).ranked.front().Nome, "sla");
  const std::string fits = Decorso(profileWith(shortLabel));
  EXPECT_TRUE(text::Contains(fits, "malattia renale cronica (eGFR 38")) << fits;

  std::string longLabel = shortLabel + " con";
  while (longLabel.size() < 640) longLabel += " compromissione bulbare";
  const std::string over = Decorso(profileWith(longLabel));
  EXPECT_TRUE(text::Contains(over, "in comorbidità con malattia renale cronica")) << over;
  EXPECT_FALSE(text::Contains(over, "eGFR")) << over;
  EXPECT_TRUE(text::Contains(over, "glicemia 180 mg/dL")) << over;
}

TEST_F(FallbackDecorso, AggravationSentenceOpensTheText) {
  ClinicalProfile keywordOnly;
  keywordOnly.Condizioni = {Cond("ipertensione", "Ipertensione arteriosa")};
  keywordOnly.DiagnosiVerbatim = {{.Testo = "Si richiede aggravamento.", .Sorgente = "lettera.pdf"}};
  EXPECT_TRUE(Decorso(keywordOnly).starts_with(
      "Richiesta di rivalutazione per peggioramento progressivo del quadro clinico. Quadro clinico dominato da "))
      << Decorso(keywordOnly);

  ClinicalProfile verbale = keywordOnly;
  verbale.DiagnosiVerbatim.clear();
  verbale.NarrativeVerbatim = {{.Testo = "Invalidità 46%.", .Sorgente = "verbale commissione inps 2021.pdf"}};
  EXPECT_TRUE(Decorso(verbale).starts_with(
      "Richiesta di aggravamento rispetto al precedente riconoscimento di invalidità civile. Quadro clinico"))
      << Decorso(verbale);

  // Without conditions the text goes on with the first later step that has something.
  ClinicalProfile none;
  none.DiagnosiVerbatim = keywordOnly.DiagnosiVerbatim;
  none.ValoriLab = {Lab("glicemia", "180", "mg/dL")};
  EXPECT_TRUE(Decorso(none).starts_with("Richiesta di rivalutazione per peggioramento progressivo del quadro clinico. "
                                        "Gli esami recenti documentano glicemia 180 mg/dL."))
      << Decorso(none);
}

// The complications sentence and the recent laboratory sentence, run on a state with an empty
// text; `absent` must occur in neither.
TEST_F(FallbackDecorso, ComplicationsFromLaboratoryAndTreatment) {
  struct Case {
    const char* name;
    std::vector<const char*> conds;
    std::vector<ProfiloValore> labs;
    std::vector<const char*> therapies;
    bool lvef;
    std::string complications;  // "" when no sentence
    std::vector<std::string> absent;
  } cases[] = {
      {"anaemia falling", {"ipertensione"}, {Lab("emoglobina", "9.5", "g/dL")}, {}, false,
       "Il quadro è complicato da anemia (Hb 9.5 g/dl in peggioramento) con impatto sulla capacità funzionale. ",
       {"emoglobina 9.5"}},
      {"no anaemia at 11", {"ipertensione"}, {Lab("emoglobina", "11", "g/dL")}, {}, false, "", {"anemia"}},
      {"haemoglobin unreadable", {"ipertensione"}, {Lab("emoglobina", "n.d.", "g/dL")}, {}, false, "", {"anemia"}},
      {"BNP", {"scompenso_cardiaco"}, {Lab("BNP", "1620", "pg/mL")}, {}, false,
       "Il quadro è complicato da BNP 1620 pg/ml indicativo di compromissione della funzione cardiaca. ", {"BNP 1620 pg/mL"}},
      {"BNP with LVEF", {"scompenso_cardiaco"}, {Lab("BNP", "1620", "pg/mL")}, {}, true, "", {"BNP"}},
      {"PaO2 unreadable", {"bpco"}, {Lab("PaO2", "n.d.", "mmHg")}, {}, false, "", {"ipossiemia"}},
      {"PaO2 low", {"bpco"}, {Lab("PaO2", "55.", "mmHg")}, {}, false,
       "Il quadro è complicato da ipossiemia cronica (PaO2 55 mmHg) con necessità di ossigenoterapia. ", {"PaO2 55"}},
      {"saturation unreadable", {"bpco"}, {Lab("saturazione_O2", "n.d.", "%")}, {}, false, "", {"desaturazione"}},
      {"saturation low", {"bpco"}, {Lab("saturazione_O2", "89", "%")}, {}, false,
       "Il quadro è complicato da desaturazione a riposo (SpO2 89%). ", {}},
      {"albumin unreadable", {"cirrosi_epatica"}, {Lab("albumina", "n.d.", "g/dL")}, {}, false, "", {"ipoalbuminemia"}},
      {"albumin low, several phrases", {"cirrosi_epatica"}, {Lab("albumina", "2,8", "g/dL"), Lab("emoglobina", "8.1", "g/dL")},
       {}, false,
       "Il quadro è complicato da anemia (Hb 8.1 g/dl) con impatto sulla capacità funzionale, ipoalbuminemia (2,8 g/dl) "
       "con compromissione dello stato nutrizionale. ",
       {}},
      {"chemo and radiotherapy, LDH", {"neoplasia_attiva"}, {Lab("LDH", "450", "U/L")}, {"chemioterapia", "radioterapia"}, false,
       "Il quadro è complicato da trattamento chemio-radioterapico combinato con impatto significativo sullo stato "
       "generale, LDH 450 U/L indicativo di elevato carico tumorale. ",
       {"LDH 450 U/L,", "LDH 450 U/L."}},
      {"chemotherapy alone", {"neoplasia_metastatica"}, {}, {"chemioterapia"}, false,
       "Il quadro è complicato da trattamento chemioterapico in corso con effetti sulle condizioni generali. ", {}},
      {"radiotherapy alone", {"neoplasia_attiva"}, {}, {"radioterapia"}, false, "", {"trattamento"}},
      {"metastatic tumour and heart disease", {"neoplasia_metastatica", "cardiopatia_ischemica"}, {}, {}, false,
       "Il quadro è complicato da coesistenza di patologia oncologica avanzata e cardiopatia con mutuo aggravamento. ", {}},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    for (const char* n : c.conds) p.Condizioni.push_back(Cond(n, n));
    p.ValoriLab = c.labs;
    for (const char* t : c.therapies) p.Terapie.push_back({.Nome = t});
    if (c.lvef) p.ScoreClinici["LVEF"] = Score("LVEF", 35, "HFrEF");
    p.LabSeries = {{.Nome = "emoglobina", .Trend = "down"}};
    if (std::string_view(c.name) == "albumin low, several phrases") p.LabSeries.clear();
    DecorsoState st = startDecorso(At(kToday, p));
    appendComplications(st, p);
    EXPECT_EQ(st.text, c.complications) << c.name;
    appendRecentLabs(st, p);
    for (const auto& a : c.absent) EXPECT_FALSE(text::Contains(st.text.substr(c.complications.size()), a)) << c.name << ": " << st.text;
  }
}

// An active tumour known only by its after-effects has no treatment phrase; the LDH is still
// written.
TEST_F(FallbackDecorso, TumourAfterEffectsHaveNoTreatmentPhrase) {
  ClinicalProfile p;
  p.Condizioni = {Cond("neoplasia_attiva", "Esiti di carcinoma mammario")};
  p.Terapie = {{.Nome = "chemioterapia"}};
  p.ValoriLab = {Lab("LDH", "520", "U/L")};
  DecorsoState st = startDecorso(At(kToday, p));
  appendComplications(st, p);
  EXPECT_EQ(st.text, "Il quadro è complicato da LDH 520 U/L indicativo di elevato carico tumorale. ");
}

TEST_F(FallbackDecorso, LaboratorySentencesWithinTheirBudgets) {
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco"), Cond("bpco", "BPCO")};
  p.ValoriLab = {Lab("emoglobina", "9.5", "g/dL"), Lab("nyha", " 3 "), Lab("glicemia", "180.", "mg/dL"),
                 Lab("glicemia", "190", "mg/dL"), Lab("microalbuminuria", "85", "mg/24h.")};
  p.ValoriLab.push_back(Lab("creatinina", "3.1", "mg/dL"));
  p.ValoriLab.back().Sospetto = true;

  DecorsoState st = startDecorso(At(kToday, p));
  st.text = std::string(800, 'x');
  appendComplications(st, p);
  EXPECT_EQ(st.text.size(), 800u) << "no complications sentence at 800 bytes";
  EXPECT_TRUE(st.reported.contains("emoglobina"));
  appendRecentLabs(st, p);
  // Both glicemia values, classes in Roman numerals, the unit without its stray full stop, the
  // suspect value and the reported haemoglobin left out.
  EXPECT_EQ(st.text.substr(800),
            "Gli esami recenti documentano NYHA III, glicemia 180 mg/dL, glicemia 190 mg/dL, "
            "microalbuminuria 85 mg/24h. ");

  st.text = std::string(850, 'x');
  appendRecentLabs(st, p);
  EXPECT_EQ(st.text.size(), 850u);
}

TEST_F(FallbackDecorso, RecentChangeSentence) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> conds;
    std::string want;
  } cases[] = {
      {"new condition, 100 days",
       {Cond("sla", "Sclerosi laterale amiotrofica", DaysBefore(400)), Cond("epilessia", "Epilessia focale", DaysBefore(100))},
       "Recentemente (03/2026), insorgenza di epilessia focale. "},
      {"200 days", {Cond("sla", "SLA", DaysBefore(10)), Cond("epilessia", "Epilessia focale", DaysBefore(200))}, ""},
      {"in the future", {Cond("sla", "SLA"), Cond("epilessia", "Epilessia focale", *MakeDate(2026, 9, 1))},
       "Recentemente (09/2026), insorgenza di epilessia focale. "},
      {"chronic, vowel", {Cond("sla", "SLA"), Cond("ipertensione", "Ipertensione arteriosa", DaysBefore(30))},
       "Recentemente (05/2026), peggioramento dell'ipertensione arteriosa. "},
      {"chronic, consonant", {Cond("sla", "SLA"), Cond("diabete_tipo2", "Diabete mellito tipo 2", DaysBefore(30))},
       "Recentemente (05/2026), peggioramento della diabete mellito tipo 2. "},
      {"newest wins, first of equal dates stays",
       {Cond("sla", "SLA"), Cond("asma", "Asma bronchiale", DaysBefore(40)), Cond("epilessia", "Epilessia focale", DaysBefore(20)),
        Cond("gotta", "Gotta", DaysBefore(20))},
       "Recentemente (05/2026), insorgenza di epilessia focale. "},
      // The first entry of the list, not the dominant one, is left out, under every label.
      {"first entry's name",
       {Cond("asma", "Asma bronchiale", DaysBefore(10)), Cond("sla", "SLA", DaysBefore(400)),
        Cond("asma", "Asma allergica", DaysBefore(5))},
       ""},
      {"personal history code", {Cond("sla", "SLA"), Cond("anamnesi_neoplasia_tiroide", "Carcinoma tiroideo", DaysBefore(10), "V10.87")}, ""},
      {"after-effects label", {Cond("sla", "SLA"), Cond("ictus", "Esiti di intervento", DaysBefore(10))}, ""},
      {"remission label", {Cond("sla", "SLA"), Cond("linfoma", "Linfoma in remissione completa", DaysBefore(10))}, ""},
      {"past name", {Cond("sla", "SLA"), Cond("esiti_frattura", "Frattura di femore", DaysBefore(10))}, ""},
      {"undated", {Cond("sla", "SLA"), Cond("epilessia", "Epilessia focale")}, ""},
      {"one condition", {Cond("epilessia", "Epilessia focale", DaysBefore(10))}, ""},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = c.conds;
    DecorsoState st = startDecorso(At(kToday, p));
    appendRecentChange(st);
    EXPECT_EQ(st.text, c.want) << c.name;
  }
  ClinicalProfile p;
  p.Condizioni = {Cond("sla", "SLA"), Cond("epilessia", "Epilessia focale", DaysBefore(10))};
  DecorsoState st = startDecorso(At(kToday, p));
  st.text = std::string(800, 'x');
  appendRecentChange(st);
  EXPECT_EQ(st.text.size(), 800u);
}

TEST_F(FallbackDecorso, NumbersToCallOrFileAreRecognised) {
  const std::pair<const char*, bool> cases[] = {
      {"Per informazioni tel. 3", true},
      {"Contattando il 118 in caso di dolore", true},
      {"Fax: 06 4455667", true},
      {"Recapito 011 234 5678 del reparto", true},
      {"Numero ricovero: 2025001234", true},
      {"Prot. n 4512 del reparto", true},
      {"Pratica n 77 aperta", true},
      {"ID ricovero 445", true},
      {"Dispnea da sforzo per 2 rampe di scale", false},
      {"Terapia con furosemide 25 mg", false},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(hasContactOrFileNumber(s), want) << s;
}

// Sentences quoted from the newest narrative sections: one per section, two at most, none that is
// too short, too long, carries a number to call or is already said.
TEST_F(FallbackDecorso, VerbatimSentencesFromTheNewestSections) {
  const std::string good1 = "Persiste dispnea da sforzo nonostante la terapia diuretica.";
  const std::string good2 = "Diagnosi di fibrillazione atriale ad elevata risposta ventricolare";
  const std::string good3 = "Terapia anticoagulante avviata durante il ricovero.";
  const std::string tooShort = "Terapia orale.";  // 14 bytes
  std::string tooLong = "Diagnosi di insufficienza respiratoria cronica";
  while (tooLong.size() < 200) tooLong += " con ipossiemia";
  tooLong = tooLong.substr(0, 200) + ".";  // 201 bytes, the last sentence of its section keeps its stop
  ASSERT_EQ(tooShort.size(), 14u);
  ASSERT_EQ(tooLong.size(), 201u);
  const std::string phone = "Terapia da rivedere, contattando il 0612345 per dubbi.";

  ClinicalProfile p;
  p.NarrativeVerbatim = {
      {.Testo = good3, .Data = *MakeDate(2024, 1, 1)},
      {.Testo = tooShort + " " + phone + " " + tooLong, .Data = *MakeDate(2026, 5, 1)},
      {.Testo = good1, .Data = *MakeDate(2025, 1, 1)},
      {.Testo = good2, .Data = *MakeDate(2025, 6, 1)},
  };
  DecorsoState st = startDecorso(At(kToday, p));
  appendVerbatimSentences(st, p);
  EXPECT_EQ(st.text, good2 + ". " + good1 + " ");

  // A sentence already said in the text is skipped for the next one.
  st = startDecorso(At(kToday, p));
  st.text = "Persiste dispnea da sforzo nonostante terapia diuretica. ";
  appendVerbatimSentences(st, p);
  EXPECT_EQ(st.text.substr(57), good2 + ". " + good3 + " ");

  // Not from 850 bytes on. Below, each sentence must fit within 920 bytes: at 849 a section whose
  // sentence is too long gives nothing and the next is tried; past 880 bytes no further sentence.
  st = startDecorso(At(kToday, p));
  st.text = std::string(850, 'x');
  appendVerbatimSentences(st, p);
  EXPECT_EQ(st.text.size(), 850u);
  const std::string long107 =
      "Diagnosi di scompenso cardiaco a frazione di eiezione ridotta con dispnea per sforzi lievi ed edemi declivi.";
  ASSERT_GT(long107.size(), 920u - 849u);
  ClinicalProfile q;
  q.NarrativeVerbatim = {{.Testo = long107, .Data = *MakeDate(2026, 5, 1)},
                         {.Testo = good2, .Data = *MakeDate(2025, 6, 1)},
                         {.Testo = good1, .Data = *MakeDate(2025, 1, 1)}};
  st = startDecorso(At(kToday, q));
  st.text = std::string(849, 'x');
  appendVerbatimSentences(st, q);
  EXPECT_EQ(st.text.substr(849), good2 + ". ");
  st = startDecorso(At(kToday, q));
  appendVerbatimSentences(st, q);
  EXPECT_EQ(st.text, long107 + " " + good2 + ". ");

  // An allergy is no finding of the course, even when its sentence names a clinical word: the
  // section's next sentence is quoted instead. A sign an allergy left is a finding.
  ClinicalProfile a;
  a.NarrativeVerbatim = {
      {.Testo = "Riscontro di allergia al mezzo di contrasto iodato. " + good1, .Data = *MakeDate(2026, 5, 1)},
      {.Testo = "Comparsa di orticaria allergica diffusa al tronco dopo il ricovero.", .Data = *MakeDate(2025, 6, 1)}};
  st = startDecorso(At(kToday, a));
  appendVerbatimSentences(st, a);
  EXPECT_EQ(st.text, good1 + " Comparsa di orticaria allergica diffusa al tronco dopo il ricovero. ");
}

TEST_F(FallbackDecorso, ClosingTailsMakeRoomAtASentenceEnd) {
  std::string base;
  while (text::RuneCount(base) < 900) base += "Dispnea da sforzo con edemi declivi e astenia marcata. ";
  base = std::string(text::CutRunes(base, 900));
  const std::string prognosis150 = "Prognosi " + std::string(140, 'p') + ".";
  ASSERT_EQ(text::RuneCount(prognosis150), 150u);

  std::string t = base;
  appendMakingRoom(t, prognosis150, " ", 998, 100);
  ASSERT_TRUE(t.ends_with(" " + prognosis150));
  const std::string cut = t.substr(0, t.size() - prognosis150.size() - 1);
  EXPECT_LE(text::RuneCount(cut), 848u);
  EXPECT_TRUE(cut.ends_with(".")) << cut;
  EXPECT_TRUE(base.starts_with(cut));

  // A prognosis that would leave 100 characters or fewer cuts nothing.
  const std::string prognosis950 = "Prognosi " + std::string(941, 'p');
  t = base;
  appendMakingRoom(t, prognosis950, " ", 998, 100);
  EXPECT_EQ(t, base + prognosis950);

  // Short enough: nothing cut.
  t = "Breve. ";
  appendMakingRoom(t, prognosis150, " ", 998, 100);
  EXPECT_EQ(t, "Breve. " + prognosis150);
}

TEST_F(FallbackDecorso, ScoresNotYetNamedAndMeasured) {
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco"), Cond("demenza", "Demenza vascolare")};
  p.ScoreClinici = {{"NYHA", Score("NYHA", 3, "Classe III")},
                    {"CDR", Score("CDR", 2, "2")},
                    {"GOLD", Score("GOLD", 50, "GOLD 3", "inferito_testo")},
                    {"ECOG", Score("ECOG", 2, "ECOG 2", "inferito_diagnosi")}};
  DecorsoState st = startDecorso(At(kToday, p));
  st.text = "Scompenso cardiaco (NYHA Classe III).";
  appendClinicalScores(st, p);
  EXPECT_EQ(st.text, "Scompenso cardiaco (NYHA Classe III). Score clinici: CDR 2.");
  st.text = "Demenza (CDR 2), scompenso cardiaco (NYHA Classe III).";
  appendClinicalScores(st, p);
  EXPECT_FALSE(text::Contains(st.text, "Score clinici")) << st.text;
}

// The paragraph is not written where the text already speaks of the clinical picture or of reduced
// autonomy in the same words; a long one is cut at a sentence end within 920 bytes.
TEST_F(FallbackDecorso, FunctionalStatusUnlessAlreadySaid) {
  ClinicalProfile p;
  p.Condizioni = {Cond("sla", "SLA"), Cond("disturbo_bipolare", "Disturbo bipolare")};
  const std::string d = assessFunctionalStatus(p);
  ASSERT_TRUE(text::Contains(text::ToLower(d), "autonomia") && text::Contains(text::ToLower(d), "quadro")) << d;
  struct Case {
    std::string before;
    bool written;
  } cases[] = {
      {"Paziente con SLA. ", true},
      {"Quadro clinico dominato da SLA. ", false},
      {"Con riduzione dell'autonomia motoria. ", false},
      {std::string(800, 'x'), false},
  };
  for (const auto& c : cases) {
    DecorsoState st = startDecorso(At(kToday, p));
    st.text = c.before;
    appendFunctionalStatus(st, p);
    EXPECT_EQ(st.text, c.written ? c.before + d + " " : c.before) << c.before;
  }
  DecorsoState st = startDecorso(At(kToday, p));
  st.text = std::string(799, 'x');
  appendFunctionalStatus(st, p);
  ASSERT_GT(d.size(), 121u);
  EXPECT_LE(text::RuneCount(st.text.substr(799)), 122u);
  EXPECT_EQ(st.text.substr(799), truncateAtSentence(d, 121) + " ");
}

TEST_F(FallbackDecorso, FunctionalScalesSentence) {
  ClinicalProfile p;
  p.Condizioni = {Cond("demenza", "Demenza vascolare")};
  p.Condizioni[0].Contesto = "Esame neurologico: MMSE 18/30, paziente non deambulante.";
  const auto findings = ExtractFunctionalVerbatim(p);
  ASSERT_FALSE(findings.empty());
  DecorsoState st = startDecorso(At(kToday, p));
  appendFunctionalScales(st, p);
  EXPECT_EQ(st.text, "Valutazione funzionale: " + FormatFunctionalSuffix(findings) + ". ");
  st.text = std::string(900, 'x');
  appendFunctionalScales(st, p);
  EXPECT_EQ(st.text.size(), 900u);
}

// Whatever the profile, the section stays within 1000 characters and 1000 bytes, valid UTF-8.
TEST_F(FallbackDecorso, LimitsHoldOnLargeProfiles) {
  std::vector<std::string> names;
  for (const auto& [name, g] : conditionGravity) names.push_back(name);
  for (const char* accent : {"", "àèéìòù"}) {
    ClinicalProfile p;
    p.Eta = 81;
    for (size_t i = 0; i < names.size() && i < 200; ++i) {
      std::string label = names[i] + " " + accent + " cronica con compromissione funzionale";
      p.Condizioni.push_back({.Nome = names[i], .Label = label, .Data = DaysBefore(static_cast<int>(i))});
    }
    p.ValoriLab = {Lab("emoglobina", "8.2", "g/dL"), Lab("eGFR", "25", "ml/min"), Lab("PaO2", "52", "mmHg"), Lab("LDH", "700", "U/L")};
    p.NarrativeVerbatim = {{.Testo = "Diagnosi di scompenso cardiaco con dispnea a riposo è più marcata.", .Data = DaysBefore(3)}};
    p.ScoreClinici = {{"CDR", Score("CDR", 3, "CDR 3")}, {"ECOG", Score("ECOG", 3, "ECOG 3")}};
    const std::string d = Decorso(p);
    EXPECT_LE(text::RuneCount(d), 1000u) << accent;
    EXPECT_LE(d.size(), 1000u) << accent;
    EXPECT_TRUE(text::IsValidUTF8(d)) << accent;
    EXPECT_FALSE(d.empty());
  }
  EXPECT_EQ(GenerateFallbackDecorso(nullptr), "");
}

TEST_F(FallbackDecorso, FinishingCutsAccentedTextToOneThousandBytes) {
  std::string accented;
  while (text::RuneCount(accented) < 1000) accented += "è";
  const std::string d = finishDecorso(accented);
  EXPECT_LE(d.size(), 1000u);
  EXPECT_TRUE(text::IsValidUTF8(d));
  EXPECT_EQ(finishDecorso("  Paziente  con  edemi  ,  dispnea .  "), "Paziente con edemi, dispnea.");
}

}  // namespace
}  // namespace breluna::engine
