#include "engine/knowledge/icd9_codes.h"

namespace breluna::engine {

std::string icd9Prefix3(std::string_view code) {
  std::string digits;
  for (char ch : code) {
    if (ch < '0' || ch > '9') continue;
    digits.push_back(ch);
    if (digits.size() == 3) return digits;
  }
  return {};
}

}  // namespace breluna::engine
