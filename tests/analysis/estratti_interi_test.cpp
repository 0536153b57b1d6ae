// The objective examination copies the reports' findings whole: an excerpt is shortened only
// where a clause ends, never inside a word, a figure with its unit or a bracket, and a bracket's
// own comma parts no finding in two.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/old_format.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

class WholeExcerpts : public QuietFolderTest {
 protected:
  static std::string ObiettivitaOfFolder(const std::string& folder) {
    static std::map<std::string, std::string> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    std::string t = got ? compose::ComposeObiettivitaV2(got->profile).value_or("") : "";
    return cache.emplace(folder, std::move(t)).first->second;
  }
};

// Findings written outside an examination heading, each sentence longer than what a sign's
// pattern reads: the figure keeps its unit and the phrase its last word; the near miss is the
// sentence too long to copy, shortened at its last clause end before the bracket.
TEST_F(WholeExcerpts, SignsEndWhereTheirClauseEnds) {
  const std::string o = ObiettivitaOfFolder("estratti_interi_segni");
  for (const char* whole : {"circa 300 m in piano", "Polsi periferici iposfigmici agli arti inferiori con cute distale fredda",
                            "Addome trattabile alla palpazione profonda, non dolente ne' dolorabile"})
    EXPECT_TRUE(text::Contains(o, whole)) << whole << "\n" << o;
  for (const char* cut : {"riempimento", "(laparo", "cicatrice mediana", "300."})
    EXPECT_FALSE(text::Contains(o, cut)) << cut << "\n" << o;
  EXPECT_EQ(std::ranges::count(o, '('), std::ranges::count(o, ')')) << o;
}

// The years in a bracket are one finding with the words before it, and a one-word clause left
// once its figures go («OS 5/10») swallows no longer one; the near miss: the visual acuity's
// two eyes, parted by a comma outside any bracket, stay two clauses of the same finding.
TEST_F(WholeExcerpts, BracketsStayWhole) {
  const std::string o = ObiettivitaOfFolder("estratti_interi_parentesi");
  for (const char* whole : {"IOL in sede bilateralmente (OD 2014, OS 2016)", "Visus naturale OD 6/10, OS 5/10",
                            "Tono oculare 16 mmHg in OO"})
    EXPECT_TRUE(text::Contains(o, whole)) << whole << "\n" << o;
  EXPECT_EQ(std::ranges::count(o, '('), std::ranges::count(o, ')')) << o;
}

}  // namespace
}  // namespace breluna::analysis
