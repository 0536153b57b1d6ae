#include "engine/tagging/admission_discharge.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace breluna::engine {

namespace {

// How far back a table's header may stand above a row, in lines.
constexpr int kHeaderLines = 6;

bool isNumberByte(char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)) || c == ',' || c == '.'; }

// The numbers of a stretch of a row, in order: runs of digits with a decimal comma or point,
// separated by blanks, tabs or cell bars; a word ends the row's values.
std::vector<std::string> rowNumbers(std::string_view row) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < row.size()) {
    char c = row[i];
    if (c == ' ' || c == '\t' || c == '|' || c == ';') {
      ++i;
      continue;
    }
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) break;
    size_t j = i;
    while (j < row.size() && isNumberByte(row[j])) ++j;
    std::string_view n = row.substr(i, j - i);
    while (!n.empty() && (n.back() == ',' || n.back() == '.')) n.remove_suffix(1);
    out.emplace_back(n);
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

bool admissionContext(std::string_view text, size_t p) {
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
  std::string before = text::ToLowerKeep(text.substr(from, p - from));
  for (std::string_view w : {"pronto soccorso", "in ps", "in p.s.", "al ps", "al triage", "in accettazione",
                             "all'ingresso", "all’ingresso", "all'arrivo", "all’arrivo", "al momento del ricovero",
                             "all'ammissione", "all’ammissione", "in ingresso"})
    if (size_t at = before.find(w); at != std::string::npos && !text::IsWordAt(before, at + w.size())) return true;
  return false;
}

bool valoreDiIngressoAcuto(const ProfiloValore& v) {
  return !v.Derivazioni.empty() && v.Derivazioni.front().Sezione == kSezioneIngressoAcuto;
}

}  // namespace breluna::engine
