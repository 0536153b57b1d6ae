#include "engine/knowledge/molecular_markers.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::vector<molecularMarkerDef>& Markers() {
  static std::vector<molecularMarkerDef> m;
  return m;
}

Result<molecularMarkerDef> decodeMarker(const Json& j) {
  molecularMarkerDef m;
  FieldReader f(j, "markers");
  f.Read("nome", m.Nome);
  f.Read("label_prefix", m.LabelPrefix);
  f.Read("applies_to", m.AppliesTo);
  f.Read("applies_context", m.AppliesContext);
  f.Read("patterns", m.Patterns);
  f.Read("value_format", m.ValueFormat);
  if (auto s = f.Done(); !s) return std::unexpected(s.error());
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
  auto decoded = ReadObjectList<molecularMarkerDef>(*doc, "markers", decodeMarker);
  if (!decoded) return startup::DocumentFailed(decoded.error());
  std::vector<molecularMarkerDef> markers = std::move(*decoded);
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
