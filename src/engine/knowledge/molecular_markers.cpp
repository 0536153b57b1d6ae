#include "engine/knowledge/molecular_markers.h"

#include <algorithm>
#include <cctype>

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

// The markers whose alteration a report may write as absent, and the words that say so after the
// match in its clause («KRAS G12C non rilevata», «BRAF V600E wild type») or before it in its
// clause («assenza di mutazione KRAS G12C»).
struct AlterazioneNegata {
  std::vector<std::string> marcatori, dopo, prima;
};

AlterazioneNegata& Negata() {
  static AlterazioneNegata n;
  return n;
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// One of words starts a word of s (a short one, «wt», ends one too).
bool startsAWord(std::string_view s, const std::vector<std::string>& words) {
  for (const auto& w : words)
    for (size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1)) {
      if (at > 0 && wordChar(s[at - 1]) && w.front() != ' ') continue;
      if (w.size() <= 2 && at + w.size() < s.size() && wordChar(s[at + w.size()])) continue;
      return true;
    }
  return false;
}

// The match at [start, end) of input is written as absent by the words of its own clause.
bool alterazioneNegata(std::string_view input, size_t start, size_t end) {
  constexpr size_t kReach = 40;
  const AlterazioneNegata& n = Negata();
  std::string after = text::ToLower(input.substr(end, std::min(kReach, input.size() - end)));
  after = after.substr(0, std::min(after.find_first_of(",;.\n"), after.size()));
  if (startsAWord(after, n.dopo)) return true;
  const size_t from = start > kReach ? start - kReach : 0;
  std::string before = text::ToLower(input.substr(from, start - from));
  if (size_t cut = before.find_last_of(",;.:\n()"); cut != std::string::npos) before = before.substr(cut + 1);
  return startsAWord(" " + before, n.prima);
}

// The value of a match: trimmed, normalised when the table knows it, then formatted.
std::string markerValue(const molecularMarkerDef& m, std::string_view group) {
  std::string v(text::TrimSpace(group));
  if (auto it = m.ValueNormalize.find(text::ToLower(v)); it != m.ValueNormalize.end()) v = it->second;
  if (!m.ValueFormat.empty()) v = Sprintf(m.ValueFormat, v);
  return v;
}

}  // namespace

startup::LoadResult loadMolecularMarkers(const jsondoc::Source& docs) {
  Markers().clear();
  auto doc = jsondoc::LoadObject(docs, "molecular_markers.json");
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
  Negata() = {};
  if (auto it = doc->find("alterazione_negata"); it != doc->end() && !it->is_null()) {
    for (auto [key, dest] : {std::pair{"marcatori", &Negata().marcatori}, std::pair{"dopo", &Negata().dopo},
                             std::pair{"prima", &Negata().prima}}) {
      auto l = jsondoc::ReadStringList(*it, key);
      if (!l) return startup::DocumentFailed(l.error());
      for (const auto& w : *l)
        if (!w.empty()) dest->push_back(text::ToLower(w));
    }
  }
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
    const bool deniable = std::ranges::find(Negata().marcatori, m.Nome) != Negata().marcatori.end();
    bool found = false;
    for (const auto& re : m.compiled) {
      if (re->NumberOfCapturingGroups() < 1) continue;
      re2::StringPiece groups[2];
      // An alteration its clause writes as absent is none: the next match may still name one.
      for (size_t from = 0; !found && from < input.size() &&
                            re->Match(input, from, input.size(), RE2::UNANCHORED, groups, 2);) {
        const size_t start = static_cast<size_t>(groups[0].data() - input.data());
        const size_t end = start + groups[0].size();
        if (deniable && alterazioneNegata(input, start, end)) {
          from = std::max(end, start + 1);
          continue;
        }
        out.push_back({m.Nome, m.LabelPrefix, markerValue(m, std::string_view(groups[1].data(), groups[1].size())),
                       std::string(groups[0].data(), groups[0].size())});
        found = true;
      }
      if (found) break;
    }
  }
  return out;
}

}  // namespace breluna::engine
