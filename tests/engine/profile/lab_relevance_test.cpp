#include "engine/profile/lab_relevance.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(ParseLabFloat, LeadingNumberWithDecimalCommaOrZero) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"7,2", 7.2},         {"12.5 mg/dl", 12.5}, {" 95%", 95},      {"\t4", 4},     {"-2,7", -2.7},
      {"+3", 3},            {"1.234,5", 1.234},  {".5", 0.5},       {"5.", 5},      {"1e3", 1000},
      {"2e", 2},            {"2e+", 2},          {"<0,5", 0},       {"n.d.", 0},    {"", 0},
      {"-", 0},             {".", 0},            {"\n5", 0},        {"1e999", 0},   {"0", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseLabFloat(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace breluna::engine
