#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/sections/certificato_anamnesi.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// The demonstration patient's profile, built once for the suite.
class AnamnesiTimelineDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    const bool started = app::RunStartup().has_value();
    auto got = ProfileOfFolder(testutil::SourceDir() + "/demo/Referti demo");
    log::SetStderrEnabled(true);
    if (!started) failure_ = "start-up failed";
    else if (!got) failure_ = got.error().message;
    else profile_ = std::move(got->profile);
  }
  static void TearDownTestSuite() { profile_.reset(); }
  void SetUp() override { ASSERT_TRUE(profile_.has_value()) << failure_; }
  static inline std::optional<engine::ClinicalProfile> profile_;
  static inline std::string failure_;
};

// The demonstration patient's conditions, oldest first and the undated last, as the anamnesi
// timeline receives them: every label written once, within the lengths the anamnesi allows for
// each form; the undated ones in order in the opening sentence, never after the newest year, the
// dated ones in order after it.
TEST_F(AnamnesiTimelineDemo, EveryConditionOnceWithinItsLength) {
  const engine::ClinicalProfile& p = *profile_;

  const auto entries = engine::conditionTimelineEntries(p);
  ASSERT_GT(entries.size(), 5u);

  const std::string full = engine::buildAnamnesiTimeline(entries, false, p);
  const std::string compact = engine::buildAnamnesiTimeline(entries, true, p);
  ASSERT_TRUE(full.starts_with("Data da precisare: ")) << full;
  const size_t dated = full.find(". 2012: Diabete mellito tipo 2 con nefropatia");
  ASSERT_NE(dated, std::string::npos) << full;
  EXPECT_LE(text::RuneCount(full), 950u) << full;
  EXPECT_LE(text::RuneCount(compact), 900u) << compact;
  size_t atUndated = 0, atDated = dated;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.label);
    size_t& at = IsZero(e.date) ? atUndated : atDated;
    size_t found = full.find(e.label, at);
    ASSERT_NE(found, std::string::npos);
    if (IsZero(e.date)) EXPECT_LT(found, dated);
    EXPECT_EQ(full.find(e.label, found + e.label.size()), std::string::npos);
    at = found + e.label.size();
  }
  const std::string summary = engine::buildAnamnesiTherapySummary(p);
  EXPECT_NE(summary.find("anticoagulante"), std::string::npos) << summary;
  EXPECT_NE(summary.find("insulina"), std::string::npos) << summary;
}

// The rule-based anamnesi of the demonstration patient: a first request, so no opening; the
// dated clauses oldest first, each condition told once, nothing of the patient's identity, within
// the certificate's limit.
TEST_F(AnamnesiTimelineDemo, FallbackAnamnesi) {
  const std::string text = engine::GenerateFallbackAnamnesi(*profile_);
  EXPECT_TRUE(text.starts_with("2012: Diabete mellito tipo 2 con nefropatia")) << text;
  EXPECT_LE(text::RuneCount(text), 1000u);
  EXPECT_LE(text.size(), 1000u);
  for (const char* absent : {"precedente riconoscimento", "Verdi", "VERDI", "Anna", "VRDNNA", "amiliarit"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in " << text;

  // Date prefixes ("2012: ", "03/2025: ", "14/02/2025: ") in order; every clause once.
  static const RE2 prefix(R"((?:(\d{2})/)?(?:(\d{2})/)?(\d{4}): )");
  re2::StringPiece in(text);
  std::string a, b, year;
  std::tuple<int, int, int> last{0, 0, 0};
  while (RE2::FindAndConsume(&in, prefix, &a, &b, &year)) {
    // With two numbers before the year the first is the day; with one it is the month.
    const int month = !b.empty() ? std::stoi(b) : !a.empty() ? std::stoi(a) : 1;
    const int day = !b.empty() ? std::stoi(a) : 1;
    std::tuple<int, int, int> date{std::stoi(year), month, day};
    EXPECT_LE(last, date) << year << " in " << text;
    last = date;
  }
  std::set<std::string> clauses;
  std::string rest = text;
  RE2::GlobalReplace(&rest, prefix, "");
  for (const auto& sentence : text::Split(rest, ". "))
    for (const auto& clause : text::Split(sentence, "; "))
      EXPECT_TRUE(clauses.insert(std::string(text::TrimSpace(clause))).second) << clause;
}

}  // namespace
}  // namespace breluna::analysis
