#include "engine/knowledge/molecular_markers.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

std::vector<molecularMarkerDef>& Markers() {
  static std::vector<molecularMarkerDef> m;
  return m;
}

Result<std::string> readText(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(Sprintf("%s: atteso un testo", key));
  return it->get<std::string>();
}

Result<molecularMarkerDef> decodeMarker(const Json& j) {
  if (!j.is_object()) return Fail("markers: atteso un oggetto");
  molecularMarkerDef m;
  for (auto [key, out] : {std::pair{"nome", &m.Nome}, {"label_prefix", &m.LabelPrefix}, {"value_format", &m.ValueFormat}}) {
    auto v = readText(j, key);
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  for (auto [key, out] : {std::pair{"applies_to", &m.AppliesTo}, {"applies_context", &m.AppliesContext},
                          {"patterns", &m.Patterns}}) {
    auto v = jsondoc::ReadStringList(j, key);
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  auto norm = jsondoc::ReadStringMap(j, "value_normalize");
  if (!norm) return std::unexpected(norm.error());
  m.ValueNormalize = std::move(*norm);
  return m;
}

// The value of a match: trimmed, normalised when the table knows it, then formatted.
std::string markerValue(const molecularMarkerDef& m, std::string_view group) {
  std::string v(text::TrimSpace(group));
  if (auto it = m.ValueNormalize.find(text::ToLower(v)); it != m.ValueNormalize.end()) v = it->second;
  if (!m.ValueFormat.empty()) v = Sprintf(m.ValueFormat, v);
  return v;
}

}  // namespace

startup::LoadResult loadMolecularMarkers() {
  Markers().clear();
  auto doc = jsondoc::LoadObject("molecular_markers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::vector<molecularMarkerDef> markers;
  if (auto it = doc->find("markers"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("markers: attesa una lista"));
    for (const auto& j : *it) {
      auto m = decodeMarker(j);
      if (!m) return startup::DocumentFailed(m.error());
      markers.push_back(std::move(*m));
    }
  }
  size_t patterns = 0;
  for (auto& m : markers) {
    for (const auto& p : m.Patterns) {
      auto re = std::make_shared<const RE2>(p, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("WARN: molecular_markers pattern invalido per %s: %v", m.Nome, re->error());
        continue;
      }
      m.compiled.push_back(std::move(re));
      ++patterns;
    }
  }
  Markers() = std::move(markers);
  return startup::TableSizes{{"molecularMarkers", Markers().size()}, {"molecularMarkerPatterns", patterns}};
}

const std::vector<molecularMarkerDef>& molecularMarkers() { return Markers(); }

std::vector<ExtractedMarker> ExtractMolecularMarkers(std::string_view input) {
  std::vector<ExtractedMarker> out;
  if (input.empty() || Markers().empty()) return out;
  const std::string lower = text::ToLower(input);
  for (const auto& m : Markers()) {
    if (!m.AppliesContext.empty() &&
        std::none_of(m.AppliesContext.begin(), m.AppliesContext.end(),
                     [&](const std::string& w) { return text::Contains(lower, text::ToLower(w)); }))
      continue;
    for (const auto& re : m.compiled) {
      if (re->NumberOfCapturingGroups() < 1) continue;
      re2::StringPiece groups[2];
      if (!re->Match(input, 0, input.size(), RE2::UNANCHORED, groups, 2)) continue;
      out.push_back({m.Nome, m.LabelPrefix, markerValue(m, std::string_view(groups[1].data(), groups[1].size())),
                     std::string(groups[0].data(), groups[0].size())});
      break;
    }
  }
  return out;
}

}  // namespace breluna::engine
