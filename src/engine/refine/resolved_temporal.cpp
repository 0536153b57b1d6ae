#include "engine/refine/resolved_temporal.h"

#include <utility>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {

resolvedTemporalFile resolvedTemporal;

namespace {

Result<int> ReadInt(const Json& doc, const char* key, int def) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return def;
  if (!it->is_number_integer()) return Fail(Errorf("%s: atteso un intero", key));
  const long long v = it->get<long long>();
  return v <= 0 ? def : static_cast<int>(v);
}

}  // namespace

startup::LoadResult loadResolvedTemporal() {
  resolvedTemporal = {};
  auto doc = jsondoc::Load("resolved_temporal.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  resolvedTemporalFile f;
  auto minLen = ReadInt(*doc, "min_keyword_len", 5);
  if (!minLen) return startup::DocumentFailed(minLen.error());
  auto gap = ReadInt(*doc, "prefix_gap_max", 42);
  if (!gap) return startup::DocumentFailed(gap.error());
  f.MinKeywordLen = *minLen;
  f.PrefixGapMax = *gap;
  if (auto it = doc->find("sentence_boundary"); it != doc->end() && !it->is_null()) {
    if (!it->is_string()) return startup::DocumentFailed(Error("sentence_boundary: atteso un testo"));
    f.SentenceBoundary = it->get<std::string>();
  }
  if (f.SentenceBoundary.empty()) f.SentenceBoundary = ".;\n";
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"postfix_markers", &f.PostfixMarkers},     {"prefix_markers", &f.PrefixMarkers},
      {"procedure_markers", &f.ProcedureMarkers}, {"activity_markers", &f.ActivityMarkers},
      {"lato_dx_tokens", &f.LatoDxTokens},        {"lato_sn_tokens", &f.LatoSnTokens},
      {"lato_bilat_tokens", &f.LatoBilatTokens},  {"never_remove_conditions", &f.NeverRemoveConditions},
  };
  for (const auto& [key, field] : lists) {
    auto list = jsondoc::ReadStringList(*doc, key);
    if (!list) return startup::DocumentFailed(list.error());
    for (auto& s : *list)
      if (!s.empty()) field->push_back(std::move(s));
  }
  auto connectors = jsondoc::ReadStringList(*doc, "connector_tokens");
  if (!connectors) return startup::DocumentFailed(connectors.error());
  for (const auto& s : *connectors)
    if (!s.empty()) f.ConnectorTokens.insert(text::ToLower(s));
  resolvedTemporal = std::move(f);
  const auto& r = resolvedTemporal;
  return startup::TableSizes{
      {"postfix_markers", r.PostfixMarkers.size()},     {"prefix_markers", r.PrefixMarkers.size()},
      {"procedure_markers", r.ProcedureMarkers.size()}, {"connector_tokens", r.ConnectorTokens.size()},
      {"activity_markers", r.ActivityMarkers.size()},   {"lato_dx_tokens", r.LatoDxTokens.size()},
      {"lato_sn_tokens", r.LatoSnTokens.size()},        {"lato_bilat_tokens", r.LatoBilatTokens.size()},
  };
}

}  // namespace breluna::engine
