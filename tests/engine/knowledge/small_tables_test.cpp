// Body systems, the laboratory body systems, the medical taxonomy, the parser vocabulary, the
// CDA section authority and the three documents loaded but not consulted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/body_system_export.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/cda2_authority.h"
#include "engine/knowledge/comuni_acronimi.h"
#include "engine/knowledge/icd9_disambiguator.h"
#include "engine/knowledge/medical_taxonomy.h"
#include "engine/knowledge/parser_vocabulary.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"

namespace breluna::engine {
namespace {

// Every test leaves the engine as the program starts it.
class SmallTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }

  static Status RunWith(const std::map<std::string, std::string>& docs) {
    const jsondoc::Source src = [&](std::string_view name) -> std::optional<std::string> {
      if (auto it = docs.find(std::string(name)); it != docs.end()) return it->second;
      return std::nullopt;
    };
    return startup::Run(src);
  }
  template <class F>
  static startup::LoadResult LoadWith(const std::string& name, const std::string& doc, F load) {
    const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
      if (n == name) return doc;
      return std::nullopt;
    };
    return load(src);
  }
};

TEST_F(SmallTables, BodySystemsInvertTheShippedDocument) {
  std::set<std::string> systems;
  for (const auto& [cond, system] : conditionBodySystem) systems.insert(system);
  EXPECT_EQ(systems.size(), 12u);
  EXPECT_EQ(conditionBodySystem.size(), 216u);
  struct Case {
    const char* condition;
    const char* system;
  } cases[] = {
      {"scompenso_cardiaco", "cardiovascolare"}, {"pericardite", "cardiovascolare"},
      {"polmonite_interstiziale", "respiratorio"}, {"nefrolitiasi", "renale"},
      {"ascite", "epatico"}, {"sindrome_compressione_midollare", "neurologico"},
      {"vasculopatia_diabetica", "endocrino"}, {"talassemia", "ematologico"},
      {"esiti_osteomielite", "muscoloscheletrico"}, {"stomia", "gastrointestinale"},
      {"disturbo_personalita", "psichiatrico"}, {"esiti_neoplasia", "oncologico"},
      {"disordine_vestibolare", "sensoriale"},
      // A stroke's outcomes are the nervous system's, whatever chapter their codes stand in.
      {"emiplegia", "neurologico"}, {"afasia", "neurologico"}, {"postumi_ictus", "neurologico"},
      {"non_in_elenco", ""},            // a name the document does not list has no system
      {"Scompenso_Cardiaco", ""},       // names are matched as written
  };
  for (const auto& c : cases) EXPECT_EQ(BodySystemOf(c.condition), c.system) << c.condition;
}

TEST_F(SmallTables, LabApparatoAsksTheAnalytesOwnSystemBeforeTheSpecialties) {
  // The laboratory sets of the composer configuration, as IsLabSpecialtyRelevant reads them: a
  // cardiologist reads creatinine and potassium, an oncologist haemoglobin, yet none of them is
  // a heart or a tumour value.
  const std::map<std::string, std::set<std::string>> sets = {
      {"cardiologia", {"creatinina", "egfr", "potassio", "sodio", "colesterolo_ldl", "bnp", "troponina"}},
      {"nefrologia", {"creatinina", "egfr", "azotemia"}},
      {"oncologia", {"emoglobina", "leucociti", "neutrofili", "piastrine", "cea"}},
      {"ematologia", {"emoglobina", "piastrine", "linfociti"}},
      {"neurologia", {"alt_finto"}},
  };
  const LabSpecialtyTest fake = [&](std::string_view lab, std::string_view specialty) {
    auto it = sets.find(std::string(specialty));
    return it != sets.end() && it->second.contains(text::ToLower(text::TrimSpace(lab)));
  };
  struct Case {
    const char* lab;
    const char* system;
  } cases[] = {
      {"ALT", "epatico"},  // in no set: the laboratory table
      {"  alt ", "epatico"},
      // kidney function and electrolytes, though cardiology lists them first
      {"creatinina", "renale"},
      {"eGFR", "renale"},
      {"Potassio", "renale"},
      {"sodio", "renale"},
      {"azotemia", "renale"},
      {"microalbuminuria", "renale"},
      // the blood count, though oncology lists part of it first
      {"emoglobina", "ematologico"},
      {"leucociti", "ematologico"},
      {"neutrofili", "ematologico"},
      {"piastrine", "ematologico"},
      {"linfociti", "ematologico"},
      {"reticolociti", "ematologico"},
      // lipids and glucose
      {"colesterolo_LDL", "endocrino"},
      {"glicemia", "endocrino"},
      {"HbA1c", "endocrino"},
      // what the table does not know: the first specialty that lists it
      {"troponina", "cardiovascolare"},
      {"CEA", "oncologico"},
      {"alt_finto", "neurologico"},
      {"SpO2", "respiratorio"},
      {"pseudocolinesterasi", "epatico"},
      {"lipasi_finta", ""},  // in no set and not in the table
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LabApparato(c.lab, fake), c.system) << c.lab;
}

TEST_F(SmallTables, LabApparatoWithoutTheComposerSetsUsesTheTableAlone) {
  const LabSpecialtyTest none;
  EXPECT_EQ(LabApparato("ALT", none), "epatico");
  EXPECT_EQ(LabApparato("creatinina", none), "renale");
  EXPECT_EQ(LabApparato("troponina", none), "");
}

TEST_F(SmallTables, MedicalTaxonomyAndParserVocabularyAsShipped) {
  EXPECT_EQ(medicalSpecialita.size(), 56u);
  EXPECT_EQ(medicalModalitaImaging.size(), 60u);
  EXPECT_EQ(medicalSpecialita.at("nefro"), "nefrologia");
  EXPECT_EQ(medicalSpecialita.at("maxillofacc"), "chirurgia_maxillofacciale");
  EXPECT_EQ(medicalModalitaImaging.at("angio tc"), "angio-TC");
  EXPECT_EQ(medicalModalitaImaging.at("densitometria"), "MOC");

  EXPECT_EQ(drugDosageWords.size(), 31u);
  EXPECT_EQ(drugFormWords.size(), 23u);
  EXPECT_EQ(uiAcronymWhitelist.size(), 72u);
  EXPECT_EQ(monthNamesItalian.size(), 25u);
  EXPECT_TRUE(drugDosageWords.contains("bustinadie"));
  EXPECT_TRUE(drugFormWords.contains("flacone"));
  EXPECT_EQ(monthNamesItalian.at("sett"), 9);
  EXPECT_EQ(monthNamesItalian.at("dic"), 12);
  const std::map<char, int> letters = {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4},  {'E', 5},  {'H', 6},
                                       {'L', 7}, {'M', 8}, {'P', 9}, {'R', 10}, {'S', 11}, {'T', 12}};
  EXPECT_EQ(cfMonthLetters, letters);
}

TEST_F(SmallTables, ClinicalDisplayAsShipped) {
  const auto& d = clinicalDisplay();
  EXPECT_EQ(d.labDisplay.size(), 68u);
  EXPECT_EQ(d.medicalEponyms.size(), 259u);  // four entries stand twice
  EXPECT_EQ(d.fallbackLabels.size(), 13u);
  EXPECT_EQ(d.orthoConditions.size(), 9u);
  EXPECT_EQ(d.worseningKeyLabs, (std::set<std::string, std::less<>>{"eGFR", "FEV1", "LVEF"}));
  EXPECT_EQ(d.labDisplay.at("nt_probnp"), "NT-proBNP");
  EXPECT_EQ(d.labDisplay.at("ves"), "VES");
  EXPECT_EQ(d.labDisplay.at("ca_15_3"), "CA 15-3");
  EXPECT_EQ(d.medicalEponyms.front(), "Alzheimer");
  EXPECT_EQ(d.medicalEponyms.back(), "SAD");
}

TEST_F(SmallTables, FiscalCodeMonthLetterKeysOfOtherLengthsAreDropped) {
  auto r = LoadWith("parser_vocabulary.json",
                    R"({"cf_month_letters": {"A": 1, "AB": 2, "": 3, "T": 12}, "month_names_italian": {"Gen": 1}})",
                    loadParserVocabulary);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(cfMonthLetters, (std::map<char, int>{{'A', 1}, {'T', 12}}));
  EXPECT_EQ(monthNamesItalian, (std::map<std::string, int>{{"Gen", 1}})) << "names kept as written";
  EXPECT_TRUE(drugDosageWords.empty());
}

// The core documents of these tables stop the start; the optional ones log and leave their table
// empty.
TEST_F(SmallTables, FailureOfEachDocument) {
  const std::string broken = "{\"x\": [";
  const std::string perr = jsondoc::Parse(broken).error().message;
  auto cda = [](const std::string& weights) { return "{\"_doc\": \"x\", \"weights\": {" + weights + "}}"; };
  struct Case {
    const char* what;
    std::string doc;
    std::string text;
    std::string wantStop;  // "" = the start completes
    std::string wantLog;
  } cases[] = {
      {"body systems", "body_systems.json", broken, "body_systems.json: " + perr, ""},
      {"body systems mistyped", "body_systems.json", R"({"systems": {"renale": "irc"}})",
       "body_systems.json: systems.renale: not a list", ""},
      {"taxonomy", "medical_taxonomy.json", broken, "medical_taxonomy.json: " + perr, ""},
      {"taxonomy mistyped", "medical_taxonomy.json", R"({"specialita": {"nefro": 3}})",
       "medical_taxonomy.json: specialita.nefro: atteso un testo", ""},
      {"display", "clinical_display.json", broken, "clinical_display.json: " + perr, ""},
      {"display mistyped", "clinical_display.json", R"({"ortho_conditions": "amputazione"})",
       "clinical_display.json: ortho_conditions: attesa una lista", ""},
      {"display without keys", "clinical_display.json", "{}", "", ""},
      {"vocabulary", "parser_vocabulary.json", broken, "parser_vocabulary.json: " + perr, ""},
      {"cda2 not parsing", "cda2_authority.json", broken, "cda2_authority.json: " + perr, ""},
      {"cda2 weight 5 passes", "cda2_authority.json", cda(R"("LDO-Diagnosi-Dimissione": 5, "RSA-Diagnosi": 0)"), "", ""},
      {"cda2 weight 6", "cda2_authority.json", cda(R"("PSS-Problemi": 6)"),
       "cda2_authority.json: peso 6 per \"PSS-Problemi\" eccede il cap design (5); rivedere _doc", ""},
      {"cda2 weight -1", "cda2_authority.json", cda(R"("PSS-Esenzioni": -1)"),
       "cda2_authority.json: peso negativo per \"PSS-Esenzioni\" (-1)", ""},
      {"cda2 weight too large to wrap", "cda2_authority.json", cda(R"("PSS-Problemi": 4294967296)"),
       "cda2_authority.json: peso 4294967296 per \"PSS-Problemi\" eccede il cap design (5); rivedere _doc", ""},
      {"cda2 weight not an integer", "cda2_authority.json", cda(R"("PSS-Problemi": 2.5)"),
       "cda2_authority.json: weights.PSS-Problemi: not an integer", ""},
      {"comuni", "comuni_italiani.json", broken, "", "WARN: comuni_italiani.json: " + perr},
      {"acronimi", "acronimi_medici.json", broken, "", "WARN: acronimi_medici.json: " + perr},
      {"disambiguator", "icd9_disambiguator_rules.json", broken, "",
       "WARN: errore parsing icd9_disambiguator_rules.json: " + perr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::LogLines logs;
    auto s = RunWith({{c.doc, c.text}});
    if (c.wantStop.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().message;
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().message, c.wantStop);
    }
    if (!c.wantLog.empty()) {
      EXPECT_EQ(logs.Count(c.wantLog), 1);
    }
  }
}

TEST_F(SmallTables, CDA2WeightsAsShipped) {
  EXPECT_EQ(cda2Authority.Weights, (std::map<std::string, int>{{"LDO-Diagnosi-Dimissione", 3},
                                                               {"LDO-Motivo-Ricovero", 1},
                                                               {"PSS-Esenzioni", 3},
                                                               {"PSS-Problemi", 2},
                                                               {"RSA-Diagnosi", 1}}));
  // After a stop the weights are not half-loaded.
  ASSERT_FALSE(RunWith({{"cda2_authority.json", R"({"weights": {"A": 1, "B": 9}})"}}).has_value());
  EXPECT_TRUE(cda2Authority.Weights.empty());
}

TEST_F(SmallTables, MunicipalityNamesAreNormalised) {
  auto r = LoadWith("comuni_italiani.json",
                    "{\"comuni\": [\"Sant'Angelo  Lodigiano\", \"  Reggio nell\u2019Emilia \", \"Castel-San Pietro\","
                    " \"L'AQUILA\", \"a - b\", \"Agli\u00c8\", \" \"]}",
                    loadComuniItaliani);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(comuniItaliani, (std::set<std::string>{"sant angelo lodigiano", "reggio nell emilia",
                                                   "castel san pietro", "l aquila", "a b", "agli\u00e8"}));
}

TEST_F(SmallTables, ShippedMunicipalitiesAndAcronyms) {
  EXPECT_GT(comuniItaliani.size(), 7800u);
  for (const char* c : {"roma", "l aquila", "aci sant antonio", "agli\u00e8", "bolzano"})
    EXPECT_TRUE(comuniItaliani.contains(c)) << c;
  for (const auto& n : comuniItaliani) {
    EXPECT_EQ(n, text::ToLower(n));
    EXPECT_FALSE(n.find('\'') != std::string::npos || n.find('-') != std::string::npos || n.find("  ") != std::string::npos)
        << n;
  }
  EXPECT_EQ(acronimiMedici.size(), 297u);
  for (const auto& [acronym, meanings] : acronimiMedici) EXPECT_EQ(meanings.size(), 1u) << acronym;
  EXPECT_EQ(acronimiMedici.at("5FU"), std::vector<std::string>{"5-fluorouracile"});
  EXPECT_TRUE(acronimiMedici.contains("ACC"));
}

TEST_F(SmallTables, AcronymMeaningsBecomeListsOfTexts) {
  auto r = LoadWith("acronimi_medici.json",
                    R"({"acronimi": {"TC": "tomografia", "RM": ["risonanza", 3, "rmn"], "X": 5, "Y": [1, null]}})",
                    loadAcronimiMedici);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(acronimiMedici, (std::map<std::string, std::vector<std::string>>{
                                {"RM", {"risonanza", "rmn"}}, {"TC", {"tomografia"}}}));
}

TEST_F(SmallTables, DisambiguatorRulesAndTheirDefaultWeights) {
  const auto& r = icd9Disambiguator;
  EXPECT_EQ(r.QualifierTokens.size(), 30u);
  EXPECT_EQ(r.TempoQualitativo.size(), 5u);
  EXPECT_EQ(r.SedeTokens.size(), 35u);
  EXPECT_EQ(r.ConditionAnchors.size(), 35u);
  EXPECT_EQ(r.QualifierTokens.at("secondario"), std::vector<std::string>{"secondari"});
  EXPECT_EQ(r.ConditionAnchors.at("parkinson"), (std::vector<std::string>{"parkinson", "agitante"}));
  auto weights = [](const icd9DisambiguatorWeights& w) {
    return std::vector<int>{w.QualifierMatch, w.SedeMatch, w.TempoMatch, w.MinScoreToOverrideDefault, w.NasPenalty};
  };
  EXPECT_EQ(weights(r.ScoreWeights), (std::vector<int>{3, 4, 2, 3, 5}));

  struct Case {
    const char* doc;
    std::vector<int> want;
  } cases[] = {
      {R"({"qualifier_tokens": {}})", {3, 4, 2, 2, 0}},  // _score_weights omitted
      {R"({"_score_weights": {"qualifier_match": 0, "sede_match": 7, "nas_penalty": 0}})", {3, 7, 2, 2, 0}},
      {R"({"_score_weights": {"tempo_match": 1, "min_score_to_override_default": 9, "nas_penalty": 4}})",
       {3, 4, 1, 9, 4}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(LoadWith("icd9_disambiguator_rules.json", c.doc, loadICD9DisambiguatorRules).has_value()) << c.doc;
    EXPECT_EQ(weights(icd9Disambiguator.ScoreWeights), c.want) << c.doc;
  }
  // A document that does not parse gets no defaults.
  EXPECT_FALSE(LoadWith("icd9_disambiguator_rules.json", "{", loadICD9DisambiguatorRules).has_value());
  EXPECT_EQ(weights(icd9Disambiguator.ScoreWeights), (std::vector<int>{0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace breluna::engine
