#include "engine/inps/documentation_score.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(Icd9Prefix3, FirstThreeDigitsSkippingEverythingElse) {
  for (auto [code, want] : {std::pair{"250.00", "250"}, {"V45.1", "451"}, {"E880.9", "880"}, {"453", "453"},
                            {"V4", ""}, {"", ""}, {"4.5.3.8", "453"}})
    EXPECT_EQ(icd9Prefix3(code), want) << code;
}

}  // namespace
}  // namespace breluna::engine
