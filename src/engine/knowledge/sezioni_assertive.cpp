#include "engine/knowledge/sezioni_assertive.h"

#include <set>
#include <string>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  bool enabled = false;
  std::set<std::string, std::less<>> sezioni;
};
Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

startup::LoadResult loadSezioniAssertive(const jsondoc::Source& docs) {
  T() = Tables{};
  auto doc = jsondoc::Load(docs, "sezioni_assertive.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  Tables t;
  if (auto it = doc->find("enabled"); it != doc->end() && !it->is_null()) {
    if (!it->is_boolean()) return startup::DocumentFailed(Error("enabled: atteso un booleano"));
    t.enabled = it->get<bool>();
  }
  if (auto it = doc->find("sezioni"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("sezioni: attesa una lista"));
    for (const auto& v : *it) {
      if (!v.is_string()) return startup::DocumentFailed(Error("sezioni: attesa una lista di testi"));
      t.sezioni.insert(text::ToLower(text::TrimSpace(v.get<std::string>())));
    }
  }
  T() = std::move(t);
  return startup::TableSizes{{"sezioni", T().sezioni.size()}};
}

bool sezioniAssertiveAbilitate() { return T().enabled; }
bool isSezioneAssertiva(std::string_view nome) { return T().sezioni.count(nome) > 0; }

}  // namespace breluna::engine
