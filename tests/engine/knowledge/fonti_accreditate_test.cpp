#include "engine/knowledge/fonti_accreditate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/jsondoc.h"
#include "engine/knowledge/accredited_sources.h"
#include "engine/knowledge/conditions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"

namespace breluna::engine {
namespace {

class FontiAccreditate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }

  static const startup::StepTrace& EnrichmentStep() {
    const auto& k = startup::LastTrace().knowledge;
    return *std::find_if(k.begin(), k.end(), [](const auto& t) { return t.number == 42; });
  }
  static size_t Table(const startup::StepTrace& t, const std::string& name) {
    for (const auto& ts : t.tables)
      if (ts.table == name) return ts.size;
    ADD_FAILURE() << name;
    return 0;
  }
};

TEST_F(FontiAccreditate, ExemptionCodes) {
  struct Case {
    const char* code;
    const char* condition;  // "" = no row
    const char* voce;
  } cases[] = {
      {"013.250", "diabete_tipo2", "Diabete mellito"},
      {"013", "diabete_tipo2", "Diabete mellito"},
      {"cod. 013", "diabete_tipo2", "Diabete mellito"},
      {"ESENZIONE 013.250 (diabete)", "diabete_tipo2", "Diabete mellito"},
      {"0131", "diabete_tipo2", "Diabete mellito"},  // the first three digits of the run
      {"048", "neoplasia_attiva", "Neoplasie maligne"},
      {"021.428", "scompenso_cardiaco", "Insufficienza cardiaca (NYHA III e IV)"},
      {"057", "bpco", "Malattie croniche — BPCO"},
      {"13", "", ""},             // shorter than three bytes
      {"C01", "", ""},            // its digit run has two digits
      {"C01/C02/C03", "", ""},
      {"13.250", "", ""},         // the first run has two digits; later runs are not read
      {"018.277", "", ""},        // only a rare-disease row's esenzione_sistemica has it
      {"999", "", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto row = fonti_accreditate::CondByExemptionCode(c.code);
    if (*c.condition == 0) {
      EXPECT_FALSE(row.has_value()) << c.code;
      continue;
    }
    ASSERT_TRUE(row.has_value()) << c.code;
    EXPECT_EQ(row->MapsToCondition, c.condition) << c.code;
    EXPECT_EQ(row->Voce, c.voce) << c.code;
    EXPECT_EQ(row->Source, "Min. Salute Esenzioni (DM 329/1999)") << c.code;
  }
  // The lookup never builds the index itself.
  fonti_accreditate::Reset();
  EXPECT_FALSE(fonti_accreditate::CondByExemptionCode("013.250").has_value());
}

TEST_F(FontiAccreditate, ShippedTablesAndTheEnrichmentOfTheCatalogue) {
  const auto& index = fonti_accreditate::Load();
  EXPECT_EQ(index.ByCondition.size(), 37u);
  EXPECT_EQ(index.KeywordSources.size(), 217u);
  EXPECT_EQ(index.PharmaByActive.size(), 47u);
  EXPECT_EQ(index.ExemptionByCode.size(), 10u);
  std::set<std::string> catalogue;
  for (const auto& r : conditionRules) catalogue.insert(r.Nome);
  for (const auto& [cond, rows] : index.ByCondition) EXPECT_TRUE(catalogue.contains(cond)) << cond;

  // Rows keep table order: the INAIL rows of a condition come before its INPS rows.
  const auto& para = index.ByCondition.at("paraplegia_tetraplegia");
  ASSERT_EQ(para.size(), 4u);
  EXPECT_EQ(para.front().Source, "INAIL Tab. 2000");
  EXPECT_EQ(para.back().Source, "INPS Tab. Inv. Civ. 1992");
  EXPECT_EQ(index.KeywordSources.at("quadriplegia").rfind("INPS Tab. Inv. Civ. 1992 — ", 0), 0u)
      << "a later row replaces the source of a keyword";
  EXPECT_EQ(index.PharmaByBrand.at("wegovy").FarmacoAttivo, "semaglutide");
  EXPECT_EQ(index.PharmaByActive.at("nusinersen").MapsToCondition, "sma");

  const auto& step = EnrichmentStep();
  EXPECT_EQ(step.state, startup::State::Done);
  EXPECT_EQ(Table(step, "ByCondition"), 37u);
  EXPECT_EQ(Table(step, "KeywordSources"), 217u);
  EXPECT_EQ(Table(step, "PharmaByActive"), 47u);
  size_t added = Table(step, "keywordsAdded");
  EXPECT_EQ(added, accreditedKeywordOrigin.size());
  EXPECT_GT(added, 100u);

  testutil::LogLines logs;
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(logs.Count(Sprintf("[fonti_accreditate] caricate: 37 condition mapping, 217 keyword, 47 farmaci. "
                               "%d keyword aggiunte al matcher.",
                               added)),
            1);

  // The first row that gave a keyword is its origin; the added keywords are in the catalogue.
  EXPECT_EQ(accreditedKeywordOrigin.at("esenzione 013"), "Min. Salute Esenzioni (DM 329/1999) — Diabete mellito");
  auto diabete = std::find_if(conditionRules.begin(), conditionRules.end(),
                              [](const conditionRule& r) { return r.Nome == "diabete_tipo2"; });
  ASSERT_NE(diabete, conditionRules.end());
  EXPECT_NE(std::find(diabete->Keywords.begin(), diabete->Keywords.end(), "cod. 013"), diabete->Keywords.end());
}

// The enrichment on a small catalogue and small tables.
TEST_F(FontiAccreditate, EnrichmentAddsEachNewKeywordOnce) {
  conditionRules.clear();
  auto rule = [](std::string name, std::vector<std::string> kws) {
    conditionRule r;
    r.Nome = std::move(name);
    r.Keywords = std::move(kws);
    return r;
  };
  conditionRules.push_back(rule("paraplegia_tetraplegia", {"Tetraplegia", "paraplegia"}));
  conditionRules.push_back(rule("osteoporosi", {"osteoporosi"}));
  conditionRules.push_back(rule("senza_righe", {"x"}));

  const std::map<std::string, std::string> docs = {
      {"fonte_inail_tabella_2000.json", R"({"_source": "INAIL", "entries": [
         {"voce": "Paraplegia completa", "maps_to_condition": "paraplegia_tetraplegia",
          "add_keywords": ["quadriplegia", "  Paraplegia Completa  ", "quadriplegia"], "percentuale": 85},
         {"voce": "Riga senza condizione", "add_keywords": ["non aggiunta"]}]})"},
      {"fonte_inps_invalidita_civile_1992.json", R"({"entries": [
         {"voce": "Tetraplegia", "maps_to_condition": "paraplegia_tetraplegia",
          "add_keywords": ["tetraplegia", "quadriplegia", "", "TETRAPARESI grave"]},
         {"voce": "Altro", "maps_to_condition": "non_in_catalogo", "add_keywords": ["parola orfana"]}]})"},
      {"fonte_aifa_piani_terapeutici.json", R"({"entries": [
         {"voce": "Denosumab", "farmaco_attivo": "denosumab", "brand": ["prolia"], "maps_to_condition": "osteoporosi",
          "piano_terapeutico": true}]})"},
      {"fonte_istat_disabilita.json", R"({"entries": [)"},
      {"fonte_iss_malattie_rare.json", R"({"entries": [{"voce": 3}]})"},
      {"fonte_ministero_esenzioni.json", R"({"entries": [
         {"voce": "Primo", "maps_to_condition": "osteoporosi", "codice_esenzione": "C01/C02"},
         {"voce": "Secondo", "maps_to_condition": "osteoporosi", "codice_esenzione": "es. 123.4"},
         {"voce": "Terzo", "maps_to_condition": "senza_righe", "codice_esenzione": "123"},
         {"voce": "Senza condizione", "codice_esenzione": "456"}]})"},
  };
  testutil::LogLines logs;
  {
    const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
      if (auto it = docs.find(std::string(n)); it != docs.end()) return it->second;
      return std::nullopt;
    };
    ASSERT_TRUE(initAccreditedSources().has_value());
    ASSERT_TRUE(enrichFromAccreditedSources(src).has_value());
  }
  EXPECT_EQ(conditionRules[0].Keywords,
            (std::vector<std::string>{"Tetraplegia", "paraplegia", "quadriplegia", "paraplegia completa",
                                      "tetraparesi grave"}));
  EXPECT_EQ(conditionRules[1].Keywords, std::vector<std::string>{"osteoporosi"}) << "a drug row adds no keyword";
  EXPECT_EQ(conditionRules[2].Keywords, std::vector<std::string>{"x"});
  EXPECT_EQ(accreditedKeywordOrigin, (std::map<std::string, std::string>{
                                         {"quadriplegia", "INAIL Tab. 2000 — Paraplegia completa"},
                                         {"paraplegia completa", "INAIL Tab. 2000 — Paraplegia completa"},
                                         {"tetraparesi grave", "INPS Tab. Inv. Civ. 1992 — Tetraplegia"}}));

  // Two tables that do not decode are logged and add nothing; the others load.
  EXPECT_EQ(logs.Count("[fonti_accreditate] parse ISS Reg. Malattie Rare: entries: voce has the wrong type"), 1);
  const std::string istatError = jsondoc::Parse(R"({"entries": [)").error().message;
  EXPECT_EQ(logs.Count("[fonti_accreditate] parse ISTAT Classif. Disabilita': " + istatError), 1);
  // ByCondition: paraplegia_tetraplegia, non_in_catalogo, osteoporosi, senza_righe. KeywordSources
  // holds every keyword of a mapped row as written: quadriplegia, "  Paraplegia Completa  ",
  // tetraplegia, "", TETRAPARESI grave, parola orfana.
  EXPECT_EQ(logs.Count("[fonti_accreditate] caricate: 4 condition mapping, 6 keyword, 1 farmaci. "
                       "3 keyword aggiunte al matcher."),
            1);

  // The first row with a key wins; rows without a condition or a three-digit key give none.
  const auto& byCode = fonti_accreditate::Load().ExemptionByCode;
  ASSERT_EQ(byCode.size(), 1u);
  EXPECT_EQ(byCode.at("123").Voce, "Secondo");
  EXPECT_EQ(fonti_accreditate::CondByExemptionCode("123")->MapsToCondition, "osteoporosi");
  EXPECT_FALSE(fonti_accreditate::CondByExemptionCode("456").has_value());
}

}  // namespace
}  // namespace breluna::engine
