#include "engine/knowledge/data_prima_diagnosi.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using DataPrimaDiagnosiTest = testutil::StartedEngineIn2026;

Time Utc(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

TEST_F(DataPrimaDiagnosiTest, OnsetDatesOfAClause) {
  struct Case {
    const char* clause;
    Time want;
  } cases[] = {
      {"Diabete noto dal 03/2015", Utc(2015, 3, 1)},
      {"ipertensione dal 12.05.2010", Utc(2010, 5, 12)},
      {"diagnosticato il 03-04-2012", Utc(2012, 4, 3)},
      {"Esordio nel 2019", Utc(2019, 1, 1)},
      {"anno: 1999", Utc(1999, 1, 1)},
      {"dal '98", Utc(1998, 1, 1)},
      {"dal '05", Utc(2005, 1, 1)},
      {"negli anni '80", Utc(1985, 1, 1)},
      {"anni 20", Utc(2025, 1, 1)},  // the middle of the decade is already past in 2026
      {"anni 10", Utc(2015, 1, 1)},
      // The 31st of February is no date, and no other form reads that clause.
      {"dal 31/02/2015", Time{}},
      // Years run from 1920 to next year.
      {"dal 2027", Utc(2027, 1, 1)},
      {"dal 2028", Time{}},
      {"dal 1919", Time{}},
      {"negli anni 1980", Time{}},
      // Only the leftmost match of a form counts: a refused year hides a later valid one.
      {"dal 1900, poi nota dal 2015", Time{}},
      {"diabete mellito tipo 2", Time{}},
      {"", Time{}},
  };
  for (const auto& c : cases) EXPECT_EQ(extractDataPrimaDiagnosi(c.clause, kToday), c.want) << c.clause;
}

TEST_F(DataPrimaDiagnosiTest, DecadeInTheFutureIsRefused) {
  // In 2023 "anni 20" would be 2025, after next year.
  EXPECT_EQ(extractDataPrimaDiagnosi("negli anni 20", *MakeDate(2023, 6, 15)), Time{});
}

}  // namespace
}  // namespace breluna::engine
