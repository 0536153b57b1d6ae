/*
 * Checks the loaders behind the text filters and the uncertainty phrases, and the garbage test
 * that uses the filters. A loader reads its document and publishes the result through an accessor
 * such as textFilters(), which returns null after a failed load. Since that state outlasts a test,
 * a test loads what it needs first and the fixture loads all three again at the end.
 */
#include "engine/knowledge/text_filters.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/knowledge/uncertainty_phrases.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

// Runs a loader with one document replaced; the shipped documents are reloaded afterwards.
class TextFiltersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ASSERT_TRUE(loadTextFilters().has_value());
    ASSERT_TRUE(loadVerbatimFilters().has_value());
    ASSERT_TRUE(loadUncertaintyPhrases().has_value());
  }
  // Hands back the loader's own result, so a test can look into the error, as
  // MalformedOrTrimmedDocuments does with its kind.
  template <class F>
  auto With(std::string name, std::string doc, F load) {
    return testutil::WithDocument(std::move(name), std::move(doc), load);
  }
};

// The shipped lists keep their stated sizes (within 5%), so a trimmed or duplicated list shows.
TEST_F(TextFiltersTest, ShippedListSizes) {
  ASSERT_TRUE(loadTextFilters().has_value());
  ASSERT_TRUE(loadUncertaintyPhrases().has_value());
  const textFiltersConfig* f = textFilters();
  ASSERT_NE(f, nullptr);
  auto raw = jsondoc::Load("text_filters.json");
  ASSERT_TRUE(raw.has_value());
  // Counts entries in the raw document, for the lists whose size is not taken from the loaded
  // config.
  auto count = [&](std::string_view member, std::string_view field) {
    return (*raw)[std::string(member)][std::string(field)].size();
  };
  struct Size {
    std::string name;
    size_t got, want;
  } sizes[] = {
      {"firma_garbage", f->FirmaGarbage.Patterns.size(), 120},
      {"non_diagnosi", f->NonDiagnosi.Patterns.size(), 315},
      {"logistica", f->Logistica.Patterns.size(), 34},
      {"attachment_description_banned", f->AttachmentDescriptionBanned.Patterns.size(), 12},
      {"clinical_text_banned", f->ClinicalTextBanned.Patterns.size(), 48},
      {"dispositive_banned", f->DispositiveBanned.Patterns.size(), 46},
      {"scala_radiologica", count("scala_radiologica", "patterns"), 15},
      {"indirizzo", count("indirizzo", "patterns"), 26},
      {"posologia_orfana", count("posologia_orfana", "starts_with"), 33},
      {"terapia_irrilevante", count("terapia_irrilevante", "patterns"), 27},
      {"millewin_garbage", count("millewin_garbage", "patterns"), 17},
      {"fse_portale_garbage", count("fse_portale_garbage", "patterns"), 9},
      {"phrases", uncertaintyPhrases()->Phrases.size(), 116},
  };
  for (const auto& s : sizes) {
    // Scaled by 100 to stay in integers. A target of 120 accepts 114 to 126, while one below 20
    // accepts no deviation: for 12 the bounds are 1140 and 1260, and 11 or 13 entries give 1100 or
    // 1300.
    EXPECT_GE(s.got * 100, s.want * 95) << s.name;
    EXPECT_LE(s.got * 100, s.want * 105) << s.name;
  }
  EXPECT_EQ(uncertaintyPhrases()->WindowChars, 60);
  EXPECT_EQ(uncertaintyPhrases()->SoftHedges.size(), 6u);
  EXPECT_EQ(uncertaintyPhrases()->AllowConditions.size(), 10u);
}

// The first two Metformina rows differ in the trailing "appuntamento" alone, and both are kept:
// enough dosage tokens outweigh a marker.
TEST_F(TextFiltersTest, Garbage) {
  ASSERT_TRUE(loadTextFilters().has_value());
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"Si consiglia appuntamento al CUP", true},
      {"Metformina 500 mg 1 cpr x 2 - appuntamento", false},  // two dosage tokens: a therapy line
      {"Metformina 500 mg 1 cpr x 2", false},
      {"Documento firmato digitalmente, 500 mg", true},       // one dosage token is not enough
      {"Ipertensione arteriosa in terapia", false},
      // A marker counts where a word opens: a drug that holds «fax» is no letterhead.
      {"Venlafaxina 75 mg la sera", false},
      {"Tel. 0521 702111 - Fax 0521 702112", true},
      {"segreteria.cardiologia@asl.it", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTextGarbage(c.text), c.want) << c.text;
}

TEST_F(TextFiltersTest, MalformedOrTrimmedDocuments) {
  auto r = With("text_filters.json", "{not json", loadTextFilters);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(textFilters(), nullptr);
  // The same sentence is garbage with the shipped filters. With none loaded the check answers
  // false and keeps the text, so callers need no null check of their own.
  EXPECT_FALSE(IsTextGarbage("Si consiglia appuntamento al CUP"));

  // Well-formed JSON of the wrong shape fails as well: patterns must be a list, not a string.
  EXPECT_FALSE(With("text_filters.json", R"({"logistica": {"patterns": "x"}})", loadTextFilters).has_value());

  // No OCR patterns: no expression; a bad verbatim pattern stops the start.
  ASSERT_TRUE(With("text_filters.json", R"({"truncated_start_regex": {"pattern": "^rato\\s"}})",
                   loadVerbatimFilters).has_value());
  ASSERT_NE(verbatimFilters(), nullptr);
  // The load succeeds with one expression null and another set, so users of verbatimFilters() have
  // to check each expression and not just the config.
  EXPECT_EQ(verbatimFilters()->OCRTypo, nullptr);
  EXPECT_NE(verbatimFilters()->TruncatedStart, nullptr);
  // The JSON is sound but the pattern does not compile, which is a Stop and not a document
  // failure. That kind ends the start even though text_filters.json is optional.
  auto bad = With("text_filters.json", R"({"ocr_typo_patterns": {"patterns": ["(unclosed"]}})", loadVerbatimFilters);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, startup::LoadFailure::Kind::Stop);

  ASSERT_TRUE(loadVerbatimFilters().has_value());
  ASSERT_NE(verbatimFilters()->OCRTypo, nullptr);
  EXPECT_TRUE(RE2::PartialMatch("referto migliaora", *verbatimFilters()->OCRTypo));
  EXPECT_TRUE(RE2::PartialMatch("lesione  stadio", *verbatimFilters()->StagingOrphan));

  // A window of 0 falls back to 60. The phrase is lower-cased but not trimmed: "SOSPETTO " keeps
  // its final space.
  ASSERT_TRUE(With("uncertainty_phrases.json", R"({"window_chars": 0, "phrases": ["SOSPETTO "]})",
                   loadUncertaintyPhrases).has_value());
  EXPECT_EQ(uncertaintyPhrases()->WindowChars, 60);
  EXPECT_EQ(uncertaintyPhrases()->Phrases.front(), "sospetto ");
  EXPECT_FALSE(With("uncertainty_phrases.json", "[", loadUncertaintyPhrases).has_value());
  EXPECT_EQ(uncertaintyPhrases(), nullptr);
}

}  // namespace
}  // namespace breluna::engine
