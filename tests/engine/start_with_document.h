// Runs the engine's whole start with one embedded document replaced (tests only), so that a
// test sees the message the program would stop with.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/with_document.h"

namespace breluna::testutil {

inline Status StartWithDocument(std::string_view name, std::string content) {
  return engine::startup::Run(ReplacedDocument(std::string(name), std::move(content)));
}

// A broken version of a document and the beginning of the message the start stops with.
struct BrokenDocument {
  const char* doc;
  std::string want;
};

// Each broken version of `name` stops the start with its message and leaves the loader's table
// empty (`tableEmpty`); afterwards the shipped start runs again, for the tests that follow.
inline void ExpectStartStops(std::string_view name, const std::vector<BrokenDocument>& cases,
                             const std::function<bool()>& tableEmpty) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    Status s = StartWithDocument(name, c.doc);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().message.starts_with(c.want)) << s.error().message;
    EXPECT_TRUE(tableEmpty());
  }
  ASSERT_TRUE(engine::startup::Run().has_value());
}

}  // namespace breluna::testutil
