#include "engine/refine/diagnosis_exclusion.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/model/filtered_conds.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

namespace {

DiagnosisExclusionConfig config;

// How far past a keyword a postfix marker may stand, and how far before it an immediate one.
constexpr size_t kPostfixReach = 30;
constexpr size_t kImmediateReach = 8;

int positiveOr(const Json& doc, const char* key, int def) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_number_integer()) return def;
  const long long v = it->get<long long>();
  return v <= 0 ? def : static_cast<int>(v);
}

}  // namespace

const std::vector<std::string>* catalogueKeywords(std::string_view condName) {
  for (const auto& r : conditionRules)
    if (r.Nome == condName) return &r.Keywords;
  return nullptr;
}

std::vector<std::string> searchKeywords(std::string_view condName, int minRunes) {
  std::vector<std::string> kws;
  const auto* keywords = catalogueKeywords(condName);
  if (keywords == nullptr) return kws;
  // A condition may hold thousands of generated spellings (the fractures' qualifiers): the
  // repeats are found through a set, never by a scan of the list.
  std::unordered_set<std::string> seen;
  seen.reserve(keywords->size());
  for (const auto& raw : *keywords) {
    std::string kw = text::ToLower(text::TrimSpace(raw));
    if (kw.empty() || text::RuneCount(kw) < static_cast<size_t>(minRunes)) continue;
    if (seen.insert(kw).second) kws.push_back(std::move(kw));
  }
  return kws;
}

const DiagnosisExclusionConfig& diagnosisExclusionConfig() { return config; }

Status readMarkerLists(const Json& doc, std::span<const std::pair<const char*, std::vector<std::string>*>> lists,
                       std::set<std::string>& connectors) {
  for (const auto& [key, field] : lists) {
    auto list = jsondoc::ReadStringList(doc, key);
    if (!list) return std::unexpected(list.error());
    for (auto& s : *list)
      if (!s.empty()) field->push_back(std::move(s));
  }
  auto tokens = jsondoc::ReadStringList(doc, "connector_tokens");
  if (!tokens) return std::unexpected(tokens.error());
  for (const auto& s : *tokens)
    if (!s.empty()) connectors.insert(text::ToLower(s));
  return {};
}

startup::LoadResult loadDiagnosisExclusion(const jsondoc::Source& docs) {
  config = {};
  auto doc = jsondoc::LoadObject(docs, "diagnosis_exclusion.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  DiagnosisExclusionConfig c;
  for (const char* key : {"hedge_window", "min_keyword_len", "prefix_gap_max"})
    if (auto it = doc->find(key); it != doc->end() && !it->is_number_integer())
      return startup::DocumentFailed(Errorf("%s: atteso un intero", key));
  c.HedgeWindow = positiveOr(*doc, "hedge_window", 70);
  c.MinKeywordLen = positiveOr(*doc, "min_keyword_len", 5);
  c.PrefixGapMax = positiveOr(*doc, "prefix_gap_max", 40);
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"prefix_markers", &c.PrefixMarkers},   {"immediate_prefix_markers", &c.ImmediatePrefixMarkers},
      {"postfix_markers", &c.PostfixMarkers}, {"hedge_markers", &c.HedgeMarkers},
      {"never_remove_conditions", &c.NeverRemove},
  };
  if (auto read = readMarkerLists(*doc, lists, c.ConnectorTokens); !read) return startup::DocumentFailed(read.error());
  config = std::move(c);
  return startup::TableSizes{{"prefix_markers", config.PrefixMarkers.size()},
                             {"immediate_prefix_markers", config.ImmediatePrefixMarkers.size()},
                             {"postfix_markers", config.PostfixMarkers.size()},
                             {"connector_tokens", config.ConnectorTokens.size()},
                             {"hedge_markers", config.HedgeMarkers.size()}};
}

bool gapIsConnectors(std::string_view gap, std::string_view separators, const std::set<std::string>& connectors) {
  gap = text::TrimSpace(gap);
  size_t i = 0;
  while (i <= gap.size()) {
    const size_t j = std::min(gap.find_first_of(separators, i), gap.size());
    const std::string_view token = gap.substr(i, j - i);
    if (!token.empty() && !connectors.contains(std::string(token))) return false;
    i = j + 1;
  }
  return true;
}

bool prefixMarkerGoverns(std::string_view stretch, const std::vector<std::string>& markers, std::string_view separators,
                         const std::set<std::string>& connectors) {
  for (const auto& m : markers) {
    const size_t at = stretch.rfind(m);
    if (at != std::string_view::npos && gapIsConnectors(stretch.substr(at + m.size()), separators, connectors))
      return true;
  }
  return false;
}

bool postfixMarkerFollows(std::string_view after, const std::vector<std::string>& markers) {
  while (!after.empty() && (after.front() == ' ' || after.front() == '\t' || after.front() == ','))
    after.remove_prefix(1);
  return std::any_of(markers.begin(), markers.end(), [&](const std::string& m) { return after.starts_with(m); });
}

bool gapOnlyConnectors(std::string_view gap) { return gapIsConnectors(gap, " ',;.", config.ConnectorTokens); }

bool windowHasMarker(std::string_view text, size_t start, size_t end, size_t width,
                     const std::vector<std::string>& markers) {
  const size_t from = start > width ? start - width : 0;
  const size_t to = std::min(text.size(), end + width);
  const std::string_view window = text.substr(from, to - from);
  return std::any_of(markers.begin(), markers.end(), [&](const std::string& m) { return text::Contains(window, m); });
}

bool kwIsExcludedAt(std::string_view text, size_t start, size_t end) {
  if (postfixMarkerFollows(text.substr(std::min(end, text.size()), kPostfixReach), config.PostfixMarkers)) return true;
  const size_t immFrom = start > kImmediateReach ? start - kImmediateReach : 0;
  const std::string_view before = text.substr(immFrom, start - immFrom);
  for (const auto& m : config.ImmediatePrefixMarkers)
    if (before.ends_with(m)) return true;
  const size_t gapFrom = start > static_cast<size_t>(config.PrefixGapMax) ? start - config.PrefixGapMax : 0;
  const std::string_view stretch = text.substr(gapFrom, start - gapFrom);
  return prefixMarkerGoverns(stretch, config.PrefixMarkers, " ',;.", config.ConnectorTokens);
}

bool diagnosisIsExcluded(std::string_view text, std::string_view condName) {
  const auto* keywords = catalogueKeywords(condName);
  if (keywords == nullptr) return false;
  bool excluded = false;
  for (const auto& raw : *keywords) {
    const std::string kw = text::ToLower(text::TrimSpace(raw));
    if (kw.empty() || text::RuneCount(kw) < static_cast<size_t>(config.MinKeywordLen)) continue;
    for (size_t s = text.find(kw); s != std::string_view::npos; s = text.find(kw, s + kw.size())) {
      const size_t e = s + kw.size();
      if (kwIsExcludedAt(text, s, e)) {
        excluded = true;
      } else if (!windowHasMarker(text, s, e, config.HedgeWindow, config.HedgeMarkers)) {
        return false;  // a clean affirmative mention
      }
    }
  }
  return excluded;
}

void dropWholeTextConditions(ClinicalProfile& profile, const FilterPass& filter,
                              const std::function<bool(const ProfiloCondizione&)>& drop) {
  std::vector<ProfiloCondizione> kept;
  for (const auto& c : profile.Condizioni)
    if (!drop(c)) kept.push_back(c);
  if (kept.size() == profile.Condizioni.size()) return;
  profile.Condizioni = trackFilteredConds(&profile, profile.Condizioni, std::move(kept), filter.name, filter.reason);
  // Certificate codes no remaining condition carries go with the dropped conditions.
  if (profile.CodiciICD9.empty()) return;
  std::set<std::string> carried;
  for (const auto& c : profile.Condizioni)
    if (!c.CodiceICD9.empty()) carried.insert(c.CodiceICD9);
  std::erase_if(profile.CodiciICD9, [&](const CodiceICD9& c) { return !carried.contains(c.Codice); });
}

namespace {

// The condition is excluded in the patient's reports: some mention is excluded by the step's
// markers and none affirms it cleanly (without a doubt beside it). A mention the record denies,
// gives to a relative, only plans or advises against affirms nothing of the patient's.
bool esclusaNeiReferti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const std::vector<std::string> kws = searchKeywords(condName, config.MinKeywordLen);
  bool excluded = false;
  for (const auto& r : referti)
    for (const Menzione& m : Occorrenze(r, kws)) {
      const std::string frase = text::ToLowerKeep(m.Frase);
      if (m.Inizio < m.FraseInizio || m.Fine - m.FraseInizio > frase.size()) continue;
      const size_t s = m.Inizio - m.FraseInizio, e = m.Fine - m.FraseInizio;
      if (kwIsExcludedAt(frase, s, e)) {
        excluded = true;
        continue;
      }
      if (!DelPaziente(m)) continue;
      if (!windowHasMarker(frase, s, e, config.HedgeWindow, config.HedgeMarkers)) return false;  // a clean affirmative mention
    }
  return excluded;
}

}  // namespace

void ResolveExcludedDiagnoses(ClinicalProfile& profile) {
  if (profile.Referti.empty() || profile.Condizioni.empty()) return;
  std::set<std::string> never;
  for (const auto& n : config.NeverRemove) never.insert(text::ToLower(n));
  dropWholeTextConditions(profile, kFilterDiagnosiEsclusa, [&](const ProfiloCondizione& c) {
    if (never.contains(text::ToLower(c.Nome)) || !esclusaNeiReferti(profile.Referti, c.Nome)) return false;
    log::Printf("[diagnosis_exclusion] rimossa %q (%s): esclusa nei referti, nessuna conferma affermativa", c.Label,
                c.CodiceICD9);
    return true;
  });
}

}  // namespace breluna::engine
