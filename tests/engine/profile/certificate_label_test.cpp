/*
 * Checks the text rules that turn a working label and its qualifier into certificate wording. They
 * drop what is dangling, repeated, contradictory or left over from a parent condition, and keep
 * near misses as they are. The tests are tables of input and expected text, and nearly all call
 * functions that work here without any loading step. The check for contradictory qualifiers is
 * different: it reads loaded tables, so its tests share a fixture that starts the engine once and
 * reloads the tables after each test.
 */
#include "engine/profile/certificate_label.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

// A bracket goes when it holds a comparison such as "eGFR < 30", wherever it stands, and stays
// when it holds plain words such as "ginocchio". "NAS" alone is kept, since removing it would
// leave an empty label. A hyphen between blanks becomes a comma, but one at the end is dropped.
// Dangling phrases are removed until none is left: "Frattura, sottoposta a intervento di" ends as
// "Frattura", comma included.
TEST(CertificateLabel, CleansForTheCertificate) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Gastrite NAS", "Gastrite"},
      {"Diabete mellito NAS", "Diabete mellito"},
      {"Diabete mellito nas", "Diabete mellito nas"},  // only the catalogue's capitals
      {"NAS", "NAS"},
      {"Diabete - tipo 2", "Diabete, tipo 2"},
      {"Ipertensione arteriosa - grado 2", "Ipertensione arteriosa, grado 2"},
      {"Insufficienza renale (eGFR < 30) cronica", "Insufficienza renale cronica"},
      {"Insufficienza renale cronica (eGFR < 30)", "Insufficienza renale cronica"},
      {"Anemia (Hb ≤ 10)", "Anemia"},
      {"Artrosi (ginocchio)", "Artrosi (ginocchio)"},
      {"Diabete mellito (tipo 2)", "Diabete mellito (tipo 2)"},
      {"Cataratta operata di", "Cataratta"},
      {"Neoplasia del colon operata di.", "Neoplasia del colon"},
      {"Carcinoma mammario sottoposta a ;", "Carcinoma mammario"},
      {"Ernia trattata con intervento di.", "Ernia"},
      {"Frattura, sottoposta a intervento di", "Frattura"},
      {"Ipertensione —", "Ipertensione"},
      {"Diabete (HbA1c > 7", "Diabete (HbA1c > 7"},  // unclosed: left as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanLabelForCertificate(c.in), c.want) << c.in;
}

// The single step behind that clean-up. A phrase followed by its object is complete and stays, as
// in "sottoposto a dialisi". The comparison ignores case but the text returned keeps its own, and
// the accented first letter of "Àrtrosi", more than one byte in UTF-8, must come back whole.
TEST(CertificateLabel, DanglingPhraseOnlyAtTheVeryEnd) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Frattura, sottoposta a intervento di", "Frattura, sottoposta a"},  // one tail per call
      {"Gonartrosi OPERATA DI", "Gonartrosi"},                            // compared in lower case
      {"Esiti di intervento di protesi", "Esiti di intervento di protesi"},
      {"Paziente sottoposto a dialisi", "Paziente sottoposto a dialisi"},
      {"Coxartrosi -", "Coxartrosi"},
      {"Àrtrosi trattata con", "Àrtrosi"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripTrailingPrepositionPhrase(c.in), c.want) << c.in;
}

// The qualifier is compared part by part, ignoring case. A part that goes takes one separator with
// it, so "severa, NYHA III, FE 35%" becomes "severa, FE 35%", and the remaining separators keep
// their form, comma or dash. An empty label says nothing, so nothing is removed.
TEST(CertificateLabel, QualifierLosesWhatTheLabelSays) {
  struct Case {
    const char *qualifier, *label, *want;
  } cases[] = {
      {"grave, NYHA III", "Scompenso cardiaco NYHA III", "grave"},
      {"NYHA III, grave", "Scompenso cardiaco NYHA III", "grave"},
      {"severa, NYHA III, FE 35%", "Scompenso cardiaco NYHA III", "severa, FE 35%"},
      {"severa — nyha iii — FE 35%", "Scompenso cardiaco NYHA III", "severa — FE 35%"},
      // The label's hyphen reads as a blank; the qualifier's hyphen separates parts.
      {"post ischemica", "Cardiopatia post-ischemica", ""},
      {"post-ischemica", "Cardiopatia post ischemica", ""},
      {"G3b", "Insufficienza renale cronica stadio G3b", ""},
      {"in terapia ,  , G3b", "Insufficienza renale cronica", "in terapia ,  G3b"},  // an empty part goes with its separator
      {"grave", "", "grave"},
      {"", "Scompenso cardiaco", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stripTokensAlreadyInLabel(c.qualifier, c.label), c.want) << c.qualifier << " / " << c.label;
}

class IncompatibleQualifiers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  // One test below replaces the tables with a document that cannot be read. Without this reload,
  // later tests in the same process would find no contradictions at all.
  void TearDown() override { ASSERT_TRUE(loadLabelNumberAgreement().has_value()); }
};

// The same word can go or stay depending on the label: "grave" is dropped beside an aortic
// aneurysm and kept beside a chronic gastritis. When a part goes, its brackets and comma go too,
// so "(lieve), in terapia" leaves "in terapia". A blank qualifier is returned as it came, not
// trimmed, and an empty label contradicts nothing.
TEST_F(IncompatibleQualifiers, WordsThatContradictTheLabelGo) {
  struct Case {
    const char *qualifier, *label, *want;
  } cases[] = {
      {"in atto", "Esiti di ictus", ""},               // several words: the whole qualifier goes
      {"lieve", "Ipertensione arteriosa", ""},
      {"(lieve), in terapia", "Ipertensione arteriosa", "in terapia"},
      {"grave, in terapia", "Gastrite cronica", "grave, in terapia"},
      {"benigna recidivante", "Epilessia", "recidivante"},  // the condition-specific table
      {"grave", "Aneurisma aortico", ""},
      {"   ", "Ipertensione arteriosa", "   "},
      {"lieve", "", "lieve"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StripIncompatibleQualifiers(c.qualifier, c.label), c.want) << c.qualifier << " / " << c.label;
}

TEST_F(IncompatibleQualifiers, NothingContradictsWithoutTheTables) {
  // A lone brace is not valid JSON, so the load must fail. This is an assertion because the two
  // checks after it mean nothing if the tables were loaded.
  ASSERT_FALSE(testutil::WithDocument("label_number_agreement.json", "{", loadLabelNumberAgreement).has_value());
  // The same pairs give an empty result when the tables are present. Without them the qualifier is
  // kept whole, not lost.
  EXPECT_EQ(StripIncompatibleQualifiers("lieve", "Ipertensione arteriosa"), "lieve");
  EXPECT_EQ(StripIncompatibleQualifiers("in atto", "Esiti di ictus"), "in atto");
}

// A refined label loses its parent's residue; its cause, when it names one, is written once.
TEST(CertificateLabel, ParentResidueOffAndCauseOnce) {
  // The brackets have the form the causal links write: "in", "da", "per" or "secondaria a" before
  // a condition. The first three are dropped, while "secondaria a" becomes "da" with the cause in
  // lower case, unless the label already names that cause. Words the label already holds are cut
  // from the cause as well, so "in trattamento dialitico" appears once.
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Polineuropatia diabetica (in Diabete mellito tipo 2 con complicanze neurologiche)", "Polineuropatia diabetica"},
      {"Cardiopatia ischemica cronica (da Presenza di angioplastica coronarica con stent)",
       "Cardiopatia ischemica cronica"},
      {"Scompenso cardiaco (scompensato) (in Cardiopatia ipertensiva con scompenso cardiaco) NYHA III",
       "Scompenso cardiaco (scompensato) NYHA III"},
      {"Malattia renale cronica stadio G3b (secondaria a Nefropatia diabetica)",
       "Malattia renale cronica stadio G3b da nefropatia diabetica"},
      {"Retinopatia da diabete mellito tipo 2 (secondaria a Diabete mellito tipo 2)", "Retinopatia da diabete mellito tipo 2"},
      {"Insufficienza renale cronica in trattamento dialitico (per Malattia renale cronica terminale in trattamento dialitico)",
       "Insufficienza renale cronica in trattamento dialitico"},
      {"Malattia renale cronica terminale in trattamento dialitico (secondaria a Nefropatia diabetica in trattamento "
       "dialitico)",
       "Malattia renale cronica terminale in trattamento dialitico da nefropatia diabetica"},
      {"Lombalgia (per sforzo)", "Lombalgia (per sforzo)"},
      // Near misses: the report's own bracketed words stay.
      {"Ipertensione arteriosa (in terapia)", "Ipertensione arteriosa (in terapia)"},
      {"Cataratta (da trattare)", "Cataratta (da trattare)"},
      {"Gonartrosi (bilaterale)", "Gonartrosi (bilaterale)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripParentLabelResidue(c.in), c.want) << c.in;
}

// A past infarction is not also acute, whether «acuto» follows «pregresso» or the words of its
// site stand between; near misses: a current infarction keeps «acuto», and another past acute
// illness keeps its «acuta».
TEST(CertificateLabel, PastInfarctionIsNotAlsoAcute) {
  // In the first row "pregresso" also moves to the front and takes the capital. A year in brackets
  // after "acuto" stays when that word goes.
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Infarto miocardico pregresso acuto", "Pregresso infarto miocardico"},
      {"Pregresso infarto miocardico anterolaterale acuto", "Pregresso infarto miocardico anterolaterale"},
      {"Pregresso infarto miocardico acuto (2011)", "Pregresso infarto miocardico (2011)"},
      {"Infarto miocardico acuto inferiore", "Infarto miocardico acuto inferiore"},
      {"Pregressa insufficienza renale acuta", "Pregressa insufficienza renale acuta"},
  };
  // A condition with no field set, so each result can come only from the label passed beside it.
  const ProfiloCondizione none;
  for (const auto& c : cases) EXPECT_EQ(ReportsWording(none, c.in), c.want) << c.in;
}

}  // namespace
}  // namespace breluna::engine
