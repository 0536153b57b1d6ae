#include "common/timeutil.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

namespace breluna {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

static bool ValidCivil(int y, int mo, int d, int h, int mi, int s) {
  return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo) && h >= 0 &&
         h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 60;
}

std::optional<Time> MakeDateTime(int year, int month, int day, int hour, int min, int sec) {
  if (!ValidCivil(year, month, day, hour, min, sec)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return std::chrono::system_clock::from_time_t(t);
}

std::optional<Time> MakeDate(int year, int month, int day) { return MakeDateTime(year, month, day, 0, 0, 0); }

std::optional<Time> MakeUTC(int year, int month, int day, int hour, int min, int sec) {
  if (!ValidCivil(year, month, day, hour, min, sec)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

CivilDate ToLocal(Time t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string FormatRFC3339(Time t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  long off = tm.tm_gmtoff;
  std::string zone;
  if (off == 0) {
    zone = "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    zone = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
}

std::string FormatDMY(Time t) {
  CivilDate c = ToLocal(t);
  return fmt::format("{:02}/{:02}/{:04}", c.day, c.month, c.year);
}

Time AddMonths(Time t, int months) {
  CivilDate c = ToLocal(t);
  long total = long(c.year) * 12 + (c.month - 1) + months;
  int year = int(total / 12), month = int(total % 12) + 1;
  if (year < 1 || year > 9999) return t;
  int day = std::min(c.day, DaysInMonth(year, month));
  auto sub = t - std::chrono::floor<std::chrono::seconds>(t);
  auto moved = MakeDateTime(year, month, day, c.hour, c.minute, c.second);
  return moved ? *moved + sub : t;
}

Time SubtractMonthsNormalized(Time t, int months) {
  CivilDate c = ToLocal(t);
  long total = long(c.year) * 12 + (c.month - 1) - months;
  int year = int(total / 12), month = int(total % 12) + 1;
  int day = c.day;
  // A month is at least 28 days long and a day at most 31, so the overflow reaches only the
  // next month.
  if (int len = DaysInMonth(year, month); day > len) {
    day -= len;
    if (++month > 12) month = 1, ++year;
  }
  if (year < 1 || year > 9999) return t;
  auto sub = t - std::chrono::floor<std::chrono::seconds>(t);
  auto moved = MakeDateTime(year, month, day, c.hour, c.minute, c.second);
  return moved ? *moved + sub : t;
}

}  // namespace breluna
