// Runs a loader (or the whole start) with one embedded document replaced by a text; the other
// documents come from the embedded set (tests only).
//
//   auto r = testutil::WithDocument("text_filters.json", "{not json", loadTextFilters);
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/jsondoc.h"

namespace breluna::testutil {

template <class F>
auto WithDocument(std::string name, std::string doc, F&& run) {
  jsondoc::ScopedDocumentSource src([&](std::string_view n) -> std::optional<std::string> {
    if (n == name) return doc;
    return std::nullopt;
  });
  return run();
}

}  // namespace breluna::testutil
