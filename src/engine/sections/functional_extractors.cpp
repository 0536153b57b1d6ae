#include "engine/sections/functional_extractors.h"

#include "common/text.h"

namespace breluna::engine {

FunctionalCDA2Match matchCDA2Functional(std::string_view displayName, std::string_view code, std::string_view value) {
  std::string name = text::ToLower(displayName);
  std::string_view c = text::TrimSpace(code);
  auto is = [&](std::initializer_list<std::string_view> codes) {
    for (auto k : codes)
      if (c == k) return true;
    return false;
  };
  const char* label = nullptr;
  const char* max = nullptr;
  if (is({"72106-8", "57243-3", "77306-1"}) || text::Contains(name, "barthel")) {
    label = "Barthel", max = "/100";
  } else if (is({"72172-0", "72107-6"}) || text::Contains(name, "mmse") || text::Contains(name, "mini-mental") ||
             text::Contains(name, "mini mental")) {
    label = "MMSE", max = "/30";
  } else if (is({"72133-2"}) || text::Contains(name, "katz") || name.starts_with("adl")) {
    label = "ADL", max = "/6";
  } else if (is({"72131-6"}) || text::Contains(name, "iadl") || text::Contains(name, "lawton")) {
    label = "IADL", max = "/8";
  } else {
    return {};
  }
  std::string v(text::TrimSpace(text::ReplaceAll(value, ",", ".")));
  if (v.empty()) return {};
  return {label, std::string(label) + ": " + v + max, true};
}

std::vector<std::string> ExtractFunctionalVerbatim(const ClinicalProfile&) { return {}; }

}  // namespace breluna::engine
