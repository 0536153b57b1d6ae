#include "engine/knowledge/nomi_italiani.h"

#include <string>
#include <unordered_set>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Names {
  std::unordered_set<std::string> italianFirstNames;
  std::unordered_set<std::string> italianSurnames;
};
Names& N() {
  static Names n;
  return n;
}

Status readNames(const Json& doc, const char* key, std::unordered_set<std::string>& out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_array()) return Fail(Errorf("%s: not a list", key));
  out.reserve(it->size());
  for (const auto& n : *it) {
    if (!n.is_string()) return Fail(Errorf("%s: not a list of texts", key));
    out.insert(text::ToLower(n.get<std::string>()));
  }
  return {};
}

bool contains(const std::unordered_set<std::string>& set, std::string_view word) {
  std::string_view w = text::TrimSpace(word);
  return !w.empty() && set.contains(text::ToLower(w));
}

}  // namespace

startup::LoadResult loadNomiItaliani(const jsondoc::Source& docs) {
  N() = Names{};
  auto doc = jsondoc::Load(docs, "nomi_italiani.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  Names n;
  if (auto s = readNames(*doc, "nomi", n.italianFirstNames); !s) return startup::DocumentFailed(s.error());
  if (auto s = readNames(*doc, "cognomi", n.italianSurnames); !s) return startup::DocumentFailed(s.error());
  N() = std::move(n);
  return startup::TableSizes{{"italianFirstNames", N().italianFirstNames.size()},
                             {"italianSurnames", N().italianSurnames.size()}};
}

bool IsNomeItaliano(std::string_view word) { return contains(N().italianFirstNames, word); }
bool IsCognomeItaliano(std::string_view word) { return contains(N().italianSurnames, word); }

}  // namespace breluna::engine
