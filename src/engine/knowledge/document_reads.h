// What the loaders of the reference documents share (concept graph, documentation depth, drug
// suspension and corroboration, narrative templates, rejection reasons, label qualifiers, severe
// hallucination classes): the start-up results and strict reads. Internal to those loaders: no
// other module includes it; each takes it whole with `using namespace refdoc;`.
//
// The documents are read strictly: a member of the wrong type is a parse error of the document,
// as a malformed text is.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine::refdoc {

using startup::DocumentFailed;
using startup::LoadResult;
using startup::TableSizes;

// An optional whole-number member into `out`: absent or null leaves `out` as it is.
inline Status ReadInt(const Json& obj, const char* key, int& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_number_integer()) return Fail(Sprintf("%s: atteso un intero", key));
  out = it->get<int>();
  return {};
}

inline Status ReadList(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto r = jsondoc::ReadStringList(obj, key);
  if (!r) return Fail(r.error());
  out = std::move(*r);
  return {};
}

// The object under `key` (null when absent); a value of another kind is an error.
inline Result<const Json*> ReadObject(const Json& obj, const char* key) {
  static const Json kNull;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return &kNull;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  return &*it;
}

// Runs the reads in order and stops at the first error.
template <class... S>
Status All(S&&... steps) {
  Status s;
  ((s ? (s = std::forward<S>(steps)(), void()) : void()), ...);
  return s;
}

// The bytes of an optional document from the start's documents, or "" when absent.
inline std::string RawOrEmpty(const jsondoc::Source& docs, std::string_view name) {
  return jsondoc::Raw(docs, name).value_or("");
}

}  // namespace breluna::engine::refdoc
