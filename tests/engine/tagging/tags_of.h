// The tags of one category, in the order the tagger gave them (tests only).
#pragma once
#include <string_view>
#include <vector>

#include "engine/model/tags.h"

namespace breluna::testutil {

inline std::vector<engine::ClinicalTag> TagsOf(const std::vector<engine::ClinicalTag>& tags, std::string_view categoria) {
  std::vector<engine::ClinicalTag> out;
  for (const auto& t : tags)
    if (t.Categoria == categoria) out.push_back(t);
  return out;
}

}  // namespace breluna::testutil
