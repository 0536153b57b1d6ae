#include "parser/clinical_date.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "common/timeutil.h"
#include "parser/patterns.h"

namespace breluna::parser {

// A word ending in «-nata» («terminata il», «ordinata il») is no birth label: hence the word start.
const std::string_view kBirthLabel =
    R"re(\b(?:data\s*(?:di\s*)?nas(?:c)?(?:ita)?[.:]?|n\.|nat[oa](?:/[ao])?\s*(?:a\s+[^\d\n,;]{1,40}?\s+)?(?:il|in\s+data|in|nel|a|l['\x60’])?|nato\s*\(a\)\s+il|d\.?\s*(?:d\.?\s*)?n\.?[.:]?|dob|date\s*of\s*birth|(?:fem|mas)\s*[\-–]))re";

namespace {

// In order of preference: an earlier pattern wins even when a later one matches nearer the start.
struct LabelledDatePattern {
  const char* re;
  // A phrase a sentence may hold anywhere («eseguito il», «in data», «visita del»): written in
  // the body's prose it may date something else the report tells, so the report's own signed or
  // labelled date comes first.
  bool mayBeProse;
};
const LabelledDatePattern kLabelledDatePatterns[] = {
    {R"re((?i)data\s+(?:di\s+|dell['\x60]\s*)?esecuzione\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:della\s+)?visita\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:dell['\x60]\s*)?esame\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:della\s+)?prestazione\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:dell['\x60]\s*)?intervento\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)(?:effettuato|eseguito)\s+(?:il|in\s+data)\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    {R"re((?i)esame\s+eseguito\s+in\s+data\s*[:\s]?\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    {R"re((?i)(?:visita|esame|intervento|controllo)\s+del\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    // A stay ends at its discharge, whatever the ward calls it («Data di dimissione», «Data
    // dimiss.», «Data di uscita») and wherever its entry («ammissione», «ingresso», «accettazione»)
    // stands on the page.
    {R"re((?i)data\s+(?:di\s+|della\s+)?(?:dimissione|dimiss\.|uscita)\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    // The bare label of a stay's form: opening a line, after the entry's date on its line, or
    // apart from the text before it («Ingresso: … Uscita: …»). In a sentence («uscita in
    // permesso: …») it dates no discharge.
    {R"re((?i)(?:(?:^|\n)[ \t]*|\d{4}[ \t]*[\-–|,;]?[ \t]*|[ \t]{2,}|\|[ \t]*)(?:dimissione|dimiss\.|uscita)\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    // A stay written as its span («ricoverato dal … al …», «Periodo: … - …», «ricovero in SPDC
    // dal … fino al …», «ricoverato presso il nostro reparto dal … al …»): the letter records its
    // end, the discharge.
    {R"re((?i)(?:ricoverat[oa]|ricovero|degenza(?:\s+(?:riabilitativa|ordinaria|post[\-\s]?acuzie))?|periodo(?:\s+di\s+(?:ricovero|degenza))?)(?:\s+(?:in|presso|nel|nella|nello|al|c/o)\s+[^\n\d.;:]{1,60}?)?\s*:?\s*(?:dal\s+)?\d{1,2}[/\-.]\d{1,2}[/\-.]\d{4}\s*(?:-|–|al|fino\s+al)\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:di\s+)?ricovero\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:del\s+)?prelievo\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:di\s+)?accettazione\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)refertato\s+(?:il|in\s+data)\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)redatt[oa]\s+il\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)data\s+(?:del\s+)?referto\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i),\s*(?:l[ìi\x60]|il|del|addì|addi)\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)rilasciat[oa]\s+il\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)firmat[oa]\s+il\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)(?:^|\n)\s*(?:il|del)\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
    {R"re((?i)in\s+data\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    {R"re((?i)risalente\s+al\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    {R"re((?i)datat[oa]\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    {R"re((?i)referto\s+(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", true},
    {R"re((?i)(?:^|\n)\s*data\s*:\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re", false},
};

constexpr const char* kPlainDate = R"re((\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re";
// The day a report was printed again is no clinical date: a reprint keeps the date of its event.
constexpr const char* kPrintDate =
    R"re((?i)(?:(?:ri)?stampat[oa](?:\s+(?:il|in\s+data|del))?|data\s+(?:di\s+|della\s+)?(?:ri)?stampa|data\s*/\s*ora\s+(?:di\s+)?stampa|(?:ri)?stampa\s+(?:del|effettuata\s+il)|emess[oa]\s+(?:il|in\s+data))\s*[:\s]?\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re";
// A report that calls itself a reprint or a duplicate: only there is a print date no clinical
// date (a GP record's printout is dated by its print).
constexpr const char* kReprint = R"re((?i)\b(?:ristamp[ae]|ristampat[oa]|duplicato\b|copia\s+(?:del|di)\s+referto))re";
// The day a certified copy was issued («copia conforme all'originale rilasciata il …»): the day
// of the copy, never of the visit it copies, whether or not the copy calls itself a reprint.
constexpr const char* kCopyIssued =
    R"re((?i)copia\s+conforme[^\n\d]{0,60}?rilasciat[oa]\s+(?:il|in\s+data)\s*[:\s]?\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re";
// The day a reprint gives as its original's («referto originale del 14/09/2021», «data del referto
// originale: …», «originale refertato il …»): the reprint is of that day, whatever else it prints.
constexpr const char* kOriginalDate =
    R"re((?i)\boriginale\s*(?:del|in\s+data|refertato\s+il|datato|eseguito\s+il)?\s*[:\s]\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re";
constexpr const char* kOriginalWrittenDate =
    R"re((?i)\boriginale\s*(?:del|in\s+data|refertato\s+il|datato|eseguito\s+il)?\s*[:\s]\s*(\d{1,2})\s+(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+(\d{4}))re";
// A report signed by its place and date on a line of their own («Trento, 12/03/2026 - Dott. …»):
// that is the day it was written, before any date its header may carry (a print date).
constexpr const char* kSignatureDate =
    R"re((?m)^[ \t]*\p{Lu}[\pL'’]+(?:[ \-]\pL[\pL'’]*){0,3}[ \t]*,[ \t]*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4})[ \t]*(?:$|-|–|\pL))re";
// A date with its month in words where a report signs or dates itself: after the place and a
// comma («Pavia, 3 febbraio 2024», «Pavia, lì 3 febbraio 2024»), after a date label with its
// colon, or after the bare label opening a line («Data 3 febbraio 2024», «Data referto 3 …»),
// never after «in data» in the body, which dates an event.
constexpr const char* kWrittenMonthDate =
    R"re((?i)(?:,\s*(?:l[ìi\x60]\s+|addì\s+|addi\s+|il\s+)?|\bdata(?:\s+\w+){0,2}\s*:\s*|(?m:^)[ \t]*data(?:[ \t]+(?:del(?:la|l')?[ \t]*)?(?:referto|visita|esame|prelievo|documento|refertazione))?[ \t]+)(\d{1,2})\s+(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+(\d{4}))re";

// An Italian fiscal code (digits possibly replaced by the omocodia letters): it carries the
// patient's birth day, month and two-digit year.
constexpr const char* kFiscalCode =
    R"re((?i)\b[a-z]{6}([0-9l-v]{2})([abcdehlmprst])([0-9l-v]{2})[a-z][0-9l-v]{3}[a-z]\b)re";

constexpr const char* kBirthDigits = R"re(\s*[:=\s]?\s*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4}))re";

struct DatePatterns {
  std::vector<std::unique_ptr<RE2>> labelled;
  std::vector<bool> labelledMayBeProse;
  std::unique_ptr<RE2> birth, plain, print, writtenMonth, reprint, fiscalCode, signature, original, originalWritten,
      copyIssued;
  bool ok = true;
};

DatePatterns build() {
  DatePatterns p;
  for (const LabelledDatePattern& src : kLabelledDatePatterns) {
    auto re = CompilePattern(src.re, nullptr);
    if (!re) {
      p.ok = false;
      continue;
    }
    p.labelled.push_back(std::move(re));
    p.labelledMayBeProse.push_back(src.mayBeProse);
  }
  p.birth = CompilePattern("(?i)" + std::string(kBirthLabel) + kBirthDigits, nullptr);
  p.plain = CompilePattern(kPlainDate, nullptr);
  p.print = CompilePattern(kPrintDate, nullptr);
  p.writtenMonth = CompilePattern(kWrittenMonthDate, nullptr);
  p.reprint = CompilePattern(kReprint, nullptr);
  p.signature = CompilePattern(kSignatureDate, nullptr);
  p.original = CompilePattern(kOriginalDate, nullptr);
  p.originalWritten = CompilePattern(kOriginalWrittenDate, nullptr);
  p.fiscalCode = CompilePattern(kFiscalCode, nullptr);
  p.copyIssued = CompilePattern(kCopyIssued, nullptr);
  if (!p.copyIssued || !p.birth || !p.plain || !p.print || !p.writtenMonth || !p.reprint || !p.fiscalCode || !p.signature || !p.original ||
      !p.originalWritten)
    p.ok = false;
  return p;
}

const DatePatterns& patterns() {
  static const DatePatterns p = build();
  return p;
}

// Day, month and two-digit year of a birth date, as a fiscal code carries it.
using BirthDay = std::tuple<int, int, int>;

int omocodiaDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  constexpr std::string_view kLetters = "lmnpqrstuv";
  size_t i = kLetters.find(static_cast<char>(c | 0x20));
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

int twoDigits(std::string_view s) {
  int a = omocodiaDigit(s[0]), b = omocodiaDigit(s[1]);
  return a < 0 || b < 0 ? -1 : a * 10 + b;
}

// The birth dates of the fiscal codes written in the text: a report's patient line often gives
// the birth date with a label no phrase knows («n.», a table cell), and the birth date is never
// the day a report records.
std::set<BirthDay> birthDaysOfFiscalCodes(std::string_view text) {
  std::set<BirthDay> out;
  const RE2& re = *patterns().fiscalCode;
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece yy, mm, dd;
  while (RE2::FindAndConsume(&in, re, &yy, &mm, &dd)) {
    constexpr std::string_view kMonths = "abcdehlmprst";
    int year = twoDigits(std::string_view(yy.data(), yy.size()));
    int day = twoDigits(std::string_view(dd.data(), dd.size()));
    size_t month = kMonths.find(static_cast<char>(mm[0] | 0x20));
    if (year < 0 || day < 0 || month == std::string_view::npos) continue;
    if (day > 40) day -= 40;
    out.emplace(day, static_cast<int>(month) + 1, year);
  }
  return out;
}

bool isBirthDay(const re2::StringPiece g[4], const std::set<BirthDay>& births) {
  if (births.empty()) return false;
  auto num = [](re2::StringPiece s) { return text::ParseInt(std::string_view(s.data(), s.size())).value_or(-1); };
  return births.contains({static_cast<int>(num(g[1])), static_cast<int>(num(g[2])), static_cast<int>(num(g[3]) % 100)});
}

// The leftmost match of a three-group date pattern, converted, passing over the patient's birth
// dates; the zero time when there is no such match or its date is not valid.
Time leftmostDate(const RE2& re, std::string_view text, Time now, const std::set<BirthDay>& births) {
  re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece g[4];
  size_t from = 0;
  while (from <= sp.size() && re.Match(sp, from, sp.size(), RE2::UNANCHORED, g, 4)) {
    Time t = parseItalianDate(std::string_view(g[1].data(), g[1].size()), std::string_view(g[2].data(), g[2].size()),
                              std::string_view(g[3].data(), g[3].size()), now);
    if (!isBirthDay(g, births)) return t;
    from = static_cast<size_t>(g[0].data() + g[0].size() - sp.data());
    if (g[0].empty()) ++from;
  }
  return Time{};
}

// Whether the text before `at` on its line is a sentence of the body: three words or more, not
// all in capitals (a title such as «VISITA CHIRURGICA DI CONTROLLO del …» is no sentence).
bool inBodyProse(std::string_view text, size_t at) {
  size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
  lineStart = lineStart == std::string_view::npos || at == 0 ? 0 : lineStart + 1;
  std::string_view before = text.substr(lineStart, at - lineStart);
  bool lower = false;
  for (char c : before) lower = lower || (c >= 'a' && c <= 'z');
  return lower && text::Fields(before).size() >= 3;
}

// The newest date of a labelled date's line when the label heads a row of dated columns («Data
// prelievo 02/12/2025 10/12/2025 12/01/2026»): after the labelled date [.., end) the line holds
// only further dates, two or more of them, or one set apart by a wide gap, a tab or a bar. A
// cumulative report is as recent as its newest column. Otherwise the labelled date t itself.
Time newestOfLabelledRow(std::string_view text, size_t end, Time t, Time now) {
  const size_t lineEnd = std::min(text.find('\n', end), text.size());
  const std::string_view rest = text.substr(end, lineEnd - end);
  const bool inCells = rest.find("  ") != std::string_view::npos || rest.find('\t') != std::string_view::npos ||
                       rest.find('|') != std::string_view::npos;
  const RE2& plain = *patterns().plain;
  re2::StringPiece in(rest.data(), rest.size());
  re2::StringPiece d, m, y;
  Time newest = t;
  int more = 0;
  size_t consumed = 0;
  while (RE2::FindAndConsume(&in, plain, &d, &m, &y)) {
    const size_t at = static_cast<size_t>(d.data() - rest.data());
    // Between two columns only blanks and bars.
    if (rest.substr(consumed, at - consumed).find_first_not_of(" \t|") != std::string_view::npos) return t;
    consumed = static_cast<size_t>(in.data() - rest.data());
    const Time col = parseItalianDate(std::string_view(d.data(), d.size()), std::string_view(m.data(), m.size()),
                                      std::string_view(y.data(), y.size()), now);
    if (IsZero(col)) return t;
    ++more;
    if (col > newest) newest = col;
  }
  if (more == 0 || (more == 1 && !inCells) || rest.substr(consumed).find_first_not_of(" \t|\r") != std::string_view::npos)
    return t;
  return newest;
}

// The leftmost match of a labelled pattern (as leftmostDate); a pattern that may be prose skips
// its matches within a sentence of the body, keeping the first of them in `prose` when that is
// still the zero time.
Time labelledDate(const RE2& re, bool mayBeProse, std::string_view text, Time now, const std::set<BirthDay>& births,
                  Time& prose) {
  re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece g[4];
  size_t from = 0;
  while (from <= sp.size() && re.Match(sp, from, sp.size(), RE2::UNANCHORED, g, 4)) {
    from = static_cast<size_t>(g[0].data() + g[0].size() - sp.data());
    if (g[0].empty()) ++from;
    if (isBirthDay(g, births)) continue;
    Time t = parseItalianDate(std::string_view(g[1].data(), g[1].size()), std::string_view(g[2].data(), g[2].size()),
                              std::string_view(g[3].data(), g[3].size()), now);
    if (IsZero(t)) return t;
    // The match may open with the line break its pattern requires.
    size_t at = static_cast<size_t>(g[0].data() - sp.data());
    while (at < text.size() && (text[at] == '\n' || text[at] == ' ' || text[at] == '\t')) ++at;
    if (mayBeProse && inBodyProse(text, at)) {
      if (IsZero(prose)) prose = t;
      continue;
    }
    return newestOfLabelledRow(text, static_cast<size_t>(g[0].data() + g[0].size() - sp.data()), t, now);
  }
  return Time{};
}

// A heading line that gives the patient's name and then a bare date («ROSSI MARIA 12/03/1941»,
// «Paziente: Bianchi Carlo - 02.11.1950»): the date is the birth date when the report also holds a
// date at least ten years later (a full date, or a month and year of a table's column), as no
// report records an event of the day its patient was born. Only the first lines are heading; the later date keeps an old report of a young patient dated.
std::set<BirthDay> birthDaysAfterTheName(std::string_view text, const DatePatterns& p) {
  std::set<BirthDay> out;
  std::string_view rest = text.substr(0, std::min<size_t>(text.size(), 1500));
  int lines = 0;
  int latestYear = 0;
  {
    re2::StringPiece in(text.data(), text.size());
    re2::StringPiece d, m, y;
    while (RE2::FindAndConsume(&in, *p.plain, &d, &m, &y))
      latestYear = std::max(latestYear, static_cast<int>(text::ParseInt(std::string_view(y.data(), y.size())).value_or(0)));
    // A cumulative table may date its columns by month and year only («10/2022  01/2023  10/2026»).
    static const RE2 monthYear(R"((?:^|[^\d/.\-])(?:0?[1-9]|1[0-2])/((?:19|20)\d\d)\b)");
    in = re2::StringPiece(text.data(), text.size());
    while (RE2::FindAndConsume(&in, monthYear, &y))
      latestYear = std::max(latestYear, static_cast<int>(text::ParseInt(std::string_view(y.data(), y.size())).value_or(0)));
  }
  while (!rest.empty() && lines < 5) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (text::TrimSpace(line).empty()) continue;
    ++lines;
    re2::StringPiece g[4];
    re2::StringPiece sp(line.data(), line.size());
    if (!p.plain->Match(sp, 0, sp.size(), RE2::UNANCHORED, g, 4)) continue;
    std::string before(line.substr(0, static_cast<size_t>(g[0].data() - line.data())));
    for (char& c : before)
      if (c == ':' || c == '-' || c == ',' || c == '(' || c == ')') c = ' ';
    int names = 0;
    bool onlyWords = true;
    for (std::string_view w : text::Fields(before)) {
      std::string lw = text::ToLower(w);
      if (lw == "paziente" || lw == "sig." || lw == "sig.ra" || lw == "sig" || lw == "sigra" || lw == "pz." ||
          lw == "cognome" || lw == "nome" || lw == "e")
        continue;
      bool capital = std::isupper(static_cast<unsigned char>(w.front())) != 0;
      bool letters = true;
      for (char c : w) letters = letters && (std::isalpha(static_cast<unsigned char>(c)) || c == '\'' || (c & 0x80));
      if (capital && letters) ++names;
      else onlyWords = false;
    }
    if (!onlyWords || names < 2) continue;
    int year = static_cast<int>(text::ParseInt(std::string_view(g[3].data(), g[3].size())).value_or(0));
    if (year == 0 || latestYear < year + 10) continue;
    auto num = [](re2::StringPiece s) { return static_cast<int>(text::ParseInt(std::string_view(s.data(), s.size())).value_or(-1)); };
    out.emplace(num(g[1]), num(g[2]), year % 100);
  }
  return out;
}

// Whether the first plain date of a stretch, birth and print dates masked out, opens its line
// («12/04/2019   Cardiopatia ischemica …»): a row of a dated list, no day the report gives itself.
bool primaDataInTestaAllaRiga(std::string_view stretch, Time now, const std::set<BirthDay>& births) {
  const DatePatterns& p = patterns();
  std::string masked(stretch);
  RE2::GlobalReplace(&masked, *p.birth, " __ANAGRAFICA_BIRTH__ ");
  RE2::GlobalReplace(&masked, *p.print, " __STAMPA__ ");
  RE2::GlobalReplace(&masked, *p.copyIssued, " __COPIA__ ");
  const Time first = leftmostDate(*p.plain, masked, now, births);
  if (IsZero(first)) return false;
  re2::StringPiece g[4];
  re2::StringPiece sp(masked.data(), masked.size());
  for (size_t from = 0; p.plain->Match(sp, from, sp.size(), RE2::UNANCHORED, g, 4);) {
    const size_t at = static_cast<size_t>(g[0].data() - masked.data());
    from = at + g[0].size();
    if (parseItalianDate(std::string_view(g[1].data(), g[1].size()), std::string_view(g[2].data(), g[2].size()),
                         std::string_view(g[3].data(), g[3].size()), now) != first)
      continue;
    const size_t nl = at == 0 ? std::string::npos : masked.rfind('\n', at - 1);
    const size_t lineStart = nl == std::string::npos ? 0 : nl + 1;
    return std::ranges::all_of(std::string_view(masked).substr(lineStart, at - lineStart),
                               [](char c) { return c == ' ' || c == '\t' || c == '|'; });
  }
  return false;
}

// The first plain date of a stretch once birth dates (and a reprint's print dates) are masked out.
Time plainDateWithoutBirth(std::string_view stretch, bool reprint, Time now, const std::set<BirthDay>& births) {
  const DatePatterns& p = patterns();
  std::string masked(stretch);
  RE2::GlobalReplace(&masked, *p.birth, " __ANAGRAFICA_BIRTH__ ");
  if (reprint) RE2::GlobalReplace(&masked, *p.print, " __STAMPA__ ");
  RE2::GlobalReplace(&masked, *p.copyIssued, " __COPIA__ ");
  Time first = leftmostDate(*p.plain, masked, now, births);
  if (IsZero(first)) return first;
  // A table's heading of dated columns («Esame  14/03/2023  10/03/2026  15/10/2026»): a cumulative
  // report is as recent as its newest column, not its oldest.
  re2::StringPiece g[4];
  re2::StringPiece sp(masked.data(), masked.size());
  size_t from = 0;
  bool found = false;
  while (!found && p.plain->Match(sp, from, sp.size(), RE2::UNANCHORED, g, 4)) {
    Time t = parseItalianDate(std::string_view(g[1].data(), g[1].size()), std::string_view(g[2].data(), g[2].size()),
                              std::string_view(g[3].data(), g[3].size()), now);
    found = t == first;
    from = static_cast<size_t>(g[0].data() + g[0].size() - masked.data());
  }
  if (!found) return first;
  const size_t at = static_cast<size_t>(g[0].data() - masked.data());
  const size_t lineStart = masked.rfind('\n', at) == std::string::npos ? 0 : masked.rfind('\n', at) + 1;
  const size_t lineEnd = std::min(masked.find('\n', at), masked.size());
  std::string_view line(masked.data() + lineStart, lineEnd - lineStart);
  int dates = 0;
  Time newest = first;
  re2::StringPiece in(line.data(), line.size());
  re2::StringPiece d, m, y;
  while (RE2::FindAndConsume(&in, *p.plain, &d, &m, &y)) {
    Time t = parseItalianDate(std::string_view(d.data(), d.size()), std::string_view(m.data(), m.size()),
                              std::string_view(y.data(), y.size()), now);
    if (IsZero(t)) continue;
    ++dates;
    if (t > newest) newest = t;
  }
  // A line set out in cells: a bar, a tab or a wide gap between what it holds. Two dates in such
  // a line are two columns («Esame | 05/2025 | 10/10/2025 | 12/01/2026»), in a sentence they are
  // two events.
  auto inCells = [](std::string_view l) {
    return l.find('|') != std::string_view::npos || l.find('\t') != std::string_view::npos ||
           l.find("   ") != std::string_view::npos;
  };
  if (dates >= 3 || (dates == 2 && inCells(line))) return newest;
  // A serial table, one row a date («10/03/2025 | 62 | basale» … «08/01/2026 | 56 |»): the report
  // is as recent as its newest row.
  if (!text::TrimSpace(masked.substr(lineStart, at - lineStart)).empty() || !inCells(line)) return first;
  int rows = 1;
  for (size_t next = lineEnd + 1; next < masked.size();) {
    size_t end = std::min(masked.find('\n', next), masked.size());
    std::string_view row = text::TrimSpace(std::string_view(masked).substr(next, end - next));
    next = end + 1;
    re2::StringPiece rg[4];
    re2::StringPiece rs(row.data(), row.size());
    if (!p.plain->Match(rs, 0, rs.size(), RE2::ANCHOR_START, rg, 4) || !inCells(row)) break;
    Time t = parseItalianDate(std::string_view(rg[1].data(), rg[1].size()), std::string_view(rg[2].data(), rg[2].size()),
                              std::string_view(rg[3].data(), rg[3].size()), now);
    if (IsZero(t)) break;
    ++rows;
    if (t > newest) newest = t;
  }
  return rows >= 2 ? newest : first;
}

// The first date with its month in words (kWrittenMonthDate, or the given pattern of the same
// groups) whose line is no birth line.
Time writtenMonthDate(std::string_view text, Time now, const RE2* pattern = nullptr) {
  static constexpr std::string_view kMonths[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                 "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
  const DatePatterns& p = patterns();
  re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece g[4];
  size_t pos = 0;
  const RE2& re = pattern ? *pattern : *p.writtenMonth;
  while (pos < text.size() && re.Match(sp, pos, text.size(), RE2::UNANCHORED, g, 4)) {
    size_t at = static_cast<size_t>(g[0].data() - text.data());
    pos = at + std::max<size_t>(g[0].size(), 1);
    size_t lineStart = text.rfind('\n', at);
    std::string line = text::ToLower(text.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1,
                                                 at - (lineStart == std::string_view::npos ? 0 : lineStart + 1)));
    bool birthLine = false;
    for (char& c : line)
      if (c == ',' || c == ':' || c == '(' || c == ')' || c == '/') c = ' ';
    for (std::string_view w : text::Fields(line)) birthLine = birthLine || w == "nato" || w == "nata" || w == "nascita";
    if (birthLine) continue;
    std::string month = text::ToLower(std::string_view(g[2].data(), g[2].size()));
    for (size_t m = 0; m < std::size(kMonths); ++m)
      if (month == kMonths[m]) {
        Time t = parseItalianDate(std::string_view(g[1].data(), g[1].size()), std::to_string(m + 1),
                                  std::string_view(g[3].data(), g[3].size()), now);
        if (!IsZero(t)) return t;
      }
  }
  return Time{};
}

// Whether a word of the clause begins with one of the stems.
bool clauseHasStem(const std::vector<std::string_view>& words, std::span<const std::string_view> stems, size_t fromWord) {
  for (size_t i = fromWord; i < words.size(); ++i)
    for (std::string_view s : stems)
      if (words[i].starts_with(s)) return true;
  return false;
}

// Whether the date ending `clause` (its sentence up to the date, lower case) is one the report
// cites rather than the day it was written: an earlier or a later visit, check or stay («alla
// precedente visita del …», «ultimo controllo …», «in anamnesi …», «prossimo controllo …»), or
// an event the sentence tells («sottoposto a emicolectomia in data …», «riferisce intervento …»,
// «caduta con frattura del polso il …»). A form's own label («Data intervento: …») names the
// report's day, unless it calls it earlier («Data precedente visita: …»).
bool citedDateClause(std::string_view clause) {
  static constexpr std::string_view kQualifiers[] = {"precedent", "pregress", "ultim",    "scors",     "anamnesi",
                                                     "riferisc",  "riferit",  "sottopost", "prossim",  "programmat",
                                                     "previst",   "già",      "gia'"};
  static constexpr std::string_view kEvents[] = {"intervent", "caduta",   "trauma",     "frattur",   "impiant",
                                                 "posizionament", "diagnosticat", "esordi", "insorgenz", "infart",
                                                 "ictus",     "protesi"};
  std::string cleaned(clause);
  for (char& c : cleaned)
    if (c == ',' || c == ':' || c == '(' || c == ')' || c == '\'' || c == '/' || c == '-') c = ' ';
  std::vector<std::string_view> words = text::Fields(cleaned);
  if (clauseHasStem(words, kQualifiers, 0)) return true;
  if (words.empty() || words.front() == "data") return false;
  // The event must be told, not name the report («Intervento del 18/03/2025» opening an
  // operation's record): a word stands before it.
  return clauseHasStem(words, kEvents, 1);
}

// The text with every date it cites (citedDateClause) blanked out: no pattern, label or
// fallback then dates the report by it.
std::string withoutCitedDates(std::string_view text) {
  const RE2& plain = *patterns().plain;
  std::string out;
  out.reserve(text.size());
  re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece g[1];
  size_t from = 0, copied = 0;
  while (from < text.size() && plain.Match(sp, from, sp.size(), RE2::UNANCHORED, g, 1)) {
    const size_t at = static_cast<size_t>(g[0].data() - text.data());
    from = at + std::max<size_t>(g[0].size(), 1);
    size_t start = text.rfind('\n', at);
    start = start == std::string_view::npos ? 0 : start + 1;
    // The sentence ends at a full stop or a semicolon followed by a space.
    for (std::string_view end : {". ", "; "})
      if (size_t e = text.substr(0, at).rfind(end); e != std::string_view::npos && e + end.size() > start) start = e + end.size();
    if (!citedDateClause(text::ToLower(text.substr(start, at - start)))) continue;
    out.append(text.substr(copied, at - copied));
    out.append(" __CITATA__ ");
    copied = from;
  }
  out.append(text.substr(copied));
  return out;
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

}  // namespace

bool ClinicalDateStartup() { return patterns().ok; }

Time parseItalianDate(std::string_view day, std::string_view month, std::string_view year, Time now) {
  day = text::TrimSpace(day);
  month = text::TrimSpace(month);
  year = text::TrimSpace(year);
  if (!allDigits(day) || !allDigits(month) || !allDigits(year)) return Time{};
  if (day.size() > 2 || month.size() > 2 || year.size() != 4) return Time{};
  int d = static_cast<int>(*text::ParseInt(day));
  int m = static_cast<int>(*text::ParseInt(month));
  int y = static_cast<int>(*text::ParseInt(year));
  if (y < 1920 || (!IsZero(now) && y > ToLocal(now).year + 1)) return Time{};
  std::optional<Time> t = MakeUTC(y, m, d, 0, 0, 0);
  return t ? *t : Time{};
}

Time extractClinicalDate(std::string_view text, Time now) { return extractClinicalDate(text, now, {}); }

std::vector<DatedVisit> DatedVisits(std::string_view text, Time now) {
  // The heading opens its line and names the visit, the date follows at once («Controllo del
  // 18/10/2025», «Visita di controllo: 18/10/2025»); what follows on the line is the visit's own.
  static const RE2 kHeading(
      R"re((?im)^[ \t]*(?:prima\s+visita|visita(?:\s+(?:di\s+)?(?:controllo|follow[\s-]?up|rivalutazione))?|(?:visita\s+di\s+)?controllo|rivalutazione|follow[\s-]?up)(?:\s+(?:ambulatoriale|specialistic[oa]|neurologic[oa]|geriatric[oa]))?[ \t]*(?:del|in\s+data)?[ \t]*[:\-–]?[ \t]*(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{4})[ \t]*(?:$|[:\-–.]))re");
  // A visit is a stretch of findings, not a line of the plan.
  constexpr size_t kMinVisitBytes = 60;
  std::vector<DatedVisit> out;
  re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece g[4];
  size_t from = 0;
  while (from < text.size() && kHeading.Match(sp, from, sp.size(), RE2::UNANCHORED, g, 4)) {
    const size_t at = static_cast<size_t>(g[0].data() - text.data());
    from = at + std::max<size_t>(g[0].size(), 1);
    Time t = parseItalianDate(std::string_view(g[1].data(), g[1].size()), std::string_view(g[2].data(), g[2].size()),
                              std::string_view(g[3].data(), g[3].size()), now);
    if (IsZero(t)) continue;
    size_t lineStart = text.rfind('\n', at);
    out.push_back({lineStart == std::string_view::npos ? 0 : lineStart + 1, t});
  }
  // Each visit must hold findings of its own before the next heading or the end.
  for (size_t i = 0; i < out.size();) {
    const size_t end = i + 1 < out.size() ? out[i + 1].from : text.size();
    if (end - out[i].from < kMinVisitBytes) out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  const bool twoDays = std::any_of(out.begin(), out.end(), [&](const DatedVisit& v) { return v.date != out.front().date; });
  if (!twoDays) out.clear();
  return out;
}

std::string NewestVisitFirst(std::string_view text, Time now) {
  std::vector<DatedVisit> visits = DatedVisits(text, now);
  if (visits.empty()) return std::string(text);
  std::vector<std::string_view> stretches;
  for (size_t i = 0; i < visits.size(); ++i) {
    const size_t to = i + 1 < visits.size() ? visits[i + 1].from : text.size();
    stretches.push_back(text.substr(visits[i].from, to - visits[i].from));
  }
  std::vector<size_t> order(visits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return visits[a].date > visits[b].date; });
  std::string out(text.substr(0, visits.front().from));
  for (size_t i : order) {
    std::string_view s = stretches[i];
    out.append(s);
    if (!s.empty() && s.back() != '\n') out.push_back('\n');
  }
  return out;
}

Time extractClinicalDate(std::string_view written, Time now, std::span<const Time> knownBirths) {
  const DatePatterns& p = patterns();
  if (std::vector<DatedVisit> visits = DatedVisits(written, now); !visits.empty())
    return std::max_element(visits.begin(), visits.end(), [](const DatedVisit& a, const DatedVisit& b) {
             return a.date < b.date;
           })->date;
  // A date the report cites (an operation, an earlier visit, a planned check) never dates it: a
  // report holding only such dates stays undated.
  const std::string own = withoutCitedDates(written);
  const std::string_view text = own;
  const size_t n = text.size();

  // Long reports: the date sits in the header or by the signature, not in the middle.
  std::string search;
  if (n <= 5000) {
    search.assign(text);
  } else {
    search.reserve(3000 + 7 + 2000);
    search.append(text.substr(0, 3000));
    search.append("\n\n---\n\n");
    search.append(text.substr(n - 2000));
  }
  const bool reprint = RE2::PartialMatch(text, *p.reprint);
  if (reprint) RE2::GlobalReplace(&search, *p.print, " __STAMPA__ ");
  RE2::GlobalReplace(&search, *p.copyIssued, " __COPIA__ ");
  std::set<BirthDay> births = birthDaysOfFiscalCodes(text);
  for (Time b : knownBirths) {
    // Birth days are midnight UTC, as every date read from a report.
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(b)};
    births.emplace(static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(ymd.year()) % 100);
  }
  if (reprint) {
    if (Time t = leftmostDate(*p.original, search, now, births); !IsZero(t)) return t;
    if (Time t = writtenMonthDate(search, now, p.originalWritten.get()); !IsZero(t)) return t;
  }
  // A labelled phrase within a sentence of the body («… colonscopia eseguito il …») gives way
  // to the day the report signs or labels as its own.
  Time prose{};
  for (size_t i = 0; i < p.labelled.size(); ++i) {
    Time t = labelledDate(*p.labelled[i], p.labelledMayBeProse[i], search, now, births, prose);
    if (!IsZero(t)) return t;
  }
  if (Time t = writtenMonthDate(search, now); !IsZero(t)) return t;

  std::set<BirthDay> plainBirths = births;
  plainBirths.merge(birthDaysAfterTheName(text, p));
  if (Time t = leftmostDate(*p.signature, search, now, plainBirths); !IsZero(t)) return t;
  if (!IsZero(prose)) return prose;
  // A printout that labels no day of its own but the day it was printed (a GP record's sheet,
  // «Stampato il 05/11/2024»), whose first date opens a row of its list, is of the day it was
  // printed: the dates of its rows are the events it lists.
  if (!reprint && primaDataInTestaAllaRiga(text.substr(0, std::min<size_t>(n, 1500)), now, plainBirths))
    if (Time t = leftmostDate(*p.print, search, now, plainBirths); !IsZero(t)) return t;
  Time t = plainDateWithoutBirth(text.substr(0, std::min<size_t>(n, 1500)), reprint, now, plainBirths);
  if (!IsZero(t)) return t;
  if (n > 1500) {
    t = plainDateWithoutBirth(text.substr(n - 1500), reprint, now, plainBirths);
    if (!IsZero(t)) return t;
  }
  return Time{};
}

const RE2& WrittenBirthDate() { return *patterns().birth; }

std::vector<Time> WrittenBirthDays(std::string_view text, Time now) {
  std::vector<Time> out;
  auto add = [&](Time t) {
    if (!IsZero(t) && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece d, m, y;
  while (RE2::FindAndConsume(&in, *patterns().birth, &d, &m, &y))
    add(parseItalianDate(std::string_view(d.data(), d.size()), std::string_view(m.data(), m.size()),
                         std::string_view(y.data(), y.size()), now));
  // A fiscal code gives the year's last two digits: the century is the one that leaves the
  // patient born before `now`.
  const int thisYear = IsZero(now) ? 2100 : ToLocal(now).year;
  for (const auto& [day, month, yy] : birthDaysOfFiscalCodes(text)) {
    int year = 2000 + yy <= thisYear ? 2000 + yy : 1900 + yy;
    add(parseItalianDate(std::to_string(day), std::to_string(month), std::to_string(year), now));
  }
  return out;
}

}  // namespace breluna::parser
