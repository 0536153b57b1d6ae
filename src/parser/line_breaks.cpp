#include "parser/line_breaks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <unicode/uchar.h>

#include "common/text.h"
#include "parser/patterns.h"

namespace breluna::parser {

namespace {

// A grave vowel alone after a word is the end of that word split off by OCR («citt à»), but for
// «è»: alone it is the verb («non è mai stato assunto») and stays a word of its own.
const RE2& splitAccentRe() {
  static const RE2 re(R"re(([a-zA-Z]) ([àìòùÀÌÒÙ])(\s|[.,;:!?\-)\]]|$))re");
  return re;
}
const RE2& listItemRe() {
  static const RE2 re(R"re(^\s*[-•*]\s|^\s*\d{1,3}[.)]\s|^\s*[a-zA-Z][.)]\s)re");
  return re;
}
const RE2& labValueRe() {
  static const RE2 re(
      R"re(^\s*[A-Za-z][\w\s]{2,25}\d+[.,]?\d*\s+(mg/dL|g/dL|g/L|mmol/L|mU/mL|U/L|µg|ng/mL|pg/mL|fL|mm/h|mEq/L|IU/L|kPa|mosm)\b)re");
  return re;
}
const RE2& capsHeadingRe() {
  static const RE2 re(R"re(^[A-ZÀÈÉÌÒÙ\s\d.:/'/-]{4,}$)re");
  return re;
}
const RE2& tableGapRe() {
  static const RE2 re(R"re(\s{3,})re");
  return re;
}

// Words after which a capitalised next line still continues the sentence ("residente a /
// Trieste").
bool isFunctionWord(std::string_view w) {
  static const std::array<std::string_view, 38> kWords = {
      "e",   "o",    "di",   "del", "della", "dei",  "delle", "degli", "in",    "con",  "per",  "che", "il",
      "la",  "le",   "lo",   "gli", "un",    "una",  "al",    "alla",  "alle",  "a",    "da",   "dal", "dalla",
      "su",  "sul",  "sulla", "nel", "nella", "tra",  "fra",   "non",   "si",    "come", "quale", "quali"};
  for (std::string_view k : kWords) {
    if (w == k) return true;
  }
  return false;
}

bool isBlankLine(std::string_view line) { return text::TrimSpace(line).empty(); }

// A number, a date or a value against a bound as a table cell prints it («2,9», «<0,5», «11/2026»).
bool isNumericCell(std::string_view w) {
  while (!w.empty() && (w.front() == '<' || w.front() == '>')) w.remove_prefix(1);
  if (w.empty() || !text::IsAsciiDigit(static_cast<unsigned char>(w.front()))) return false;
  for (char c : w)
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c)) && c != ',' && c != '.' && c != '/' && c != '-') return false;
  return true;
}

// A row of a table whose cells are parted by single blanks or by rules («Creatinina 1,7 2,2 2,9»,
// «eGFR | 36 | 27 | 19», a heading of dated columns): a name, then two or more figures ending the
// line. Prose does not end a line on two bare figures in a row, and the row after it is another
// row even when it opens in lower case («eGFR»), never the rest of a sentence.
bool isTableRow(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '|') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '|') ++j;
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  auto figuresBefore = [&](size_t end) {
    size_t n = 0;
    while (n < end && isNumericCell(words[end - 1 - n])) ++n;
    return n;
  };
  size_t trailing = figuresBefore(words.size());
  // A laboratory's row may close on its unit and its reference («… 2,6 3,2 mg/dL 0,7-1,2»).
  if (trailing < 2 && words.size() > trailing + 1) {
    const std::string_view unit = words[words.size() - 1 - trailing];
    const bool isUnit = unit == "%" || (unit.find('/') != std::string_view::npos && !isNumericCell(unit) &&
                                        std::ranges::any_of(unit, [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }));
    if (isUnit) trailing = figuresBefore(words.size() - 1 - trailing) >= 2 ? figuresBefore(words.size() - 1 - trailing) + 1 + trailing : 0;
  }
  return trailing >= 2 && trailing < words.size() && firstLetterOf(line).has_value();
}

}  // namespace

std::string_view lastWordOf(std::string_view line) {
  size_t pos = line.find_last_of(" \t");
  return pos == std::string_view::npos ? line : line.substr(pos + 1);
}

std::optional<char32_t> firstLetterOf(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    int len = 0;
    char32_t c = text::DecodeRune(line, i, &len);
    if (!text::IsUnicodeSpace(c)) {
      if (u_isalpha(static_cast<UChar32>(c))) return c;
      return std::nullopt;
    }
    i += static_cast<size_t>(len);
  }
  return std::nullopt;
}

bool isProtectedLine(std::string_view line) {
  std::string_view t = text::TrimSpace(line);
  if (t.empty()) return true;
  re2::StringPiece sp(t.data(), t.size());
  if (RE2::PartialMatch(sp, listItemRe())) return true;
  if (RE2::PartialMatch(sp, labValueRe())) return true;
  if (t.size() < 80 && RE2::PartialMatch(sp, capsHeadingRe())) return true;
  if (RE2::PartialMatch(sp, tableGapRe())) return true;
  if (isTableRow(t)) return true;
  if (t.size() < 15 && t.back() == ':') return true;
  return false;
}

bool shouldJoin(std::string_view current, std::string_view next) {
  if (current.empty() || next.empty()) return false;
  if (current.back() == '-' && lastWordOf(current).size() > 1) return true;
  switch (current.back()) {
    case '.': case '!': case '?': case ':': case ';': return false;
    default: break;
  }
  std::optional<char32_t> letter = firstLetterOf(next);
  if (!letter) return false;
  UChar32 c = static_cast<UChar32>(*letter);
  if (u_isupper(c)) {
    return current.back() == ',' || isFunctionWord(text::ToLower(lastWordOf(current)));
  }
  return u_islower(c) != 0;
}

std::string joinLines(std::string_view current, std::string_view next) {
  if (!current.empty() && current.back() == '-') {
    std::string_view word = lastWordOf(current);
    if (word.size() - 1 > 1) {
      std::string out(current.substr(0, current.size() - 1));
      out.append(next);
      return out;
    }
  }
  std::string out(current);
  out.push_back(' ');
  out.append(next);
  return out;
}

std::vector<std::string> splitParagraphs(std::string_view text) {
  std::vector<std::string> paragraphs;
  std::string cur;
  bool open = false;
  for (const std::string& line : text::Split(text, "\n")) {
    if (isBlankLine(line)) {
      if (open) paragraphs.push_back(std::move(cur));
      cur.clear();
      open = false;
      continue;
    }
    if (open) cur.push_back('\n');
    cur.append(line);
    open = true;
  }
  if (open) paragraphs.push_back(std::move(cur));
  return paragraphs;
}

std::string cleanParagraph(std::string_view paragraph) {
  std::vector<std::string> raw = text::Split(paragraph, "\n");
  if (raw.size() <= 1) return std::string(paragraph);
  std::vector<std::string_view> lines;
  lines.reserve(raw.size());
  for (const std::string& l : raw) lines.push_back(text::TrimSpace(l));

  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isProtectedLine(lines[i])) {
      out.emplace_back(lines[i]);
      continue;
    }
    std::string cur(lines[i]);
    while (i + 1 < lines.size() && !isProtectedLine(lines[i + 1]) && shouldJoin(cur, lines[i + 1])) {
      cur = joinLines(cur, lines[i + 1]);
      ++i;
    }
    out.push_back(std::move(cur));
  }
  return text::Join(out, "\n");
}

std::string CleanLineBreaks(std::string_view text) {
  if (text.empty()) return std::string(text);
  std::string s = text::ReplaceAll(text, "\r\n", "\n");
  RE2::GlobalReplace(&s, splitAccentRe(), "\\1\\2\\3");
  std::vector<std::string> paragraphs = splitParagraphs(s);
  for (std::string& p : paragraphs) p = cleanParagraph(p);
  return text::Join(paragraphs, "\n\n");
}

}  // namespace breluna::parser
