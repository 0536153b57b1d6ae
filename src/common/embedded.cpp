/*
 * Finds compiled-in documents by binary search and returns views straight into the table, without
 * copying.
 */
#include "common/embedded.h"

#include <algorithm>

namespace breluna::embedded {

std::optional<std::string_view> Read(std::string_view name) {
  // The generated table is sorted by name.
  const Entry* b = detail::kEntries;
  const Entry* e = detail::kEntries + detail::kEntryCount;
  auto it = std::lower_bound(b, e, name, [](const Entry& x, std::string_view n) { return std::string_view(x.name) < n; });
  // lower_bound stops at the first name not below the one asked, so an absent name lands on a
  // neighbour or on e.
  if (it == e || std::string_view(it->name) != name) return std::nullopt;
  return std::string_view(it->begin, static_cast<size_t>(it->end - it->begin));
}

std::vector<std::string_view> Names() {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < detail::kEntryCount; ++i) out.emplace_back(detail::kEntries[i].name);
  return out;
}

}  // namespace breluna::embedded
