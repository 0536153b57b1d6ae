#include "engine/sections/certificato_decorso.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/pipeline/startup_steps.h"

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
      {"Angina. Stent", "stent", "stent"},
      {"Nessun intervento", "protesi", ""},
      // At most 40 bytes after the keyword, then at most 60 characters cut at the last blank.
      {"Artroprotesi totale di ginocchio sinistro cementata a stabilizzazione posteriore eseguita",
       "protesi", "artroprotesi totale di ginocchio sinistro cementata"},
      {"intervento di colecistectomia videolaparoscopica per colelitiasi sintomatica recidivante", "colecistectomia",
       "intervento di colecistectomia videolaparoscopica per"},
  };
  for (const auto& c : cases) {
    const std::string lower = text::ToLowerKeep(c.section);
    EXPECT_EQ(extractSurgicalPhrase(c.section, lower, c.keyword), c.want) << c.section;
  }
}

// The 40-byte windows and the 60-character cut fall inside accented words: the phrase stays
// whole characters.
TEST_F(Decorso, SurgicalPhraseNeverSplitsACharacter) {
  const std::string sections[] = {
      "àààààààààààààààààààààààààààààààààà ablazione èèèèèèèèèèèèèèèèèèèèèèèèèèèèèèè",
      "xàààààààààààààààààààààààààààààààààà ablazione xèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèè",
      "ablazione transcatetere della giunzione atrio-ventricolare più più più più più",
  };
  for (const auto& s : sections) {
    std::string phrase = extractSurgicalPhrase(s, text::ToLowerKeep(s), "ablazione");
    EXPECT_TRUE(text::IsValidUTF8(phrase)) << phrase;
    EXPECT_NE(phrase.find("ablazione"), std::string::npos) << phrase;
    EXPECT_LE(text::RuneCount(phrase), 60u);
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

}  // namespace
}  // namespace breluna::engine
