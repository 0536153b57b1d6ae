#include "engine/inps/inps_pct_variant_overrides.h"

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {

std::vector<variantPctOverrideEntry> variantPctOverrides;

namespace {

Result<std::string> ReadText(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(Errorf("overrides.%s: atteso un testo", key));
  return it->get<std::string>();
}

}  // namespace

startup::LoadResult loadInpsPctVariantOverrides(const jsondoc::Source& docs) {
  variantPctOverrides.clear();
  auto doc = jsondoc::Load(docs, "inps_pct_variant_overrides.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  std::vector<variantPctOverrideEntry> rows;
  if (auto it = doc->find("overrides"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("overrides: attesa una lista"));
    for (const auto& row : *it) {
      if (!row.is_object()) return startup::DocumentFailed(Error("overrides: attesa una lista di oggetti"));
      auto nome = ReadText(row, "cond_nome");
      auto kw = ReadText(row, "label_kw");
      auto motivo = ReadText(row, "motivo");
      for (const auto* r : {&nome, &kw, &motivo})
        if (!*r) return startup::DocumentFailed(r->error());
      int pct = 0;
      if (auto p = row.find("pct"); p != row.end() && !p->is_null()) {
        if (!p->is_number_integer()) return startup::DocumentFailed(Error("overrides.pct: atteso un intero"));
        pct = p->get<int>();
      }
      variantPctOverrideEntry e{text::ToLower(text::TrimSpace(*nome)), text::ToLower(text::TrimSpace(*kw)), pct,
                                std::move(*motivo)};
      if (e.CondNome.empty() || e.LabelKw.empty()) continue;
      rows.push_back(std::move(e));
    }
  }
  variantPctOverrides = std::move(rows);
  log::Printf("[inps_pct_variant_overrides] loaded: %d entries", variantPctOverrides.size());
  return startup::TableSizes{{"overrides", variantPctOverrides.size()}};
}

std::optional<VariantPctOverride> lookupVariantPctOverride(const ProfiloCondizione& cond) {
  if (variantPctOverrides.empty()) return std::nullopt;
  const std::string name = text::ToLower(text::TrimSpace(cond.Nome));
  const std::string label = text::ToLower(cond.Label);
  for (const auto& row : variantPctOverrides) {
    if (row.CondNome == name && text::Contains(label, row.LabelKw)) return VariantPctOverride{row.Pct, row.Motivo};
  }
  return std::nullopt;
}

}  // namespace breluna::engine
