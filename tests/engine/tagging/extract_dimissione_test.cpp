#include "engine/tagging/extract_dimissione.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {
namespace {

class DrugLinesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::string Show(const std::vector<FarmacoEstratto>& list) {
    std::string out;
    for (const auto& f : list) out += DumpJSON(ToJson(f)) + "\n";
    return out;
  }
};

TEST_F(DrugLinesTest, DischargeLetterLists) {
  struct Want {
    std::string nome, dose, posologia, durata;
    bool alBisogno = false;
  };
  struct Case {
    std::string section;
    std::vector<Want> want;
  } cases[] = {
      {"Cardioaspirin 100 mg 1 cp a pranzo, Lasix 25 mg 1 cp al mattino",
       {{"Cardioaspirin", "100 mg", "1 cp a pranzo"}, {"Lasix", "25 mg", "1 cp al mattino"}}},
      {"Pantoprazolo 20 mg\n1 cp prima di colazione", {{"Pantoprazolo", "20 mg", "1 cp prima di colazione"}}},
      {"Tachipirina 1000 mg 1 cp se dolore, max 3/die", {{"Tachipirina", "1000 mg", "1 cp se dolore, max 3/die", "", true}}},
      {"Augmentin 1 g 1 cp x 6 gg", {{"Augmentin", "1 g", "1 cp x 6 gg", "x 6 gg"}}},
      {"- Eutirox 1 cp al mattino", {{"Eutirox", "", "1 cp al mattino"}}},  // no strength: the form line
      {"Terapia: Ramipril 5 mg 1 cp\nDieta iposodica\nRamipril 5 mg 1 cp", {{"Ramipril", "5 mg", "1 cp"}}},
      {"assume regolarmente ramipril", {}},  // no drug line, and no fallback in a letter
      {"ok\n\n", {}},
  };
  for (const auto& c : cases) {
    auto got = estraiFarmaci(c.section);
    ASSERT_EQ(got.size(), c.want.size()) << c.section << "\n" << Show(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Nome, c.want[i].nome) << c.section;
      EXPECT_EQ(got[i].Dose, c.want[i].dose) << c.section;
      EXPECT_EQ(got[i].Posologia, c.want[i].posologia) << c.section;
      EXPECT_EQ(got[i].Durata, c.want[i].durata) << c.section;
      EXPECT_EQ(got[i].AlBisogno, c.want[i].alBisogno) << c.section;
    }
  }
}

TEST_F(DrugLinesTest, VisitListsKeepKnownDrugWords) {
  auto prose = estraiFarmaciVisita("assume regolarmente ramipril");
  ASSERT_EQ(prose.size(), 1u) << Show(prose);
  EXPECT_EQ(prose[0].Nome, "ramipril");
  EXPECT_TRUE(prose[0].Dose.empty() && prose[0].Posologia.empty());

  auto brand = estraiFarmaciVisita("prosegue (Eliquis) al bisogno");
  ASSERT_EQ(brand.size(), 1u);
  EXPECT_EQ(brand[0].Nome, "eliquis");
  EXPECT_TRUE(brand[0].AlBisogno);

  // "Terapia:" is skipped in both flavours, "Dieta" only in a visit.
  EXPECT_TRUE(estraiFarmaciVisita("Terapia: Ramipril 5 mg 1 cp").empty());
  EXPECT_TRUE(estraiFarmaciVisita("Dieta 1500 kcal 1 c al giorno").empty());
  EXPECT_EQ(estraiFarmaci("Dieta 1500 mg 1 c al giorno").size(), 1u);
  EXPECT_TRUE(estraiFarmaciVisita("si consiglia camminata quotidiana").empty());
}

TEST_F(DrugLinesTest, SplitAndJoin) {
  EXPECT_EQ(splitFarmaciLine("Lasix 25 mg, Cardioaspirin 100 mg, poi 1 cp"),
            (std::vector<std::string>{"Lasix 25 mg", "Cardioaspirin 100 mg, poi 1 cp"}));
  EXPECT_EQ(splitFarmaciLine("nessuna"), (std::vector<std::string>{"nessuna"}));
  EXPECT_EQ(joinContinuationLines({"  Lasix 25 mg ", "", "1 cp al mattino", "2 fl ev", "Eutirox"}),
            (std::vector<std::string>{"Lasix 25 mg 1 cp al mattino 2 fl ev", "Eutirox"}));
  EXPECT_EQ(joinContinuationLines({"1 cp", "Lasix"}), (std::vector<std::string>{"1 cp", "Lasix"}));
}

TEST_F(DrugLinesTest, DoseAndPosologyNearADrug) {
  struct Case {
    std::string text, drug, dose, posologia;
  } cases[] = {
      {"Furosemide 5 mg/ml 10 gtt la sera", "Furosemide", "", "10 gtt la sera"},  // a concentration is no dose
      {"Ramipril 20 mg 1 cp ore 8; poi controllo", "Ramipril", "20 mg", "1 cp ore 8"},
      {"in terapia con Ramipril", "Ramipril", "", ""},                   // mention at the very end
      {"Bisoprololo 1,25 mg, poi 1 cp", "Bisoprololo", "1,25 mg", ""},   // ", " ends the window
      {"Pantorc 30cpr 20 mg 1 cp al mattino", "Pantorc", "20 mg", "1 cp al mattino"},  // pack size dropped
      {"Eliquis 5 mg poi COUMADIN (5 mg) 1 cp", "Eliquis", "5 mg", ""},  // the next drug in capitals
  };
  for (const auto& c : cases) {
    size_t at = c.text.find(c.drug);
    auto [dose, posologia] = extractDosePosologyNearDrug(c.text, at, c.drug.size());
    EXPECT_EQ(dose, c.dose) << c.text;
    EXPECT_EQ(posologia, c.posologia) << c.text;
  }
  EXPECT_EQ(extractDosePosologyNearDrug("abc", 5, 1), (std::pair<std::string, std::string>{}));
}

}  // namespace
}  // namespace breluna::engine
