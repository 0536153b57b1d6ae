#include "engine/negation_guards.h"

#include <algorithm>

#include "common/text.h"

namespace breluna::engine {

bool hasSentenceBarrier(std::string_view text, long from, long to) {
  long n = static_cast<long>(text.size());
  long i = std::max(from, 0L);
  long end = std::min(to, n);
  for (; i < end; ++i) {
    char c = text[i];
    if (c == ';' || c == '?') return true;
    if (c == '.') {
      bool before = i > 0 && (text::IsAsciiLetter(static_cast<unsigned char>(text[i - 1])) ||
                              text::IsAsciiDigit(static_cast<unsigned char>(text[i - 1])));
      bool after = i + 1 < n && (text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\t');
      if (before && after) {
        long k = i + 1;
        while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
        if (k >= n) return true;
        unsigned char next = static_cast<unsigned char>(text[k]);
        if (next == '\n' || text::IsAsciiDigit(next) || (next >= 'A' && next <= 'Z')) return true;
      }
    }
    if (c == '\n' && i + 1 < end && text[i + 1] == '\n') return true;
  }
  return false;
}

}  // namespace breluna::engine
