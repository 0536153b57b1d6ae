// The registries of the Italian provinces and of the provinces in the reform experiment, and the
// recognition of a province in a text or an address.
#include <gtest/gtest.h>

#include "engine/inps/province_italiane.h"
#include "engine/inps/province_sperimentali.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

class ProvinceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(ProvinceTest, TextsNameTheirProvince) {
  struct Case {
    const char* text;
    const char* italiana;      // "" when not recognised
    const char* sperimentale;  // "" when not in the experiment
    int fase;
  };
  const Case cases[] = {
      {"Forlì-Cesena", "Forli'-Cesena", "Forli'-Cesena", 1},
      {"FORLÌ-CESENA", "Forli'-Cesena", "Forli'-Cesena", 1},
      {"Massa-Carrara", "Massa-Carrara", "", 0},  // the experiment spells it with a space
      {"Massa Carrara", "", "Massa Carrara", 3},
      {"(MS)", "Massa-Carrara", "Massa Carrara", 3},
      {"Roma.", "", "", 0},  // the name test keeps the full stop
      {"Roma", "Roma", "Roma", 3},
      {"mi", "Milano", "Milano", 3},  // a whole text of two letters is an abbreviation
      {"Trieste TS", "Trieste", "Trieste", 1},
      {"34100 Trieste (ts)", "Trieste", "Trieste", 1},
      {"Reggio Emilia", "Reggio Emilia", "", 0},
      {"Reggio Calabria", "Reggio Calabria", "Reggio Calabria", 3},
      {"L'Aquila", "L'Aquila", "", 0},
      {"Valle d'Aosta", "", "", 0},
      {"Aosta", "Aosta", "Aosta", 2},
      {"Napoli", "Napoli", "", 0},
      // A preposition is no abbreviation: "al" would be Alessandria.
      {"Via al Duomo 3 Napoli", "Napoli", "", 0},
      {"Via al Duomo", "", "", 0},
      {"Piazza AL Duomo", "Alessandria", "Alessandria", 2},
      {"  ", "", "", 0},
      {"", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsProvinciaItaliana(c.text).value_or(""), c.italiana);
    auto sp = IsProvinciaSperimentale(c.text);
    EXPECT_EQ(sp ? sp->Nome : "", c.sperimentale);
    EXPECT_EQ(sp ? sp->Fase : 0, c.fase);
  }
}

TEST_F(ProvinceTest, AddressesGiveTheirCandidate) {
  struct Case {
    const char* address;
    const char* want;
  };
  const Case cases[] = {
      {"Via Roma 1, 20100 Milano (MI)", "MI"},
      {"Via Roma 1, 34100 Trieste TS", "Trieste TS"},
      {"Via Roma 1, 00100", "Via Roma 1"},
      {"Via dei Mille 12, 27100 Pavia", "Pavia"},
      {"Via Roma 1; 20100 Milano;", "Milano"},
      {"Via Garibaldi 3 (dx), 27100 Pavia", "DX"},  // two letters in brackets win, province or not
      {"", ""},
      {"12, 34", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(EstraiProvinciaDaIndirizzo(c.address), c.want);
  }
}

TEST_F(ProvinceTest, NameKeys) {
  EXPECT_EQ(normalizeProvinciaNome(" Forlì-Cesena "), "forli-cesena");
  EXPECT_EQ(normalizeProvinciaNome("Forli'-Cesena"), "forli-cesena");
  EXPECT_EQ(normalizeProvinciaNome("Massa Carrara"), "massacarrara");
  EXPECT_EQ(normalizeProvinciaNome("Massa-Carrara"), "massa-carrara");
  EXPECT_EQ(normalizeProvinciaNome("L`Aquila"), "laquila");
}

// Every province of the experiment is an Italian province through its abbreviation, and by
// name too except "Massa Carrara", which the Italian registry writes with a hyphen.
TEST_F(ProvinceTest, ShippedRegistriesAgree) {
  const startup::StepTrace* italiane = nullptr;
  const startup::StepTrace* sperimentali = nullptr;
  for (const auto& s : startup::LastTrace().stage2) {
    if (s.number == 55) italiane = &s;
    if (s.number == 56) sperimentali = &s;
  }
  ASSERT_TRUE(italiane && sperimentali);
  ASSERT_EQ(italiane->state, startup::State::Done);
  ASSERT_EQ(sperimentali->state, startup::State::Done);
  EXPECT_EQ(italiane->tables.at(0).size, 107u);
  EXPECT_EQ(italiane->tables.at(1).size, 107u);
  EXPECT_EQ(sperimentali->tables.at(0).size, 60u);

  auto doc = jsondoc::LoadObject("province_sperimentali.json");
  ASSERT_TRUE(doc.has_value());
  int perFase[4] = {0, 0, 0, 0};
  for (const auto& p : (*doc)["province"]) {
    const std::string nome = p["nome"], sigla = p["sigla"];
    SCOPED_TRACE(nome);
    ++perFase[p["fase"].get<int>()];
    EXPECT_TRUE(IsProvinciaItaliana("(" + sigla + ")").has_value());
    auto sp = IsProvinciaSperimentale(nome);
    ASSERT_TRUE(sp.has_value());
    EXPECT_EQ(sp->Sigla, sigla);
    EXPECT_EQ(IsProvinciaItaliana(nome).has_value(), nome != "Massa Carrara");
  }
  EXPECT_EQ(perFase[1], 9);
  EXPECT_EQ(perFase[2], 11);
  EXPECT_EQ(perFase[3], 40);
}

TEST_F(ProvinceTest, MalformedDocumentsStopTheStart) {
  testutil::ExpectStartStops("province_italiane.json",
                             {{"{not json", "province_italiane.json: "},
                              {R"({"province": "Roma"})", "province_italiane.json: province: attesa una lista"}},
                             [] { return !IsProvinciaItaliana("Roma"); });
  testutil::ExpectStartStops("province_sperimentali.json",
                             {{"[1, 2", "province_sperimentali.json: "},
                              {R"({"province": [1]})", "province_sperimentali.json: province: atteso un oggetto"}},
                             [] { return !IsProvinciaSperimentale("Roma"); });
}

}  // namespace
}  // namespace breluna::engine
