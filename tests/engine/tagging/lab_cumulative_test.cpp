// The cumulative laboratory report: one dated value per column, through the whole tagger.
#include "engine/tagging/lab_cumulative.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"
#include "tags_of.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

class CumulativeLabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static DocParsed Doc(std::string text) {
    DocParsed d;
    d.NomeFile = "cumulativo.pdf";
    d.Testo = std::move(text);
    d.TipoReferto = "Referto di laboratorio";
    d.DataDocumento = *MakeDate(2025, 8, 5);
    return d;
  }
  // name -> "value unit @ yyyy-mm-dd" of every lab tag, in order.
  static std::multimap<std::string, std::string> Series(const std::vector<ClinicalTag>& tags) {
    std::multimap<std::string, std::string> out;
    for (const auto& t : testutil::TagsOf(tags, "lab"))
      out.emplace(t.Nome, t.Valore + " " + t.Unita + " @ " + FormatRFC3339(t.Data).substr(0, 10));
    return out;
  }
};

constexpr const char* kCumulative =
    "LABORATORIO ANALISI - Referto cumulativo                    Stampato il: 05/08/2025\n"
    "\n"
    "Esame                03/02/2025  05/05/2025  04/08/2025  Unità    Riferimento\n"
    "Creatinina                1,91        2,05        2,20   mg/dL    0,67 - 1,17\n"
    "Potassio                  5,1         -           5,6    mmol/L   3,5 - 5,1\n"
    "Emoglobina               12,8 L                  11,9 L  g/dL     13,0 - 17,0\n"
    "\n"
    "Il Direttore del Laboratorio\n";

TEST_F(CumulativeLabTest, OneDatedValuePerColumn) {
  auto series = Series(TagDocument(Doc(kCumulative)));
  auto values = [&](const std::string& name) {
    std::vector<std::string> out;
    for (auto [a, b] = series.equal_range(name); a != b; ++a) out.push_back(a->second);
    return out;
  };
  EXPECT_EQ(values("creatinina"), (std::vector<std::string>{"1.91 mg/dL @ 2025-02-03", "2.05 mg/dL @ 2025-05-05",
                                                             "2.20 mg/dL @ 2025-08-04"}));
  // "-" and an empty cell are exams not done; a flag beside a value is no value.
  EXPECT_EQ(values("potassio").size(), 2u);
  EXPECT_EQ(values("emoglobina"), (std::vector<std::string>{"12.8 g/dL @ 2025-02-03", "11.9 g/dL @ 2025-08-04"}));
}

TEST_F(CumulativeLabTest, OnlyATableWithTwoDateColumnsIsCumulative) {
  // One date in the header is an ordinary report: the prose reader keeps it.
  EXPECT_TRUE(cumulativeLabTags(Doc("Data prelievo  04/08/2025\nCreatinina   2,20   mg/dL   0,67 - 1,17\n")).empty());
  // A line that is no row ends the table: a later line of numbers is not read under its dates.
  auto tags = cumulativeLabTags(Doc(std::string(kCumulative) + "Note: ripetere tra 3 6 mesi\nCreatinina 1,5 1,6\n"));
  EXPECT_EQ(tags.size(), 7u);
}

// The laboratory's own cumulative print: rows in «%» and «mL/min/1,73m²» are rows like the
// others, each value keeps the flag printed beside it, every value of a row the interval of the row.
TEST_F(CumulativeLabTest, RowsKeepTheirUnitFlagsAndInterval) {
  DocParsed d = Doc(testutil::ReadFile(testutil::SourceDir() +
                                       "/tests/engine/tagging/data/lab_referti/referto_cumulativo_2025-06-18.txt"));
  d.DataDocumento = *MakeDate(2025, 6, 18);
  struct Want {
    std::string name, unit;
    std::vector<std::string> flags;
    std::string reference;
  } wants[] = {
      {"creatinina", "mg/dL", {"", "H", "H"}, "0,50 - 0,95"},
      {"eGFR", "mL/min/1,73m\u00b2", {"", "", "L"}, "> 60"},
      {"HbA1c", "%", {"H", "H", "H"}, "4,0 - 6,0"},
      {"neutrofili", "%", {"", "", "H"}, "40,0 - 74,0"},
      {"potassio", "mmol/L", {"", ""}, "3,5 - 5,1"},
  };
  auto labs = testutil::TagsOf(TagDocument(d), "lab");
  // Flags printed against their values.
  auto glued = testutil::TagsOf(TagDocument(Doc("Esame          03/02/2025  05/05/2025  Unità   Riferimento\n"
                                                "Potassio           5,6H        4,2*   mmol/L  3,5 - 5,1\n")), "lab");
  ASSERT_EQ(glued.size(), 2u);
  EXPECT_EQ(glued[0].Valore + glued[0].Interp, "5.6H");
  EXPECT_EQ(glued[1].Valore + glued[1].Interp, "4.2A");
  for (const auto& w : wants) {
    SCOPED_TRACE(w.name);
    std::vector<std::string> flags;
    for (const auto& t : labs) {
      if (t.Nome != w.name) continue;
      flags.push_back(t.Interp);
      EXPECT_EQ(t.Unita, w.unit);
      EXPECT_EQ(t.Riferimento, w.reference);
    }
    EXPECT_EQ(flags, w.flags);
  }
}

// Columns dated by a month and year or by a day and month, on a page whose blanks were squeezed
// (a word processor's tabs read as one blank): every value is of its own column's day, never the
// report's. Near misses: headings that hold numbers but no dates (dilutions, an interval) are no
// header, and partial dates out of order are none either.
TEST_F(CumulativeLabTest, PartialDatesInTheHeader) {
  struct Case {
    std::string name, table;
    std::vector<std::string> want;  // the creatinine values, "value unit @ day", in order
  } cases[] = {
      {"month and year", "Esame 04/2024 10/2024 05/2025 Unità\nCreatinina 1,05 1,19 1,33 mg/dL\n",
       {"1.05 mg/dL @ 2024-04-01", "1.19 mg/dL @ 2024-10-01", "1.33 mg/dL @ 2025-05-01"}},
      {"month abbreviated", "Esame gen-25 apr-25 lug-25\nCreatinina 0,98 1,02 1,10 mg/dL\n",
       {"0.98 mg/dL @ 2025-01-01", "1.02 mg/dL @ 2025-04-01", "1.10 mg/dL @ 2025-07-01"}},
      {"month in words", "Esame febbraio 2025 giugno 2025\nCreatinina 1,40 1,52 mg/dL\n",
       {"1.40 mg/dL @ 2025-02-01", "1.52 mg/dL @ 2025-06-01"}},
      {"day and month, the last year's before the report", "Esame 20/09 15/01 02/08\nCreatinina 1,2 - 1,6 mg/dL\n",
       {"1.2 mg/dL @ 2024-09-20", "1.6 mg/dL @ 2025-08-02"}},
      {"aligned columns keep their positions",
       "Esame          03/2025     07/2025     Unità\nCreatinina         -        1,44     mg/dL\n",
       {"1.44 mg/dL @ 2025-07-01"}},
      // Cells parted by rules: an empty cell between two rules is a day without the exam.
      {"ruled cells", "Parametro | 02/2025 | 06/2025 | 10/2025\nCreatinina | 1,31 | | 1,58 | mg/dL\n",
       {"1.31 mg/dL @ 2025-02-01", "1.58 mg/dL @ 2025-10-01"}},
      // A row that prints no unit is in the analyte's usual one, as the prose reader writes it.
      {"no unit column", "Parametro 11/2024 05/2025\nCreatinina 1,12 1,29\n",
       {"1.12 mg/dl @ 2024-11-01", "1.29 mg/dl @ 2025-05-01"}},
  };
  for (const auto& c : cases) {
    auto series = Series(cumulativeLabTags(Doc(c.table)));
    std::vector<std::string> got;
    for (auto [a, b] = series.equal_range("creatinina"); a != b; ++a) got.push_back(a->second);
    EXPECT_EQ(got, c.want) << c.name;
  }
  EXPECT_TRUE(cumulativeLabTags(Doc("Diluizione 1/40 1/80 1/160\nCreatinina 1,2 1,3 1,4 mg/dL\n")).empty());
  EXPECT_TRUE(cumulativeLabTags(Doc("Esame Risultato 0,67 1,17\nCreatinina 1,2 mg/dL\n")).empty());
  EXPECT_TRUE(cumulativeLabTags(Doc("Esame | Risultato | Unità | Riferimento\nCreatinina | 1,2 | mg/dL | 0,67 - 1,17\n")).empty());
  EXPECT_TRUE(cumulativeLabTags(Doc("Esame 05/2025 02/2025 09/2025\nCreatinina 1,2 1,3 1,4 mg/dL\n")).empty());
  // A row with fewer cells than the squeezed header's columns cannot say whose day each value is.
  EXPECT_TRUE(cumulativeLabTags(Doc("Esame 03/2025 07/2025 11/2025\nCreatinina 1,2 1,4 mg/dL\n")).empty());
}

// A table of scales: each cell a score against the scale's maximum («21/30», «5/8») or a bare
// score, every one of its column's day, the scale named as the prose reader names it. A score
// against a maximum is no value of a day in another row (a titre), nor of a scale written against
// another maximum; a row of scores reads like a heading of days and months and opens no table.
TEST_F(CumulativeLabTest, ScalesScoredInDatedColumns) {
  struct Case {
    std::string name, table;
    std::multimap<std::string, std::string> want;
  } cases[] = {
      {"ruled, scores against their maximum",
       "Data | 03/2024 | 07/2025\nMMSE | 25/30 | 19/30\nIADL (Lawton) | 6/8 | 3/8\n",
       {{"iadl", "6  @ 2024-03-01"}, {"iadl", "3  @ 2025-07-01"}, {"mmse", "25  @ 2024-03-01"},
        {"mmse", "19  @ 2025-07-01"}}},
      {"aligned, bare scores", "Scala        09/2024     06/2025\nMMSE         26          20\n",
       {{"mmse", "26  @ 2024-09-01"}, {"mmse", "20  @ 2025-06-01"}}},
      // The marker a DAS28 was computed on is part of its name; a version's name is not.
      {"a scale's marker in brackets", "Data | 01/2025 | 06/2025\nDAS28 (PCR) | 5,2 | 3,1\n",
       {{"DAS28_PCR", "5.2  @ 2025-01-01"}, {"DAS28_PCR", "3.1  @ 2025-06-01"}}},
      {"the scale's rows only, no heading of days", "IADL | 7/8 | 4/8\nMMSE | 27/30 | 22/30\n", {}},
      {"a titre is no score", "Esame | 01/2025 | 06/2025\nANA | 1/160 | 1/320\n", {}},
      {"another maximum is another scale", "Data | 01/2025 | 06/2025\nMMSE | 20/25 | 15/25\n", {}},
      {"scores beside their reference", "Test | Punteggio | Riferimento\nMMSE | 21/30 | 24-30\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Series(cumulativeLabTags(Doc(c.table))), c.want) << c.name;
  }
}

}  // namespace
}  // namespace breluna::engine
