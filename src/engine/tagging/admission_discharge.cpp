#include "engine/tagging/admission_discharge.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::engine {

namespace {

// How far back a table's header may stand above a row, in lines.
constexpr int kHeaderLines = 6;

bool isNumberByte(char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)) || c == ',' || c == '.'; }

// The numbers of a stretch of a row, in order: runs of digits with a decimal comma or point,
// separated by blanks, tabs or cell bars; a word ends the row's values. A score written against
// its maximum («20/100») is its first number.
std::vector<std::string> rowNumbers(std::string_view row) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < row.size()) {
    char c = row[i];
    if (c == ' ' || c == '\t' || c == '|' || c == ';') {
      ++i;
      continue;
    }
    // A class a table writes in Roman numerals («Classe NYHA  IV  III») is a cell of its own.
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < row.size() && std::string_view("ivIV").find(row[j]) != std::string_view::npos) ++j;
      const std::string roman = text::AsciiLower(row.substr(i, j - i));
      const bool whole = j > i && (j >= row.size() || !text::IsWordAt(row, j));
      if (!whole || (roman != "i" && roman != "ii" && roman != "iii" && roman != "iv")) break;
      out.emplace_back(row.substr(i, j - i));
      i = j;
      continue;
    }
    size_t j = i;
    while (j < row.size() && isNumberByte(row[j])) ++j;
    std::string_view n = row.substr(i, j - i);
    while (!n.empty() && (n.back() == ',' || n.back() == '.')) n.remove_suffix(1);
    out.emplace_back(n);
    size_t k = j;
    while (k < row.size() && row[k] == ' ') ++k;
    if (k < row.size() && row[k] == '/') {
      ++k;
      while (k < row.size() && row[k] == ' ') ++k;
      if (k < row.size() && text::IsAsciiDigit(static_cast<unsigned char>(row[k]))) {
        while (k < row.size() && text::IsAsciiDigit(static_cast<unsigned char>(row[k]))) ++k;
        j = k;
      }
    }
    i = j;
  }
  return out;
}

// The position of the first of the words in the lower-cased line, or npos.
size_t firstOf(std::string_view line, std::initializer_list<std::string_view> words) {
  size_t best = std::string_view::npos;
  for (std::string_view w : words)
    for (size_t at = line.find(w); at != std::string_view::npos; at = line.find(w, at + 1))
      if ((at == 0 || !text::IsWordAt(line, at - 1)) && !text::IsWordAt(line, at + w.size())) {
        best = std::min(best, at);
        break;
      }
  return best;
}

}  // namespace

std::optional<std::string> dischargeColumnValue(std::string_view text, size_t s, size_t e) {
  if (s >= e || e > text.size()) return std::nullopt;
  size_t lineStart = text.rfind('\n', s);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t lineEnd = std::min(text.find('\n', e), text.size());
  std::vector<std::string> numbers = rowNumbers(text.substr(s, lineEnd - s));
  if (numbers.size() < 2) return std::nullopt;
  // The header: a line above the row, within a few lines and before a blank one, that names
  // both columns.
  size_t cur = lineStart;  // the start of the line below the one looked at
  for (int n = 0; n < kHeaderLines && cur > 0; ++n) {
    const size_t prevEnd = cur - 1;  // the line break that ends the line above
    size_t prevStart = prevEnd == 0 ? std::string_view::npos : text.rfind('\n', prevEnd - 1);
    prevStart = prevStart == std::string_view::npos ? 0 : prevStart + 1;
    std::string_view raw = text.substr(prevStart, prevEnd - prevStart);
    if (text::TrimSpace(raw).empty()) break;
    std::string line = text::ToLowerKeep(raw);
    size_t in = firstOf(line, {"ingresso", "ammissione", "all'ingresso", "accettazione"});
    size_t out = firstOf(line, {"dimissione", "alla dimissione", "uscita"});
    if (in != std::string_view::npos && out != std::string_view::npos) {
      size_t column = out > in ? 1 : 0;
      if (column < numbers.size()) return numbers[column];
      return std::nullopt;
    }
    cur = prevStart;
  }
  return std::nullopt;
}

namespace {

// The words that say a value was measured in the emergency room or on admission. The emergency
// department is written by its name too («Esami in DEA:», «in OBI»), and the arrival as the access
// («al momento dell'accesso»).
constexpr std::string_view kAdmissionWords[] = {
    "pronto soccorso", "in ps", "in p.s.", "al ps", "al triage", "in accettazione", "in dea", "al dea", "in d.e.a.",
    "in obi", "all'accesso", "all’accesso", "dell'accesso", "dell’accesso", "all'ingresso", "all’ingresso",
    "all'arrivo", "all’arrivo", "al ricovero", "al momento del ricovero", "all'ammissione", "all’ammissione", "in ingresso",
    "d'ingresso", "d’ingresso", "d'entrata", "d’entrata", "all'entrata", "all’entrata"};
// The words that say it was measured at discharge, or at the end of the stay that comes to it.
constexpr std::string_view kDischargeWords[] = {"dimissione", "in uscita", "all'uscita", "all’uscita", "congedo",
                                                "termine del ricovero", "termine della degenza", "fine del ricovero",
                                                "fine della degenza"};

// The last end of one of the words in the lower-cased stretch (a word not run into the next), or npos.
size_t lastOf(std::string_view low, std::span<const std::string_view> words) {
  size_t best = std::string_view::npos;
  for (std::string_view w : words)
    for (size_t at = low.find(w); at != std::string_view::npos; at = low.find(w, at + 1))
      if (!text::IsWordAt(low, at + w.size()) && (best == std::string_view::npos || at + w.size() > best))
        best = at + w.size();
  return best;
}

// A number as a measure writes it, its unit or scale, and the marks around them.
constexpr const char* kNumber = R"((\d+(?:[.,]\d+)?))";
constexpr const char* kUnit =
    R"((?:\s*(?:/\s*\d{1,3}|punti|pt\.?|mg/dl|g/dl|ml/min(?:/1[.,]73\s*m(?:2|²|q))?|mmol/l|meq/l|%|mmhg|u/l|ui/l|ng/ml|pg/ml))?)";

// A class written in Roman numerals, I to IV, as a whole word («NYHA IV»).
constexpr const char* kRomanClass = R"(((?:iv|iii|ii|i)\b))";

// After the value: its unit, an optional admission mark, a connector (a table's cell bar among
// them), then the discharge mark and its number, or the number and then its discharge mark. A
// value written as a Roman class has its discharge value written the same way; a dash or a
// slash between two classes is a range («NYHA II-III alla dimissione»), no change.
// The end of the stay written in other words than the discharge's: «al termine della degenza»,
// «alla fine del ricovero», «al (momento del) congedo».
constexpr const char* kEndOfStay =
    R"(al(?:la)?\s+(?:termine|fine)\s+del(?:la)?\s+(?:ricovero|degenza)|(?:al\s+(?:momento\s+del\s+)?)?congedo)";

std::string inlineDischargePattern(const char* number, bool roman) {
  return std::string(R"(^)") + kUnit +
         R"(\s*(?:\(\s*(?:all['’]\s*)?(?:ingresso|ammissione|arrivo)\s*\)|(?:(?:all['’]|in|di|d['’])\s*)?(?:ingresso|ammissione|entrata)|all['’]\s*arrivo(?:\s+in\s+(?:reparto|ospedale|pronto\s+soccorso))?)?)"
         R"(\s*(?:,|;|\||→|->|e|ed|a|poi|fino\s+a)" + (roman ? "" : "|/|-") + R"()?\s*(?:)"
         R"((?:(?:(?:alla|in|a|e\s+alla|al\s+momento\s+della)\s+)?(?:dimissione|uscita)|)" + kEndOfStay +
         R"()\s*[:=]?\s*(?:di\s+|pari\s+a\s+)?)" + number + R"(|)" + number + kUnit +
         R"(\s*\(?\s*(?:(?:alla\s+|in\s+|a\s+|al\s+momento\s+della\s+)?(?:dimissione|uscita)|)" + kEndOfStay + R"()\b))";
}

const RE2& inlineDischarge() {
  static const RE2 re(inlineDischargePattern(kNumber, false));
  return re;
}

const RE2& inlineDischargeRoman() {
  static const RE2 re(inlineDischargePattern(kRomanClass, true));
  return re;
}

// Whether the value [s, e) is a class in Roman numerals.
bool romanValue(std::string_view text, size_t s, size_t e) {
  static const RE2 roman(R"((?i)(?:iv|iii|ii|i))");
  return RE2::FullMatch(text.substr(s, e - s), roman);
}

}  // namespace

std::optional<std::string> dischargeInlineValue(std::string_view text, size_t s, size_t e) {
  if (s >= e || e > text.size()) return std::nullopt;
  // The rest of the value's clause: to the line's end or a full stop that ends a sentence.
  size_t end = std::min(text.size(), e + 120);
  for (size_t i = e; i < end; ++i) {
    char c = text[i];
    if (c == '\n' || (c == '.' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n'))) {
      end = i;
      break;
    }
  }
  std::string after = text::ToLowerKeep(text.substr(e, end - e));
  re2::StringPiece m[3];
  const RE2& re = romanValue(text, s, e) ? inlineDischargeRoman() : inlineDischarge();
  if (!re.Match(after, 0, after.size(), RE2::ANCHOR_START, m, 3)) return std::nullopt;
  const re2::StringPiece& n = !m[1].empty() ? m[1] : m[2];
  if (n.empty()) return std::nullopt;
  // As written (a Roman class keeps its capitals): the lower-cased copy keeps the offsets.
  return std::string(text.substr(e + static_cast<size_t>(n.data() - after.data()), n.size()));
}

std::optional<std::string> dischargeValue(std::string_view text, size_t s, size_t e) {
  if (auto v = dischargeColumnValue(text, s, e)) return v;
  return dischargeInlineValue(text, s, e);
}

namespace {

// The words a series may write beside its figures: times, connectors and the words of a visit.
// Any other word (another measure's name, a comment) ends the series.
constexpr std::string_view kSeriesWords[] = {
    "a", "ad", "al", "alla", "alle", "allo", "ai", "agli", "all", "nel", "nella", "nelle", "nei", "negli", "del",
    "della", "dal", "dalla", "in", "di", "da", "il", "e", "ed", "poi", "quindi", "infine", "mentre", "ora", "oggi",
    "attualmente", "attuale", "controllo", "controlli", "odierno", "odierna", "data", "ultimo", "ultima", "ultimi",
    "ultime", "più", "piu", "recente", "recenti", "esami", "esame", "visita", "successivamente", "successivo",
    "successiva", "scorso", "scorsa", "anno", "mese", "mesi", "anni", "fa", "fase", "fasi", "off", "on", "diagnosi",
    "esordio", "era", "sceso", "scesa", "salito", "salita", "passato", "momento", "precedente", "valore",
    "punteggio", "pari", "punti", "circa", "rivalutazione", "gennaio", "febbraio", "marzo", "aprile", "maggio",
    "giugno", "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre", "peggioramento", "miglioramento",
    "aumento", "calo", "risalito", "risalita", "ridotto", "ridotta", "aumentato", "aumentata", "peggiorato",
    "peggiorata", "migliorato", "migliorata", "prelievo"};

bool seriesWord(std::string_view w) {
  return std::ranges::any_of(kSeriesWords, [&](std::string_view k) { return k == w; });
}

// Whether every word of the lower-cased stretch is one a series writes.
bool onlySeriesWords(std::string_view low) {
  size_t i = 0;
  while (i < low.size()) {
    const auto c = static_cast<unsigned char>(low[i]);
    if (!(std::isalpha(c) || c >= 0x80)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < low.size() && (std::isalpha(static_cast<unsigned char>(low[j])) || static_cast<unsigned char>(low[j]) >= 0x80))
      ++j;
    if (!seriesWord(low.substr(i, j - i))) return false;
    i = j;
  }
  return true;
}

// When a figure of a series stands: today, a year and month, a time before the others, or unknown.
struct SeriesTime {
  bool Today = false;
  std::optional<int> Rank;  // year * 100 + month; -1 for «alla diagnosi», «era»
};

const RE2& todayWordRe() {
  static const RE2 today(
      R"((?:^|[^\pL])(attualmente|oggi|odiern[oa]|attuale|ora|al\s+momento|ultim[oaie]|pi[uù]\s+recent[ei])(?:$|[^\pL]))");
  return today;
}

// A clause of today with its figure before the time word: the words after that word say what
// the figure means («3,4 oggi con minore tumefazione», «12/30 oggi (dipendenza moderata)»), they
// are no step of the series. The clause cut after the word; as it is when a figure follows it.
std::string todayClauseHead(const std::string& c) {
  re2::StringPiece m[2];
  if (!todayWordRe().Match(c, 0, c.size(), RE2::UNANCHORED, m, 2)) return c;
  const size_t end = static_cast<size_t>(m[1].data() - c.data()) + m[1].size();
  const std::string_view head(c.data(), end), rest(c.data() + end, c.size() - end);
  auto digit = [](char ch) { return text::IsAsciiDigit(static_cast<unsigned char>(ch)); };
  if (!std::ranges::any_of(head, digit) || std::ranges::any_of(rest, digit)) return c;
  return std::string(head);
}

SeriesTime seriesTime(std::string_view low) {
  const RE2& today = todayWordRe();
  static const RE2 before(R"((?:^|[^\pL])(?:era|diagnosi|esordio|in\s+passato|precedente|fa)(?:$|[^\pL]))");
  static const RE2 year(R"(\b((?:19|20)\d\d)\b)");
  static const RE2 month(
      R"((?:^|[^\pL])(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)(?:$|[^\pL]))");
  SeriesTime t;
  if (RE2::PartialMatch(low, today)) {
    t.Today = true;
    return t;
  }
  int y = 0;
  if (RE2::PartialMatch(low, year, &y)) {
    static constexpr std::string_view kMonths[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                   "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
    std::string m;
    int mm = 0;
    if (RE2::PartialMatch(low, month, &m))
      for (size_t i = 0; i < std::size(kMonths); ++i)
        if (kMonths[i] == m) mm = static_cast<int>(i) + 1;
    // The month in figures before the year («03/2026», «20/03/2026»): two items of one year
    // are told apart by it.
    static const RE2 monthYear(R"(\b(\d{1,2})\s*[/.-]\s*(?:19|20)\d\d\b)");
    if (int n = 0; mm == 0 && RE2::PartialMatch(low, monthYear, &n) && n >= 1 && n <= 12) mm = n;
    t.Rank = y * 100 + mm;
  } else if (RE2::PartialMatch(low, before)) {
    t.Rank = -1;
  }
  return t;
}

// A clause as its words read: the units after its numbers, and the parentheses that give a
// figure again in another unit («(58 mmol/mol)») or a measure beside it («(eGFR 21)»), taken out.
std::string withoutMeasureMarks(std::string c) {
  static const RE2 paren(R"(\([^()]*\d[^()]*\))");
  RE2::GlobalReplace(&c, paren, " ");
  static const RE2 unit(
      R"((^|\d)\s*(?:mg/dl|g/dl|mg/l|g/l|ng/l|ml/min(?:/1[.,]73\s*m(?:2|²|q))?|mmol/mol|mmol/l|µmol/l|umol/l|meq/l|mmhg|u/l|ui/l|ng/ml|pg/ml)($|[^\pL/]))");
  RE2::GlobalReplace(&c, unit, "\\1 \\2");
  return c;
}

// The figures of a clause that are neither a year nor part of a date, taken out of it.
std::vector<std::string> takeFigures(std::string& c) {
  static const RE2 date(R"(\d{1,2}/\d{1,2}/\d{2,4}|\d{1,2}/(?:19|20)\d\d|\b(?:19|20)\d\d\b)");
  RE2::GlobalReplace(&c, date, " ");
  static const RE2 figure(R"((\d+(?:[.,]\d+)?))");
  std::vector<std::string> out;
  re2::StringPiece in(c);
  std::string f;
  while (RE2::FindAndConsume(&in, figure, &f)) out.push_back(f);
  RE2::GlobalReplace(&c, figure, " ");
  return out;
}

// Whether the stretch right after a value (and its unit) opens a parenthesis of the value's
// earlier figures: one that starts with a word of the past («era», «vs», «precedente», «rispetto
// a») before a figure, or that holds a figure of the value's own form (its «/30» or «%»).
bool olderFiguresInParentheses(std::string_view rest, const std::string& form) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  };
  blanks();
  // The value's unit may stand before the parenthesis («33 ml/min (era 46 nel 2022)»).
  if (i < rest.size() && rest[i] != '(') {
    size_t j = i;
    auto digit = [&](size_t k) { return text::IsAsciiDigit(static_cast<unsigned char>(rest[k])); };
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t' && rest[j] != '(' && !digit(j)) ++j;
    if (j - i > 12 || (j < rest.size() && digit(j))) return false;
    i = j;
    blanks();
  }
  if (i == rest.size() || rest[i] != '(') return false;
  size_t close = rest.find(')', i);
  std::string inside(rest.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
  static const RE2 pastWord(
      R"(^\s*(?:era|erano|vs\.?|versus|precedente|precedentemente|prima|in\s+precedenza|rispetto\s+a[il]?|contro)(?:$|[^\pL]))");
  std::string figures = inside;
  if (takeFigures(figures).empty()) return false;
  if (RE2::PartialMatch(inside, pastWord)) return true;
  if (form.empty()) return false;
  static const RE2 percent(R"(\d\s*%)");
  if (form == "%") return RE2::PartialMatch(inside, percent);
  const RE2 ofForm(R"(\d\s*/\s*)" + form.substr(1) + R"(\b)");
  return RE2::PartialMatch(inside, ofForm);
}

}  // namespace

namespace {

// The clause with its admission marks taken out: they place the first figure, no other measure.
std::string withoutAdmissionWords(std::string c) {
  for (std::string_view w : kAdmissionWords)
    for (size_t at = c.find(w); at != std::string::npos; at = c.find(w, at)) c.replace(at, w.size(), " ");
  return c;
}

}  // namespace

std::optional<std::string> currentSeriesValue(std::string_view text, size_t s, size_t e) {
  if (s >= e || e > text.size()) return std::nullopt;
  // The sentence after the value: to the line's end or a full stop that ends a sentence.
  size_t end = std::min(text.size(), e + 220);
  for (size_t i = e; i < end; ++i) {
    char c = text[i];
    if (c == '\n' || (c == '.' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n'))) {
      end = i;
      break;
    }
  }
  // A value written in parentheses beside another measure's («creatinina 1,4 (eGFR 45) nel
  // 2022»): its series is the same parentheses in the later clauses, after the other measure's
  // figures («2,4 (eGFR 21) oggi»). The words before it in the parentheses name it there.
  std::optional<std::string> paired;
  for (size_t i = s; i > 0 && s - i < 40; --i) {
    const char c = text[i - 1];
    if (c == '(') {
      std::string label = text::ToLowerKeep(text::TrimSpace(text.substr(i, s - i)));
      while (!label.empty() && (label.back() == ':' || label.back() == '=' || label.back() == ' ')) label.pop_back();
      if (std::ranges::all_of(label, [](char ch) { return text::IsAsciiLetter(static_cast<unsigned char>(ch)) || ch == ' '; }))
        paired = std::move(label);
      else
        return std::nullopt;
      break;
    }
    if (c == ')' || c == '\n' || c == ';') break;
  }
  std::string after = text::ToLowerKeep(text.substr(e, end - e));
  if (paired) {
    const size_t close = after.find(')');
    if (close == std::string::npos) return std::nullopt;
    after = " " + after.substr(close + 1);
  }
  // The value's form: a score against its maximum or a percentage.
  static const RE2 formRe(R"(^\s*(/\s*(\d{1,3})|%))");
  re2::StringPiece fm[3];
  std::string form;  // "/30", "%" or ""
  size_t from = 0;
  if (!paired && formRe.Match(after, 0, after.size(), RE2::ANCHOR_START, fm, 3)) {
    form = fm[2].empty() ? "%" : "/" + std::string(fm[2].data(), fm[2].size());
    from = fm[0].size();
  }
  // A parenthesis right after the value that gives its earlier figures («16/30 (era 24/30 nel
  // 2022, 20/30 nel 2024)», «7,6% (vs 9,3% nel 2021)»): the value outside it is today's, whatever
  // years the figures inside carry. A parenthesis that gives the same figure in another unit
  // («(58 mmol/mol)») or only a time («(2022)») opens no such list.
  if (!paired && olderFiguresInParentheses(std::string_view(after).substr(from), form)) return std::nullopt;
  // The clauses of the series: split at commas, semicolons and «e» between figures.
  std::vector<std::string> clauses;
  {
    std::string cur;
    for (size_t i = from; i < after.size(); ++i) {
      const char c = after[i];
      if (c == ',' && !(i > 0 && i + 1 < after.size() && text::IsAsciiDigit(after[i - 1]) && text::IsAsciiDigit(after[i + 1]))) {
        clauses.push_back(std::move(cur));
        cur.clear();
      } else if (c == ';') {
        clauses.push_back(std::move(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
    clauses.push_back(std::move(cur));
  }
  if (clauses.size() < 2) return std::nullopt;
  // The first figure's time: its own clause before it (from the last comma) and after it.
  size_t clauseStart = s;
  for (size_t i = s; i > 0 && s - i < 120; --i) {
    const char c = text[i - 1];
    if (c == '\n' || c == ',' || c == ';' || (c == '.' && i < text.size() && text[i] == ' ')) break;
    clauseStart = i - 1;
  }
  const std::string firstClause = text::ToLowerKeep(text.substr(clauseStart, s - clauseStart)) + " " + clauses[0];
  const SeriesTime first = seriesTime(firstClause);
  if (first.Today) return std::nullopt;
  // A first figure of the stay's admission («1,8 mg/dl all'ingresso, 1,3 mg/dl al controllo del
  // 20/01», «all'ingresso 30/100, successivamente 45/100»): the figures written after it in the
  // same sentence are later readings of the same stay, and the last of them is the current one.
  const bool admissionFirst = lastOf(firstClause, kAdmissionWords) != std::string_view::npos &&
                              lastOf(firstClause, kDischargeWords) == std::string_view::npos;
  if (!onlySeriesWords(withoutMeasureMarks(admissionFirst ? withoutAdmissionWords(clauses[0]) : clauses[0])))
    return std::nullopt;
  const std::string number = R"((\d+(?:[.,]\d+)?))";
  std::unique_ptr<RE2> figure;
  if (paired) figure = std::make_unique<RE2>(R"(\(\s*)" + RE2::QuoteMeta(*paired) + R"(\s*[:=]?\s*)" + number + R"([^()]*\))");
  else if (form == "%") figure = std::make_unique<RE2>(number + R"(\s*%)");
  else if (!form.empty()) figure = std::make_unique<RE2>(number + R"(\s*/\s*)" + form.substr(1) + R"(\b)");
  struct Item {
    std::string value;
    SeriesTime time;
    int day = 0;  // its time as a day written in full («al controllo del 20/01/2025»): yyyymmdd
  };
  auto dayOf = [](const std::string& clause) {
    static const RE2 fullDate(R"(\b(\d{1,2})\s*/\s*(\d{1,2})\s*/\s*((?:19|20)\d\d)\b)");
    int d = 0, m = 0, y = 0;
    return RE2::PartialMatch(clause, fullDate, &d, &m, &y) && m >= 1 && m <= 12 && d >= 1 && d <= 31 ? y * 10000 + m * 100 + d
                                                                                                   : 0;
  };
  std::vector<Item> items;
  for (size_t k = 1; k < clauses.size(); ++k) {
    const SeriesTime t = seriesTime(clauses[k]);
    std::string c = t.Today ? todayClauseHead(clauses[k]) : clauses[k];
    std::string value;
    if (figure) {
      if (!paired) c = withoutMeasureMarks(c);
      re2::StringPiece m[2];
      if (!figure->Match(c, 0, c.size(), RE2::UNANCHORED, m, 2)) break;
      value.assign(m[1].data(), m[1].size());
      c.replace(static_cast<size_t>(m[0].data() - c.data()), m[0].size(), " ");
      c = withoutMeasureMarks(c);
      // Beside a paired value, the other measure's own figure of the clause.
      if (paired) {
        if (takeFigures(c).size() > 1) break;
      }
    } else {
      // A figure without a form of its own counts only in a clause of today, alone there; the
      // dated clauses before it («2,5 nel 2022, attualmente 4») are steps of the same series.
      // After an admission figure, any clause of the series' words is a later step of the stay.
      if (!t.Today && !t.Rank && !admissionFirst) break;
      c = withoutMeasureMarks(c);
      std::vector<std::string> figures = takeFigures(c);
      if (figures.size() != 1) break;
      value = figures[0];
    }
    // Years and dates are no words; anything else must be a word a series writes.
    if (!onlySeriesWords(c)) break;
    items.push_back({std::move(value), t, dayOf(clauses[k])});
  }
  if (items.empty()) return std::nullopt;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->time.Today) return it->value;
  // The stay's later readings, in the order written; a figure given as an earlier one («era»,
  // «alla diagnosi»), one dated by a bare year (another time than the stay's) or days out of
  // order leave the sentence unread.
  if (admissionFirst) {
    int last = 0;
    for (const Item& i : items) {
      if (i.time.Rank && (i.day == 0 || i.day < last)) return std::nullopt;
      last = std::max(last, i.day);
    }
    return items.back().value;
  }
  // No figure of today: the newest year's, when every figure has one and it stands alone. Bare
  // figures without a form of their own («35 ml/min (2024), 27 (03/2026), 24 (09/2026)») count
  // only when the first, too, is dated, so that every step of the series carries its time.
  if (!first.Rank || (!figure && *first.Rank < 0)) return std::nullopt;
  int best = *first.Rank;
  const Item* newest = nullptr;
  bool tie = false;
  for (const Item& i : items) {
    if (!i.time.Rank) return std::nullopt;
    if (*i.time.Rank > best) {
      best = *i.time.Rank;
      newest = &i;
      tie = false;
    } else if (*i.time.Rank == best) {
      tie = true;
    }
  }
  if (!newest || tie) return std::nullopt;
  return newest->value;
}

std::optional<std::string> laterValue(std::string_view text, size_t s, size_t e) {
  if (auto v = dischargeValue(text, s, e)) return v;
  return currentSeriesValue(text, s, e);
}

namespace {

// The pair «sys/dia» written at [s, ...) of the text: its two figures, or nothing.
std::optional<std::pair<std::string, std::string>> coppiaPressoriaIn(std::string_view text, size_t s) {
  static const RE2 pair(R"(^(\d{2,3})\s*/\s*(\d{2,3})\b)");
  std::string sys, dia;
  if (s >= text.size() || (s > 0 && text::IsAsciiDigit(static_cast<unsigned char>(text[s - 1])))) return std::nullopt;
  if (!RE2::PartialMatch(re2::StringPiece(text.data() + s, text.size() - s), pair, &sys, &dia)) return std::nullopt;
  return std::pair{sys, dia};
}

}  // namespace

std::optional<std::pair<std::string, std::string>> laterPressurePair(std::string_view text, size_t s, size_t e) {
  if (s >= e || e > text.size()) return std::nullopt;
  auto v = laterValue(text, s, e);
  if (!v) return std::nullopt;
  // The later figure read, then where it stands after the pair: the later value must itself be
  // a pair, and its first figure is the later systolic.
  size_t end = std::min(text.size(), e + 200);
  if (size_t nl = text.find('\n', e); nl != std::string_view::npos && nl < end) {
    // A table's later column stands on the row's line; an inline one in the sentence.
    end = nl;
  }
  for (size_t at = text.find(*v, e); at != std::string_view::npos && at < end; at = text.find(*v, at + 1))
    if (auto later = coppiaPressoriaIn(text, at); later && later->first == *v) return later;
  return std::nullopt;
}

namespace {

// The words of a heading that puts the lines under it on admission or in the emergency room
// («ESAME OBIETTIVO ALL'INGRESSO», «Parametri in PS:»). A bare «pronto soccorso» is as often the
// name of the department in a report's letterhead, so a heading needs its preposition.
constexpr std::string_view kAdmissionHeadingWords[] = {
    "in pronto soccorso", "al pronto soccorso", "in ps", "in p.s.", "al ps", "al triage", "in accettazione", "in dea",
    "al dea", "in d.e.a.", "in obi", "all'accesso", "all’accesso", "dell'accesso", "dell’accesso",
    "all'ingresso", "all’ingresso", "all'arrivo", "all’arrivo", "al ricovero", "al momento del ricovero",
    "all'ammissione", "all’ammissione", "in ingresso", "d'ingresso", "d’ingresso", "d'entrata", "d’entrata",
    "all'entrata", "all’entrata"};

// How far above a value its block's heading may stand.
constexpr int kHeadingLines = 10;

// Whether the value on the line starting at lineStart stands in a block whose heading, on a line
// of its own above it, says the block was measured on admission or in the emergency room:
//
//   ESAME OBIETTIVO ALL'INGRESSO
//   Paziente dispnoico, cianosi periferica.
//   PA 176/98 mmHg, FC 121 bpm, SpO2 79% in aria ambiente.
//
// The walk up stops at a blank line and at the first line that reads as a heading (short, no
// figure, no closing full stop); only that heading speaks, and only when it names no discharge.
// A line of prose ends with its full stop; a short line without one that is no heading («Non
// edemi») stops the walk too, and then nothing is said.
bool underAdmissionHeading(std::string_view text, size_t lineStart) {
  size_t cur = lineStart;
  for (int n = 0; n < kHeadingLines && cur > 0; ++n) {
    const size_t prevEnd = cur - 1;
    size_t prevStart = prevEnd == 0 ? std::string_view::npos : text.rfind('\n', prevEnd - 1);
    prevStart = prevStart == std::string_view::npos ? 0 : prevStart + 1;
    const std::string_view line = text::TrimSpace(text.substr(prevStart, prevEnd - prevStart));
    if (line.empty()) return false;
    cur = prevStart;
    const bool figure = std::ranges::any_of(line, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); });
    if (figure || line.size() > 70 || line.back() == '.' || line.back() == ',' || line.back() == ';') continue;
    const std::string low = text::ToLowerKeep(line);
    return lastOf(low, kAdmissionHeadingWords) != std::string_view::npos &&
           lastOf(low, kDischargeWords) == std::string_view::npos;
  }
  return false;
}

}  // namespace

namespace {

// The stretch of the value's own clause before position p, lower-cased: back to the nearest line
// break, semicolon or full stop that ends a sentence (not a decimal point), at most 200 bytes.
std::string clauseBefore(std::string_view text, size_t p) {
  p = std::min(p, text.size());
  size_t from = p > 200 ? p - 200 : 0;
  for (size_t i = p; i > from; --i) {
    char c = text[i - 1];
    bool stop = c == '\n' || c == ';' ||
                (c == '.' && i < text.size() && (text[i] == ' ' || text[i] == '\n') &&
                 !(i >= 2 && text::IsAsciiDigit(static_cast<unsigned char>(text[i - 2]))));
    if (stop) {
      from = i;
      break;
    }
  }
  return text::ToLowerKeep(text.substr(from, p - from));
}

// The words that put a value in the acute phase of a stay, before it was over: the worst figures
// the stay went through, not where it ended.
constexpr std::string_view kAcutePhaseWords[] = {
    "in fase acuta", "durante la degenza", "nel corso della degenza", "in corso di degenza", "durante il ricovero",
    "nel corso del ricovero", "in corso di ricovero", "nel post-operatorio", "nel postoperatorio",
    "nel post operatorio", "in fase post-operatoria", "in fase postoperatoria", "in prima giornata post"};

// Whether the sentence of the value at p says the stay corrected it with a transfusion
// («Anemizzazione (Hb 8,1) trattata con 2 unità di emazie», «Hb 6,9 g/dl, emotrasfusa»): the worst
// figure of an episode, not the state the patient was left in. Transfusions given as a regular
// course («trasfusioni periodiche», «ogni 3 settimane», «trasfusione-dipendente») are the
// patient's state and do not count.
bool correttoDaTrasfusione(std::string_view text, size_t p) {
  p = std::min(p, text.size());
  size_t from = p > 120 ? p - 120 : 0, to = std::min(text.size(), p + 160);
  for (size_t i = p; i > from; --i)
    if (text[i - 1] == '\n' || (text[i - 1] == '.' && i < text.size() && text[i] == ' ')) {
      from = i;
      break;
    }
  for (size_t i = p; i < to; ++i)
    if (text[i] == '\n' || (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '))) {
      to = i;
      break;
    }
  const std::string sentence = text::ToLowerKeep(text.substr(from, to - from));
  static const RE2 kTransfused(
      R"(\b(?:emotrasfus[oaie]|trasfus[oaie]|(?:emo)?trasfusion[ei]|(?:unit[aà]|sacc?he|u\.)\s+di\s+(?:emazie|gr|globuli\s+rossi)|emazie\s+concentrate)\b)");
  static const RE2 kRegular(
      R"(\b(?:periodic[hoaie]+|regolar[ie]|ogni\s+\d|cadenza|mensil[ie]|settimanal[ie]|dipenden(?:za|te|ti)|supporto\s+trasfusionale\s+cronico|cronic[oaie])\b)");
  return RE2::PartialMatch(sentence, kTransfused) && !RE2::PartialMatch(sentence, kRegular);
}

}  // namespace

bool acutePhaseContext(std::string_view text, size_t p) {
  if (correttoDaTrasfusione(text, p)) return true;
  const std::string before = clauseBefore(text, p);
  const size_t acute = lastOf(before, kAcutePhaseWords);
  if (acute == std::string_view::npos) return false;
  const size_t discharge = lastOf(before, kDischargeWords);
  return discharge == std::string_view::npos || discharge < acute;
}

bool admissionContext(std::string_view text, size_t p) {
  p = std::min(p, text.size());
  std::string before = clauseBefore(text, p);
  const size_t admission = lastOf(before, kAdmissionWords);
  const size_t discharge = lastOf(before, kDischargeWords);
  // Nothing in the value's own clause: the heading of its block may still place it.
  if (admission == std::string_view::npos) return discharge == std::string_view::npos && admissionHeading(text, p);
  return discharge == std::string_view::npos || discharge < admission;
}

bool admissionHeading(std::string_view text, size_t p) {
  p = std::min(p, text.size());
  if (p == 0) return false;
  size_t lineStart = text.rfind('\n', p - 1);
  if (lineStart == std::string_view::npos) return false;
  ++lineStart;
  // A discharge mark on the value's own line («Alla dimissione: PA 130/80») speaks for it.
  if (lastOf(text::ToLowerKeep(text.substr(lineStart, p - lineStart)), kDischargeWords) != std::string_view::npos) return false;
  return underAdmissionHeading(text, lineStart);
}

bool admissionAfter(std::string_view text, size_t e) {
  e = std::min(e, text.size());
  size_t end = std::min(text.size(), e + 45);
  for (size_t i = e; i < end; ++i)
    if (text[i] == '\n' || text[i] == ',' || text[i] == ';' || (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '))) {
      end = i;
      break;
    }
  static const RE2 re(std::string("^") + kUnit +
                      R"(\s*(?:\(\s*)?(?:in\s+pronto\s+soccorso|al\s+pronto\s+soccorso|in\s+p\.?s\.?|al\s+triage|in\s+d\.?e\.?a\.?|in\s+obi|)"
                      R"(all['’]\s*accesso|al\s+momento\s+dell['’]\s*accesso|)"
                      R"(all['’]\s*(?:ingresso|arrivo|ammissione|entrata)|in\s+ingresso|ingresso|al\s+(?:momento\s+del\s+)?ricovero|)"
                      R"(in\s+accettazione)\b)");
  std::string after = text::ToLowerKeep(text.substr(e, end - e));
  return RE2::PartialMatch(after, re);
}

std::string blankEpisodeMarks(std::string_view text) {
  std::string out(text);
  // A mark right before a number («ingresso 11», «in uscita: 1,21», «alla dimissione 65», both
  // marks of one figure «all'ingresso e alla dimissione 45»), and
  // the «da» of «da 4 (ingresso)».
  // A Roman class counts as that number only where its cell or clause ends right after it
  // («NYHA all'ingresso: IV | alla dimissione: II»): a lone «i» is as often the article.
  static const RE2 mark(
      R"((?i)\b((?:(?:in|all['’]|d['’])\s*(?:ingresso|ammissione|entrata)[ \t]+ed?[ \t]+)?)"
      R"((?:(?:in|all['’]|alla|al|di|d['’])\s*)?(?:ingresso|uscita|dimissione|ammissione|entrata)[ \t]*:?)[ \t]*)"
      R"((?:\d|(?:iv|iii|ii|i)[ \t]*(?:$|[|,;.)\n])))");
  static const RE2 from(R"((?i)\b(da)\s+\d+(?:[.,]\d+)?(?:\s*/\s*\d+)?\s*\(\s*(?:all['’]\s*)?(?:ingresso|ammissione)\s*\))");
  for (const RE2* re : {&mark, &from}) {
    re2::StringPiece input(text.data(), text.size()), g[2];
    for (size_t pos = 0; pos < text.size() && re->Match(input, pos, text.size(), RE2::UNANCHORED, g, 2);) {
      const size_t a = static_cast<size_t>(g[1].data() - text.data());
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(a), out.begin() + static_cast<std::ptrdiff_t>(a + g[1].size()), ' ');
      pos = a + std::max<size_t>(g[1].size(), 1);
    }
  }
  return out;
}

bool valoreDiIngressoAcuto(const ProfiloValore& v) {
  return !v.Derivazioni.empty() && v.Derivazioni.front().Sezione == kSezioneIngressoAcuto;
}

Time dataRefertoPiuRecente(const ClinicalProfile& p) {
  Time newest{};
  for (const auto& r : p.Referti)
    if (!r.DataInaffidabile && !IsZero(r.Data) && r.Data > newest) newest = r.Data;
  return newest;
}

bool dataNonRecente(Time t, Time newest) {
  // A year and a day: a yearly check of the same month is still the current one.
  return !IsZero(newest) && !IsZero(t) && t < newest && newest - t > std::chrono::hours(24 * 366);
}

bool valoreNonRecente(const ProfiloValore& v, Time newest) { return dataNonRecente(v.Data, newest); }

ValoreAttuale valoreAttuale(const std::vector<ProfiloValore>& values, Time newest,
                            std::initializer_list<std::string_view> names) {
  ValoreAttuale out;
  for (const auto& v : values) {
    if (v.Sospetto || valoreDiIngressoAcuto(v)) continue;
    const std::string n = text::ToLower(text::TrimSpace(v.Nome));
    if (std::ranges::find(names, n) == names.end()) continue;
    if (!out.Valore || v.Data > out.Valore->Data) out.Valore = &v;
  }
  out.Vecchio = out.Valore && valoreNonRecente(*out.Valore, newest);
  return out;
}

ValoreAttuale valoreAttuale(const ClinicalProfile& p, std::initializer_list<std::string_view> names) {
  return valoreAttuale(p.ValoriLab, dataRefertoPiuRecente(p), names);
}

namespace {

// The marks of a gas value read on added oxygen and of one read on room air, on the lower-cased
// text. A fraction of inspired oxygen above 21% is oxygen, 21% is room air.
const RE2& oxygenMark() {
  static const RE2 re(
      R"(\b(?:(?:in|con|sotto|durante)\s+(?:o2|ossigeno(?:terapia)?|ossigeno-?terapia|o2-?terapia|venturi|maschera|niv|cpap)\b|)"
      R"(o2\s*(?:a\s+)?\d+(?:[.,]\d+)?\s*(?:l|lt|litri)\s*(?:/\s*min|al\s+minuto|/\s*m)|)"
      R"(occhialini|cannul[ae]\s+nasal[ei]|maschera\s+(?:di\s+)?venturi|alti\s+flussi|)"
      R"(fio2\s*(?:[:=]|di|pari\s+a)?\s*(?:0[.,](?:2[2-9]|[3-9]\d?)|(?:2[2-9]|[3-9]\d|100)\s*%)))");
  return re;
}
const RE2& roomAirMark() {
  static const RE2 re(
      R"(\b(?:in\s+aria(?:\s+ambiente)?|aria\s+ambiente|in\s+a\.?\s?a\b\.?|(?:senza|in\s+assenza\s+di)\s+(?:o2|ossigeno)|)"
      R"(fio2\s*(?:[:=]|di|pari\s+a)?\s*(?:0[.,]21|21\s*%)))");
  return re;
}

// The end of the last match of re in the stretch, or npos.
size_t lastMarkEnd(const RE2& re, std::string_view low) {
  re2::StringPiece in(low.data(), low.size()), m;
  size_t best = std::string_view::npos;
  for (size_t pos = 0; pos < low.size() && re.Match(in, pos, low.size(), RE2::UNANCHORED, &m, 1);) {
    const size_t at = static_cast<size_t>(m.data() - low.data());
    best = at + m.size();
    pos = at + std::max<size_t>(m.size(), 1);
  }
  return best;
}

}  // namespace

bool inOssigeno(std::string_view text, size_t s, size_t e) {
  s = std::min(s, text.size());
  e = std::min(std::max(e, s), text.size());
  // Right after the value, in its own clause: «SpO2 93% in O2 2 l/min», «pO2 74 mmHg (in AA)».
  size_t end = std::min(text.size(), e + 40);
  for (size_t i = e; i < end; ++i)
    if (text[i] == '\n' || text[i] == ',' || text[i] == ';' || (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '))) {
      end = i;
      break;
    }
  const std::string after = text::ToLowerKeep(text.substr(e, end - e));
  static const RE2 unitFirst(std::string("^") + kUnit + R"(\s*\(?\s*)");
  static const RE2 oxygenFirst("^(?:" + oxygenMark().pattern() + ")");
  static const RE2 airFirst("^(?:" + roomAirMark().pattern() + ")");
  re2::StringPiece rest(after);
  RE2::Consume(&rest, unitFirst);
  if (RE2::PartialMatch(rest, airFirst)) return false;
  if (RE2::PartialMatch(rest, oxygenFirst)) return true;
  // Before the value, in its sentence or line: the nearer of the two marks.
  size_t from = s > 160 ? s - 160 : 0;
  for (size_t i = s; i > from; --i) {
    const char c = text[i - 1];
    if (c == '\n' || (c == '.' && i < text.size() && (text[i] == ' ' || text[i] == '\n') &&
                      !(i >= 2 && text::IsAsciiDigit(static_cast<unsigned char>(text[i - 2]))))) {
      from = i;
      break;
    }
  }
  const std::string before = text::ToLowerKeep(text.substr(from, s - from));
  const size_t oxygen = lastMarkEnd(oxygenMark(), before);
  if (oxygen == std::string_view::npos) return false;
  const size_t air = lastMarkEnd(roomAirMark(), before);
  return air == std::string_view::npos || air < oxygen;
}

namespace {

// The words that place a vital sign at rest: before its value («SpO2 a riposo 91%», «FC basale
// 68 bpm») or as the mark nearest to it.
const RE2& restingMark() {
  static const RE2 re(R"(\b(?:a\s+riposo|riposo|basale|basali|di\s+base)\b)");
  return re;
}

// The words that place a vital sign during or right after an exercise test: the test itself
// (walk, stress, cycle ergometer, cardiopulmonary), its peak and its end, and the recovery after
// it. A symptom «da sforzo» (dispnea, angor) names no test: a heart rate or a pressure beside it
// is still the visit's. A saturation is read more widely: any effort or walking, and its drop
// («desaturazione fino a 84%», «SpO2 minima», «nadir»), make it no resting value.
const RE2& effortMark(bool saturation) {
  static constexpr const char* kTest =
      R"(6\s*mw[td]|walk\s+test|step\s+test|ergometri\w*|cicloergometr\w*|cardiopolmonare|tapis\s+roulant|treadmill|picco|)"
      R"((?:sotto|durante\s+(?:lo\s+)?|allo|dello|nello)\s*sforzo|(?:test|prova|ecg|eco\w*)\s+(?:da|di)\s+sforzo|)"
      R"((?:test|prova)\s+del\s+cammino|cammino\s+(?:di|in)\s+(?:6|sei)\s+minuti|)"
      R"(al\s+termine\s+(?:del|della|dello)\s+(?:test|prova|sforzo|esercizio|cammino)|)"
      R"((?:al|nel|in|minut[oi]\s+di)\s+recupero|)"
      R"((?:dopo|durante)\s+(?:il\s+|la\s+|lo\s+)?(?:test|prova|marcia|cammino|sforzo|esercizio))";
  static const RE2 vital(std::string(R"(\b(?:)") + kTest + R"())");
  static const RE2 sat(std::string(R"(\b(?:)") + kTest +
                       R"(|cammino|walk|sforzo|esercizio|desatur\w*|nadir|minim[ao]|al\s+termine))");
  return saturation ? sat : vital;
}

// The first start of a mark in the lower-cased stretch, or npos.
size_t firstMarkStart(const RE2& re, std::string_view low) {
  re2::StringPiece in(low.data(), low.size()), m;
  if (!re.Match(in, 0, low.size(), RE2::UNANCHORED, &m, 1)) return std::string_view::npos;
  return static_cast<size_t>(m.data() - low.data());
}

// The stretch lower-cased, a symptom's «da sforzo» (dispnea, angor) blanked: it names no test.
// A test's own («test da sforzo», «ECG da sforzo») reads «di sforzo», still a test.
std::string senzaSintomoDaSforzo(std::string_view stretch) {
  static const RE2 test(R"(\b(test|prova|ecg|eco\w*|scintigrafi\w*)\s+da\s+sforzo\b)");
  static const RE2 symptom(R"(\bda\s+sforzo\b)");
  std::string low = text::ToLowerKeep(stretch);
  RE2::GlobalReplace(&low, test, R"(\1 di sforzo)");
  RE2::GlobalReplace(&low, symptom, " ");
  return low;
}

bool misuraDiUnoSforzo(std::string_view text, size_t start, size_t s, size_t e, bool saturation) {
  start = std::min(start, text.size());
  s = std::min(std::max(s, start), text.size());
  e = std::min(std::max(e, s), text.size());
  // The words between the name and the value say it was read at rest («SpO2 a riposo 91%»).
  if (RE2::PartialMatch(text::ToLowerKeep(text.substr(start, s - start)), restingMark())) return false;
  const RE2& effort = effortMark(saturation);
  // In its own clause after the value: «SpO2 84% al termine della prova», «PA 170/95 mmHg dopo
  // test». A resting mark written first keeps the value at rest («94% a riposo e 86% dopo test»).
  size_t end = std::min(text.size(), e + 60);
  for (size_t i = e; i < end; ++i)
    if (text[i] == '\n' || text[i] == ',' || text[i] == ';' || (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '))) {
      end = i;
      break;
    }
  const std::string after = senzaSintomoDaSforzo(text.substr(e, end - e));
  const size_t effortAfter = firstMarkStart(effort, after);
  if (effortAfter != std::string_view::npos) {
    const size_t restAfter = firstMarkStart(restingMark(), after);
    return restAfter == std::string_view::npos || restAfter > effortAfter;
  }
  // Before the value, in its sentence or line: the test the value belongs to, unless a resting
  // mark stands nearer to it («Test ergometrico: a riposo PA 130/80 mmHg»).
  size_t from = start > 160 ? start - 160 : 0;
  for (size_t i = start; i > from; --i) {
    const char c = text[i - 1];
    if (c == '\n' || c == ';' || (c == '.' && i < text.size() && (text[i] == ' ' || text[i] == '\n') &&
                                  !(i >= 2 && text::IsAsciiDigit(static_cast<unsigned char>(text[i - 2]))))) {
      from = i;
      break;
    }
  }
  const std::string before = senzaSintomoDaSforzo(text.substr(from, start - from));
  const size_t effortBefore = lastMarkEnd(effort, before);
  if (effortBefore == std::string_view::npos) return false;
  const size_t restBefore = lastMarkEnd(restingMark(), before);
  return restBefore == std::string_view::npos || restBefore < effortBefore;
}

}  // namespace

bool saturazioneSottoSforzo(std::string_view text, size_t start, size_t s, size_t e) {
  return misuraDiUnoSforzo(text, start, s, e, true);
}

bool misuraSottoSforzo(std::string_view text, size_t start, size_t s, size_t e) {
  return misuraDiUnoSforzo(text, start, s, e, false);
}

bool valoreInOssigeno(const ProfiloValore& v) {
  return !v.Derivazioni.empty() && v.Derivazioni.front().Sezione == kSezioneInOssigeno;
}

namespace {

constexpr int kHeaderLinesAbove = 3;
constexpr size_t kHeaderOtherWords = 4;  // «data visita», «esame», «scala» beside the dates
constexpr int kRowsAbove = 12;            // the other rows of a table between a row and its dates

const RE2& dateOfColumn() {
  static const RE2 re(
      R"(\b(\d{1,2})[/.\-](\d{1,2})[/.\-]((?:19|20)\d{2})\b|\b(\d{1,2})[/.\-]((?:19|20)\d{2})\b)", RE2::Quiet);
  return re;
}

bool cellaVuota(std::string_view t) {
  for (std::string_view e : {"-", "–", "—", "/", "n.e.", "n.e", "ne", "nd", "n.d.", "n.d", "nv", "n.v."})
    if (t == e) return true;
  return false;
}

bool cellaValore(std::string_view t) {
  if (t.empty() || !text::IsAsciiDigit(t.front())) return false;
  return std::ranges::all_of(t, [](char c) { return text::IsAsciiDigit(c) || c == ',' || c == '.' || c == '/'; });
}

// A cell's figure, the percent sign written against it left off («48%» gives «48»); "" for
// anything else.
std::string_view figuraDellaCella(std::string_view t) {
  if (t.ends_with('%')) t.remove_suffix(1);
  return cellaValore(t) ? t : std::string_view{};
}

// A unit as a laboratory row prints it after its figures («mg/dl», «ml/min», «%»).
bool unitaDiRiga(std::string_view tok) {
  return tok == "%" || (tok.find('/') != std::string_view::npos &&
                        std::ranges::any_of(tok, [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }));
}

// What a cell may write after its figure, in the same cell: a unit («1,45 L», «38 mmHg», «12
// punti») or the flag of a value out of range («2,1 H», «5,6 *»).
bool accantoAllaCifra(std::string_view tok) {
  static constexpr std::string_view kWords[] = {"l",  "ml", "mmhg", "bpm", "kg", "cm", "m", "sec", "s", "punti",
                                                "pt", "h",  "hh",   "ll",  "*",  "**", "↑", "↓"};
  const std::string low = text::ToLower(tok);
  return unitaDiRiga(tok) || std::ranges::find(kWords, std::string_view(low)) != std::end(kWords);
}

// One cell of a row: its whole text, and the figure (or the empty mark) it starts with.
struct CellaDiRiga {
  size_t Inizio = 0, Fine = 0;
  std::string_view Figura;
  bool Scritta = false;  // the cell writes a unit or a bracket after its figure, not a bare flag
};

// The cells of a row, from p to the end of its line: each a figure or an empty mark, with what
// the cell writes after its figure (a unit, a flag, a bracketed share «(52% pred)»), up to the
// first word that is none of these. A cell is known by the figure it starts with, so that «1,45 L
// (52% pred)  1,05 L (38% pred)» is two cells as «52  38» is.
std::vector<CellaDiRiga> celleDiRiga(std::string_view all, size_t p) {
  std::vector<CellaDiRiga> cells;
  if (p >= all.size()) return cells;
  const size_t lineEnd = std::min(all.find('\n', p), all.size());
  const std::string_view row = all.substr(p, lineEnd - p);
  int inBracket = 0;  // the words of a bracketed aside read so far, 0 outside one
  for (std::string_view tok : text::Fields(row)) {
    const size_t at = p + static_cast<size_t>(tok.data() - row.data());
    const bool valueCell = !cells.empty() && !cellaVuota(cells.back().Figura);
    if (inBracket > 0 || (valueCell && tok.front() == '(')) {
      if (!valueCell || ++inBracket > 6) break;
      cells.back().Fine = at + tok.size();
      cells.back().Scritta = true;
      const size_t open = tok.rfind('('), close = tok.rfind(')');
      if (close != std::string_view::npos && (open == std::string_view::npos || close > open)) inBracket = 0;
      continue;
    }
    while (!tok.empty() && (tok.front() == ':' || tok.front() == '=' || tok.front() == ')' || tok.front() == '|'))
      tok.remove_prefix(1);
    while (!tok.empty() && (tok.back() == '|' || tok.back() == ';')) tok.remove_suffix(1);
    if (tok.empty()) continue;
    const size_t from = static_cast<size_t>(tok.data() - all.data());
    if (valueCell && accantoAllaCifra(tok)) {
      cells.back().Fine = from + tok.size();
      cells.back().Scritta = cells.back().Scritta || tok.find('/') != std::string_view::npos || tok == "%" ||
                             (tok.size() > 1 && std::isalpha(static_cast<unsigned char>(tok.front())) &&
                              text::ToLower(tok) != "hh" && text::ToLower(tok) != "ll");
      continue;
    }
    if (const std::string_view f = figuraDellaCella(tok); !f.empty()) {
      cells.push_back({from, from + tok.size(), f});
      continue;
    }
    if (!cellaVuota(tok)) break;
    cells.push_back({from, from + tok.size(), tok});
  }
  // Cells of one row are written alike: after a first cell that writes its unit («11,6 g/dL»),
  // bare figures are the reference interval («12 16»), no further columns.
  if (!cells.empty() && cells.front().Scritta)
    for (size_t i = 1; i < cells.size(); ++i)
      if (!cellaVuota(cells[i].Figura) && !cells[i].Scritta) {
        cells.resize(i);
        break;
      }
  return cells;
}

// A header cell that is a year alone («2023», «|2023|»): the column of that year's first day, or
// of the report's day for the report's own year. Nothing for any other word.
std::optional<Time> colonnaDellAnno(std::string_view tok, Time reportDay) {
  while (!tok.empty() && (tok.front() == '|' || tok.front() == ':')) tok.remove_prefix(1);
  while (!tok.empty() && (tok.back() == '|' || tok.back() == ':')) tok.remove_suffix(1);
  static const RE2 year(R"(((?:19|20)\d{2}))");
  std::string y;
  if (!RE2::FullMatch(tok, year, &y)) return std::nullopt;
  const int n = static_cast<int>(*text::ParseInt(y));
  if (!IsZero(reportDay) && ToLocal(reportDay).year == n) return reportDay;
  return MakeDate(n, 1, 1);
}

// A header of columns dated by the year alone («Scala | 2023 | 2026», «Test  2021  2024»): two or
// more years standing as cells, one after the other in time, each column of its year's first day
// (or of the report's day, for the report's own year). Words enough to be a sentence, a year that
// is no cell («nel 2023») or years out of order are no such header.
std::vector<Time> anniDiIntestazione(std::string_view line, Time reportDay) {
  std::vector<Time> out;
  size_t words = 0;
  for (std::string_view tok : text::Fields(line)) {
    while (!tok.empty() && (tok.front() == '|' || tok.front() == ':')) tok.remove_prefix(1);
    while (!tok.empty() && (tok.back() == '|' || tok.back() == ':')) tok.remove_suffix(1);
    if (tok.empty()) continue;
    if (const std::optional<Time> t = colonnaDellAnno(tok, reportDay)) {
      out.push_back(*t);
      continue;
    }
    if (!out.empty() || std::ranges::any_of(tok, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); }))
      return {};
    if (++words > 2) return {};
  }
  if (out.size() < 2) return {};
  bool up = true, down = true;
  for (size_t i = 1; i < out.size(); ++i) {
    up = up && out[i - 1] < out[i];
    down = down && out[i - 1] > out[i];
  }
  return up || down ? out : std::vector<Time>{};
}

// The dates of a header line, in column order; empty when the line is not one (fewer than two
// dates, or words enough to be a sentence that cites dates). Beside dates, a year alone standing
// as a cell is a column too («Test  2023  05/2025  04/2026»): the oldest column is often known by
// its year only, and without it the row's cells would outnumber the header's dates.
std::vector<Time> dateDiIntestazione(std::string_view line, Time reportDay) {
  std::vector<Time> out;
  size_t dated = 0;  // the columns written as a date, not a year alone
  std::string rest;
  // The words between dates, a year alone among them taken as its column.
  auto between = [&](std::string_view gap) {
    for (std::string_view tok : text::Fields(gap)) {
      if (const std::optional<Time> t = colonnaDellAnno(tok, reportDay)) {
        out.push_back(*t);
        continue;
      }
      rest += tok;
      rest += ' ';
    }
  };
  re2::StringPiece in(line.data(), line.size());
  size_t last = 0;
  std::string d, m, y, m2, y2;
  re2::StringPiece whole;
  while (dateOfColumn().Match(in, last, line.size(), RE2::UNANCHORED, &whole, 1)) {
    const size_t at = static_cast<size_t>(whole.data() - line.data());
    between(line.substr(last, at - last));
    last = at + whole.size();
    std::string_view w(whole.data(), whole.size());
    if (RE2::FullMatch(w, dateOfColumn(), &d, &m, &y, &m2, &y2)) {
      std::optional<Time> t;
      if (!y.empty()) t = MakeDate(*text::ParseInt(y), *text::ParseInt(m), *text::ParseInt(d));
      else t = MakeDate(*text::ParseInt(y2), *text::ParseInt(m2), 1);
      if (!t) return {};
      out.push_back(*t);
      ++dated;
    }
  }
  between(line.substr(std::min(last, line.size())));
  // A table's rules are no words, nor are the headings of a laboratory's unit and reference
  // columns («Unita' Valori di riferimento»).
  static constexpr std::string_view kColumnHeadings[] = {"unita'", "unità", "unita", "u.m.", "valori", "di",
                                                         "riferimento", "intervallo", "range", "normali"};
  const auto words = std::ranges::count_if(text::Fields(rest), [](std::string_view w) {
    return w != "|" && std::ranges::find(kColumnHeadings, text::ToLower(w)) == std::end(kColumnHeadings);
  });
  // Years alone without a date are the other header's (anniDiIntestazione), stricter on words.
  if (out.size() < 2 || dated == 0 || static_cast<size_t>(words) > kHeaderOtherWords) return {};
  return out;
}

// A reference interval or bound as a row prints it last («0,7-1,2», «>60», «<5»).
bool intervalloDiRiferimento(std::string_view tok) {
  while (!tok.empty() && (tok.front() == '<' || tok.front() == '>')) tok.remove_prefix(1);
  if (tok.empty() || !text::IsAsciiDigit(static_cast<unsigned char>(tok.front()))) return false;
  return std::ranges::all_of(tok, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)) || c == ',' || c == '.' || c == '-'; });
}

// The figures a cell writes before `upTo`, in order: «1,45 L (52% pred)» has «1,45» and «52».
std::vector<std::string_view> cifreDellaCella(std::string_view all, const CellaDiRiga& c, size_t upTo) {
  std::vector<std::string_view> out;
  const std::string_view cell = all.substr(c.Inizio, std::min(c.Fine, upTo) - c.Inizio);
  for (std::string_view tok : text::Fields(cell)) {
    while (!tok.empty() && (tok.front() == '(' || tok.front() == '[')) tok.remove_prefix(1);
    while (!tok.empty() && (tok.back() == ')' || tok.back() == ']' || tok.back() == ',' || tok.back() == ';'))
      tok.remove_suffix(1);
    if (const std::string_view f = figuraDellaCella(tok); !f.empty()) out.push_back(f);
  }
  return out;
}

// Whether a line reads as a row of a table of scales or analytes: a name, then cells that are all
// figures or empty marks («MMSE | 21/30 | 12/30», «NPI   14   -», «FVC 2,70 L (70%) 2,40 L (62%)»),
// a laboratory's row closing on its reference («creatinina 2,1 2,6 3,2 mg/dl 0,7-1,2»).
bool rigaDiTabella(std::string_view line) {
  bool name = false;
  for (std::string_view tok : text::Fields(line)) {
    std::string_view bare = tok;
    while (!bare.empty() && bare.front() == '|') bare.remove_prefix(1);
    while (!bare.empty() && bare.back() == '|') bare.remove_suffix(1);
    if (bare.empty()) continue;
    if (figuraDellaCella(bare).empty() && !cellaVuota(bare)) {
      name = true;
      continue;
    }
    if (!name) return false;
    const size_t at = static_cast<size_t>(tok.data() - line.data());
    const std::vector<CellaDiRiga> cells = celleDiRiga(line, at);
    if (cells.empty()) return false;
    // After the cells, the reference alone.
    size_t refs = 0;
    for (std::string_view rest : text::Fields(line.substr(cells.back().Fine))) {
      while (!rest.empty() && (rest.front() == '|' || rest.back() == '|'))
        rest.front() == '|' ? rest.remove_prefix(1) : rest.remove_suffix(1);
      if (rest.empty()) continue;
      if (cells.size() < 2 || !intervalloDiRiferimento(rest) || ++refs > 1) return false;
    }
    return true;
  }
  return false;
}

// The header of the row on the line starting at `lineStart`: a line of dates within a few lines
// above, the rows of the same table above this one not counted (a table may list many scales
// under its line of dates). Empty when there is none.
std::vector<Time> dateDellIntestazioneSopra(std::string_view all, size_t lineStart, Time giornoDelReferto) {
  std::vector<Time> dates;
  for (int n = 0, rows = 0; n < kHeaderLinesAbove && rows < kRowsAbove && lineStart > 0 && dates.empty();) {
    const size_t prevEnd = lineStart - 1;
    const size_t pnl = prevEnd == 0 ? std::string_view::npos : all.rfind('\n', prevEnd - 1);
    const size_t prevStart = pnl == std::string_view::npos ? 0 : pnl + 1;
    const std::string_view line = all.substr(prevStart, prevEnd - prevStart);
    dates = dateDiIntestazione(line, giornoDelReferto);
    if (dates.empty()) dates = anniDiIntestazione(line, giornoDelReferto);
    if (rigaDiTabella(line)) ++rows;
    else ++n;
    lineStart = prevStart;
  }
  return dates;
}

}  // namespace

FiguraAppaiata figuraDelNomeAppaiato(std::string_view all, size_t nameStart, size_t nameEnd, Time giornoDelReferto) {
  FiguraAppaiata out;
  if (nameStart >= nameEnd || nameEnd > all.size()) return out;
  const size_t nl = nameStart == 0 ? std::string_view::npos : all.rfind('\n', nameStart - 1);
  const size_t lineStart = nl == std::string_view::npos ? 0 : nl + 1;
  const size_t lineEnd = std::min(all.find('\n', nameEnd), all.size());
  // The names joined to this one by «/», before and after it.
  static const RE2 namesBefore(R"(((?:[[:alpha:]][\w.-]*\s*/\s*)+)$)");
  static const RE2 namesAfter(R"(^((?:\s*/\s*[[:alpha:]][\w.-]*)+))");
  std::string before, after;
  RE2::PartialMatch(all.substr(lineStart, nameStart - lineStart), namesBefore, &before);
  re2::StringPiece rest(all.data() + nameEnd, lineEnd - nameEnd);
  RE2::Consume(&rest, namesAfter, &after);
  const size_t place = static_cast<size_t>(std::ranges::count(before, '/'));
  const size_t names = place + 1 + static_cast<size_t>(std::ranges::count(after, '/'));
  if (names < 2) return out;
  // The groups of figures after the names, each of one figure per name.
  static const RE2 group(R"(^\s*[:|]?\s*(\d+(?:[.,]\d+)?(?:\s*/\s*\d+(?:[.,]\d+)?)*))");
  std::vector<std::vector<std::string>> groups;
  std::string g;
  while (RE2::Consume(&rest, group, &g)) {
    std::vector<std::string> figures;
    for (std::string_view f : text::Split(g, "/")) figures.emplace_back(text::TrimSpace(f));
    groups.push_back(std::move(figures));
    // What a cell writes after its figures (a unit, a flag) is left, up to the next figure.
    static const RE2 beside(R"(^\s*[^\d\s][^\s]*)");
    RE2::Consume(&rest, beside);
  }
  // Single figures after names joined by «/» are one ratio's value («albuminuria/creatininuria
  // 55 mg/g»), no pair.
  if (std::ranges::all_of(groups, [](const auto& f) { return f.size() < 2; })) return out;
  out.Appaiato = true;
  if (std::ranges::any_of(groups, [&](const auto& f) { return f.size() != names; })) return out;
  const std::vector<Time> dates = dateDellIntestazioneSopra(all, lineStart, giornoDelReferto);
  size_t column = 0;
  if (!dates.empty()) {
    if (dates.size() != groups.size()) return out;
    column = static_cast<size_t>(std::ranges::max_element(dates) - dates.begin());
    out.Data = dates[column];
  } else if (groups.size() != 1) {
    return out;
  }
  out.Valore = groups[column][place];
  return out;
}

size_t primaCellaDellaRiga(std::string_view all, size_t lineStart) {
  const size_t lineEnd = std::min(all.find('\n', lineStart), all.size());
  const std::string_view line = all.substr(lineStart, lineEnd - lineStart);
  bool name = false;
  for (std::string_view tok : text::Fields(line)) {
    if (text::IsAsciiDigit(static_cast<unsigned char>(tok.front())))
      return name ? lineStart + static_cast<size_t>(tok.data() - line.data()) : std::string_view::npos;
    name = name || std::ranges::any_of(tok, [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  }
  return std::string_view::npos;
}

ColonnaDiRiga colonnaDatataPiuRecente(std::string_view all, size_t p, Time giornoDelReferto) {
  ColonnaDiRiga out;
  if (p >= all.size()) return out;
  const size_t nl = p == 0 ? std::string_view::npos : all.rfind('\n', p - 1);
  size_t lineStart = nl == std::string_view::npos ? 0 : nl + 1;
  // The cells: after the scale's «:», up to the first word that is no cell. A figure read inside
  // a cell («52» of «1,45 L (52% pred)») is of that cell's column: the row's cells are then read
  // from its first, and the newest column gives its figure of the same place.
  std::vector<CellaDiRiga> cells = celleDiRiga(all, p);
  size_t figureInCell = 0;
  if (const size_t first = primaCellaDellaRiga(all, lineStart); first < p) {
    std::vector<CellaDiRiga> row = celleDiRiga(all, first);
    for (const CellaDiRiga& c : row)
      if (c.Inizio < p && p < c.Fine) {
        figureInCell = cifreDellaCella(all, c, p).size();
        cells = std::move(row);
        break;
      }
  }
  if (cells.empty()) return out;
  const std::vector<Time> dates = dateDellIntestazioneSopra(all, lineStart, giornoDelReferto);
  if (dates.empty()) return out;
  out.Tabella = true;
  if (dates.size() != cells.size()) {
    out.Incerta = true;
    return out;
  }
  std::optional<size_t> best;
  for (size_t i = 0; i < cells.size(); ++i) {
    out.Celle.emplace_back(cells[i].Inizio, cells[i].Fine);
    if (!cellaVuota(cells[i].Figura) && (!best || dates[i] > dates[*best])) best = i;
  }
  if (!best) return out;
  out.Valore = std::string(cells[*best].Figura);
  if (figureInCell > 0) {
    const std::vector<std::string_view> figures = cifreDellaCella(all, cells[*best], cells[*best].Fine);
    if (figures.size() <= figureInCell) {
      out.Incerta = true;
      out.Valore.clear();
      return out;
    }
    out.Valore = std::string(figures[figureInCell]);
  }
  out.Data = dates[*best];
  out.Scelta = *best;
  return out;
}

}  // namespace breluna::engine
