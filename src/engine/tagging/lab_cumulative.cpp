#include "engine/tagging/lab_cumulative.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/metatag_lab.h"

namespace breluna::engine {
namespace {

// One blank-separated word of a line, with its first and last character columns.
struct Cell {
  std::string_view text;
  size_t from = 0, to = 0;  // characters, not bytes: the page aligns characters
  double centre() const { return (static_cast<double>(from) + static_cast<double>(to)) / 2; }
};

std::vector<Cell> cellsOf(std::string_view line) {
  std::vector<Cell> out;
  size_t col = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      ++col;
      continue;
    }
    size_t start = i, startCol = col;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      int len = 1;
      text::DecodeRune(line, i, &len);
      i += len > 0 ? static_cast<size_t>(len) : 1;
      ++col;
    }
    out.push_back({line.substr(start, i - start), startCol, col - 1});
  }
  return out;
}

bool isDate(std::string_view s) {
  static const RE2 date(R"(\d{1,2}[/.\-]\d{1,2}[/.\-](?:\d{4}|\d{2}))");
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), date);
}

// A value cell: a number, possibly behind "<" or ">" («<0,5»).
bool isValue(std::string_view s) {
  while (!s.empty() && (s.front() == '<' || s.front() == '>')) s.remove_prefix(1);
  if (s.empty() || !text::IsAsciiDigit(static_cast<unsigned char>(s.front()))) return false;
  int seps = 0;
  for (char c : s) {
    if (c == ',' || c == '.') {
      if (++seps > 1) return false;
    } else if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// A score written against its maximum («23/30», «4/8»), as a table of scales prints it: the
// score, no more than the maximum; nothing for any other cell.
std::optional<std::string_view> scoreInCell(std::string_view s) {
  static const RE2 score(R"((\d{1,3})/(\d{1,3}))");
  re2::StringPiece in(s.data(), s.size()), n, max;
  if (!RE2::FullMatch(in, score, &n, &max)) return std::nullopt;
  const auto a = text::ParseInt(std::string_view(n.data(), n.size())), b = text::ParseInt(std::string_view(max.data(), max.size()));
  if (!a || !b || *b < 2 || *a > *b) return std::nullopt;
  return std::string_view(n.data(), n.size());
}

// The scale a row names («MMSE», «IADL (Lawton)», «DAS28») as the prose reader would read its
// name before the cell («MMSE 23/30», «IADL 4/8»): that reader's name for it when one of its
// scales (the rows without a unit) reads the whole of it and takes the cell's figure; "" else.
// The maximum a scale is written against is checked there: «MMSE 23/25» is no MMSE.
std::string scaleOfRow(std::string_view name, std::string_view cell, std::string* value = nullptr) {
  struct Compiled {
    const LabTextPattern* row;
    std::unique_ptr<RE2> re;
  };
  static const std::vector<Compiled> scales = [] {
    std::vector<Compiled> v;
    for (const auto& r : labTextPatterns())
      if (r.DefaultUnit.empty()) v.push_back({&r, std::make_unique<RE2>(r.Pattern, RE2::Quiet)});
    return v;
  }();
  if (name.empty() || cell.empty()) return "";
  const std::string_view figure = scoreInCell(cell).value_or(cell);
  const std::string probe = std::string(name) + " " + std::string(cell);
  for (const auto& s : scales) {
    if (!s.re->ok() || s.re->NumberOfCapturingGroups() < 1) continue;
    re2::StringPiece m[2];
    if (!s.re->Match(probe, 0, probe.size(), RE2::ANCHOR_BOTH, m, 2)) continue;
    if (std::string_view(m[1].data(), m[1].size()) != figure) continue;
    if (value) *value = std::string(figure);
    return s.row->Nome;
  }
  return "";
}

// A flag written against its value («1,05H», «5,6*»): the flag, and the cell cut to the value.
std::string flagAttaccato(std::string_view& cell) {
  if (isValue(cell)) return "";
  for (std::string_view f : {"**", "*", "HH", "LL", "H", "L", "\u2191", "\u2193"}) {
    if (cell.size() > f.size() && cell.ends_with(f) && isValue(cell.substr(0, cell.size() - f.size()))) {
      cell.remove_suffix(f.size());
      return flagNormalizzato(f);
    }
  }
  return "";
}

struct Header {
  std::vector<Cell> dates;
  std::vector<Time> days;
  size_t unitFrom = std::numeric_limits<size_t>::max();  // the first heading after the dates
  bool aligned = true;  // the page keeps its columns; else the cells are read in their order
};

int monthOfWord(std::string_view w) {
  static constexpr std::string_view kMonths[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                 "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
  std::string low = text::ToLower(w);
  while (!low.empty() && low.back() == '.') low.pop_back();
  if (low.size() < 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (kMonths[i] == low || (low.size() <= 4 && kMonths[i].starts_with(low))) return i + 1;
  return 0;
}

int yearOf(std::string_view digits) {
  int y = static_cast<int>(text::ParseInt(digits).value_or(-1));
  if (digits.size() == 2 && y >= 0) y += y < 70 ? 2000 : 1900;
  return y >= 1970 && y <= 2100 ? y : -1;
}

// The day a heading cell names when it is a partial date: a month and year («03/2025», «mar-25»,
// «Marzo.2025»), a day and month of the report's year («14/04»), the year before when that day
// would fall after the report, or a year alone («2023»: its first day, the report's day for the
// report's own year). Nothing for anything else («1/80», «12,0»).
std::optional<Time> partialDate(std::string_view c, Time docDate) {
  static const RE2 yearAlone(R"((?:19|20)\d{2})");
  if (RE2::FullMatch(re2::StringPiece(c.data(), c.size()), yearAlone)) {
    const int y = yearOf(c);
    if (y <= 0) return std::nullopt;
    if (!IsZero(docDate) && ToLocal(docDate).year == y) return docDate;
    return MakeUTC(y, 1, 1, 0, 0, 0);
  }
  static const RE2 monthYear(R"((\d{1,2})[/.\-](\d{4}))");
  static const RE2 wordYear(R"(([A-Za-z]{3,9})\.?[\-/.' ]?(\d{2}|\d{4}))");
  static const RE2 dayMonth(R"((\d{1,2})[/.\-](\d{1,2}))");
  re2::StringPiece in(c.data(), c.size());
  std::string a, b;
  if (RE2::FullMatch(in, monthYear, &a, &b)) {
    int m = static_cast<int>(text::ParseInt(a).value_or(0)), y = yearOf(b);
    if (m >= 1 && m <= 12 && y > 0) return MakeUTC(y, m, 1, 0, 0, 0);
    return std::nullopt;
  }
  if (RE2::FullMatch(in, wordYear, &a, &b)) {
    int m = monthOfWord(a), y = yearOf(b);
    if (m > 0 && y > 0) return MakeUTC(y, m, 1, 0, 0, 0);
    return std::nullopt;
  }
  if (RE2::FullMatch(in, dayMonth, &a, &b) && !IsZero(docDate)) {
    int d = static_cast<int>(text::ParseInt(a).value_or(0)), m = static_cast<int>(text::ParseInt(b).value_or(0));
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const int y = ToLocal(docDate).year;
    auto day = MakeUTC(y, m, d, 0, 0, 0);
    if (day && *day > docDate + std::chrono::hours(48)) day = MakeUTC(y - 1, m, d, 0, 0, 0);
    return day;
  }
  return std::nullopt;
}

// A header: a short heading without digits, then two or more dates and nothing else but
// headings («Unità», «Riferimento»). A date may be written whole, or as a month and year
// («03/2025», «mar-25», «marzo 2025») or a day and month: columns dated that way must follow each
// other in time, as a laboratory prints them, or the numbers are no dates (dilutions, intervals).
std::optional<Header> headerOf(std::vector<Cell> cells, Time docDate) {
  // A month in words and its year are two cells of one heading («marzo 2025»).
  for (size_t i = 0; i + 1 < cells.size(); ++i)
    if (monthOfWord(cells[i].text) > 0 && (cells[i + 1].text.size() == 4 || cells[i + 1].text.size() == 2) &&
        yearOf(cells[i + 1].text) > 0 && cells[i + 1].from <= cells[i].to + 3) {
      const char* begin = cells[i].text.data();
      const char* end = cells[i + 1].text.data() + cells[i + 1].text.size();
      cells[i] = {std::string_view(begin, static_cast<size_t>(end - begin)), cells[i].from, cells[i + 1].to};
      cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
  Header h;
  bool seenDate = false, partial = false;
  for (const auto& c : cells) {
    std::optional<Time> day;
    if (isDate(c.text)) {
      day = estraiPrimaData(c.text);
      if (!day) return std::nullopt;
    } else if ((day = partialDate(c.text, docDate))) {
      partial = true;
    }
    if (day) {
      if (!h.days.empty() && h.unitFrom != std::numeric_limits<size_t>::max()) return std::nullopt;
      h.dates.push_back(c);
      h.days.push_back(*day);
      seenDate = true;
      continue;
    }
    for (char ch : c.text)
      if (text::IsAsciiDigit(static_cast<unsigned char>(ch))) return std::nullopt;
    if (seenDate && h.unitFrom == std::numeric_limits<size_t>::max()) h.unitFrom = c.from;
  }
  if (h.dates.size() < 2) return std::nullopt;
  if (partial) {
    bool up = true, down = true;
    for (size_t i = 1; i < h.days.size(); ++i) {
      up = up && h.days[i - 1] < h.days[i];
      down = down && h.days[i - 1] > h.days[i];
    }
    if (!up && !down) return std::nullopt;
  }
  return h;
}

// A ruled line with its rules made blanks and each empty cell between two rules made «-».
std::string withoutRules(std::string_view line) {
  std::string out;
  size_t lastRule = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '|') continue;
    if (lastRule != std::string_view::npos) {
      std::string_view cell = text::TrimSpace(line.substr(lastRule + 1, i - lastRule - 1));
      out += cell.empty() ? " -" : " " + std::string(cell);
    } else {
      out += std::string(line.substr(0, i));
    }
    out += ' ';
    lastRule = i;
  }
  if (lastRule != std::string_view::npos) out += std::string(line.substr(lastRule + 1));
  return out;
}

// A cell that stands for an exam not done that day.
bool notDone(std::string_view c) {
  for (std::string_view p : {"-", "--", "\u2013", "\u2014", "n.d.", "nd", "n.e."})
    if (c == p) return true;
  return false;
}

// The analyte's name without a bracketed qualifier («Colesterolo LDL (calcolato)»).
std::string nameWithoutQualifier(std::string_view name) {
  std::string out;
  int depth = 0;
  for (char c : name) {
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0) out.push_back(c);
  }
  return std::string(text::TrimSpace(out));
}

// The same for a row's name as printed, or without its brackets when they name the scale's
// version («IADL (Lawton)») rather than the marker it was computed on («DAS28 (PCR)»).
std::string scaleOfNamedRow(std::string_view name, std::string_view cell, std::string* value = nullptr) {
  std::string scale = scaleOfRow(name, cell, value);
  return scale.empty() ? scaleOfRow(nameWithoutQualifier(name), cell, value) : scale;
}

// «%» and «mL/min/1,73m²» are units too, though one has no letter and the other is long.
bool looksLikeUnit(std::string_view c) {
  return sembraUnitaLab(c) || c == "%" || (c.find('/') != std::string_view::npos && unitIsPlausible(c));
}

// The unit a row writes in brackets after the analyte's name («Creatinina (mg/dL)», «Potassio
// [mmol/L]»), as a table without a unit column does; "" when the brackets hold anything else.
std::string unitInTheName(std::string_view name) {
  const size_t open = name.find_last_of("([");
  if (open == std::string_view::npos) return "";
  const size_t close = name.find_first_of(")]", open);
  if (close == std::string_view::npos) return "";
  std::string_view inner = text::TrimSpace(name.substr(open + 1, close - open - 1));
  if (inner.empty() || !text::TrimSpace(name.substr(close + 1)).empty()) return "";
  return looksLikeUnit(inner) ? std::string(inner) : "";
}

// The default unit of the analyte's first value-table row, "" when none.
std::string defaultUnit(std::string_view nome) {
  for (const auto& row : labTextPatterns())
    if (row.Nome == nome) return row.DefaultUnit;
  return "";
}

// The columns of a line: its cells between tabs, or between runs of two or more blanks where the
// line has no tab; each trimmed, the empty ones kept as «not done» only between tabs.
std::vector<std::string_view> columnsOf(std::string_view line) {
  std::vector<std::string_view> out;
  const bool tabs = line.find('\t') != std::string_view::npos;
  size_t from = 0;
  while (from <= line.size()) {
    size_t to = tabs ? line.find('\t', from) : line.find("  ", from);
    if (to == std::string_view::npos) to = line.size();
    const std::string_view cell = text::TrimSpace(line.substr(from, to - from));
    if (tabs || !cell.empty()) out.push_back(cell);
    from = to + (tabs ? 1 : 2);
    while (!tabs && from < line.size() && line[from] == ' ') ++from;
  }
  return out;
}

// A heading of a table whose columns are analytes and whose rows are days («Data  Creatinina
// eGFR  Proteinuria»): the day's column first, then two or more analytes the prose reader knows,
// each column's unit in brackets when written. Nothing for any other line.
struct TransposedHeader {
  std::vector<std::string> nomi, units;
};
std::optional<TransposedHeader> transposedHeaderOf(std::string_view line) {
  static const RE2 kDayColumn(R"((?i)^(?:data(?:\s+(?:del\s+)?(?:prelievo|esame|controllo))?|mese|anno)$)");
  auto dayColumn = [](std::string_view c) { return RE2::FullMatch(re2::StringPiece(c.data(), c.size()), kDayColumn); };
  std::vector<std::string_view> cols = columnsOf(line);
  if (cols.size() < 3) {
    // Blanks squeezed to one (a word processor's tabs read as a blank): one word a column, the
    // day's heading of one or two words.
    const std::vector<std::string_view> words = text::Fields(line);
    if (words.size() < 3) return std::nullopt;
    size_t first = 1;
    if (words.size() >= 4 && dayColumn(std::string_view(words[0].data(), static_cast<size_t>(words[1].data() + words[1].size() - words[0].data()))))
      first = 2;
    cols.assign(1, std::string_view(words[0].data(), static_cast<size_t>(words[first - 1].data() + words[first - 1].size() - words[0].data())));
    cols.insert(cols.end(), words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
  }
  if (cols.size() < 3 || !dayColumn(cols[0])) return std::nullopt;
  TransposedHeader h;
  for (size_t i = 1; i < cols.size(); ++i) {
    if (std::ranges::any_of(cols[i], [](char ch) { return text::IsAsciiDigit(static_cast<unsigned char>(ch)); }) &&
        cols[i].find('(') == std::string_view::npos)
      return std::nullopt;
    std::string nome = normalizzaNomeLab(nameWithoutQualifier(cols[i]));
    if (nome.empty()) return std::nullopt;
    h.nomi.push_back(std::move(nome));
    h.units.push_back(unitInTheName(cols[i]));
  }
  return h;
}

// The line of t that starts at from, without its line end; from moves past it (past the text's
// end after the last line).
std::string_view nextLine(std::string_view t, size_t& from) {
  size_t nl = t.find('\n', from);
  std::string_view line = t.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
  from = nl == std::string_view::npos ? t.size() + 1 : nl + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Whether a unit a table writes for an analyte can be its: none written, or one of the analyte's
// family that a report could print.
bool unitFitsAnalyte(const std::string& nome, const std::string& unit) {
  if (unit.empty()) return true;
  const std::string def = defaultUnit(nome);
  return (def.empty() || UnitFamilyCompatible(def, unit)) && unitIsPlausible(unit);
}

// The tag of one cell of a table: the analyte's value of the day, in the unit written, else the
// analyte's usual one (a row that prints no unit is read as the same row in prose would be).
// Nothing for a value the analyte cannot take.
std::optional<ClinicalTag> cellTag(const DocParsed& doc, const std::string& source, const std::string& nome,
                                   std::string_view value, const std::string& unit, std::string flag, Time day,
                                   std::string_view line) {
  NormalizedLabValue n = NormalizeLabValue(nome, text::ReplaceAll(value, ",", "."), unit);
  if (n.Reject) return std::nullopt;
  ClinicalTag tag;
  tag.Categoria = "lab";
  tag.Nome = nome;
  tag.Valore = n.Valore;
  tag.Unita = !n.Unita.empty() ? n.Unita : unit.empty() ? defaultUnit(nome) : unit;
  tag.Interp = std::move(flag);
  tag.Contesto = std::string(text::TrimSpace(line));
  tag.Sorgente = doc.NomeFile;
  tag.Data = day;
  tag.DocDate = doc.DataDocumento;
  tag.TipoSorgente = source;
  return tag;
}

// The values of a table whose columns are analytes and whose rows are days, each value of its
// row's day («Data | Creatinina | eGFR» then «03/2023 | 1,4 | 52», «06/2026 | 1,9 | 34»): every
// row is dated, so the newest row is the newest value whatever order the rows are in. A row that
// does not open with a day (a reference range, a target, the prose after the table) ends it, and
// a row with another count of columns than the heading is left: its cells cannot be placed.
std::vector<ClinicalTag> transposedLabTags(const DocParsed& doc) {
  std::vector<ClinicalTag> out;
  std::string_view t = doc.Testo;
  std::optional<TransposedHeader> header;
  const std::string source = classifyDocSource(doc.TipoReferto);
  for (size_t from = 0; from <= t.size();) {
    std::string_view line = nextLine(t, from);
    if (auto h = transposedHeaderOf(line)) {
      header = std::move(h);
      continue;
    }
    if (!header) continue;
    std::vector<std::string_view> cols = columnsOf(line);
    if (cols.empty()) continue;
    if (line.find('\t') == std::string_view::npos) {
      // Read by words: a value (or «-») opens a cell, a unit after it stays in its cell.
      const std::vector<std::string_view> words = text::Fields(line);
      cols.assign(1, words[0]);
      for (size_t w = 1; w < words.size(); ++w) {
        std::string_view v = words[w];
        flagAttaccato(v);
        if (isValue(v) || notDone(words[w]) || cols.size() == 1)
          cols.push_back(words[w]);
        else
          cols.back() = std::string_view(cols.back().data(), static_cast<size_t>(words[w].data() + words[w].size() - cols.back().data()));
      }
    }
    std::optional<Time> day = isDate(cols[0]) ? estraiPrimaData(cols[0]) : partialDate(cols[0], doc.DataDocumento);
    if (!day) {
      header.reset();
      continue;
    }
    if (cols.size() != header->nomi.size() + 1) continue;
    for (size_t c = 1; c < cols.size(); ++c) {
      const std::vector<std::string_view> words = text::Fields(cols[c]);
      if (words.empty() || notDone(cols[c])) continue;
      std::string_view value = words[0];
      std::string flag = flagAttaccato(value);
      if (!isValue(value)) continue;
      std::string unit = header->units[c - 1];
      if (words.size() >= 2 && looksLikeUnit(words[1])) unit = std::string(words[1]);
      const std::string& nome = header->nomi[c - 1];
      if (!unitFitsAnalyte(nome, unit)) continue;
      if (auto tag = cellTag(doc, source, nome, value, unit, std::move(flag), *day, line)) out.push_back(std::move(*tag));
    }
  }
  return out;
}

}  // namespace

std::vector<ClinicalTag> cumulativeLabTags(const DocParsed& doc) {
  std::vector<ClinicalTag> out;
  std::string_view t = doc.Testo;
  std::optional<Header> header;
  std::string unruled;
  const std::string source = classifyDocSource(doc.TipoReferto);
  for (size_t from = 0; from <= t.size();) {
    std::string_view line = nextLine(t, from);
    // A table drawn with rules («Creatinina | 1,7 | 2,2 | 2,9»): the rules part the cells, an
    // empty cell between two of them is an exam not done that day.
    const std::string_view printed = line;
    const bool ruled = std::ranges::count(line, '|') >= 2;
    // A table without outer rules that ends a row on a rule («GDS-15 | 7/15 | ») leaves that row's
    // last cell empty; one with outer rules («| MMSE | 21 | 12 |») closes its row there.
    const std::string_view trimmed = text::TrimSpace(line);
    const bool lastCellEmpty = ruled && trimmed.ends_with('|') && !trimmed.starts_with('|');
    if (ruled) {
      unruled = withoutRules(line);
      line = unruled;
    }
    std::vector<Cell> cells = cellsOf(line);
    if (cells.empty()) continue;  // a blank line inside the table keeps it open
    // A row of scales («IADL (Lawton)  4/8  1/8») reads like a heading of days and months.
    auto rowOfAScale = [&] {
      std::string label;
      for (const auto& c : cells) {
        if (std::ranges::any_of(c.text, [](char ch) { return text::IsAsciiDigit(static_cast<unsigned char>(ch)); }))
          return !label.empty() && scoreInCell(c.text) && !scaleOfNamedRow(label, c.text).empty();
        label += (label.empty() ? "" : " ") + std::string(c.text);
      }
      return false;
    };
    if (auto h = rowOfAScale() ? std::nullopt : headerOf(cells, doc.DataDocumento)) {
      // A page whose blanks were squeezed (a word processor's tabs read as one blank) keeps the
      // cells' order but not their columns.
      // A ruled table's cells are read in their order, its rules keeping no column of the page.
      h->aligned = !ruled && line.find("  ") != std::string_view::npos;
      header = std::move(h);
      continue;
    }
    if (!header) continue;
    // The name: the cells before the first value that start left of the first date column (a
    // long name may run into it).
    const size_t firstColumn = header->aligned ? header->dates.front().from : std::numeric_limits<size_t>::max();
    std::string name;
    size_t k = 0;
    auto startsValues = [&](std::string_view c) {
      if (isValue(c) || scoreInCell(c)) return true;
      if (header->aligned) return false;
      std::string_view cut = c;
      return notDone(c) || !flagAttaccato(cut).empty();
    };
    // A unit column may stand between the name and the dates («Creatinina  mg/dL  1,12  1,35»);
    // only an amount per volume or a percentage is taken there, as a word of the name («LDL»)
    // may read as a unit.
    std::string unit;
    for (; k < cells.size() && cells[k].from + 2 < firstColumn && !startsValues(cells[k].text); ++k) {
      // The unit in its own cell or in brackets after the name («Creatinina (mg/dL)»).
      std::string_view c = cells[k].text;
      if (c.size() > 2 && (c.front() == '(' || c.front() == '[') && (c.back() == ')' || c.back() == ']'))
        c = text::TrimSpace(c.substr(1, c.size() - 2));
      if (!name.empty() && unit.empty() && (c == "%" || (c.find('/') != std::string_view::npos && looksLikeUnit(c)))) {
        unit = std::string(c);
        continue;
      }
      if (!name.empty()) name += ' ';
      name += cells[k].text;
    }
    // A row's name or unit wrapped onto the line below it («(mg/dL)», «CKD-EPI») writes no
    // figure and keeps the table open: the rows after it are still of the header's days.
    if (name.empty() || k == cells.size()) {
      const bool wrappedName = k == cells.size() && cells.size() <= 2 && std::ranges::none_of(cells, [](const Cell& c) {
        return std::ranges::any_of(c.text, [](char ch) { return text::IsAsciiDigit(static_cast<unsigned char>(ch)); });
      });
      if (!wrappedName) header.reset();  // a line that is no row ends the table
      continue;
    }
    std::vector<std::string> values(header->dates.size()), flags(header->dates.size());
    bool any = false;
    size_t lastColumn = header->dates.size();
    if (!header->aligned) {
      // The cells in their order: one value or «-» per date column, a flag with the value before
      // it. A row with another count of cells cannot say which day each value is of: it is left.
      std::vector<std::string> cellValues, cellFlags;
      for (; k < cells.size(); ++k) {
        Cell c = cells[k];
        std::string glued = flagAttaccato(c.text);
        if (notDone(c.text)) {
          cellValues.emplace_back(), cellFlags.emplace_back();
        } else if (isValue(c.text) || scoreInCell(c.text)) {
          cellValues.emplace_back(c.text), cellFlags.push_back(std::move(glued));
        } else if (!cellValues.empty() && flagDiReferto(c.text)) {
          if (cellFlags.back().empty()) cellFlags.back() = flagNormalizzato(c.text);
        } else {
          if (sembraUnitaLab(c.text) || c.text == "%" || (c.text.find('/') != std::string_view::npos && unitIsPlausible(c.text)))
            unit = std::string(c.text), ++k;
          break;
        }
      }
      if (lastCellEmpty && cellValues.size() + 1 == values.size() && k == cells.size())
        cellValues.emplace_back(), cellFlags.emplace_back();
      if (cellValues.size() != values.size()) {
        bool anyValue = std::ranges::any_of(cellValues, [](const std::string& v) { return !v.empty(); });
        if (!anyValue) header.reset();
        continue;
      }
      values = std::move(cellValues), flags = std::move(cellFlags);
      any = std::ranges::any_of(values, [](const std::string& v) { return !v.empty(); });
    }
    for (; header->aligned && k < cells.size(); ++k) {
      Cell c = cells[k];
      std::string glued = flagAttaccato(c.text);
      // A flag belongs to the value before it, even where it runs under the unit's heading.
      const bool value = isValue(c.text) || scoreInCell(c.text);
      if (!value && flagDiReferto(c.text)) {
        if (lastColumn < flags.size() && flags[lastColumn].empty()) flags[lastColumn] = flagNormalizzato(c.text);
        continue;  // "-": the exam of that day was not done
      }
      if (c.from + 1 >= header->unitFrom || !value) {
        // «%» and «mL/min/1,73m²» are units too, though one has no letter and the other is long.
        // A unit column after the values, the name's «%» already taken or not.
        if (looksLikeUnit(c.text)) {
          if (unit.empty()) unit = std::string(c.text);
          ++k;
        }
        break;
      }
      size_t best = 0;
      double bestDistance = std::numeric_limits<double>::max();
      for (size_t d = 0; d < header->dates.size(); ++d) {
        double distance = std::fabs(header->dates[d].centre() - c.centre());
        if (distance < bestDistance) bestDistance = distance, best = d;
      }
      if (values[best].empty()) values[best] = std::string(c.text), any = true;
      if (!glued.empty() && flags[best].empty()) flags[best] = std::move(glued);
      lastColumn = best;
    }
    // The reference column: what stands after the unit, when it reads as an interval.
    std::string reference;
    {
      std::string rest;
      for (size_t r = k; r < cells.size(); ++r) rest += (rest.empty() ? "" : " ") + std::string(cells[r].text);
      if (leggiRiferimento(rest)) reference = std::move(rest);
    }
    if (!any) {
      header.reset();
      continue;
    }
    std::string nome = normalizzaNomeLab(nameWithoutQualifier(name));
    // A scale's row («MMSE | 23/30 | 14/30»): every figure must read as that scale's, each cell a
    // score of its day; a score against a maximum in any other row is no value of a day (a titre).
    const bool scores = std::ranges::any_of(values, [](const std::string& v) { return scoreInCell(v).has_value(); });
    const bool scale = nome.empty();
    if (scale) {
      const auto first = std::ranges::find_if(values, [](const std::string& v) { return !v.empty(); });
      nome = scaleOfNamedRow(name, *first);
      for (auto& v : values) {
        std::string figure;
        if (nome.empty() || v.empty()) continue;
        if (scaleOfNamedRow(name, v, &figure) != nome) nome.clear();
        else v = std::move(figure);
      }
      if (nome.empty()) {
        if (scores) header.reset();
        continue;
      }
    } else if (scores) {
      header.reset();
      continue;
    }
    // A scale's brackets name its version («IADL (Lawton)»), never a unit.
    if (unit.empty() && !scale) unit = unitInTheName(name);
    if (!unitFitsAnalyte(nome, unit)) continue;
    nome = riconciliaFormulaLeucocitaria(nome, unit);
    // A row that prints no unit is in the analyte's usual one, as the same row read as prose
    // would be: a creatinine or a filtration rate without its unit is no value at all.
    for (size_t d = 0; d < values.size(); ++d) {
      if (values[d].empty()) continue;
      auto tag = cellTag(doc, source, nome, values[d], unit, flags[d], header->days[d], printed);
      if (!tag) continue;
      if (stessaUnita(tag->Unita, unit)) tag->Riferimento = reference;
      out.push_back(std::move(*tag));
    }
  }
  for (auto& tag : transposedLabTags(doc)) out.push_back(std::move(tag));
  return out;
}

}  // namespace breluna::engine
