// A visit that prints the laboratory's history as a table of dated columns whose cells are parted
// by rules («Creatinina | 1,7 | 2,2 | 2,9») or by single blanks, as a scan's reading gives them:
// the newest column is the current value, the others its dated history, and the grade and the
// trend follow the dates.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/analyze_full.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class DatedColumnTables : public QuietFolderTest {
 protected:
  static FullAnalysis analyseTableFolder(std::string_view name) { return QuietAnalysisOf(name); }
};

// name -> the series' values, oldest first.
std::map<std::string, std::vector<double>> seriesValuesOf(const engine::ClinicalProfile& p) {
  std::map<std::string, std::vector<double>> out;
  for (const auto& s : p.LabSeries)
    for (const auto& pt : s.Punti) out[s.Nome].push_back(pt.Valore);
  return out;
}

TEST_F(DatedColumnTables, NewestColumnIsCurrentAndTrendFollowsTheDates) {
  struct Case {
    const char* folder;
    const char* lab;
    std::vector<double> series;  // oldest first
    const char* current;
    const char* currentDay;
  } cases[] = {
      {"andamento_tabella_a_filetti", "eGFR", {36, 27, 19}, "19", "01/11/2026"},
      {"andamento_tabella_a_filetti", "creatinina", {1.7, 2.2, 2.9}, "2.9", "01/11/2026"},
      {"andamento_tabella_a_spazi_singoli", "eGFR", {58, 47, 38}, "38", "01/11/2026"},
      {"andamento_tabella_a_spazi_singoli", "HbA1c", {9.2, 8.1, 7.3}, "7.3", "01/11/2026"},
      {"andamento_tabella_a_spazi_singoli", "creatinina", {1.2, 1.4, 1.7}, "1.7", "01/11/2026"},
      // The one-day table below the history, with its unit and interval columns, stays one value
      // of its own day.
      {"andamento_tabella_a_spazi_singoli", "emoglobina", {11.6}, "11.6", "24/11/2026"},
      {"andamento_tabella_a_spazi_singoli", "ferritina", {41}, "41", "24/11/2026"},
  };
  std::map<std::string, FullAnalysis> analyses;
  for (const auto& c : cases) {
    if (!analyses.count(c.folder)) analyses.emplace(c.folder, analyseTableFolder(c.folder));
    const FullAnalysis& a = analyses.at(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    auto series = seriesValuesOf(*a.profile);
    EXPECT_EQ(series[c.lab], c.series) << c.folder << " " << c.lab;
    const engine::ProfiloValore* current = nullptr;
    for (const auto& v : a.profile->ValoriLab)
      if (v.Nome == c.lab) current = &v;
    ASSERT_TRUE(current) << c.folder << " " << c.lab;
    EXPECT_EQ(current->Valore, c.current) << c.folder << " " << c.lab;
    EXPECT_EQ(FormatDMY(current->Data), c.currentDay) << c.folder << " " << c.lab;
  }
  // The kidney is graded on the newest filtration rate (19: G4, not the oldest column's G3b), and
  // a falling rate reads as worsening.
  const FullAnalysis& ruled = analyses.at("andamento_tabella_a_filetti");
  EXPECT_TRUE(text::Contains(ruled.texts.Diagnosi, "G4")) << ruled.texts.Diagnosi;
  EXPECT_FALSE(text::Contains(ruled.texts.Diagnosi, "G3")) << ruled.texts.Diagnosi;
  EXPECT_TRUE(text::Contains(ruled.texts.Decorso, "eGFR 19")) << ruled.texts.Decorso;
  EXPECT_FALSE(text::Contains(ruled.texts.Decorso, "eGFR 36")) << ruled.texts.Decorso;
  EXPECT_FALSE(text::Contains(ruled.texts.Decorso, "miglioramento")) << ruled.texts.Decorso;
  const FullAnalysis& blanks = analyses.at("andamento_tabella_a_spazi_singoli");
  EXPECT_TRUE(text::Contains(blanks.texts.Decorso, "eGFR 38")) << blanks.texts.Decorso;
  EXPECT_FALSE(text::Contains(blanks.texts.Decorso, "eGFR 58")) << blanks.texts.Decorso;
}

}  // namespace
}  // namespace breluna::analysis
