#include "engine/knowledge/uncertainty_phrases.h"

#include <optional>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

std::optional<uncertaintyPhrasesConfig>& Config() {
  static std::optional<uncertaintyPhrasesConfig> c;
  return c;
}

Result<std::vector<std::string>> lowerList(const Json& doc, std::string_view key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Sprintf("%s: attesa una lista", key));
  for (const auto& v : *it) {
    if (!v.is_string()) return Fail(Sprintf("%s: attesa una lista di testi", key));
    out.push_back(text::ToLower(v.get<std::string>()));
  }
  return out;
}

}  // namespace

startup::LoadResult loadUncertaintyPhrases(const jsondoc::Source& docs) {
  Config().reset();
  auto doc = jsondoc::Load(docs, "uncertainty_phrases.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  uncertaintyPhrasesConfig c;
  if (auto it = doc->find("window_chars"); it != doc->end() && !it->is_null()) {
    if (!it->is_number_integer()) return startup::DocumentFailed(Error("window_chars: atteso un intero"));
    long long w = it->get<long long>();
    c.WindowChars = w < 1 ? 60 : static_cast<int>(std::min<long long>(w, 1 << 20));
  }
  auto phrases = lowerList(*doc, "phrases");
  auto allow = lowerList(*doc, "allow_conditions");
  auto soft = lowerList(*doc, "soft_hedges");
  for (const Error* e : {phrases ? nullptr : &phrases.error(), allow ? nullptr : &allow.error(),
                         soft ? nullptr : &soft.error()})
    if (e) return startup::DocumentFailed(*e);
  c.Phrases = std::move(*phrases);
  c.AllowConditions = std::move(*allow);
  c.SoftHedges = std::move(*soft);
  Config() = std::move(c);
  return startup::TableSizes{{"phrases", Config()->Phrases.size()},
                             {"allow_conditions", Config()->AllowConditions.size()},
                             {"soft_hedges", Config()->SoftHedges.size()}};
}

const uncertaintyPhrasesConfig* uncertaintyPhrases() { return Config() ? &*Config() : nullptr; }

}  // namespace breluna::engine
