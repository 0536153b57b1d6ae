#include "engine/tagging/stadio_casing.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class StadioCasingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(StadioCasingTest, TokensAreRecasedByTheFirstRuleThatApplies) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"nyha iii", "NYHA III"},
      {"kdigo g3a", "KDIGO G3a"},
      {"Kdigo G3A", "KDIGO G3A"},  // the letter-and-digit rule only raises the first letter
      {"stadio iv", "stadio IV"},
      {"NYHA-iii", "NYHA-III"},
      {"gold 3/ecog 2", "GOLD 3/ECOG 2"},
      {"iiib", "iiib"},  // a numeral with a trailing letter is no numeral
      {"IIIb", "IIIb"},
      {"stadio iiib", "stadio IIIB"},  // ... but after «stadio» it is a tumour's stage group
      {"stadio ia, g3", "stadio IA, G3"},
      {"tnm ivb", "TNM ivb"},
      {"pT2", "pT2"},
      {"t2", "T2"},
      {"35%", "35%"},
      {"i v x", "I V X"},
      {"asa", "ASA"},
      {"grado ii à destra", "grado II à destra"},  // non-ASCII bytes stay where they are
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeStadioCasing(c.in), c.want) << c.in;
  EXPECT_EQ(stadioCasingAcronyms(),
            (std::vector<std::string>{"NYHA", "KDIGO", "GOLD", "CDR", "EDSS", "ECOG", "GCS", "ASA", "TNM"}));
}

TEST_F(StadioCasingTest, DocumentEntriesAreTrimmedAndKeptAsWritten) {
  auto r = testutil::WithDocument("stadio_casing_acronyms.json", R"({"acronyms": [" Nyha ", "", "  "]})",
                                  loadStadioCasingAcronyms);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(stadioCasingAcronyms(), std::vector<std::string>{"Nyha"});
  EXPECT_EQ(normalizeStadioCasing("NYHA ii"), "Nyha II");
  auto none = testutil::WithDocument("stadio_casing_acronyms.json", R"({"_comment": "x"})", loadStadioCasingAcronyms);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(stadioCasingAcronyms().empty());
  ASSERT_TRUE(loadStadioCasingAcronyms().has_value());
}

TEST_F(StadioCasingTest, UnparsableDocumentIsLoggedAndLeavesOnlyTheFixedRules) {
  const std::string broken = "{\"acronyms\": [";
  std::string err = jsondoc::Parse(broken).error().message;
  testutil::LogLines logs;
  ASSERT_TRUE(testutil::StartWithDocument("stadio_casing_acronyms.json", broken).has_value());
  EXPECT_EQ(logs.Count("[stadio_casing] parse error: " + err), 1);
  EXPECT_EQ(normalizeStadioCasing("nyha ii"), "nyha II");
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(normalizeStadioCasing("nyha ii"), "NYHA II");
}

}  // namespace
}  // namespace breluna::engine
