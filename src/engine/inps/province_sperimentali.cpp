#include "engine/inps/province_sperimentali.h"

#include <map>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/inps/province_italiane.h"

namespace breluna::engine {
namespace {

struct Tables {
  std::map<std::string, ProvinciaSperimentale, std::less<>> bySigla;  // upper-cased abbreviation
  std::map<std::string, ProvinciaSperimentale, std::less<>> byNome;   // normalised name
};
Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

std::optional<ProvinciaSperimentale> IsProvinciaSperimentale(std::string_view text) {
  return CercaProvincia(text, T().bySigla, T().byNome);
}

startup::LoadResult initProvinceSperimentali() {
  T() = Tables{};
  return startup::TableSizes{};
}

startup::LoadResult loadProvinceSperimentali() {
  T() = Tables{};
  auto doc = jsondoc::LoadObject("province_sperimentali.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto list = doc->find("province");
  if (list == doc->end() || !list->is_array()) return startup::DocumentFailed(Error{"province: attesa una lista"});
  Tables t;
  size_t rows = 0;
  for (const auto& p : *list) {
    if (!p.is_object()) return startup::DocumentFailed(Error{"province: atteso un oggetto"});
    ProvinciaSperimentale r{jsondoc::GetString(p, "nome"), jsondoc::GetString(p, "sigla"),
                            static_cast<int>(jsondoc::GetInt(p, "fase")), jsondoc::GetString(p, "attiva_dal")};
    if (r.Nome.empty()) continue;
    ++rows;
    if (!r.Sigla.empty()) t.bySigla.emplace(text::AsciiUpper(r.Sigla), r);
    t.byNome.emplace(normalizeProvinciaNome(r.Nome), r);
  }
  T() = std::move(t);
  return startup::TableSizes{{"province", rows}, {"sigle", T().bySigla.size()}};
}

}  // namespace breluna::engine
