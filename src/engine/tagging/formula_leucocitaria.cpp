/*
 * Decides from a value's unit whether a leukocyte name stands for a count or a percentage, using
 * three word sets held in one process-wide table. The loader fills that table; before it runs, or
 * after it fails, the sets are empty and names pass through unchanged. Renaming a tag list applies
 * the single-name rule to each lab tag.
 */
#include "engine/tagging/formula_leucocitaria.h"

#include <set>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct FormulaTables {
  std::set<std::string, std::less<>> basi, conta, percentuale;
};
FormulaTables& tables() {
  static FormulaTables t;
  return t;
}

// The name without a final "_n" (a one-byte name is its own base).
std::string_view baseOf(std::string_view name) {
  if (name.size() > 1 && name.ends_with("_n")) name.remove_suffix(2);
  return name;
}

// A list of texts as a set of trimmed, lower-cased entries; a mistyped list does not parse.
Result<std::set<std::string, std::less<>>> lowerSet(const Json& doc, std::string_view key) {
  auto list = jsondoc::ReadStringList(doc, key);
  if (!list) return Fail(list.error());
  std::set<std::string, std::less<>> out;
  for (const auto& s : *list) {
    std::string l = text::ToLower(text::TrimSpace(s));
    // Blank entries are dropped, so the empty base left by a name that is just "_n" matches
    // nothing.
    if (!l.empty()) out.insert(std::move(l));
  }
  return out;
}

}  // namespace

startup::LoadResult loadFormulaLeucocitaria(const jsondoc::Source& docs) {
  tables() = FormulaTables{};
  auto doc = jsondoc::LoadObject(docs, "formula_leucocitaria.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  FormulaTables t;
  for (auto [key, set] : {std::pair{"basi", &t.basi}, std::pair{"unita_conta", &t.conta},
                          std::pair{"unita_percentuale", &t.percentuale}}) {
    auto s = lowerSet(*doc, key);
    if (!s) return startup::DocumentFailed(s.error());
    *set = std::move(*s);
  }
  // Stored only after all three lists have parsed, so a failure leaves no half-filled table.
  tables() = std::move(t);
  return startup::TableSizes{{"basi", tables().basi.size()},
                             {"unita_conta", tables().conta.size()},
                             {"unita_percentuale", tables().percentuale.size()}};
}

std::string riconciliaFormulaLeucocitaria(std::string_view name, std::string_view unit) {
  std::string_view base = baseOf(name);
  std::string u = text::ToLower(text::TrimSpace(unit));
  if (u.empty() || !tables().basi.contains(text::ToLower(base))) return std::string(name);
  // Building from the base keeps the suffix single: "Linfociti_n" with a count unit stays
  // "Linfociti_n". A unit in both lists is taken as a count.
  if (tables().conta.contains(u)) return std::string(base) + "_n";
  if (tables().percentuale.contains(u)) return std::string(base);
  return std::string(name);
}

bool inFormulaLeucocitaria(std::string_view name) { return tables().basi.contains(text::ToLower(baseOf(name))); }

void riconciliaTagFormula(std::vector<ClinicalTag>& tags) {
  for (auto& t : tags)
    if (t.Categoria == "lab") t.Nome = riconciliaFormulaLeucocitaria(t.Nome, t.Unita);
}

}  // namespace breluna::engine
