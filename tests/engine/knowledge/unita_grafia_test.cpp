#include "engine/knowledge/unita_grafia.h"

#include <gtest/gtest.h>

#include <map>

#include "common/jsondoc.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class UnitaGrafiaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(UnitaGrafiaTest, OneWrittenFormPerUnit) {
  struct Case {
    std::string analyte, unit, want;
  } cases[] = {
      {"glicemia", "mg/dl", "mg/dL"},
      {"glicemia", " MG / DL ", "mg/dL"},
      {"glicemia", "mg/dL", "mg/dL"},
      {"piastrine", "10^3/µL", "x10^3/uL"},
      {"piastrine", "10^3/?L", "x10^3/uL"},
      {"piastrine", "x10^3/μL", "x10^3/uL"},  // Greek mu
      {"leucociti", "10^9/L", "x10^3/uL"},
      {"TSH", "µUI/mL", "mUI/L"},
      {"eGFR", "mL/min/1,73m²", "mL/min/1,73m²"},  // not a listed form: as given
      {"piastrine", "x 10", "x10^3/uL"},          // truncated, completed from the analyte
      {"eritrociti", "x10", "x10^6/uL"},
      {"linfociti_n", "x10", "x10^3/uL"},         // "linfociti" occurs inside the name
      {"emoglobina", "x 10", ""},                 // no completion known
      {"INR", "ratio", ""},                       // never a unit
      {"pH", "mmHg", ""},
      {"glicemia", "{#}", ""},
      {"glicemia", "   ", ""},
      {"leucociti", "/mmc", "/mmc"},              // another scale: unchanged
      {"creatinina", "umol/L", "umol/L"},
      {"leucociti", " /mmc ", " /mmc "},          // unchanged means untrimmed too
      {"leucociti", "/µL", "/uL"},
      {"leucociti", "/uL", "/uL"},
      {"", "°C", "C"},
      // the full stop of the sentence after the unit is not the unit's
      {"microalbuminuria", "mg/24h.", "mg/24h"},
      {"glicemia", "mg/dl.", "mg/dL"},
      {"creatinina", " umol/L. ", "umol/L"},
      {"vitamina_D", "U.I.", "U.I."},  // a dotted abbreviation keeps its dots
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizzaGrafiaUnita(c.analyte, c.unit), c.want) << c.analyte << " «" << c.unit << "»";
  EXPECT_EQ(chiaveUnita(" X10^3 / μL "), "x10^3/ul");
  EXPECT_EQ(chiaveUnita("?g/L"), "ug/l");
}

TEST_F(UnitaGrafiaTest, ShippedDocumentGivesEachKeyOneUnit) {
  const auto& kn = startup::LastTrace().stage2;
  auto it = std::find_if(kn.begin(), kn.end(), [](const startup::StepTrace& t) { return t.number == 70; });
  ASSERT_NE(it, kn.end());
  EXPECT_EQ(it->state, startup::State::Done);
  ASSERT_FALSE(it->tables.empty());
  EXPECT_EQ(it->tables[0].table, "equivalenti");
  EXPECT_EQ(it->tables[0].size, 71u);

  auto doc = jsondoc::Load("normalizza_unita.json");
  ASSERT_TRUE(doc.has_value());
  std::map<std::string, std::string> owner;
  size_t canonical = 0;
  for (const auto& [canon, forms] : (*doc)["equivalenti"].items()) {
    if (jsondoc::IsCommentKey(canon)) continue;
    ++canonical;
    for (const auto& f : forms) {
      auto [o, fresh] = owner.emplace(chiaveUnita(f.get<std::string>()), canon);
      EXPECT_TRUE(fresh || o->second == canon) << f << " belongs to " << o->second << " and " << canon;
    }
  }
  EXPECT_EQ(canonical, 36u);
}

TEST_F(UnitaGrafiaTest, BrokenDocumentStopsTheStart) {
  struct Case {
    std::string doc, want;
  } cases[] = {
      {"{\"equivalenti\": ", "normalizza_unita.json: "},
      {R"({"equivalenti": {"_nota": 1, "mg/dL": "mg/dl"}})",
       "normalizza_unita.json equivalenti[\"mg/dL\"]: attesa una lista di testi"},
      {R"({"equivalenti": {"mg/dL": ["mg/dl", 3]}})",
       "normalizza_unita.json equivalenti[\"mg/dL\"]: attesa una lista di testi"},
  };
  for (const auto& c : cases) {
    const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
      if (n == "normalizza_unita.json") return c.doc;
      return std::nullopt;
    };
    auto s = startup::Run(src);
    ASSERT_FALSE(s.has_value()) << c.doc;
    EXPECT_TRUE(s.error().message.starts_with(c.want)) << s.error().message;
  }
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
