// Runs the engine's whole start with one embedded document replaced (tests only), so that a
// test sees the message the program would stop with. The caller restores the shipped start
// afterwards with startup::Run().
#pragma once
#include <string>
#include <string_view>

#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::testutil {

inline Status StartWithDocument(std::string_view name, std::string content) {
  jsondoc::ScopedDocumentSource src([&](std::string_view n) -> std::optional<std::string> {
    if (n == name) return content;
    return std::nullopt;
  });
  return engine::startup::Run();
}

}  // namespace breluna::testutil
