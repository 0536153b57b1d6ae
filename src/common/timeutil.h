// Points in time. Time{} (the epoch) is the zero time and means "no date". Dates read from
// reports are local midnight of that day (the machine's zone).
#pragma once
#include <optional>
#include <string>

#include "common/clock.h"

namespace breluna {

inline bool IsZero(Time t) { return t.time_since_epoch().count() == 0; }

// Local midnight of a calendar day; nullopt for an impossible date (31/02 is refused, never
// rolled over) or a year outside 1..9999.
std::optional<Time> MakeDate(int year, int month, int day);
// Local time with a clock time; nullopt for an impossible date or time.
std::optional<Time> MakeDateTime(int year, int month, int day, int hour, int min, int sec);
// A point from a UTC wall time (CDA times carry their own offset).
std::optional<Time> MakeUTC(int year, int month, int day, int hour, int min, int sec);

struct CivilDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
CivilDate ToLocal(Time t);

// RFC 3339 with the local offset ("2025-03-10T00:00:00+01:00", "Z" for UTC).
std::string FormatRFC3339(Time t);
// "dd/mm/yyyy" in local time.
std::string FormatDMY(Time t);
// The same local clock time `months` calendar months later (earlier when negative); a day that
// the target month lacks becomes its last day (31 March minus one month is 28 or 29 February).
Time AddMonths(Time t, int months);
// The same local clock time `months` calendar months earlier, where a day that the target month
// lacks runs over into the next month (31 August minus six months is 3 March, 2 March in a leap
// year), the usual calendar arithmetic of the recency windows. Years are 12 months.
Time SubtractMonthsNormalized(Time t, int months);
bool IsLeapYear(int y);
int DaysInMonth(int y, int m);

}  // namespace breluna
