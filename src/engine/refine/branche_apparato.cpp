/*
 * Sorts diagnosis texts into body-system groups by a table held in one function-local static. The
 * load fills that table, ApparatoFor looks a branch up in it, GroupDiagnosiByApparato collects the
 * texts under the group found, and ReorderDiagnosiByApparato flattens the groups again. Until a
 * load succeeds the table is empty, so each branch falls to "Altre" and the texts keep their input
 * order.
 */
#include "engine/refine/branche_apparato.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

constexpr std::string_view kAltre = "Altre";

apparatoConfig& C() {
  static apparatoConfig c;
  return c;
}

}  // namespace

startup::LoadResult loadSpecialitaApparato(const jsondoc::Source& docs) {
  // Emptied before reading, so a failed reload leaves an empty table and not the previous one.
  C() = apparatoConfig{};
  auto doc = jsondoc::LoadObject(docs, "branche_apparato.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  apparatoConfig c;
  auto order = jsondoc::ReadStringList(*doc, "order");
  if (!order) return startup::DocumentFailed(order.error());
  auto mapping = jsondoc::ReadStringMap(*doc, "mapping");
  if (!mapping) return startup::DocumentFailed(mapping.error());
  c.Order = std::move(*order);
  c.Mapping = std::move(*mapping);
  C() = std::move(c);
  // The sizes come from C() because `c` has just been moved from.
  return startup::TableSizes{{"order", C().Order.size()}, {"mapping", C().Mapping.size()}};
}

const apparatoConfig& specialitaApparato() { return C(); }

std::string ApparatoFor(std::string_view specialita) {
  if (specialita.empty()) return std::string(kAltre);
  auto it = C().Mapping.find(text::ToLower(specialita));
  return it != C().Mapping.end() ? it->second : std::string(kAltre);
}

ApparatoGroups GroupDiagnosiByApparato(const std::vector<ProfiloCondizione>& conds, const std::vector<std::string>& texts) {
  ApparatoGroups out;
  if (conds.size() != texts.size()) return out;
  for (size_t i = 0; i < conds.size(); ++i) out.Groups[ApparatoFor(conds[i].Specialita)].push_back(texts[i]);
  out.Order = C().Order;
  return out;
}

std::vector<std::string> ReorderDiagnosiByApparato(const std::vector<ProfiloCondizione>& conds,
                                                   const std::vector<std::string>& texts) {
  if (conds.size() != texts.size() || texts.empty()) return texts;
  ApparatoGroups g = GroupDiagnosiByApparato(conds, texts);
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& name : g.Order) {
    auto it = g.Groups.find(name);
    if (it == g.Groups.end()) continue;
    out.insert(out.end(), it->second.begin(), it->second.end());
    // A placed group leaves the map, so the loop below cannot add it twice and a name repeated in
    // the order finds nothing. With order A, B and groups A, B, Z, Z alone remains for the end.
    g.Groups.erase(it);
  }
  // Groups the order does not name: the map's own (name) order.
  for (const auto& [_, group] : g.Groups) out.insert(out.end(), group.begin(), group.end());
  return out;
}

}  // namespace breluna::engine
