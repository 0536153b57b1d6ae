#include "common/timeutil.h"

#include <gtest/gtest.h>

namespace breluna {
namespace {

struct Shift {
  CivilDate from;
  int months;
  CivilDate want;
};

void ExpectShifts(Time (*shift)(Time, int), std::initializer_list<Shift> cases) {
  for (const auto& c : cases) {
    Time from = *MakeDateTime(c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute, c.from.second);
    Time want = *MakeDateTime(c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second);
    EXPECT_EQ(shift(from, c.months), want) << FormatRFC3339(from) << " " << c.months;
  }
}

TEST(AddMonths, CalendarMonthsWithTheDayClampedToShorterMonths) {
  ExpectShifts(AddMonths, {
                              {{2026, 6, 15, 0, 0, 0}, -12, {2025, 6, 15, 0, 0, 0}},
                              {{2026, 1, 15, 8, 30, 5}, -1, {2025, 12, 15, 8, 30, 5}},
                              {{2026, 3, 31, 0, 0, 0}, -1, {2026, 2, 28, 0, 0, 0}},
                              {{2024, 3, 31, 0, 0, 0}, -1, {2024, 2, 29, 0, 0, 0}},
                              {{2025, 11, 30, 23, 0, 0}, 3, {2026, 2, 28, 23, 0, 0}},
                              {{2026, 6, 15, 0, 0, 0}, 0, {2026, 6, 15, 0, 0, 0}},
                          });
}

// Unlike AddMonths, a day the target month lacks runs over into the next month.
TEST(SubtractMonthsNormalized, OverflowingDaysRunIntoTheNextMonth) {
  ExpectShifts(SubtractMonthsNormalized,
               {
                   {{2026, 8, 31, 0, 0, 0}, 6, {2026, 3, 3, 0, 0, 0}},
                   {{2028, 8, 31, 0, 0, 0}, 6, {2028, 3, 2, 0, 0, 0}},
                   {{2026, 6, 15, 9, 45, 0}, 6, {2025, 12, 15, 9, 45, 0}},
                   {{2026, 12, 31, 0, 0, 0}, 1, {2026, 12, 1, 0, 0, 0}},  // 31 November is 1 December
                   {{2028, 2, 29, 0, 0, 0}, 24, {2026, 3, 1, 0, 0, 0}},   // two years back from a leap day
                   {{2026, 1, 10, 0, 0, 0}, 1, {2025, 12, 10, 0, 0, 0}},
                   {{2026, 6, 15, 0, 0, 0}, 0, {2026, 6, 15, 0, 0, 0}},
               });
}

}  // namespace
}  // namespace breluna
