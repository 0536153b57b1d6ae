#include "engine/knowledge/anamnesis_positive_context.h"

#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Config {
  bool enabled = false;
  size_t backWindow = 220;
  std::vector<std::string> markers, nonAssertive;
  bool elencoEnabled = false;
  size_t backWindowElenco = 220;
  size_t maxLenVoce = 90;
  std::vector<std::string> verbiNarrativi;
};
Config& C() {
  static Config c;
  return c;
}

std::vector<std::string> lowerList(const Json& doc, std::string_view key) {
  std::vector<std::string> out;
  for (auto& s : jsondoc::GetStrings(doc, key)) out.push_back(text::ToLower(s));
  return out;
}

// Offset just after the last boundary of s (newline, ";", or a "." followed by a blank or
// ending s), or npos when there is none.
size_t afterLastBoundary(std::string_view s) {
  for (size_t i = s.size(); i > 0; --i) {
    char c = s[i - 1];
    if (c == '\n' || c == ';') return i;
    if (c == '.' && (i == s.size() || s[i] == ' ')) return i;
  }
  return std::string_view::npos;
}

}  // namespace

startup::LoadResult initAnamnesisPositiveConfig() {
  C() = Config{};
  return startup::TableSizes{};
}

startup::LoadResult loadAnamnesisPositiveConfig(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "anamnesis_positive_markers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Config c;
  c.enabled = jsondoc::GetBool(*doc, "enabled");
  long long bw = jsondoc::GetInt(*doc, "back_window", 0);
  c.backWindow = bw < 1 ? 220 : static_cast<size_t>(bw);
  c.markers = lowerList(*doc, "markers");
  c.nonAssertive = lowerList(*doc, "contesti_non_assertivi");
  c.elencoEnabled = jsondoc::GetBool(*doc, "elenco_enabled");
  long long bwe = jsondoc::GetInt(*doc, "back_window_elenco", 0);
  c.backWindowElenco = bwe <= 0 ? c.backWindow : static_cast<size_t>(bwe);
  long long ml = jsondoc::GetInt(*doc, "max_len_voce", 0);
  c.maxLenVoce = ml < 1 ? 90 : static_cast<size_t>(ml);
  c.verbiNarrativi = lowerList(*doc, "verbi_narrativi");
  C() = std::move(c);
  return startup::TableSizes{{"markers", C().markers.size()},
                             {"contesti_non_assertivi", C().nonAssertive.size()},
                             {"verbi_narrativi", C().verbiNarrativi.size()}};
}

bool contieneConConfine(std::string_view s, std::string_view term) {
  if (term.empty()) return false;
  for (size_t at = s.find(term); at != std::string_view::npos; at = s.find(term, at + 1)) {
    size_t end = at + term.size();
    bool before = at > 0 && text::IsWordAt(s, at - 1);
    bool after = text::IsWordAt(s, end);
    if (!before && !after) return true;
  }
  return false;
}

bool contieneMarkerAnamnestico(std::string_view segment) {
  const auto& c = C();
  if (text::ContainsAny(segment, c.nonAssertive)) return false;
  for (const auto& m : c.markers)
    if (contieneConConfine(segment, m)) return true;
  return false;
}

bool sembraVoceDiElenco(std::string_view segment) {
  std::string_view t = text::TrimSpace(segment);
  if (t.empty()) return true;
  if (t.size() > C().maxLenVoce) return false;
  return !text::ContainsAny(t, C().verbiNarrativi);
}

bool markerVigenteNellElenco(std::string_view text, size_t p) {
  const auto& c = C();
  if (!c.elencoEnabled) return false;
  p = std::min(p, text.size());
  size_t from = p > c.backWindowElenco ? p - c.backWindowElenco : 0;
  std::string_view rest = text.substr(from, p - from);
  if (size_t nl = rest.rfind('\n'); nl != std::string_view::npos) rest = rest.substr(nl + 1);
  while (true) {
    size_t b = afterLastBoundary(rest);
    if (b == std::string_view::npos) return contieneMarkerAnamnestico(rest);
    std::string_view item = rest.substr(b);
    if (contieneMarkerAnamnestico(item)) return true;
    if (!sembraVoceDiElenco(item)) return false;
    rest = rest.substr(0, b - 1);  // drop the item and its boundary
  }
}

bool hasAnamnesisPositiveContext(std::string_view text, size_t p) {
  const auto& c = C();
  if (!c.enabled || p == 0 || c.markers.empty()) return false;
  p = std::min(p, text.size());
  size_t from = p > c.backWindow ? p - c.backWindow : 0;
  std::string_view clause = text.substr(from, p - from);
  if (size_t b = afterLastBoundary(clause); b != std::string_view::npos) clause = clause.substr(b);
  if (contieneMarkerAnamnestico(clause)) return true;
  return markerVigenteNellElenco(text, p);
}

}  // namespace breluna::engine
