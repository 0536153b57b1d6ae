#include "engine/tagging/lab_unit_reconcile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/knowledge/lab_vocabulary.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class LabUnitReconcileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(LabUnitReconcileTest, BaseAndPlausibleUnits) {
  struct Case {
    std::string in, base;
  } bases[] = {
      {" mg/dL ", "mg/dl"}, {"µmol/L", "umol/l"}, {"μmol/L", "umol/l"}, {"micromol/L", "umol/l"},
      {"ml/min/1,73 m²", "ml/min/1.73m2"}, {"x10^3 / µL", "x10^3/ul"}, {"", ""},
  };
  for (const auto& c : bases) EXPECT_EQ(baseNormalizeUnit(c.in), c.base) << c.in;

  struct Plausible {
    std::string unit;
    bool want;
  } plausible[] = {
      {"mmHg", true},  {"x10^3/µL", true}, {"%", true},     {"titolo", true},   {"mg%", true},
      {"", true},      {"mila", true},     {"UI", true},    {"ml/min", true},   {"kg", true},
      {"negativo", false}, {"positivo", false}, {"anni", false}, {"mesi", false},
  };
  for (const auto& c : plausible) EXPECT_EQ(unitIsPlausible(c.unit), c.want) << c.unit;
}

TEST_F(LabUnitReconcileTest, ValueIntoTheRangeUnit) {
  struct Case {
    std::string name, unit;
    double value;
    bool ok;
    double want;
  } cases[] = {
      {"glicemia", "mmol/L", 7, true, 7 / 0.0555},          // per-analyte factor
      {"glicemia", "mg%", 126, true, 126},                  // the same canonical unit
      {"glicemia", "", 126, true, 126},                     // no unit
      {"analita_ignoto", "mmol/L", 7, true, 7},             // no range: unchanged, whatever the unit
      {"creatinina", "µmol/L", 88.4, true, 1},
      {"emoglobina", "g/L", 135, true, 13.5},               // generic factor
      {"piastrine", "/mmc", 250000, true, 250},
      {"piastrine", "10^9/L", 250, true, 250},
      {"calcemia", "mEq/L", 5, true, 10},                   // the second per-analyte row
      {"acido_urico", "mmol/l", 0.4, false, 0.4},           // no factor
  };
  for (const auto& c : cases) {
    auto [ok, v] = reconcileLabValue(c.name, c.unit, c.value);
    EXPECT_EQ(ok, c.ok) << c.name << " " << c.unit;
    EXPECT_NEAR(v, c.want, 1e-9 * std::max(1.0, c.want)) << c.name << " " << c.unit;
  }
  EXPECT_NEAR(reconcileLabValue("glicemia", "mmol/L", 7).second, 126.1, 0.05);
}

TEST_F(LabUnitReconcileTest, RangeIntoTheValueUnit) {
  auto same = reconcileLabRange("glicemia", "mg%");
  EXPECT_TRUE(same.Ok);
  EXPECT_EQ(same.Min, 70);
  EXPECT_EQ(same.Max, 100);

  auto none = reconcileLabRange("acido_urico", " mmol/l ");
  EXPECT_FALSE(none.Ok);
  EXPECT_FALSE(none.Min.has_value());
  EXPECT_FALSE(none.Max.has_value());
  EXPECT_EQ(none.Message, "unità \"mmol/l\" non confrontabile col range (atteso mg/dL)");

  auto open = reconcileLabRange("eGFR", "ml/s");  // no factor: not ok
  EXPECT_FALSE(open.Ok);

  auto creat = reconcileLabRange("creatinina", "umol/L");
  ASSERT_TRUE(creat.Ok);
  EXPECT_NEAR(*creat.Min, 0.6 * 88.4, 1e-9);
  EXPECT_NEAR(*creat.Max, 1.2 * 88.4, 1e-9);

  auto unknown = reconcileLabRange("analita_ignoto", "mg/dL");
  EXPECT_FALSE(unknown.Ok);
  EXPECT_TRUE(unknown.Message.empty());
}

// An upper bound of 900 or more is open and is never converted.
TEST_F(LabUnitReconcileTest, OpenUpperBoundIsKept) {
  ASSERT_EQ(labRanges.at("colesterolo_HDL").RefMax, 999);
  auto r = reconcileLabRange("colesterolo_HDL", "mmol/L");
  ASSERT_TRUE(r.Ok);
  EXPECT_NEAR(*r.Min, 40 * 0.0259, 1e-9);
  EXPECT_EQ(*r.Max, 999);
}

TEST_F(LabUnitReconcileTest, PhysicalLimitsAcrossUnits) {
  auto [bad, why] = unitaImplausibilePerValore("glicemia", "mmol/L", 100);
  EXPECT_TRUE(bad);
  EXPECT_EQ(why, "100 mmol/L corrisponderebbe a 1801.8018018018017 mg/dL, fuori dai limiti fisici 30-1000");
  EXPECT_FALSE(unitaImplausibilePerValore("glicemia", "mmol/L", 7).first);
  EXPECT_FALSE(unitaImplausibilePerValore("glicemia", "mg/dL", 5000).first) << "same unit: not this test's concern";
  EXPECT_FALSE(unitaImplausibilePerValore("acido_urico", "mmol/l", 99).first) << "no conversion";
  EXPECT_FALSE(unitaImplausibilePerValore("analita_ignoto", "mmol/l", 99).first);
}

TEST_F(LabUnitReconcileTest, FreeTextGuards) {
  struct After {
    std::string text, anchor, want;
  } after[] = {
      {"glicemia 126 mg/dL al mattino", "126", "mg/dL"},
      {"PLT 250 x10^3/µL", "250", "x10^3/µL"},
      {"Hb 13,5 g/dl", "13,5", "g/dl"},
      {"emoglobina 13 negativo", "13", ""},  // a word, not a unit
      {"BNP 2019", "2019", ""},
      {"HbA1c 7,2 % del totale", "7,2", "%"},
      {"nessun numero", "42", ""},
  };
  for (const auto& c : after) EXPECT_EQ(unitaScrittaDopoValore(c.text, c.anchor), c.want) << c.text;

  struct Pow {
    std::string in;
    bool want;
  } pows[] = {{"1000", true}, {"10,0", true}, {"10", true}, {" 100 ", true}, {"1000000000", true},
              {"1.000", false}, {"250", false}, {"1", false}, {"10000000000", false}, {"abc", false}};
  for (const auto& c : pows) EXPECT_EQ(potenzaDiDieci(c.in), c.want) << c.in;

  struct Mult {
    std::string text;
    size_t offset;
    bool want;
  } mults[] = {
      {"piastrine 10^3/uL 250", 14, true},
      {"piastrine 10^3/uL", 14, false},     // no value follows
      {"piastrine 250 mg/dL", 16, false},   // the slash belongs to mg/dL but no digit after the blank
      {"x", 5, false},
  };
  for (const auto& c : mults) EXPECT_EQ(moltiplicatoreDiUnita(c.text, c.offset), c.want) << c.text;

  struct Qual {
    std::string name, text;
    size_t offset;
    bool want;
  } quals[] = {
      {"CK", "eGFR sec CK 39 ml/min", 9, true},
      {"CK", "CK 39", 0, false},
      {"CK", "CKD-EPI: CK", 9, true},
      {"CK", "creatinchinasi: CK 120", 16, false},
      {"ck", "eGFR sec ck 39", 9, false},  // names are looked up exactly
      {"LDH", "eGFR sec LDH", 9, false},
  };
  for (const auto& c : quals) EXPECT_EQ(nomeQualificatoDaAltro(c.name, c.text, c.offset), c.want) << c.text;
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// What a laboratory row prints after its value, and what is prose instead.
TEST_F(LabUnitReconcileTest, RowTailAndReferenceInterval) {
  struct Case {
    std::string rest;
    bool row;
    std::string flag, reference, unit;
  } cases[] = {
      {"   H   x10^3/uL     4,00 - 10,00", true, "H", "4,00 - 10,00", "x10^3/uL"},
      {"        mg/dL        < 115", true, "", "< 115", "mg/dL"},
      {"  L  mL/min/1,73m²   > 60", true, "L", "> 60", "mL/min/1,73m²"},
      {" \u2191 ng/mL 30-100", true, "H", "30-100", "ng/mL"},
      {"  basso  g/dL  12,0 - 16,0", true, "L", "12,0 - 16,0", "g/dL"},
      {"  *  U/L  fino a 40", true, "A", "fino a 40", "U/L"},
      {"  ng/mL FEU   < 500", true, "", "< 500", "ng/mL"},
      {"  %   4,0 - 6,0   H", true, "H", "4,0 - 6,0", "%"},
      {"", true, "", "", ""},
      {" mg/dL, creatinina 1,2 mg/dL", false, "", "", ""},    // the prose goes on
      {" g/dL (lieve anemia sideropenica)", false, "", "", ""},
      {" mg/dL nel 2019", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    auto t = leggiCodaDiRiga(c.rest);
    ASSERT_EQ(t.has_value(), c.row);
    if (!t) continue;
    EXPECT_EQ(t->Flag, c.flag);
    EXPECT_EQ(t->Riferimento, c.reference);
    EXPECT_EQ(t->Unita, c.unit);
  }
  struct Interval {
    std::string text;
    std::optional<double> lo, hi;
    bool ok;
  } intervals[] = {
      {"4,00 - 10,00", 4.0, 10.0, true}, {"< 31", std::nullopt, 31.0, true}, {"<= 0,5", std::nullopt, 0.5, true},
      {"> 60", 60.0, std::nullopt, true}, {"superiore a 60", 60.0, std::nullopt, true},
      {"inferiore a 125", std::nullopt, 125.0, true}, {"10 - 4", std::nullopt, std::nullopt, false},
      {"negativo", std::nullopt, std::nullopt, false}, {"4 - 10 mg/dL", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : intervals) {
    SCOPED_TRACE(c.text);
    auto r = leggiRiferimento(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->Min, c.lo);
    EXPECT_EQ(r->Max, c.hi);
  }
  // Rows joined into one line: the row ends where the next one starts, when what came before is a
  // table's own; prose stays prose.
  auto joined = leggiCodaDiRiga(" H x10^3/uL 4,00 - 10,00 Neutrofili # 8,90 H", true);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->Flag, "H");
  EXPECT_EQ(joined->Riferimento, "4,00 - 10,00");
  EXPECT_FALSE(leggiCodaDiRiga(" H x10^3/uL 4,00 - 10,00 Neutrofili # 8,90 H").has_value());
  EXPECT_FALSE(leggiCodaDiRiga(" mg/dL in aumento rispetto al 2023", true).has_value());
  EXPECT_FALSE(leggiCodaDiRiga(" g/dL, lieve anemia", true).has_value());
  EXPECT_EQ(flagNormalizzato("(H)"), "H");
  EXPECT_EQ(flagNormalizzato("LL"), "L");
  EXPECT_EQ(flagNormalizzato("**"), "A");
  EXPECT_EQ(flagNormalizzato("-"), "") << "a dash is an exam not done, not a verdict";
}

}  // namespace
}  // namespace breluna::engine
