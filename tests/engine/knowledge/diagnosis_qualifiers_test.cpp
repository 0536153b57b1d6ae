#include "engine/knowledge/diagnosis_qualifiers.h"

#include <gtest/gtest.h>

#include "engine/pipeline/knowledge_steps.h"
#include "engine/knowledge/molecular_markers.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class QualifiersAndMarkers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override {
    ASSERT_TRUE(loadDiagnosisQualifiers().has_value());
    ASSERT_TRUE(loadMolecularMarkers().has_value());
  }
};

TEST_F(QualifiersAndMarkers, QualifierOfTheShippedRules) {
  ASSERT_EQ(diagnosisQualifierRules().size(), 22u);
  EXPECT_EQ(diagnosisQualifierRules()[1].AntiTriggerKeywords.size(), 27u);

  struct Case {
    const char* cond;
    const char* context;
    std::set<std::string> present;
    std::map<std::string, std::string> others;
    const char* want;
  } cases[] = {
      {"neoplasia_attiva", "In corso chemioterapia", {}, {}, "in terapia"},
      // A treatment that the report dates in the past vetoes "in terapia".
      {"neoplasia_attiva", "chemioterapia effettuata nel 2019", {}, {}, ""},
      {"neoplasia_attiva", "ciclo di radioterapia terminato a marzo", {}, {}, ""},
      // Both the surgical (priority 1) and the treatment rule (2) trigger: the lower wins.
      {"neoplasia_attiva", "operato e in chemioterapia", {}, {}, "con pregresso intervento chirurgico"},
      // Another organ's operation holds the trigger word but is no operation of the tumour; the
      // tumour's own operation still counts beside it.
      {"neoplasia_attiva", "Appendicectomia (1980). Adenocarcinoma polmonare in chemioterapia", {}, {},
       "in terapia"},
      {"neoplasia_attiva", "colecistectomia nel 2004; carcinoma del retto, resezione anteriore nel 2022", {}, {},
       "con pregresso intervento chirurgico"},
      {"neoplasia_attiva", "esiti di tromboendoarteriectomia carotidea; neoplasia renale", {}, {}, ""},
      // The required context is found only in another condition's text.
      {"epilessia", "crisi focali", {"neoplasia_attiva"}, {{"neoplasia_attiva", "Astrocitoma frontale sinistro"}},
       "secondaria a tumore cerebrale"},
      {"epilessia", "crisi focali", {"neoplasia_attiva"}, {{"neoplasia_attiva", "carcinoma mammario"}}, ""},
      // A condition-only rule triggers whatever the context.
      {"diabete_tipo2", "", {"retinopatia_diabetica"}, {}, "con complicanze"},
      // A retinopathy of another cause (hypertensive, vascular) is no complication of the diabetes.
      {"diabete_tipo2", "", {"retinopatia"}, {}, ""},
      {"diabete_tipo2", "in buon compenso", {}, {}, ""},
      // Keywords and conditions both listed: both must hold.
      {"insufficienza_respiratoria", "insufficienza respiratoria acuta", {"polmonite"}, {}, "acuta su polmonite"},
      {"insufficienza_respiratoria", "insufficienza respiratoria acuta", {}, {}, ""},
      {"insufficienza_respiratoria", "cronica", {"polmonite"}, {}, ""},
      // Equal priority: the earlier rule stays (rule 2 before the high-grade rule).
      {"neoplasia_attiva", "glioblastoma in radioterapia", {}, {}, "in terapia"},
      {"neoplasia_attiva", "glioblastoma", {}, {}, "alto grado"},
      {"melanoma", "in immunoterapia", {}, {}, "in terapia"},
      {"condizione_ignota", "in chemioterapia", {}, {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetDiagnosisQualifierFull(c.cond, c.context, c.present, c.others), c.want) << c.cond << " / " << c.context;
}

TEST_F(QualifiersAndMarkers, RulesWithoutTriggersAndMissingDocument) {
  // A rule with neither keywords nor conditions never triggers; priority ties keep the first.
  ASSERT_TRUE(testutil::WithDocument("diagnosis_qualifiers.json", R"({"qualifiers": [
      {"applies_to": ["ipertensione"], "suffix": "mai"},
      {"applies_to": ["ipertensione"], "trigger_keywords": ["RESISTENTE"], "suffix": "primo", "priority": 3},
      {"applies_to": ["ipertensione"], "trigger_keywords": ["resistente"], "suffix": "secondo", "priority": 3}]})",
                                      loadDiagnosisQualifiers)
                  .has_value());
  EXPECT_EQ(GetDiagnosisQualifierFull("ipertensione", "Ipertensione Resistente", {}, {}), "primo");
  EXPECT_EQ(GetDiagnosisQualifierFull("ipertensione", "ben controllata", {}, {}), "");

  testutil::LogLines log;
  for (const char* bad : {"{\"qualifiers\": [", R"({"qualifiers": {"a": 1}})", R"({"qualifiers": [{"priority": "alta"}]})"}) {
    auto r = testutil::WithDocument("diagnosis_qualifiers.json", bad, [](const jsondoc::Source& docs) {
      return startup::RunSteps({startup::KnowledgeSteps()[23]}, startup::CurrentKnowledgeTrace(), docs);
    });
    EXPECT_TRUE(r.has_value()) << "an optional document never stops the start: " << bad;
    EXPECT_EQ(GetDiagnosisQualifierFull("diabete_tipo2", "", {"retinopatia_diabetica"}, {}), "") << bad;
  }
  EXPECT_TRUE(log.Any("WARN: diagnosis_qualifiers.json: "));
}

TEST_F(QualifiersAndMarkers, MolecularMarkers) {
  ASSERT_EQ(molecularMarkers().size(), 10u);
  using M = std::vector<std::pair<std::string, std::string>>;  // name, value
  struct Case {
    const char* text;
    M want;
  } cases[] = {
      {"Glioma di basso grado. Ki-67: 15 %", {{"ki67", "15%"}}},
      {"Ki-67: 15 %", {}},  // no context word
      {"Glioblastoma, grado 4 WHO", {{"who_grade", "IV"}}},
      {"glioma, IDH1 mutation", {{"idh_status", "mutation"}}},  // not in the table: kept as captured
      {"Astrocitoma IDH-wildtype, MGMT non metilato, WHO grado III, MIB-1 = 8%",
       {{"who_grade", "III"}, {"idh_status", "wild-type"}, {"mgmt_methylation", "non metilato"}, {"ki67", "8%"}}},
      {"Oligodendroglioma con codelezione 1p/19q", {{"codeletion_1p19q", "codeleted"}}},
      // A lung or colon tumour's driver, positive only: a negative or wild-type gene is none.
      {"adenocarcinoma polmonare, ALK riarrangiato (FISH)", {{"alk_riarrangiamento", "riarrangiato"}}},
      {"adenocarcinoma polmonare: riarrangiamento di ROS1 presente", {{"ros1_riarrangiamento", "riarrangiato"}}},
      {"adenocarcinoma del polmone, KRAS G12C", {{"kras_mutazione", "G12C"}}},
      {"adenocarcinoma del colon, KRAS mutato (p.G13D)", {{"kras_mutazione", "G13D"}}},
      {"melanoma, BRAF V600E", {{"braf_mutazione", "V600E"}}},
      {"adenocarcinoma polmonare, EGFR mutato (L858R)", {{"egfr_mutazione", "mutato (L858R)"}}},
      {"adenocarcinoma polmonare, EGFR non mutato, ALK e ROS1 negativi, KRAS wild-type", {}},
      {"adenocarcinoma polmonare: riarrangiamento di ALK assente", {}},
      // A named variant its clause writes as absent is none; another clause's denial leaves it.
      {"adenocarcinoma del colon: KRAS G12C non rilevata; BRAF V600E: wild type", {}},
      {"adenocarcinoma polmonare, assenza di mutazione EGFR L858R", {}},
      {"adenocarcinoma polmonare, EGFR L858R non riscontrata; mutazione KRAS G12C rilevata",
       {{"kras_mutazione", "G12C"}}},
      {"adenocarcinoma del colon, BRAF V600E wt. Ripetuto su metastasi: BRAF V600E presente",
       {{"braf_mutazione", "V600E"}}},
      {"adenocarcinoma polmonare, ALK negativo, KRAS G12C", {{"kras_mutazione", "G12C"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    M got;
    for (const auto& m : ExtractMolecularMarkers(c.text)) got.emplace_back(m.Nome, m.Value);
    EXPECT_EQ(got, c.want) << c.text;
  }
  auto ki = ExtractMolecularMarkers("glioma; Ki-67: 15 %");
  ASSERT_EQ(ki.size(), 1u);
  EXPECT_EQ(ki[0].LabelPrefix, "Ki-67");
  EXPECT_EQ(ki[0].Raw, "Ki-67: 15 %");
}

TEST_F(QualifiersAndMarkers, BadMarkerPatternIsLeftOut) {
  testutil::LogLines log;
  ASSERT_TRUE(testutil::WithDocument("molecular_markers.json", R"js({"markers": [
      {"nome": "ki67", "label_prefix": "Ki-67", "applies_context": ["glioma"],
       "patterns": ["(?i)ki67\\s*(\\d+", "(?i)ki-?67\\s*(\\d+)"], "value_format": "%s%%"}]})js",
                                      loadMolecularMarkers)
                  .has_value());
  EXPECT_TRUE(log.Any("WARN: molecular_markers pattern invalido per ki67: missing )"));
  auto m = ExtractMolecularMarkers("glioma ki67 20");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Value, "20%");

  EXPECT_FALSE(testutil::WithDocument("molecular_markers.json", "[", loadMolecularMarkers).has_value());
  EXPECT_TRUE(ExtractMolecularMarkers("glioma ki67 20").empty());
}

}  // namespace
}  // namespace breluna::engine
