#include "engine/refine/qualificatori_etichetta.h"

#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

std::set<std::string>& Qualifiers() {
  static std::set<std::string> s;
  return s;
}

}  // namespace

LoadResult loadQualificatoriEtichetta(const jsondoc::Source& docs) {
  Qualifiers().clear();
  auto doc = jsondoc::LoadObject(docs, "qualificatori_etichetta.json");
  if (!doc) return DocumentFailed(doc.error());
  std::set<std::string> tokens;
  size_t count = 0;
  for (const auto& [group, value] : doc->items()) {
    if (jsondoc::IsCommentKey(group)) continue;
    std::string_view why = !value.is_array() ? "attesa una lista di testi" : "";
    if (why.empty())
      for (const auto& t : value)
        if (!t.is_string()) why = "attesa una lista di testi";
    if (!why.empty())
      return startup::StopStart(Errorf("qualificatori_etichetta.json, gruppo %q: %v", group, Error(std::string(why))));
    for (const auto& t : value) {
      std::string token = text::ToLower(text::TrimSpace(t.get<std::string>()));
      if (token.empty()) continue;
      tokens.insert(std::move(token));
      ++count;
    }
  }
  log::Printf("[qualificatori_etichetta] loaded: %d token in %d gruppi", count, doc->size());
  Qualifiers() = std::move(tokens);
  return TableSizes{{"tokens", Qualifiers().size()}};
}
const std::set<std::string>& qualificatoriEtichetta() { return Qualifiers(); }

}  // namespace breluna::engine
