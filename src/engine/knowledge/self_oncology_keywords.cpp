#include "engine/knowledge/self_oncology_keywords.h"

namespace breluna::engine {
namespace {

std::set<std::string, std::less<>>& Set() {
  static std::set<std::string, std::less<>> s;
  return s;
}

}  // namespace

bool isSelfOncologyKeyword(std::string_view lowerKeyword) { return Set().contains(lowerKeyword); }

void setSelfOncologyKeywords(std::set<std::string, std::less<>> keywords) { Set() = std::move(keywords); }

}  // namespace breluna::engine
