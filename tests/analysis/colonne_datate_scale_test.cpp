// A table of scales with dated columns: the newest column is the patient's score now, for the
// clinical scores, the course text and its functional status; the older column is history. The
// near misses: columns of a score and its reference interval, and a table of one column, keep the
// value they print.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

struct ScaleColumnsOutcome {
  std::map<std::string, double> scores;  // ScoreClinici key -> value
  std::map<std::string, std::string> labs;  // the profile's value of a scale or analyte
  std::string decorso;
};

class DatedScaleColumns : public QuietFolderTest {
 protected:
  static const ScaleColumnsOutcome& Of(const std::string& folder) {
    static std::map<std::string, ScaleColumnsOutcome> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 12, 10)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    ScaleColumnsOutcome o;
    if (got) {
      for (const auto& [key, s] : got->profile.ScoreClinici) o.scores[key] = s.Valore;
      for (const auto& v : got->profile.ValoriLab) o.labs[v.Nome] = v.Valore;
      o.decorso = compose::ComposeDecorsoV2(got->profile).value_or("");
    }
    return cache.emplace(folder, std::move(o)).first->second;
  }
};

TEST_F(DatedScaleColumns, TheNewestColumnIsTheScoreNow) {
  struct Case {
    const char* folder;
    std::map<std::string, double> scores;
    std::vector<const char*> inDecorso, notInDecorso;
  } cases[] = {
      // «Data | 05/2024 | 10/2026», «MMSE | 23/30 | 14/30», «IADL (Lawton) | 4/8 | 1/8».
      {"colonne_scale_filetti", {{"MMSE", 14}, {"IADL", 1}}, {"MMSE 14", "IADL 1/8"}, {"MMSE 23", "IADL 4"}},
      // The same as blanks: «MMSE 24 17», «IADL 5/8 2/8» under «04/2025 10/2026».
      {"colonne_scale_spazi", {{"MMSE", 17}, {"IADL", 2}}, {"MMSE 17", "IADL 2/8"}, {"MMSE 24", "IADL 5"}},
      // Near misses: a score beside its reference interval («MMSE 22/30 24-30», «IADL 6/8 8/8»)
      // and a table of one column («ADL 5/6»).
      {"colonne_scale_non_date", {{"MMSE", 22}, {"IADL", 6}}, {"MMSE 22", "ADL 5/6", "IADL 6/8"},
       {"IADL 8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const ScaleColumnsOutcome& o = Of(c.folder);
    for (const auto& [key, value] : c.scores) {
      auto it = o.scores.find(key);
      ASSERT_NE(it, o.scores.end()) << key;
      EXPECT_EQ(it->second, value) << key;
    }
    for (const char* w : c.inDecorso) EXPECT_TRUE(text::Contains(o.decorso, w)) << w << "\n" << o.decorso;
    for (const char* w : c.notInDecorso) EXPECT_FALSE(text::Contains(o.decorso, w)) << w << "\n" << o.decorso;
  }
}

// «DAS28 5,1 a 04/2025, 3,4 oggi con netta riduzione delle articolazioni tumefatte»: the words
// after «oggi» say what today's figure means; today's figure is the value.
TEST_F(DatedScaleColumns, TodaysFigureWithWordsAfterIt) {
  const ScaleColumnsOutcome& o = Of("colonne_scale_spazi");
  ASSERT_TRUE(o.labs.contains("DAS28"));
  EXPECT_EQ(o.labs.at("DAS28"), "3.4");
  EXPECT_TRUE(text::Contains(o.decorso, "DAS28 3,4")) << o.decorso;
  EXPECT_FALSE(text::Contains(o.decorso, "5,1")) << o.decorso;
}

}  // namespace
}  // namespace breluna::analysis
