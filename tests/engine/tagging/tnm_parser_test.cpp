#include "engine/tagging/tnm_parser.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"

namespace breluna::engine {
namespace {

class TNMParser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

struct Want {
  bool found = false;
  const char* t = "";
  const char* n = "";
  const char* m = "";
  const char* stage = "";
  bool localized = false, n0 = false, m0 = false;
};

void Expect(const tnmResult& r, const Want& w) {
  EXPECT_EQ(r.Found, w.found);
  EXPECT_EQ(r.T, w.t);
  EXPECT_EQ(r.N, w.n);
  EXPECT_EQ(r.M, w.m);
  EXPECT_EQ(r.Stage, w.stage);
  EXPECT_EQ(r.Localized, w.localized);
  EXPECT_EQ(r.N0, w.n0);
  EXPECT_EQ(r.M0, w.m0);
}

TEST_F(TNMParser, CategoriesStagesAndPhrases) {
  // After "pt2" the window holds 80 bytes: n1 is its last two, m1 lies beyond (and is a phrase).
  const std::string far = "pt2 " + std::string(76, '.') + " n1 m1";
  const std::string second = "pt1 " + std::string(90, '.') + " pt2 n0 m0";  // only the first T counts
  struct Case {
    std::string text;
    Want want;
  } cases[] = {
      {"", {}},
      {"esame istologico: pt2 n0 m0, g2.", {true, "T?", "N0", "M0", "", true, true, true}},
      {"pt2 n1 m0", {true, "T?", "N1", "M0", "", false, false, true}},
      {"ypt1c n0(i+) m0", {true, "T?", "N0", "M0", "", true, true, true}},
      {"ct3 n2a mx", {true, "T?", "N2", "MX", "", false, false, false}},
      {"ptis nx", {true, "T?", "NX", "", "", false, false, false}},
      // Blanks and lower case are what the categories are read from.
      {"pt2n0m0", {}},
      {"PT2 N0 M0", {}},
      {far, {true, "T?", "N1", "", "META", false, false, false}},
      {second, {true, "T?", "", "", "", false, false, false}},
      {"stadio: ia", {true, "", "", "", "IA", true, true, true}},
      {"stadio iiib", {}},
      {"carcinoma in stadio iv", {true, "", "", "", "IV", false, false, false}},
      {"stadio ii secondo ajcc", {true, "", "", "", "II", false, false, false}},
      {"resezione r0, margini indenni", {true, "", "", "", "LOCAL", true, true, true}},
      {"paziente ned al follow-up", {true, "", "", "", "LOCAL", true, true, true}},
      // A phrase inside a longer word is not read: «ned» in a name or a weekday.
      {"firmato dott. benedetti, lunedì", {}},
      {"controllo del lunedì", {}},
      {"quadro di «metastasi ossee» multiple", {true, "", "", "", "META", false, false, false}},
      // Named metastases or M1 are never localised disease, whatever else the report says.
      {"linfonodi negativi. metastasi ossee multiple.", {true, "", "", "", "META", false, true, true}},
      {"margini liberi; pt2 n0 m1", {true, "T?", "N0", "M1", "META", false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Expect(parseTNM(c.text), c.want);
  }
}

// The matcher reads the record: a localised report refuses the metastatic condition, and stray
// phrases no longer hide the metastases a report names.
TEST_F(TNMParser, TaggerRefusesMetastasesOnlyInLocalisedReports) {
  auto metastatic = [](std::string text) {
    DocParsed d;
    d.NomeFile = "visita_oncologica.pdf";
    d.TipoReferto = "Visita Oncologica";
    d.DataDocumento = *MakeDate(2025, 3, 10);
    d.Testo = std::move(text);
    for (const auto& t : TagDocument(d))
      if (t.Categoria == "condizione" && t.Nome == "neoplasia_metastatica") return true;
    return false;
  };
  EXPECT_TRUE(metastatic("Visita del lunedì, dott. Benedetti.\nCarcinoma mammario con metastasi ossee multiple."));
  EXPECT_TRUE(metastatic("Linfonodi negativi all'esame istologico. Comparsa di metastasi epatiche multiple."));
  const char* colon = "Adenocarcinoma del colon metastatizzato.";
  EXPECT_TRUE(metastatic(colon));
  EXPECT_FALSE(metastatic(std::string("Istologico pT2 N0 M0. ") + colon));
  // The staging of the diagnosis does not hide the spread a later examination names, in any of
  // the words for few or many metastases.
  EXPECT_TRUE(metastatic("Carcinoma renale cT2 N0 M0 operato nel 2014. TC 2025: ripresa di malattia "
                         "plurimetastatica polmonare."));
  EXPECT_TRUE(metastatic("Carcinoma prostatico cT3a N0 M0 alla diagnosi. PET-PSMA recente: quadro "
                         "oligometastatico con due lesioni ossee."));
  EXPECT_FALSE(metastatic("Assenza di metastasi epatiche alla TC di stadiazione."));
  EXPECT_FALSE(metastatic("Nessuna evidenza di malattia metastatica al controllo."));
}

TEST_F(TNMParser, DocumentRecordReadsThePreparedText) {
  DocParsed d;
  d.Testo = "Istologico: pT1c N0 M0.";
  tnmResult r = DocumentTNM(d);
  EXPECT_TRUE(r.Found && r.Localized);
  EXPECT_EQ(r.N, "N0");
}

}  // namespace
}  // namespace breluna::engine
