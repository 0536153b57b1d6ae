#include "engine/knowledge/data_prima_diagnosi.h"

#include <memory>
#include <string>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::engine {

namespace {

// The phrases that open an onset date, shared by the first four forms.
constexpr std::string_view kOnset =
    R"(dal|dall'|dalla\s+data|nel|esordio|esordio\s+nel|esordito\s+nel|insorgenza|insorto\s+nel|)"
    R"(comparso\s+nel|comparsa\s+nel|presente\s+dal|noto\s+dal|nota\s+dal|noto\s+da|nota\s+da|)"
    R"(in\s+anamnesi\s+dal|in\s+anamnesi\s+da|datante\s+dal|datante\s+da|)"
    R"(diagnosticat[oa]\s+(?:nel|il|in\s+data|a)|diagnosi\s+posta\s+(?:nel|il|in\s+data|a)|)"
    R"(riscontr[oa]?\s+(?:nel|del|in\s+data|della|a)|documentat[oa]\s+(?:nel|il|in\s+data|a)|)"
    R"(portatore\s+di\s+\w+\s+dal|portatrice\s+di\s+\w+\s+dal|anamnesi\s+di\s+\w+\s+dal|)"
    R"(anamnesi\s+per\s+\w+\s+dal|sin\s+dal|fin\s+dal|fino\s+dal|a\s+partire\s+dal|dalla|)"
    R"(nell'\s*anno|attorno\s+al)";

struct Expressions {
  std::unique_ptr<RE2> fullDate, monthYear, year, twoDigitYear, decade;
};
Expressions expressions;

std::unique_ptr<RE2> compile(const std::string& pattern) {
  return std::make_unique<RE2>(pattern, RE2::Quiet);
}

Time utcDay(int y, int m, int d) { return MakeUTC(y, m, d, 0, 0, 0).value_or(Time{}); }

int number(const std::string& digits) { return static_cast<int>(text::ParseInt(digits).value_or(-1)); }

}  // namespace

startup::LoadResult initDataPrimaDiagnosi() {
  std::string onset(kOnset);
  expressions.fullDate = compile(R"((?i)(?:)" + onset + R"()\s*:?\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))");
  expressions.monthYear = compile(R"((?i)(?:)" + onset + R"()\s*:?\s*(\d{1,2})[/\-](\d{4}))");
  expressions.year = compile(R"((?i)(?:)" + onset + R"(|anno)\s*:?\s*(\d{4})\b)");
  expressions.twoDigitYear = compile(R"((?i)(?:)" + onset + R"()\s*:?\s*'(\d{2})\b)");
  expressions.decade = compile(R"((?i)(?:negli\s+)?anni\s*'?(\d0)\b)");
  for (const RE2* re : {expressions.fullDate.get(), expressions.monthYear.get(), expressions.year.get(),
                        expressions.twoDigitYear.get(), expressions.decade.get()})
    if (!re->ok()) return startup::StopStart(Errorf("data_prima_diagnosi: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"espressioni", 5}};
}

Time extractDataPrimaDiagnosi(std::string_view clause, Time now) {
  if (clause.empty() || !expressions.decade) return Time{};
  std::string low = text::ToLower(clause);
  int latest = ToLocal(now).year + 1;
  auto inRange = [&](int y) { return y >= 1920 && y <= latest; };
  std::string a, b, c;
  if (RE2::PartialMatch(low, *expressions.fullDate, &a, &b, &c)) {
    int d = number(a), m = number(b), y = number(c);
    // MakeUTC refuses a day the month lacks, so 31/02 gives no date rather than 3 March.
    if (inRange(y) && m >= 1 && m <= 12 && d >= 1 && d <= 31)
      if (Time t = utcDay(y, m, d); !IsZero(t)) return t;
  }
  if (RE2::PartialMatch(low, *expressions.monthYear, &a, &b)) {
    int m = number(a), y = number(b);
    if (inRange(y) && m >= 1 && m <= 12) return utcDay(y, m, 1);
  }
  if (RE2::PartialMatch(low, *expressions.year, &a)) {
    if (int y = number(a); inRange(y)) return utcDay(y, 1, 1);
  }
  if (RE2::PartialMatch(low, *expressions.twoDigitYear, &a)) {
    int yy = number(a);
    if (int y = yy < 30 ? 2000 + yy : 1900 + yy; inRange(y)) return utcDay(y, 1, 1);
  }
  if (RE2::PartialMatch(low, *expressions.decade, &a)) {
    // The middle of the decade: "anni '90" is 1995, "anni 10" is 2015.
    int dd = number(a);
    if (int y = dd <= 20 ? 2005 + dd : 1905 + dd; inRange(y)) return utcDay(y, 1, 1);
  }
  return Time{};
}

}  // namespace breluna::engine
