// Runs a loader (or the whole start) with one embedded document replaced by a text; the other
// documents come from the embedded set (tests only). `run` is given the documents to read:
//
//   auto r = testutil::WithDocument("text_filters.json", "{not json", loadTextFilters);
//   testutil::WithDocument("clinical_mutex.json", "{", [](const jsondoc::Source& docs) {
//     return startup::Run(docs);
//   });
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/jsondoc.h"

namespace breluna::testutil {

// The embedded set with the document `name` replaced by `doc`.
inline jsondoc::Source ReplacedDocument(std::string name, std::string doc) {
  return [name = std::move(name), doc = std::move(doc)](std::string_view n) -> std::optional<std::string> {
    if (n == name) return doc;
    return std::nullopt;
  };
}

template <class F>
auto WithDocument(std::string name, std::string doc, F&& run) {
  const jsondoc::Source docs = ReplacedDocument(std::move(name), std::move(doc));
  return run(docs);
}

}  // namespace breluna::testutil
