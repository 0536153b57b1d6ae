#include "engine/refine/dedup_parent_child_codes.h"

#include <functional>
#include <set>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/model/filtered_conds.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string>& NOSMap() {
  static std::map<std::string, std::string> m;
  return m;
}

std::string normalised(std::string_view code) { return text::ToUpper(text::TrimSpace(code)); }

// The frame both steps share: decide on the list as given (`goes(i, codes)` for condition i,
// with every condition's normalised code, "" for those that take no part), then drop, log,
// record and prune the certificate codes.
void dedupFrame(ClinicalProfile& p, std::string_view logFormat, const FilterPass& filter,
                const std::function<bool(size_t, const std::vector<std::string>&)>& goes) {
  const auto& conds = p.Condizioni;
  std::vector<std::string> codes;
  codes.reserve(conds.size());
  for (const auto& c : conds) codes.push_back(c.CheckboxOnly ? std::string() : normalised(c.CodiceICD9));

  std::vector<ProfiloCondizione> kept;
  for (size_t i = 0; i < conds.size(); ++i) {
    if (!codes[i].empty() && goes(i, codes)) {
      log::Printf(logFormat, conds[i].Label, conds[i].CodiceICD9);
      continue;
    }
    kept.push_back(conds[i]);
  }
  if (kept.size() == conds.size()) return;

  std::set<std::string> keptCodes;
  for (const auto& c : kept)
    if (!c.CodiceICD9.empty()) keptCodes.insert(c.CodiceICD9);
  p.Condizioni = trackFilteredConds(&p, p.Condizioni, std::move(kept), filter.name, filter.reason);
  std::erase_if(p.CodiciICD9, [&](const CodiceICD9& e) { return !keptCodes.contains(e.Codice); });
}

}  // namespace

const std::map<std::string, std::string>& NOSSiblingCodes() { return NOSMap(); }

startup::LoadResult loadNOSSiblingCodes(const jsondoc::Source& docs) {
  NOSMap().clear();
  auto doc = jsondoc::LoadObject(docs, "nos_sibling_codes.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto codes = jsondoc::ReadStringMap(*doc, "nos_codes");
  if (!codes) return startup::DocumentFailed(codes.error());
  std::map<std::string, std::string> m;
  for (const auto& [nos, prefix] : *codes)
    if (!jsondoc::IsCommentKey(nos)) m[normalised(nos)] = normalised(prefix);
  NOSMap() = std::move(m);
  return startup::TableSizes{{"nos_codes", NOSMap().size()}};
}

bool isICDParentCode(std::string_view parent, std::string_view child) {
  if (parent.empty() || child.empty() || parent == child) return false;
  if (!child.starts_with(parent)) return false;
  char next = child[parent.size()];  // child is longer: it begins with parent and differs
  if (parent.find('.') == std::string_view::npos) return next == '.';
  return next >= '0' && next <= '9';
}

void DedupParentChildCodes(ClinicalProfile* profile) {
  if (!profile || profile->Condizioni.size() < 2) return;
  dedupFrame(*profile, "[dedup_parent_child] DROP %q (%s): genitore di un codice piu' specifico gia' presente",
             kFilterDedupGenitoreFiglio, [](size_t i, const std::vector<std::string>& codes) {
               for (size_t j = 0; j < codes.size(); ++j)
                 if (j != i && isICDParentCode(codes[i], codes[j])) return true;
               return false;
             });
}

void DedupNOSSiblings(ClinicalProfile* profile) {
  const auto& nos = NOSMap();
  if (!profile || profile->Condizioni.size() < 2 || nos.empty()) return;
  dedupFrame(*profile, "[nos_sibling_dedup] DROP %q (%s): codice NOS, presente un fratello piu' specifico",
             kFilterDedupFratelloNos, [&](size_t i, const std::vector<std::string>& codes) {
               auto it = nos.find(codes[i]);
               if (it == nos.end()) return false;
               for (size_t j = 0; j < codes.size(); ++j)
                 if (j != i && !codes[j].empty() && codes[j] != codes[i] && codes[j].starts_with(it->second))
                   return true;
               return false;
             });
}

}  // namespace breluna::engine
