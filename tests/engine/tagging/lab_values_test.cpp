#include "engine/tagging/lab_values.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class LabValuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

// With the shipped reference ranges.
TEST_F(LabValuesTest, NormalizeLabValue) {
  struct Case {
    std::string name, value, unit;
    std::string wantValue, wantUnit;
    bool reject;
  } cases[] = {
      {"LDH", "1.200", "U/L", "1200", "U/L", false},             // thousands point
      {"piastrine", "150.000", "x10^3/uL", "150", "x10^3/uL", false},  // not a tenth of the minimum: "12.000" rule
      {"HbA1c", "53", "mmol/mol", "7.0", "%", false},
      {"HbA1c", "7.2", "%", "7.2", "%", false},
      {"glicemia", "5.5", "mmol/L", "99", "mg/dL", false},
      {"glicemia", "5.5", "mg/dL", "5.5", "mg/dL", true},       // below the physical limit 30
      {"glicemia", "126", "mg/dl", "126", "mg/dL", false},
      {"creatinina", "88.4", "µmol/L", "1.00", "mg/dL", false},
      {"creatinina", "40", "mg/dL", "40", "mg/dL", true},       // above 30 in mg/dL
      {"emoglobina", "135", "", "13.5", "g/dL", false},
      {"emoglobina", "13.5", "g/L", "1.4", "g/dL", false},      // g/L always divides
      {"emoglobina", "3", "g/dL", "3", "g/dL", true},
      {"emoglobina", "300", "g/dL", "300", "g/dL", true},
      {"leucociti", "7500", "/mmc", "7.5", "x10^3/uL", false},
      {"piastrine", "250000", "/mmc", "250", "x10^3/uL", false},
      {"neutrofili", "4200", "/mmc", "4.2", "x10^3/uL", false},
      {"albumina", "35", "g/L", "35", "g/L", true},
      {"BNP", "2019", "", "2019", "", true},                     // a year, not a value
      {"BNP", "2019", "pg/mL", "2019", "pg/mL", false},
      {"analita_ignoto", "2019", "", "2019", "", false},         // no range: no year test
      {"PCR", "12.000", "mg/dL", "12", "mg/dL", false},
      // Three decimals in an analyte printed in whole units from zero up group thousands, in the
      // unit of its ranges only; where three decimals are a real precision they stay decimals.
      {"NT_proBNP", "3.470", "pg/mL", "3470", "pg/mL", false},
      {"D_dimero", "1.180", "ng/mL", "1180", "ng/mL", false},
      {"D_dimero", "1.180", "mg/L", "1.180", "mg/L", false},
      {"PSA", "2.140", "ng/mL", "2.140", "ng/mL", false},
      {"NT_proBNP", "87", "pg/mL", "87", "pg/mL", false},
      {"INR", "1.1", "ratio", "1.1", "", false},
      {"glicemia", "n.d.", "mg/dL", "n.d.", "mg/dL", false},    // not a number: no rule applies
  };
  for (const auto& c : cases) {
    auto got = NormalizeLabValue(c.name, c.value, c.unit);
    EXPECT_EQ(got.Reject, c.reject) << c.name << " " << c.value;
    if (!c.reject) {
      EXPECT_EQ(got.Valore, c.wantValue) << c.name << " " << c.value;
      EXPECT_EQ(got.Unita, c.wantUnit) << c.name << " " << c.value;
    }
  }
}

// «1.234,5» reads as 1234.5: a point before the comma is a thousands separator.
TEST(ParseLabFloat, LeadingNumber) {
  struct Case {
    std::string in;
    double want;
  } cases[] = {
      {"7,2", 7.2},   {"12.5 mg/dl", 12.5}, {" 95%", 95},   {"-2,7", -2.7}, {"1.234,5", 1234.5},
      {"1.234", 1.234}, {"<0,5", 0},        {"n.d.", 0},    {"", 0},        {"\n7", 0},
      {"-", 0},       {"1e3", 1000},        {"2e", 2},      {".5", 0.5},    {"7.", 7},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseLabFloat(c.in), c.want) << "«" << c.in << "»";
}

TEST_F(LabValuesTest, Relevance) {
  auto v = [](std::string nome, std::string valore) {
    ProfiloValore p;
    p.Nome = std::move(nome);
    p.Valore = std::move(valore);
    return p;
  };
  const std::set<std::string> heart = {"scompenso_cardiaco"}, kidney = {"irc"}, none;
  struct Case {
    const std::set<std::string>& conds;
    ProfiloValore value;
    bool want;
  } cases[] = {
      {heart, v("nyha", "3"), true},
      {none, v("nyha", "3"), true},      // through the range 1-1
      {none, v("nyha", "1"), false},
      {heart, v("nyha", "1"), true},     // the condition makes the scale relevant
      {kidney, v("creatinina", "1.5"), true},
      {kidney, v("creatinina", "1.0"), false},
      {none, v("creatinina", "0"), false},
      {none, v("creatinina", "n.d."), false},
      {none, v("analita_ignoto", "999"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLabRelevant(c.conds, c.value), c.want) << c.value.Nome << " " << c.value.Valore;
  EXPECT_EQ(medianFloat({}), 0);
  EXPECT_EQ(medianFloat({3, 1, 2}), 2);
  EXPECT_EQ(medianFloat({4, 1, 3, 2}), 2.5);
}

}  // namespace
}  // namespace breluna::engine
