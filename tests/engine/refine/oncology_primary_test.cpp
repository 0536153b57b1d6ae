#include "engine/refine/oncology_primary.h"

#include <gtest/gtest.h>

#include "engine/refine/condition_list.h"
#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

using testutil::Cond;

ClinicalProfile Profile(std::vector<std::string> nomi, std::vector<std::string> texts) {
  ClinicalProfile p;
  for (auto& n : nomi) p.Condizioni.push_back(Cond(n));
  for (auto& t : texts) {
    DocParsed d;
    d.Testo = std::move(t);
    p.Documenti.push_back(std::move(d));
  }
  return p;
}

using OncologyPrimary = testutil::StartedEngineIn2026;

TEST_F(OncologyPrimary, AddsThePrimaryNamedOftenEnough) {
  testutil::LogLines log;
  auto p = Profile({"neoplasia_metastatica"}, {"Metastasi ossee da carcinoma prostatico.", "",
                                               "Noto CARCINOMA PROSTATICO in terapia."});
  EnsurePrimaryWhenMetastasisPresent(p, BuildRecord(p.Documenti, {}));
  ASSERT_EQ(p.Condizioni.size(), 2u);
  const auto& c = p.Condizioni[1];
  EXPECT_EQ(c.Nome, "neoplasia_attiva");
  EXPECT_EQ(c.Label, "Adenocarcinoma prostatico");
  EXPECT_EQ(c.CodiceICD9, "185");
  EXPECT_EQ(c.Gravity, 9);
  EXPECT_EQ(c.Confidence, 80);
  EXPECT_TRUE(c.Sorgenti.empty());
  ASSERT_EQ(c.Derivazioni.size(), 1u);
  EXPECT_EQ(c.Derivazioni[0].Keyword, "carcinoma prostatico");
  EXPECT_EQ(c.Derivazioni[0].FraseVerbatim, "carcinoma prostatico (rilevato 2x nei referti)");
  EXPECT_EQ(c.Derivazioni[0].Regole, (std::vector<std::string>{"oncology_primary:EnsurePrimaryWhenMetastasisPresent"}));
  EXPECT_FALSE(c.Derivazioni[0].Verbatim);
  EXPECT_TRUE(p.CodiciICD9.empty());
  EXPECT_EQ(log.Count(R"([oncology_primary] emessa cond primaria "Adenocarcinoma prostatico" ICD=185 (2 occorrenze nei referti))"), 1);
}

TEST_F(OncologyPrimary, CountsAndChoice) {
  struct Case {
    const char* name;
    std::vector<std::string> nomi, texts;
    std::string label, keyword;  // label "" when nothing is added
    std::string frase = "";
  } cases[] = {
      {"two mentions in one report", {"neoplasia_metastatica"}, {"carcinoma prostatico; carcinoma prostatico"},
       "Adenocarcinoma prostatico", "carcinoma prostatico"},
      {"one mention", {"neoplasia_metastatica"}, {"carcinoma prostatico"}, "", ""},
      // The shorter pattern inside the longer occurrence is the same mention.
      {"one longer mention", {"neoplasia_metastatica"}, {"adenocarcinoma prostatico"}, "", ""},
      {"longer and shorter mentions", {"neoplasia_metastatica"}, {"adenocarcinoma prostatico", "carcinoma prostatico"},
       "Adenocarcinoma prostatico", "adenocarcinoma prostatico", "adenocarcinoma prostatico (rilevato 2x nei referti)"},
      {"tie keeps the earlier indicator", {"neoplasia_metastatica"},
       {"carcinoma del colon, carcinoma del colon, carcinoma del colon",
        "carcinoma prostatico carcinoma prostatico carcinoma prostatico"},
       "Adenocarcinoma prostatico", "carcinoma prostatico"},
      {"higher total wins", {"neoplasia_metastatica"},
       {"carcinoma prostatico carcinoma prostatico", "carcinoma del colon carcinoma del colon adenocarcinoma colico"},
       "Adenocarcinoma del colon-retto", "adenocarcinoma colico"},  // first in the report, by pattern order
      {"overlapping leukaemia patterns count apart", {"neoplasia_metastatica"},
       {"leucemia acuta; poi leucemia linfoblastica acuta"}, "Leucemia", "leucemia linfoblastica acuta",
       "leucemia linfoblastica acuta (rilevato 2x nei referti)"},
      {"primary already present", {"neoplasia_metastatica", "neoplasia_attiva"},
       {"carcinoma prostatico carcinoma prostatico"}, "", ""},
      {"any other neoplasia_ condition is a primary", {"neoplasia_metastatica", "neoplasia_polmone"},
       {"carcinoma prostatico carcinoma prostatico"}, "", ""},
      {"no metastasis", {"melanoma"}, {"carcinoma prostatico carcinoma prostatico"}, "", ""},
      // The record says whose tumour it is: a brother's, or one excluded, names no primary of the
      // patient's; the patient's own beside a relative's still does.
      {"a relative's tumour", {"neoplasia_metastatica"},
       {"Il fratello e' stato operato per carcinoma prostatico.", "Fratello con carcinoma prostatico."}, "", ""},
      {"an excluded tumour", {"neoplasia_metastatica"},
       {"Si esclude carcinoma prostatico.", "Non carcinoma prostatico alla biopsia."}, "", ""},
      {"the patient's own beside a relative's", {"neoplasia_metastatica"},
       {"Il fratello ebbe un carcinoma del colon. Noto carcinoma prostatico.", "Carcinoma prostatico in terapia."},
       "Adenocarcinoma prostatico", "carcinoma prostatico"},
      {"no documents", {"neoplasia_metastatica"}, {}, "", ""},
  };
  for (const auto& c : cases) {
    auto p = Profile(c.nomi, c.texts);
    size_t before = p.Condizioni.size();
    EnsurePrimaryWhenMetastasisPresent(p, BuildRecord(p.Documenti, {}));
    if (c.label.empty()) {
      EXPECT_EQ(p.Condizioni.size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(p.Condizioni.size(), before + 1) << c.name;
    EXPECT_EQ(p.Condizioni.back().Label, c.label) << c.name;
    EXPECT_EQ(p.Condizioni.back().Derivazioni.at(0).Keyword, c.keyword) << c.name;
    if (!c.frase.empty()) {
      EXPECT_EQ(p.Condizioni.back().Derivazioni.at(0).FraseVerbatim, c.frase) << c.name;
    }
  }
}

TEST_F(OncologyPrimary, Document) {
  EXPECT_EQ(oncologyPrimary().indicators.size(), 19u);
  EXPECT_EQ(oncologyPrimary().minEvidenceCount, 2);
  {
    testutil::LogLines log;
    auto r = testutil::WithDocument("oncology_primary.json", "{\"indicators\": [", loadOncologyPrimary);
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(oncologyPrimary().indicators.empty());
    auto p = Profile({"neoplasia_metastatica"}, {"carcinoma prostatico carcinoma prostatico"});
    EnsurePrimaryWhenMetastasisPresent(p, BuildRecord(p.Documenti, {}));
    EXPECT_EQ(p.Condizioni.size(), 1u);
  }
  auto r = testutil::WithDocument(
      "oncology_primary.json",
      R"({"min_evidence_count": 0, "indicators": [{"label": "Carcinoma renale", "icd9": "189.0", "patterns": ["carcinoma renale"]}]})",
      loadOncologyPrimary);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(oncologyPrimary().minEvidenceCount, 2);
  ASSERT_TRUE(loadOncologyPrimary().has_value());
}

TEST(OncologyPrimaryStart, MalformedDocumentLogsAndGoesOn) {
  testutil::LogLines log;
  {
    const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
      if (n == "oncology_primary.json") return "{bad";
      return std::nullopt;
    };
    ASSERT_TRUE(startup::Run(src).has_value());
  }
  EXPECT_TRUE(log.Any("[oncology_primary] parse error: "));
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(oncologyPrimary().indicators.size(), 19u);
}

}  // namespace
}  // namespace breluna::engine
