/*
 * Keeps the registry of experimental provinces and answers look-ups with the whole record, using
 * the recognition and row reader of province_italiane. Until the load succeeds the tables are
 * empty and every look-up finds nothing.
 */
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

startup::LoadResult loadProvinceSperimentali(const jsondoc::Source& docs) {
  // Clearing first means a failed load leaves the registry empty instead of keeping earlier data.
  T() = Tables{};
  Tables t;
  size_t rows = 0;
  auto read = ForEachProvinciaRow(docs, "province_sperimentali.json", [&](const Json& p) {
    ProvinciaSperimentale r{jsondoc::GetString(p, "nome"), jsondoc::GetString(p, "sigla"),
                            static_cast<int>(jsondoc::GetInt(p, "fase")), jsondoc::GetString(p, "attiva_dal")};
    if (r.Nome.empty()) return;
    ++rows;
    // Only the key is upper-cased; the record keeps the abbreviation as the document writes it.
    // Each map holds its own copy.
    if (!r.Sigla.empty()) t.bySigla.emplace(text::AsciiUpper(r.Sigla), r);
    t.byNome.emplace(normalizeProvinciaNome(r.Nome), r);
  });
  if (!read) return read;
  T() = std::move(t);
  return startup::TableSizes{{"province", rows}, {"sigle", T().bySigla.size()}};
}

}  // namespace breluna::engine
