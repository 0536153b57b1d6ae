#include "engine/profile/causal_chains.h"

#include <map>
#include <set>
#include <string>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/relevance_tables.h"

namespace breluna::engine {
namespace {

constexpr std::string_view kRareDiseaseCert = "Certificato Malattia Rara";

}  // namespace

namespace {
bool haClausolaCausale(std::string_view label) {
  std::string l = text::ToLower(label);
  for (std::string_view m : {"(in ", "(per ", "(da ", "(secondari", "-correlat"})
    if (text::Contains(l, m)) return true;
  return false;
}
}  // namespace

std::string labelSenzaClausole(std::string_view label) {
  size_t open = label.find('(');
  std::string_view head = open == std::string_view::npos ? label : label.substr(0, open);
  return std::string(text::TrimSpace(head));
}

std::string malattiaSenzaComplicanze(std::string_view label) {
  const std::string lower = text::ToLower(label);
  for (std::string_view cut : {" con complicanz", " senza complicanz", " non complicat", " complicat"})
    if (size_t at = lower.find(cut); at != std::string::npos && at > 0) return std::string(text::TrimSpace(label.substr(0, at)));
  return std::string(label);
}

std::string malattiaDellaEtichetta(std::string_view label) {
  return text::ToLower(malattiaSenzaComplicanze(labelSenzaClausole(label)));
}

bool formaDellaMalattia(std::string_view lowerLabel, std::string_view disease) {
  if (disease.size() < 6 || !lowerLabel.starts_with(disease)) return false;
  const std::string_view rest = lowerLabel.substr(disease.size());
  return rest.starts_with(" con ") && !rest.starts_with(" con complicanz");
}

std::string causalChainLink(const SubsumptionRule& r, std::string_view parentLabelAsWritten) {
  // The parent is named by its own words only: its bracketed clauses stay in its own label, so
  // a chain of three conditions never nests brackets in the last one.
  std::string parentLabel = labelSenzaClausole(parentLabelAsWritten);
  if (parentLabel.empty()) parentLabel = r.Parent;
  // The child is a complication itself: the parent is named without the complications its code
  // lists («(in Diabete mellito tipo 2)», not «… con complicanze circolatorie periferiche» beside
  // a retinopathy).
  parentLabel = malattiaSenzaComplicanze(parentLabel);
  // A link that names a stage replaces the parent's: no label says its stage twice.
  if (text::Contains(text::ReplaceAll(r.LinkTemplate, "{parent_label}", ""), "stadio"))
    if (size_t st = text::ToLower(parentLabel).find(" stadio"); st != std::string::npos) parentLabel.resize(st);
  return text::ReplaceAll(r.LinkTemplate, "{parent_label}", parentLabel);
}

void applyCausalChainLabels(std::vector<ProfiloCondizione>& conds) {
  const auto& rules = subsumptionRules();
  if (rules.empty()) return;
  std::map<std::string, size_t> byName;  // the last occurrence of a name
  for (size_t i = 0; i < conds.size(); ++i) byName[conds[i].Nome] = i;
  std::set<size_t> linked;
  for (const auto& r : rules) {
    if (r.Type != "causal_chain" || r.LinkTemplate.empty()) continue;
    auto p = byName.find(r.Parent);
    auto c = byName.find(r.Child);
    if (p == byName.end() || c == byName.end()) continue;
    // A parent named by a status («Presenza di angioplastica coronarica con stent», a V code) says
    // what was done, not the disease that caused the child: no «(da Presenza di …)».
    const std::string& parentCode = conds[p->second].CodiceICD9;
    if (!parentCode.empty() && (parentCode[0] == 'V' || parentCode[0] == 'v')) continue;
    std::string link = causalChainLink(r, conds[p->second].Label);
    ProfiloCondizione& child = conds[c->second];
    // A child whose label names its disease already («Diabete mellito tipo 2 con nefropatia») needs
    // no «(in Diabete mellito tipo 2 …)» after it.
    const std::string parentDisease = malattiaDellaEtichetta(conds[p->second].Label);
    if (parentDisease.size() >= 6 && text::Contains(text::ToLower(child.Label), parentDisease)) continue;
    // A label already holding a bracketed clause (a cause, a stage) is built: a second one would
    // make it unreadable.
    if (child.Label.find(link) != std::string::npos || linked.count(c->second) || haClausolaCausale(child.Label))
      continue;
    child.Label += " " + link;
    linked.insert(c->second);
    if (!child.Derivazioni.empty())
      child.Derivazioni.front().Regole.push_back("causal_chain:" + r.Parent + "->" + r.Child);
  }
}

bool IsDerivedFromCertMR(const ProfiloCondizione& cond) {
  for (const auto& d : cond.Derivazioni)
    if (d.TipoReferto == kRareDiseaseCert) return true;
  return false;
}

int BoostRankingFromCertMR(int score, const ProfiloCondizione& cond) {
  return score > 0 && IsDerivedFromCertMR(cond) ? score + 25 : score;
}

void ApplyCertMRPromotion(ClinicalProfile& profile) {
  if (profile.Referti.empty() || profile.Condizioni.empty()) return;
  std::map<std::string, Time> certDates;  // file name -> date; a later document replaces
  for (const auto& r : profile.Referti)
    if (r.TipoReferto == kRareDiseaseCert && !IsZero(r.Data)) certDates[r.NomeFile] = r.Data;
  if (certDates.empty()) return;
  for (auto& c : profile.Condizioni) {
    Time latest{};
    for (const auto& d : c.Derivazioni) {
      if (d.TipoReferto != kRareDiseaseCert) continue;
      auto it = certDates.find(d.File);
      if (it != certDates.end() && (IsZero(latest) || it->second > latest)) latest = it->second;
    }
    if (!IsZero(latest)) c.DataPrimaDiagnosi = latest;
  }
}

}  // namespace breluna::engine
