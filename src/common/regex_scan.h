// Walks every non-overlapping match of an RE2 expression in a text, left to right, handing the
// caller the whole match and its groups (a group that took no part has a null data()):
//
//   regex::ForEachMatch(re, text, [&](std::span<const std::string_view> m) { use(m[1]); });
#pragma once
#include <re2/re2.h>

#include <span>
#include <string_view>
#include <vector>

namespace breluna::regex {

template <class F>
void ForEachMatch(const RE2& re, std::string_view text, F&& f) {
  if (!re.ok()) return;
  const size_t n = static_cast<size_t>(re.NumberOfCapturingGroups()) + 1;
  std::vector<re2::StringPiece> pieces(n);
  std::vector<std::string_view> m(n);
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, pieces.data(), static_cast<int>(n))) {
    for (size_t i = 0; i < n; ++i) m[i] = std::string_view(pieces[i].data(), pieces[i].size());
    f(std::span<const std::string_view>(m));
    size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    pos = end > pos ? end : pos + 1;
  }
}

}  // namespace breluna::regex
