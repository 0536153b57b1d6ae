#include "engine/sections/semantic_dedup.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(IsSameOncologicSite, MalignancyWordInBothAndOneOrganGroup) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"carcinoma mammario", "neoplasia della mammella", true},        // two stems of one group
      {"carcinoma del polmone", "neoplasia polmonare", true},
      {"carcinoma dello stomaco", "adenocarcinoma dell'esofago", true},  // one group holds both organs
      {"carcinoma del rene", "neoplasia renale", true},
      {"adenocarcinoma del colon", "carcinoma del polmone", false},
      {"carcinoma del polmone", "metastasi polmonari", false},         // no malignancy word in the second
      {"nodulo polmonare", "carcinoma del polmone", false},
      {"carcinoma del colon", "polipo del colon", false},
      {"Carcinoma Mammario", "neoplasia della mammella", false},       // case counts: callers lower-case
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameOncologicSite(c.a, c.b), c.want) << c.a << " | " << c.b;
    EXPECT_EQ(isSameOncologicSite(c.b, c.a), c.want) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace breluna::engine
