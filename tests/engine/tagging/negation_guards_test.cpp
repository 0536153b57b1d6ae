#include "engine/tagging/negation_guards.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/matcher_tables.h"

namespace breluna::engine {
namespace {

class NegationGuardsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadMatcherTables(); }
};

// Each row: a text in its own case, the keyword, and whether the guard negates its first
// occurrence.
struct Case {
  std::string text, kw;
  bool want;
};

TEST_F(NegationGuardsTest, Prefix) {
  Case cases[] = {
      {"non diabete", "diabete", true},
      {"non significativo diabete", "diabete", true},
      {"non significativa stenosi", "stenosi", true},
      {"esclusa stenosi", "stenosi", true},
      {"si esclude stenosi", "stenosi", true},
      {"non del tutto esclusa stenosi", "stenosi", false},
      {"non si esclude stenosi", "stenosi", false},
      {"Referto non. Stenosi", "stenosi", false},   // period, blank, capital: a barrier
      {"Referto non. stenosi", "stenosi", false},   // "non." does not end with "non "
      {"nega cardiopatia ne diabete", "diabete", true},
      {"cardiopatia ne diabete", "diabete", false},
      {"non si evidenzia stenosi", "stenosi", true},
      {"non si evidenziano alterazioni. Stenosi", "stenosi", false},
      {"stenosi", "stenosi", false},
      {"impossibile escludere stenosi", "stenosi", false},  // no phrase inside another word
      // An eponym after an abbreviated «m. di»: the doubt before the abbreviation is the name's.
      {"Probabile m. di Alzheimer", "alzheimer", true},
      {"sospetta m.di Parkinson", "parkinson", true},
      {"Diagnosi di m. di Alzheimer", "alzheimer", false},
      {"Probabile origine vascolare. M. di Alzheimer", "alzheimer", false},
      // A finding named as the last part of a compound word is denied like the plain word; the
      // compound affirmed, or a denial of the word before a blank, is not.
      {"Non epato-splenomegalia palpabile", "splenomegalia", true},
      {"senza epato/splenomegalia", "splenomegalia", true},
      {"Epato-splenomegalia moderata", "splenomegalia", false},
      {"non dolente, epato-splenomegalia", "splenomegalia", false},
      {"non ittero. Epato-splenomegalia", "splenomegalia", false},
      // «mai» before a quality denies it; the same quality after another adverb stays.
      {"per sforzi moderati, mai a riposo", "a riposo", true},
      {"per sforzi moderati, talvolta a riposo", "a riposo", false},
      // A symptom the report says is gone, or is not what its word names, is denied; what a
      // contrast word sets after the denial is asserted.
      {"Da mesi non più episodi vertiginosi", "episodi vertiginosi", true},
      {"Non ha più presentato crisi epilettiche", "crisi epilettiche", true},
      {"Capogiro aspecifico, non una vera vertigine", "vertigine", true},
      {"L'instabilità non è una vera vertigine", "vertigine", true},
      {"Non è una vera vertigine ma atassia da malattia di Parkinson", "parkinson", false},
      {"Non segni di scompenso, ma fibrillazione atriale", "fibrillazione", false},
      {"Non segni di scompenso né fibrillazione atriale", "fibrillazione", true},
      {"Vertigine più intensa al risveglio", "vertigine", false},
  };
  for (const auto& c : cases) {
    std::string lower = text::ToLowerKeep(c.text);
    EXPECT_EQ(hasNegationPrefix(lower, lower.rfind(c.kw), c.text), c.want) << c.text;
  }
}

TEST_F(NegationGuardsTest, InSentence) {
  const std::string filler = std::string("dolore toracico tipico da sforzo, palpitazioni notturne ricorrenti, ") +
                             "sincope recente e ";
  Case cases[] = {
      {"Il paziente nega " + filler + "cardiopatia ischemica", "cardiopatia", true},
      {"Il paziente nega " + filler + " - cardiopatia ischemica", "cardiopatia", false},
      {"Nega fumo. Cardiopatia ischemica", "cardiopatia", false},
      {"Nega fumo\nCardiopatia ischemica", "cardiopatia", false},
      {"Nega fumo,\ncardiopatia ischemica", "cardiopatia", true},
      {"Nega fumo di\nCardiopatia ischemica", "cardiopatia", true},
      {"Nega fumo\ncardiopatia ischemica", "cardiopatia", true},
      {"Non riferisce,dispnea,cardiopatia", "cardiopatia", true},  // commas read as blanks
      // A phrase starts a word: «impossibile escludere» holds «possibile escludere» but affirms
      // a doubt.
      {"È stato possibile escludere cardiopatia ischemica", "cardiopatia", true},
      {"Impossibile escludere cardiopatia ischemica", "cardiopatia", false},
      {"Risulta impossibile escludere una cardiopatia ischemica", "cardiopatia", false},
  };
  for (const auto& c : cases) {
    std::string lower = text::ToLowerKeep(c.text);
    EXPECT_EQ(hasNegationInSentence(lower, lower.rfind(c.kw), c.text), c.want) << c.text;
  }
}

TEST_F(NegationGuardsTest, SentenceTerminatorAndListItems) {
  struct T {
    std::string text;
    size_t at;
    bool want;
  } cases[] = {
      {"fine. Inizio", 4, true},   {"dott. Rossi", 4, false}, {"a; b", 1, true},     {"a! b", 1, true},
      {"riga,\nsegue", 5, false},  {"riga di\nsegue", 7, false}, {"riga\nsegue", 4, false},
      {"riga\nSegue", 4, true},    {"riga\n  \nsegue", 4, true}, {"   \nsegue", 3, true}, {"abc", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSentenceTerminator(c.text, c.at), c.want) << c.text << " @" << c.at;
  EXPECT_EQ(dopoUltimaVoceDiElenco("nega fumo - cardiopatia, in presenza di diabete"), "diabete");
  EXPECT_EQ(dopoUltimaVoceDiElenco("nega fumo e alcol"), "nega fumo e alcol");
}

TEST_F(NegationGuardsTest, PostNegation) {
  Case cases[] = {
      {"stenosi assente", "stenosi", true},
      {"stenosi nella norma", "stenosi", true},
      {"stenosi normale", "stenosi", true},
      {"stenosi anormale", "stenosi", false},                          // glued to a word
      {"carcinoma, linfonodi negativi per metastasi", "carcinoma", false},
      {"carcinoma, ricerca negativa", "carcinoma", true},
      {"stenosi grave. Resto nella norma", "stenosi", false},         // after the sentence end
      {"stenosi : negato", "stenosi", true},
      {"stenosi severa della carotide: nega", "stenosi", false},       // words between keyword and ":"
      {"Diabete mellito -> No", "diabete mellito", true},              // questionnaire answer
      // A resolution still going on or denied ends nothing; one complete does, and so does a
      // diagnosis whose criteria are not met.
      {"polmonite in via di risoluzione", "polmonite", false},
      {"polmonite non ancora risolta", "polmonite", false},
      {"polmonite risolta", "polmonite", true},
      {"criteri per distimia non soddisfatti", "distimia", true},
      {"criteri per distimia soddisfatti", "distimia", false},
      // Past a comma, a denial that names its own object denies that object; right after the
      // keyword, or with no object of its own, it denies the keyword.
      {"mieloma in risposta completa, non segni di progressione", "risposta completa", false},
      {"mieloma in risposta completa, non evidenza di plasmocitomi", "risposta completa", false},
      {"mieloma in risposta completa non evidente", "risposta completa", true},
      {"plasmocitoma, non evidente alla TC", "plasmocitoma", true},
      {"stenosi", "stenosi", false},
      // A later clause with its own subject owns its normal finding; a bare clause still denies.
      {"anemia da flogosi cronica (Hb 10,9 g/dl), funzione renale nella norma", "anemia", false},
      {"fibrillazione atriale parossistica; ECG odierno regolare", "fibrillazione atriale", false},
      {"ipertensione arteriosa, pressione arteriosa nella norma in terapia", "ipertensione arteriosa", false},
      {"trombosi venosa profonda, esclusa all'ecocolordoppler", "trombosi venosa profonda", true},
      {"versamento pericardico, attualmente assente", "versamento pericardico", true},
      // A problem-list row closes with its own state after a dash: the next row's state is not
      // the mention's, the mention's own still is.
      {"Artrosi lombare - 2020 - attiva Gastrite erosiva - 2013 - risolta", "artrosi lombare", false},
      {"Artrosi lombare \u2013 2020 \u2013 attiva Gastrite erosiva \u2013 2013 \u2013 risolta", "artrosi lombare", false},
      {"Artrosi lombare - 2020 - attiva Gastrite erosiva - 2013 - risolta", "gastrite erosiva", true},
      {"Artrosi lombare - 2020 attiva, poi risolta", "artrosi lombare", true},
  };
  for (const auto& c : cases) {
    std::string lower = text::ToLowerKeep(c.text);
    EXPECT_EQ(hasPostNegation(lower, lower.find(c.kw) + c.kw.size(), c.text), c.want) << c.text;
  }
}

TEST_F(NegationGuardsTest, ChecklistAnswer) {
  Case cases[] = {
      {"  Diabete  no", "Diabete", true},
      {"  Diabete NO\n  Ipertensione", "Diabete", true},
      {"  Diabete n, Ipertensione si", "Diabete", true},
      {"  Diabete no Ipertensione si", "Diabete", true},   // next checklist item
      {"  Diabete no peso 70", "Diabete", true},           // follow-up word
      {"  Diabete: no", "Diabete", false},                 // a colon stops the rule
      {"  Diabete nonostante", "Diabete", false},
      {"  Diabete nota da anni", "Diabete", false},
      {"Diabete no", "Diabete", false},                    // not indented, no earlier answer
      {"Fumo no, alcol no, Diabete no", "Diabete", true},  // an earlier "no" answers the layout test
      {"Anamnesi patologica remota: Diabete no", "Diabete", true},
      {"  Diabete" + std::string(25, ' ') + "no", "Diabete", false},  // answer too far
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasChecklistTabularNegation(c.text, c.text.find(c.kw) + c.kw.size()), c.want) << c.text;
}

}  // namespace
}  // namespace breluna::engine
