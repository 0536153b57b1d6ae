#include "engine/knowledge/data_prima_diagnosi.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
    // A date written right after the bare word («diagnosi gennaio 2021», «diagnosi: 03/2019»).
    R"(diagnosi\s+(?:nel|del|in\s+data)|diagnosi|)"
    R"(riscontr[oa]?\s+(?:nel|del|in\s+data|della|a)|documentat[oa]\s+(?:nel|il|in\s+data|a)|)"
    R"(portatore\s+di\s+\w+\s+dal|portatrice\s+di\s+\w+\s+dal|anamnesi\s+di\s+\w+\s+dal|)"
    R"(anamnesi\s+per\s+\w+\s+dal|sin\s+dal|fin\s+dal|fino\s+dal|a\s+partire\s+dal|dalla|)"
    R"(nell'\s*anno|attorno\s+al)";

struct Expressions {
  std::unique_ptr<RE2> fullDate, monthYear, year, twoDigitYear, decade, monthName, lifePeriod, bracketed, age;
  // A care or a therapy that runs since a date, an onset word, and a «since» right before a date.
  std::unique_ptr<RE2> care, onsetWord, since;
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
  expressions.fullDate = compile(R"((?i)(?:)" + onset + R"()\s*[:(]?\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))");
  expressions.monthYear = compile(R"((?i)(?:)" + onset + R"()\s*[:(]?\s*(\d{1,2})[/\-](\d{4}))");
  expressions.year = compile(R"((?i)(?:)" + onset + R"(|anno)\s*[:(]?\s*(\d{4})\b)");
  expressions.twoDigitYear = compile(R"((?i)(?:)" + onset + R"()\s*[:(]?\s*'(\d{2})\b)");
  expressions.decade = compile(R"((?i)(?:negli\s+)?anni\s*'?(\d0)\b)");
  expressions.monthName =
      compile(R"((?i)(?:)" + onset +
              R"()\s*[:(]?\s*(?:(\d{1,2})\s+)?(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+(\d{4})\b)");
  // A period of life says since when without a year: the year nearest to it is not its onset.
  expressions.lifePeriod = compile(
      R"((?i)\b(?:(?:(?:sin|fin)\s+)?(?:dall['’`]\s*(?:infanzia|adolescenza|et[aà]\s+(?:giovanile|pediatrica|infantile|adolescenziale|scolare))|)"
      R"(dalla\s+(?:nascita|giovinezza|giovane\s+et[aà]|pubert[aà]|prima\s+infanzia)|da\s+sempre|)"
      R"((?:in|nell['’`]\s*|durante\s+l['’`]\s*)\s*(?:infanzia|adolescenza|et[aà]\s+(?:giovanile|pediatrica|infantile|adolescenziale|scolare))|)"
      R"(alla\s+nascita|da\s+(?:bambin[oa]|ragazz[oa]|giovane|piccol[oa]))\b|)"
      // A word that ends in an accented letter has no ASCII word boundary after it.
      R"(in\s+giovane\s+et(?:à|a\b)|in\s+pubert(?:à|a\b)|in\s+giovent(?:ù|u\b)))");
  // The age the condition began at: «dall'età di 40 anni», «all'età di 52 anni», «dai 30 anni».
  // A bare «a 40 anni» is left alone: it as often counts the years since an event.
  expressions.age = compile(
      R"((?i)\b(?:(?:sin|fin)\s+)?(?:(?:dall|all)['’`]\s*et(?:à|a\b)\s*di|dai)\s+(\d{1,2})\s+anni\b)");
  // A bare date in brackets: day, month and year; month and year; or the year alone.
  expressions.bracketed =
      compile(R"(\(\s*(?:(\d{1,2})[/\-.](\d{1,2})[/\-.]|(\d{1,2})[/\-])?((?:19|20)\d{2})\s*\))");
  // The supports that are conditions of their own (dialysis, home oxygen, tube feeding, a
  // ventilator) start with the care: they are left out of it.
  expressions.care = compile(
      R"(\b(?:in\s+(?:terapia|trattamento|cura|carico|profilassi|follow[\s-]?up|controllo)\b|)"
      R"((?:seguit|controllat|trattat)[oaie]\b|assum[eo]\b|terapia\s+(?:con|sostitutiva|insulinica|orale)\b|)"
      R"(afferisce\b|segue\s+(?:terapia|controlli|cure)\b))");
  expressions.onsetWord = compile(
      R"(\b(?:not[aoie]|diagnos\w*|esord\w*|insorgenza|insort[oaie]|compars[oaie]|riscontr\w*|documentat[oaie]|)"
      R"(datante|esordito|prima\s+manifestazione|in\s+anamnesi)\b|(?:dialisi|dialitic|ossigen|nutrizione|ventilazion))");
  expressions.since = compile(
      R"((?:\b(?:sin|fin|fino|a\s+partire)\s+)?\b(?:dal|dalla|da|dall')\s*(?:(?:il|l'|anno|mese\s+di)\s*)?(?:\d{1,2}\s*[/\-.]\s*)?(?:\d{1,2}\s*[/\-.]\s*|(?:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+)?$)");
  for (const RE2* re : {expressions.fullDate.get(), expressions.monthYear.get(), expressions.year.get(),
                        expressions.twoDigitYear.get(), expressions.decade.get(), expressions.monthName.get(),
                        expressions.lifePeriod.get(), expressions.bracketed.get(), expressions.care.get(), expressions.onsetWord.get(),
                        expressions.since.get(), expressions.age.get()})
    if (!re->ok()) return startup::StopStart(Errorf("data_prima_diagnosi: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"espressioni", 12}};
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
  // The month in words («diagnosi gennaio 2021», «esordio nel marzo 2019»), before the bare year
  // the same phrase would otherwise give.
  if (RE2::PartialMatch(low, *expressions.monthName, &a, &b, &c)) {
    static constexpr std::string_view kMesi[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                 "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
    const int m = static_cast<int>(std::ranges::find(kMesi, b) - std::begin(kMesi)) + 1;
    const int d = a.empty() ? 1 : number(a), y = number(c);
    if (inRange(y) && m <= 12 && d >= 1 && d <= 31)
      if (Time t = utcDay(y, m, d); !IsZero(t)) return t;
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

namespace {

// The words that only introduce a date or an onset: they give the date's item no content.
bool introducesDate(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "nel", "nell", "dal", "dall", "dalla", "del", "della", "il", "in", "a", "al", "da", "di", "e", "data", "anno",
      "sin", "fin", "fino", "circa", "attorno", "partire", "noto", "nota", "noti", "note", "diagnosticato",
      "diagnosticata", "diagnosticati", "diagnosticate", "diagnosi", "posta", "esordio", "esordito", "esordita",
      "insorto", "insorta", "insorgenza", "riscontro", "riscontrato", "riscontrata", "comparso", "comparsa",
      "presente", "documentato", "documentata", "documentati", "documentate", "riscontrati", "riscontrate",
      "comparsi", "comparse", "insorti", "insorte", "anamnesi", "mese", "gennaio", "febbraio", "marzo", "aprile",
      "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"};
  return std::ranges::find(kWords, w) != std::end(kWords);
}

// Whether the stretch holds a word that does not only introduce a date.
bool holdsOwnWords(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !text::IsWordAt(s, i)) ++i;
    size_t j = i;
    while (j < s.size() && text::IsWordAt(s, j)) ++j;
    if (j > i) {
      std::string_view w = s.substr(i, j - i);
      const bool digits = std::ranges::all_of(w, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); });
      if (!digits && w.size() >= 2 && !introducesDate(w)) return true;
    }
    i = j;
  }
  return false;
}

bool itemBoundary(char c) { return c == ',' || c == ':' || c == ';' || c == '\n' || c == '.'; }

// Whether the stretch between a date and the words after it is only a conjunction «e» or «ed»,
// with at most a preposition after it («e da»): the words after it are the next item of a list.
// Other words between them («nel 2018 trattato con PTCA e stent») tell what the date's event was.
bool joinsAnotherItem(std::string_view gap) {
  if (std::ranges::any_of(gap, itemBoundary)) return false;
  const std::vector<std::string_view> words = text::Words(gap);
  static constexpr std::string_view kPrepositions[] = {"da", "di", "a", "in"};
  return (words.size() == 1 || (words.size() == 2 && std::ranges::find(kPrepositions, words[1]) != std::end(kPrepositions))) &&
         (words[0] == "e" || words[0] == "ed");
}

}  // namespace

bool dateOfAnotherItem(std::string_view low, size_t ds, size_t de, size_t ks, size_t ke) {
  de = std::min(de, low.size());
  ke = std::min(ke, low.size());
  if (ds >= de || ks >= ke || (ds < ke && ks < de)) return false;
  // A date after the words, past a comma, mostly tells what befell them («linfoma …, trattato nel
  // 2020»): only a date before them is weighed.
  if (de > ks) return false;
  size_t from = ds;
  while (from > 0 && !itemBoundary(low[from - 1])) --from;
  // Its item runs from the boundary before it to the gap's first comma.
  const size_t comma = low.substr(de, ks - de).find(',');
  if (comma == std::string_view::npos) {
    // With no comma, an «e» between them still closes the date's item when the date ends words of
    // their own: «retinopatia trattata con laser nel 2016 e da neuropatia periferica» dates the
    // laser, not the neuropathy. A date that opens the list («nel 2016 diabete e ipertensione»)
    // has no such words and stands.
    return joinsAnotherItem(low.substr(de, ks - de)) && holdsOwnWords(low.substr(from, ds - from));
  }
  return holdsOwnWords(low.substr(from, ds - from)) || holdsOwnWords(low.substr(de, comma));
}

std::vector<OnsetMention> onsetMentions(std::string_view clause, Time now) {
  std::vector<OnsetMention> out;
  if (clause.empty() || !expressions.lifePeriod) return out;
  const int latest = ToLocal(now).year + 1;
  auto inRange = [&](int y) { return y >= 1920 && y <= latest; };
  auto str = [](const re2::StringPiece& g) { return std::string(g.data(), g.size()); };
  auto overlaps = [&](size_t s, size_t e) {
    return std::any_of(out.begin(), out.end(), [&](const OnsetMention& m) { return s < m.end && m.start < e; });
  };
  // Every match of one form, read by `read` into a date (zero: refused), in the fuller forms first.
  auto each = [&](const RE2& re, auto read) {
    re2::StringPiece input(clause.data(), clause.size());
    re2::StringPiece g[5];
    const int n = std::min(re.NumberOfCapturingGroups() + 1, 5);
    size_t pos = 0;
    while (pos < clause.size() && re.Match(input, pos, clause.size(), RE2::UNANCHORED, g, n)) {
      size_t s = static_cast<size_t>(g[0].data() - clause.data()), e = s + g[0].size();
      pos = e > s ? e : s + 1;
      if (overlaps(s, e)) continue;
      OnsetMention m{s, e, Time{}, false};
      if (!read(g, m)) continue;
      out.push_back(m);
    }
  };
  each(*expressions.fullDate, [&](const re2::StringPiece* g, OnsetMention& m) {
    int d = number(str(g[1])), mo = number(str(g[2])), y = number(str(g[3]));
    if (!inRange(y) || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    m.date = utcDay(y, mo, d);
    return !IsZero(m.date);
  });
  each(*expressions.monthName, [&](const re2::StringPiece* g, OnsetMention& m) {
    static const char* const kMonths[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                          "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
    std::string name = text::ToLower(str(g[2]));
    int mo = 0;
    for (int i = 0; i < 12; ++i)
      if (name == kMonths[i]) mo = i + 1;
    int y = number(str(g[3]));
    int d = g[1].empty() ? 1 : number(str(g[1]));
    if (mo == 0 || !inRange(y) || d < 1 || d > 31) return false;
    m.date = utcDay(y, mo, d);
    return !IsZero(m.date);
  });
  each(*expressions.monthYear, [&](const re2::StringPiece* g, OnsetMention& m) {
    int mo = number(str(g[1])), y = number(str(g[2]));
    if (!inRange(y) || mo < 1 || mo > 12) return false;
    m.date = utcDay(y, mo, 1);
    return true;
  });
  each(*expressions.year, [&](const re2::StringPiece* g, OnsetMention& m) {
    int y = number(str(g[1]));
    if (!inRange(y)) return false;
    m.date = utcDay(y, 1, 1);
    return true;
  });
  each(*expressions.twoDigitYear, [&](const re2::StringPiece* g, OnsetMention& m) {
    int yy = number(str(g[1]));
    int y = yy < 30 ? 2000 + yy : 1900 + yy;
    if (!inRange(y)) return false;
    m.date = utcDay(y, 1, 1);
    return true;
  });
  each(*expressions.decade, [&](const re2::StringPiece* g, OnsetMention& m) {
    int dd = number(str(g[1]));
    int y = dd <= 20 ? 2005 + dd : 1905 + dd;
    if (!inRange(y)) return false;
    m.date = utcDay(y, 1, 1);
    return true;
  });
  each(*expressions.age, [&](const re2::StringPiece* g, OnsetMention& m) {
    m.ageYears = number(str(g[1]));
    return m.ageYears >= 1;
  });
  each(*expressions.lifePeriod, [&](const re2::StringPiece*, OnsetMention& m) {
    m.lifePeriod = true;
    return true;
  });
  each(*expressions.bracketed, [&](const re2::StringPiece* g, OnsetMention& m) {
    const int y = number(str(g[4]));
    const int d = g[1].empty() ? 1 : number(str(g[1]));
    const int mo = !g[2].empty() ? number(str(g[2])) : !g[3].empty() ? number(str(g[3])) : 1;
    if (!inRange(y) || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    m.date = utcDay(y, mo, d);
    m.bracketed = true;
    return !IsZero(m.date);
  });
  std::sort(out.begin(), out.end(), [](const OnsetMention& a, const OnsetMention& b) { return a.start < b.start; });
  return out;
}

bool datesAnEnd(std::string_view low, size_t s) {
  // The words right before the date, within its item.
  // A habit given up («ha smesso nel 2018», «cessato di fumare nel 2010») ends there too.
  static const RE2 kEnd(
      R"((?:\b(?:fino|sino)\s+(?:al(?:l['’])?|a|a\s+tutto\s+il))\s*(?:\w+\s+)?$|)"
      R"(\b(?:(?:ha|aveva)\s+)?(?:smesso|cessato|abbandonato)(?:\s+di\s+(?:fumare|bere))?(?:\s+il\s+fumo)?\s+)"
      R"((?:(?:nel(?:l['’])?|il|in|a|da)\s*)?(?:\w+\s+)?$)");
  if (s > low.size()) return false;
  size_t from = s > 40 ? s - 40 : 0;
  for (size_t i = s; i > from; --i)
    if (itemBoundary(low[i - 1])) {
      from = i;
      break;
    }
  return RE2::PartialMatch(low.substr(from, s - from), kEnd);
}

bool datesACheckUp(std::string_view low, size_t s) {
  if (!expressions.onsetWord || s > low.size()) return false;
  static const RE2 kCheckUp(R"(\b(?:controll[oi]|visit[ae]|ricover\w*|accesso)\b)");
  // The item before the date, at most 60 bytes back.
  size_t from = s > 60 ? s - 60 : 0;
  for (size_t i = s; i > from; --i)
    if (itemBoundary(low[i - 1])) {
      from = i;
      break;
    }
  // An item that points back to the list before it («5 ricoveri, di cui 2 in TSO, l'ultimo nel
  // 09/2025») tells a date of that list's events: the items it points back to, within the
  // brackets that hold them, are read with it.
  static const RE2 kPointsBack(R"(^\s*(?:l['\x{2019}]\s*ultim[oa]|gli\s+ultimi|le\s+ultime|il\s+primo|la\s+prima|i\s+primi|il\s+pi[uù]\s+recente|la\s+pi[uù]\s+recente)\b)");
  if (RE2::PartialMatch(low.substr(from, s - from), kPointsBack)) {
    const size_t reach = s > 120 ? s - 120 : 0;
    size_t open = from;
    while (open > reach && low[open - 1] != '(' && low[open - 1] != '\n' && low[open - 1] != ';' &&
           !(low[open - 1] == '.' && open < low.size() && low[open] == ' '))
      --open;
    from = open;
  }
  const std::string_view before = low.substr(from, s - from);
  return RE2::PartialMatch(before, kCheckUp) && !RE2::PartialMatch(before, *expressions.onsetWord);
}

bool datesCareStart(std::string_view low, size_t s, size_t e) {
  if (!expressions.since || s >= e || e > low.size()) return false;
  // The year the mention ends with; a decade or a period of life starts no care.
  size_t at = std::string_view::npos;
  for (size_t i = s; i + 4 <= e; ++i)
    if ((low.substr(i, 2) == "19" || low.substr(i, 2) == "20") &&
        std::all_of(low.begin() + static_cast<std::ptrdiff_t>(i), low.begin() + static_cast<std::ptrdiff_t>(i + 4),
                    [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); }) &&
        (i == 0 || !text::IsAsciiDigit(static_cast<unsigned char>(low[i - 1]))) &&
        (i + 4 == low.size() || !text::IsAsciiDigit(static_cast<unsigned char>(low[i + 4]))))
      at = i;
  if (at == std::string_view::npos) return false;
  // The clause before the date, back to its item's boundary and at most 120 bytes; the dots and
  // slashes of the date itself («dal 03.2016») are no boundary.
  size_t from = at > 120 ? at - 120 : 0;
  size_t i = at;
  while (i > from && (text::IsAsciiDigit(static_cast<unsigned char>(low[i - 1])) || low[i - 1] == '/' ||
                      low[i - 1] == '.' || low[i - 1] == '-' || low[i - 1] == ' '))
    --i;
  for (; i > from; --i)
    if (itemBoundary(low[i - 1]) || low[i - 1] == '(') {
      from = i;
      break;
    }
  const std::string_view before = low.substr(from, at - from);
  // Only a date the care runs «since» («dal 2018», «dal marzo 2016»): «operato nel 2011»,
  // «trattato nel 2019» date an event, the operation or the treatment of a condition.
  if (!RE2::PartialMatch(before, *expressions.since)) return false;
  if (RE2::PartialMatch(before, *expressions.onsetWord)) return false;
  if (RE2::PartialMatch(before, *expressions.care)) return true;
  // The care written after a «since» that opens its item («diabete tipo 2, dal 2023 in terapia
  // insulinica»): the item tells when the care began. Right after the condition's name, with no
  // comma («diabete tipo 2 dal 2010 in terapia con metformina»), the date stays its onset.
  if (from == 0 || low[from - 1] != ',' || holdsOwnWords(before)) return false;
  static const RE2 kCareAfter(R"(^\s*(?:in\s+(?:terapia|trattamento|insulinoterapia)\b|in\s+schema\s+basal))");
  const size_t end = std::min(low.size(), at + 4);
  return RE2::PartialMatch(low.substr(end, std::min<size_t>(40, low.size() - end)), kCareAfter);
}

}  // namespace breluna::engine
