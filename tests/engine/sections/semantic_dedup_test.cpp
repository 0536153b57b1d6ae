#include "engine/sections/semantic_dedup.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(SemanticDedup, SameOncologicSite) {
  struct Case {
    const char *a, *b;
    bool want;
  } cases[] = {
      {"carcinoma mammario", "neoplasia della mammella", true},   // different stems of one group
      {"adenocarcinoma del colon", "carcinoma del polmone", false},
      {"carcinoma del colon", "polipo del colon", false},          // one side without a malignancy word
      {"carcinoma renale", "neoplasia del rene", true},
      {"adenocarcinoma gastrico", "carcinoma dell'esofago", true},  // stomach and oesophagus share a group
      {"Carcinoma mammario", "neoplasia della mammella", false},    // callers lower-case: the test is exact
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameOncologicSite(c.a, c.b), c.want) << c.a << " | " << c.b;
    EXPECT_EQ(isSameOncologicSite(c.b, c.a), c.want) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace breluna::engine
