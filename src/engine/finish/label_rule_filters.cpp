#include "engine/finish/label_rule_filters.h"

#include <algorithm>

#include "common/log.h"
#include "common/text.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/refine/resolved_temporal.h"

namespace breluna::engine {

namespace {

bool IsBlank(std::string_view s) { return text::TrimSpace(s).empty(); }

struct Snippet {
  std::string_view text;
  std::string_view reportType;
  std::vector<std::string> keywords;
};

// The conditions `drops` does not refuse, in their order, in a list of their own.
template <class Drops>
std::vector<ProfiloCondizione> Survivors(const std::vector<ProfiloCondizione>& conditions, Drops drops) {
  std::vector<ProfiloCondizione> out;
  out.reserve(conditions.size());
  for (const auto& c : conditions)
    if (!drops(c)) out.push_back(c);
  return out;
}

}  // namespace

std::vector<ProfiloCondizione> ApplyDirectEvidenceFilter(const std::vector<ProfiloCondizione>& conditions,
                                                         std::string_view corpus) {
  if (labelAgreement.CondRequiresDirectEvidence.empty()) return conditions;
  const std::string low = text::ToLower(corpus);
  return Survivors(conditions, [&](const ProfiloCondizione& c) {
    const std::vector<std::string> markers = condRequiresMarkers(c.Nome);
    if (markers.empty() || text::ContainsAny(low, markers)) return false;
    log::Printf("[direct_evidence_filter] DROP %q — nessun marker fra %v nel corpus", c.Nome, markers);
    return true;
  });
}

std::vector<ProfiloCondizione> ApplyResolvedTemporalFilter(const std::vector<ProfiloCondizione>& conditions,
                                                           const std::vector<RefertoAnnotato>& referti) {
  if (labelAgreement.CondResolvedEligible.empty() || labelAgreement.ResolvedTemporalPatterns.empty())
    return conditions;
  return Survivors(conditions, [&](const ProfiloCondizione& c) {
    if (!labelAgreement.CondResolvedEligible.contains(text::ToLower(c.Nome))) return false;
    // The sentences the record gives the condition's own mentions; the tag's context, which may
    // run over the next lines of a list, only when the record names it nowhere.
    std::string ownSentences;
    for (const auto& r : referti)
      for (const Menzione& m : r.Menzioni)
        if (m.Tipo == "condizione" && m.Nome == c.Nome) ownSentences += text::ToLower(m.Frase) + "\n";
    const std::string ctx = ownSentences.empty() ? text::ToLower(c.Contesto) : ownSentences;
    // An active or recurring episode outweighs any word of resolution.
    if (text::ContainsAny(ctx, resolvedTemporal.ActivityMarkers) ||
        !text::ContainsAny(ctx, labelAgreement.ResolvedTemporalPatterns))
      return false;
    log::Printf("[resolved_temporal_filter] DROP %q — context contiene pattern temporal-resolved", c.Nome);
    return true;
  });
}

bool stessaProposizione(std::string_view text, size_t markerPos, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return true;
  bool found = false;
  for (const auto& raw : keywords) {
    const std::string kw = text::ToLower(text::TrimSpace(raw));
    if (kw.empty()) continue;
    const size_t at = text.find(kw);
    if (at == std::string_view::npos) continue;
    found = true;
    const size_t lo = std::min(at, markerPos);
    const size_t hi = std::min(std::max(at, markerPos), text.size());
    const std::string_view between = text.substr(lo, hi - lo);
    if (!text::Contains(between, ";") && !text::Contains(between, ". ")) return true;
  }
  return !found;
}

bool snippetIsUncertain(std::string_view text, std::string_view reportType, const std::vector<std::string>& keywords) {
  const std::string low = text::ToLower(text);
  const std::string type = text::ToLower(reportType);
  const auto& cues = labelAgreement.CondUncertaintyConfirmCues;
  const bool pathology = text::ContainsAny(low, cues) || text::ContainsAny(type, cues);
  for (const auto& marker : labelAgreement.CondUncertaintyMarkers) {
    const size_t at = low.find(marker);
    if (at == std::string::npos) continue;
    if (pathology && text::Contains(marker, "compatibil")) continue;
    if (stessaProposizione(low, at, keywords)) return true;
  }
  return false;
}

std::vector<ProfiloCondizione> ApplyUncertaintyFilter(const std::vector<ProfiloCondizione>& conditions) {
  if (labelAgreement.CondBlockedByUncertainty.empty() || labelAgreement.CondUncertaintyMarkers.empty())
    return conditions;
  return Survivors(conditions, [](const ProfiloCondizione& c) {
    if (!labelAgreement.CondBlockedByUncertainty.contains(text::ToLower(c.Nome))) return false;
    std::vector<std::string> keywords;
    for (const auto& d : c.Derivazioni)
      if (auto k = text::TrimSpace(d.Keyword); !k.empty()) keywords.emplace_back(k);
    std::vector<Snippet> snippets;
    if (!IsBlank(c.Contesto)) snippets.push_back({c.Contesto, "", keywords});
    for (const auto& d : c.Derivazioni) {
      if (IsBlank(d.FraseVerbatim)) continue;
      const auto own = text::TrimSpace(d.Keyword);
      snippets.push_back({d.FraseVerbatim, d.TipoReferto, own.empty() ? keywords : std::vector<std::string>{std::string(own)}});
    }
    const bool allUncertain =
        !snippets.empty() && std::all_of(snippets.begin(), snippets.end(), [](const Snippet& s) {
          return snippetIsUncertain(s.text, s.reportType, s.keywords);
        });
    if (!allUncertain) return false;
    log::Printf("[uncertainty_filter] DROP %q — tutte le fonti contengono marker incertezza", c.Nome);
    return true;
  });
}

}  // namespace breluna::engine
