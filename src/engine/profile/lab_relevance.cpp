#include "engine/profile/lab_relevance.h"

#include <charconv>
#include <string>

namespace breluna::engine {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipDigits(const std::string& s, size_t i) {
  while (i < s.size() && isDigit(s[i])) ++i;
  return i;
}

}  // namespace

double parseLabFloat(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t start = i;
  size_t end = skipDigits(s, i);
  bool digits = end > start;
  if (end < s.size() && s[end] == '.') {
    size_t frac = skipDigits(s, end + 1);
    digits = digits || frac > end + 1;
    end = frac;
  }
  if (!digits) return 0;
  // An exponent counts only with at least one digit: "5e" and "5e+" read as 5.
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    size_t j = end + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (size_t k = skipDigits(s, j); k > j) end = k;
  }
  double v = 0;
  auto [_, ec] = std::from_chars(s.data() + start, s.data() + end, v, std::chars_format::general);
  if (ec != std::errc()) return 0;  // beyond the range of a double
  return negative ? -v : v;
}

}  // namespace breluna::engine
