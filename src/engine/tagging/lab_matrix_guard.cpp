/*
 * Keeps two lists read from one document and answers a question on each: a substring scan over a
 * label, and an exact lookup of a canonical name. Both read the same file-local tables, so until a
 * load has succeeded both answer false.
 */
#include "engine/tagging/lab_matrix_guard.h"

#include <set>
#include <string>
#include <vector>

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {

struct MatrixTables {
  std::vector<std::string> marcatori;  // file order
  std::set<std::string, std::less<>> canonici;
};
MatrixTables& tables() {
  static MatrixTables t;
  return t;
}

}  // namespace

startup::LoadResult loadLabMatrixGuard(const jsondoc::Source& docs) {
  // Emptied first, so a load that fails part-way leaves no entries from an earlier one.
  tables() = MatrixTables{};
  auto doc = jsondoc::LoadObject(docs, "lab_matrix_guard.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto marcatori = jsondoc::ReadStringList(*doc, "marcatori_non_ematici");
  if (!marcatori) return startup::DocumentFailed(marcatori.error());
  auto canonici = jsondoc::ReadStringList(*doc, "canonici_non_ematici");
  if (!canonici) return startup::DocumentFailed(canonici.error());
  tables().marcatori = std::move(*marcatori);
  tables().canonici = {canonici->begin(), canonici->end()};
  return startup::TableSizes{{"marcatori_non_ematici", tables().marcatori.size()},
                             {"canonici_non_ematici", tables().canonici.size()}};
}

bool matriceNonEmatica(std::string_view label) {
  // The label is compared as given, and a marker also matches inside a longer word: "urin" is
  // found in "urinaria".
  for (const auto& m : tables().marcatori)
    if (label.find(m) != std::string_view::npos) return true;
  return false;
}

bool canonicoNonEmatico(std::string_view name) { return tables().canonici.contains(name); }

}  // namespace breluna::engine
