#include "analysis/doc_ids.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "common/msgfmt.h"

namespace breluna::analysis {
namespace {

TEST(DocIdsTest, IdsAreUniqueAndWellFormed) {
  DocRegistry registry;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = registry.registerDoc(Sprintf("/cartella/doc%d.pdf", i));
    EXPECT_TRUE(RE2::FullMatch(id, "d[0-9a-f]{12}")) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(registry.size(), 200u);
}

// A random source that always gives the same bytes: every draw collides after the first id,
// and the clock-made id is recorded anyway. A failing source falls back on the clock.
TEST(DocIdsTest, CollidingAndFailingRandomSource) {
  DocRegistry registry;
  auto prev = detail::SetRandomSource([](unsigned char* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0xab;
    return true;
  });
  EXPECT_EQ(registry.registerDoc("/a"), "dabababababab");
  std::string second = registry.registerDoc("/b");
  EXPECT_NE(second, "dabababababab");
  EXPECT_TRUE(RE2::FullMatch(second, "d[0-9a-f]{12}"));
  detail::SetRandomSource([](unsigned char*, int) { return false; });
  EXPECT_TRUE(RE2::FullMatch(registry.registerDoc("/c"), "d[0-9a-f]{12}"));
  detail::SetRandomSource(prev);
  EXPECT_EQ(registry.size(), 3u);
}

}  // namespace
}  // namespace breluna::analysis
