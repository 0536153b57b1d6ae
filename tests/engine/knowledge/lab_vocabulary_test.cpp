#include "engine/knowledge/lab_vocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/log_capture.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

using startup::State;

class LabVocabularyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }

  static Status RunWith(std::map<std::string, std::string> docs) {
    const jsondoc::Source src = [&](std::string_view name) -> std::optional<std::string> {
      if (auto it = docs.find(std::string(name)); it != docs.end()) return it->second;
      return std::nullopt;
    };
    return startup::Run(src);
  }
  static const startup::StepTrace& Step(const std::vector<startup::StepTrace>& list, int number) {
    for (const auto& t : list)
      if (t.number == number) return t;
    ADD_FAILURE() << "no step " << number;
    static startup::StepTrace none;
    return none;
  }
};

ProfiloValore V(std::string nome, std::string valore) {
  ProfiloValore v;
  v.Nome = std::move(nome);
  v.Valore = std::move(valore);
  return v;
}

TEST_F(LabVocabularyTest, ShippedRangesKeepTheRowsOtherModulesRelyOn) {
  EXPECT_EQ(labRanges.size(), 120u);
  EXPECT_EQ(labNormalRange.size(), 120u);
  EXPECT_EQ(labPlausibleRange.size(), 120u);
  struct Row {
    const char* name;
    double refMin, refMax, absMin, absMax;
    const char* unit;
  } rows[] = {
      {"HbA1c", 4.0, 6.0, 2, 20, "%"},          {"eGFR", 60, 999, 5, 200, "ml/min"},
      {"creatinina", 0.6, 1.2, 0.1, 30, "mg/dL"}, {"pH", 7.35, 7.45, 6.5, 8.0, ""},
      {"nyha", 1, 1, 1, 4, "classe"},           {"ecog", 0, 0, 0, 4, ""},
      {"NT_proBNP", 0, 125, 0, 100000, "pg/mL"}, {"BNP", 0, 100, 0, 70000, "pg/mL"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(labRanges.contains(r.name));
    const LabRangeEntry& e = labRanges.at(r.name);
    EXPECT_EQ(e.RefMin, r.refMin);
    EXPECT_EQ(e.RefMax, r.refMax);
    EXPECT_EQ(e.AbsMin, r.absMin);
    EXPECT_EQ(e.AbsMax, r.absMax);
    EXPECT_EQ(e.Unita, r.unit);
    EXPECT_EQ(labNormalRange.at(r.name), std::make_pair(r.refMin, r.refMax));
    EXPECT_EQ(labPlausibleRange.at(r.name), std::make_pair(r.absMin, r.absMax));
  }
  EXPECT_EQ(labPlausibleRange.at("altezza"), std::make_pair(30.0, 250.0));
  EXPECT_EQ(labRanges.at("LDH").RefMin, 125);
  EXPECT_EQ(labRanges.at("LDH").AbsMax, 5000);
  EXPECT_EQ(labRanges.at("piastrine").RefMin, 150);
  EXPECT_EQ(labPlausibleRange.at("glicemia"), std::make_pair(30.0, 1000.0));
  EXPECT_EQ(labRanges.at("glicemia").Unita, "mg/dL");
  std::set<std::string> nonLab;
  for (const auto& [name, e] : labRanges) {
    if (e.NonLabDisplay) nonLab.insert(name);
    // The normal range lies within the physical limits; a lower bound of 0 means none.
    if (e.RefMin > 0) {
      EXPECT_LE(e.AbsMin, e.RefMin) << name;
    }
    EXPECT_LE(e.RefMin, e.RefMax) << name;
    if (e.RefMax < 900) {
      EXPECT_LE(e.RefMax, e.AbsMax) << name;
    }
  }
  // The clinical scales are scores, not laboratory results: no series in the laboratory view.
  EXPECT_EQ(nonLab, (std::set<std::string>{"ALSFRS_R", "ANA", "BMI", "DAS28", "DAS28_PCR", "DAS28_VES", "HAQ", "HoNOS", "PANSS",
                                           "PANSS_negativa", "PANSS_positiva", "QI", "altezza", "barthel", "cdr",
                                           "child_pugh", "ecog", "edss", "gds", "hamd", "iadl", "karnofsky", "mMRC", "midas",
                                           "mmse", "nihss", "nyha", "peso", "rankin", "tinetti"}));
}

TEST_F(LabVocabularyTest, ShippedNameTables) {
  EXPECT_EQ(labSynonyms.size(), 15u) << "14 names and the commentary key, loaded as written";
  EXPECT_EQ(labSynonyms.at("GOT"), "AST");
  EXPECT_EQ(labSynonyms.at("tc"), "temperatura");
  EXPECT_EQ(labAliases.size(), 27u);
  EXPECT_EQ(labAliases.at("kalemia"), "potassio");
  EXPECT_EQ(labAliases.at("hs-tnt"), "troponina");
  EXPECT_EQ(fseLabNames.size(), 174u);
  std::set<std::string> targets;
  for (const auto& [label, name] : fseLabNames) {
    EXPECT_EQ(label, text::ToLower(label)) << "labels are looked up lower-cased";
    targets.insert(name);
  }
  EXPECT_EQ(targets.size(), 99u);
  // The examples of the table and the display names of the demonstration patient's records.
  std::map<std::string, std::string> want = {
      {"glucosio", "glicemia"}, {"glicemia a digiuno", "glicemia"},
      {"creatinina (metodo enzimatico ifcc-idms)", "creatinina"}, {"azotemia", "urea"},
      {"vitamina d (25 oh )", "vitamina_D"}, {"calcio", "calcemia"}, {"d-dimero", "D_dimero"},
      {"glicemia", "glicemia"}, {"glucosio [massa/volume] siero/plasma", "glicemia"},
      {"emoglobina glicata (hba1c)", "HbA1c"}, {"emoglobina glicata", "HbA1c"}, {"hb - emoglobina glicata", "HbA1c"},
      {"creatinina", "creatinina"}, {"egfr (ckd-epi)", "eGFR"}, {"egfr", "eGFR"}, {"potassio", "potassio"},
      {"sodio", "sodio"}, {"emoglobina", "emoglobina"}, {"colesterolo totale", "colesterolo_totale"},
      {"colesterolo ldl", "colesterolo_LDL"}, {"nt-probnp", "NT_proBNP"}, {"bnp", "BNP"}, {"anticorpi anti-tpo", "anti_TPO"},
      {"anticorpi anti-tireoglobulina", "anti_TG"}, {"tsh", "TSH"},
      {"rapporto albumina/creatinina urinario", "albumina_creatinina"},
  };
  for (const auto& [label, name] : want) {
    ASSERT_TRUE(fseLabNames.contains(label)) << label;
    EXPECT_EQ(fseLabNames.at(label), name) << label;
  }
}

// The shipped rules keep their counts and name only catalogue conditions.
TEST_F(LabVocabularyTest, ShippedInferenceRules) {
  ASSERT_EQ(labInferenceRules.size(), 64u);
  std::set<std::string> analytes, conditions;
  int greater = 0, less = 0, overrides = 0, commentary = 0;
  std::set<std::string> catalogue;
  for (const auto& r : conditionRules) catalogue.insert(r.Nome);
  for (const auto& r : labInferenceRules) {
    if (r.Lab.empty()) {
      ++commentary;
      continue;
    }
    analytes.insert(text::ToLower(r.Lab));
    conditions.insert(r.Condition);
    greater += r.Operator == ">";
    less += r.Operator == "<";
    overrides += !r.ICD9Override.empty();
    EXPECT_TRUE(catalogue.contains(r.Condition)) << r.Condition;
  }
  EXPECT_EQ(commentary, 3);
  EXPECT_EQ(analytes.size(), 47u);
  EXPECT_EQ(conditions.size(), 24u);
  EXPECT_EQ(greater, 34);
  EXPECT_EQ(less, 27);
  EXPECT_EQ(overrides, 46);
  // The telling rows, in document order.
  struct Row {
    std::string lab, op;
    double threshold;
    std::string condition, code, label;
  };
  std::vector<Row> telling = {
      {"eGFR", "<", 60, "irc", "585.3", "Malattia renale cronica stadio III"},
      {"eGFR", "<", 30, "irc", "585.4", "Malattia renale cronica stadio IV"},
      {"eGFR", "<", 15, "irc", "585.5", "Malattia renale cronica stadio V"},
      {"creatinina", ">", 2.0, "irc", "585.3", ""},
      {"creatinina", ">", 4.0, "irc", "585.5", ""},
      {"HbA1c", ">", 6.5, "diabete_tipo2", "", ""},
      {"BNP", ">", 1000, "scompenso_cardiaco", "428.0", "Scompenso cardiaco con BNP elevato"},
      {"FEV1", "<", 50, "bpco", "496", "BPCO stadio GOLD III"},
      {"emoglobina", "<", 8.0, "anemia", "285.9", "Anemia grave"},
      {"PSA", ">", 20, "neoplasia_attiva", "185", "Sospetta neoplasia prostatica avanzata"},
      {"EDSS", ">", 7.0, "sclerosi_multipla", "340", "Sclerosi multipla grave"},
      {"ABI", "<", 0.4, "arteriopatia", "440.24", ""},
  };
  size_t next = 0;
  for (const auto& r : labInferenceRules) {
    if (next == telling.size()) break;
    const Row& w = telling[next];
    if (r.Lab != w.lab || r.Operator != w.op || r.Threshold != w.threshold) continue;
    EXPECT_EQ(r.Condition, w.condition) << w.lab;
    EXPECT_EQ(r.ICD9Override, w.code) << w.lab;
    if (!w.label.empty()) {
      EXPECT_EQ(r.LabelOverride, w.label) << w.lab;
    }
    ++next;
  }
  EXPECT_EQ(next, telling.size()) << "telling row not found in order: " << telling[std::min(next, telling.size() - 1)].lab;
}

TEST(ParseLabValue, WholeTextIsOneNumber) {
  struct Case {
    std::string in;
    bool ok;
    double want;
  } cases[] = {
      {"7,2", true, 7.2}, {"7.2", true, 7.2}, {"-1,5", true, -1.5}, {"0", true, 0},
      {"7.2 mg/dL", false, 0}, {" 7.2", false, 0}, {"7.2 ", false, 0}, {"", false, 0},
      {"<0,5", false, 0}, {"n.d.", false, 0}, {"1,2,3", false, 0},
  };
  for (const auto& c : cases) {
    auto v = parseLabValue(c.in);
    EXPECT_EQ(v.has_value(), c.ok) << c.in;
    if (c.ok && v) {
      EXPECT_DOUBLE_EQ(*v, c.want) << c.in;
    }
  }
}

TEST_F(LabVocabularyTest, InferenceFromValues) {
  struct Case {
    const char* what;
    std::vector<ProfiloValore> values;
    std::vector<LabInferResult> want;
  } cases[] = {
      {"no values", {}, {}},
      {"no rule fires", {V("eGFR", "95"), V("creatinina", "0,9")}, {}},
      {"name compared ignoring case", {V("egfr", "25")},
       {{"irc", "585.4", "Malattia renale cronica stadio IV", "egfr"}}},
      {"eGFR 10: the last override wins", {V("eGFR", "10")},
       {{"irc", "585.5", "Malattia renale cronica stadio V", "eGFR"}}},
      {"eGFR then creatinine: the creatinine rule is met last", {V("eGFR", "25"), V("creatinina", "5")},
       {{"irc", "585.5", "Malattia renale cronica stadio V", "eGFR"}}},
      {"creatinine then eGFR", {V("creatinina", "5"), V("eGFR", "25")},
       {{"irc", "585.4", "Malattia renale cronica stadio IV", "creatinina"}}},
      {"BNP 500: no override", {V("BNP", "500")}, {{"scompenso_cardiaco", "", "", "BNP"}}},
      {"BNP 1200", {V("BNP", "1200")}, {{"scompenso_cardiaco", "428.0", "Scompenso cardiaco con BNP elevato", "BNP"}}},
      {"a rule without override leaves the result", {V("BNP", "1200"), V("BNP", "500")},
       {{"scompenso_cardiaco", "428.0", "Scompenso cardiaco con BNP elevato", "BNP"}}},
      {"decimal comma", {V("HbA1c", "7,2")}, {{"diabete_tipo2", "", "", "HbA1c"}}},
      {"a value with its unit infers nothing", {V("HbA1c", "7.2 %"), V("eGFR", " 25")}, {}},
      {"one result per condition, in order of first inference", {V("emoglobina", "7,5"), V("PSA", "25")},
       {{"anemia", "285.9", "Anemia grave", "emoglobina"},
        {"neoplasia_attiva", "185", "Sospetta neoplasia prostatica avanzata", "PSA"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = InferConditionsFromLabs(c.values);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Condition, c.want[i].Condition);
      EXPECT_EQ(got[i].ICD9Override, c.want[i].ICD9Override);
      EXPECT_EQ(got[i].LabelOverride, c.want[i].LabelOverride);
      EXPECT_EQ(got[i].Lab, c.want[i].Lab);
    }
  }
}

TEST_F(LabVocabularyTest, RangeRowsThatDoNotDecodeAreSkipped) {
  ASSERT_TRUE(RunWith({{"lab_ranges.json", R"({
    "_comment": "x",
    "testo": {"ref_min": "basso"},
    "numero": 5,
    "flag": {"non_lab_display": "si"},
    "parziale": {"ref_max": 10},
    "glicemia": {"ref_min": 70, "ref_max": 100, "abs_min": 30, "abs_max": 1000, "unita": "mg/dL", "altro": [1]}
  })"}}).has_value());
  EXPECT_EQ(labRanges.size(), 2u);
  ASSERT_TRUE(labRanges.contains("parziale"));
  EXPECT_EQ(labNormalRange.at("parziale"), std::make_pair(0.0, 10.0));
  EXPECT_EQ(labPlausibleRange.at("glicemia"), std::make_pair(30.0, 1000.0));
}

// Each broken document is injected through the loader seam, one at a time.
TEST_F(LabVocabularyTest, BrokenDocumentsAtStart) {
  const std::string broken = "{\"a\": [";
  const std::string err = jsondoc::Parse(broken).error().message;
  for (std::string doc : {"lab_inference.json", "lab_ranges.json", "lab_synonyms.json", "fse_lab_mapping.json",
                          "formula_leucocitaria.json", "lab_matrix_guard.json", "lab_name_aliases.json",
                          "lab_qualitative.json"}) {
    SCOPED_TRACE(doc);
    auto s = RunWith({{doc, broken}});
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, doc + ": " + err);
  }
  // Wrongly typed content stops the start too.
  for (auto [doc, content] : std::vector<std::pair<std::string, std::string>>{
           {"lab_synonyms.json", R"({"GOT": 1})"},
           {"lab_inference.json", R"({"lab": "eGFR"})"},
           {"lab_inference.json", R"([{"lab": "eGFR", "threshold": "60"}])"},
           {"lab_name_aliases.json", R"({"aliases": ["hb"]})"},
           {"formula_leucocitaria.json", R"({"basi": "neutrofili"})"}}) {
    SCOPED_TRACE(content);
    auto s = RunWith({{doc, content}});
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().message.starts_with(doc + ": ")) << s.error().message;
  }

  testutil::LogLines logs;
  ASSERT_TRUE(RunWith({{"lab_aliases.json", broken}}).has_value());
  EXPECT_EQ(logs.Count("WARN: lab_aliases.json: " + err), 1);
  EXPECT_TRUE(labAliases.empty());
  EXPECT_EQ(Step(startup::LastTrace().knowledge, 22).state, State::Failed);
}

// A broken unit document is ignored without a log line; the trace still shows the failure.
TEST_F(LabVocabularyTest, BrokenUnitDocumentsAreIgnoredSilently) {
  const std::string broken = "{\"aliases\": ";
  const std::string err = jsondoc::Parse(broken).error().message;
  testutil::LogLines logs;
  ASSERT_TRUE(RunWith({{"lab_unit_conversions.json", broken}, {"lab_anti_prefix.json", R"({"regole": {"CK": "sec"}})"}})
                  .has_value());
  EXPECT_FALSE(logs.Any("lab_unit_conversions.json"));
  EXPECT_FALSE(logs.Any("lab_anti_prefix.json"));
  const auto& conv = Step(startup::LastTrace().stage2, 37);
  EXPECT_EQ(conv.state, State::Failed);
  EXPECT_EQ(conv.error, "lab_unit_conversions.json: " + err);
  const auto& anti = Step(startup::LastTrace().stage2, 38);
  EXPECT_EQ(anti.state, State::Failed);
  EXPECT_EQ(anti.error, "lab_anti_prefix.json: CK: attesa una lista");
  EXPECT_NE(Step(startup::LastTrace().stage2, 39).state, State::NotRun) << "the start went on";
  EXPECT_EQ(reconcileLabValue("glicemia", "mmol/L", 7), std::make_pair(false, 7.0));
  EXPECT_EQ(reconcileLabValue("glicemia", "mg/dL", 7), std::make_pair(true, 7.0));
  EXPECT_FALSE(reconcileLabRange("glicemia", "mg%").Ok) << "without aliases, written forms differ";
  EXPECT_FALSE(nomeQualificatoDaAltro("CK", "eGFR sec CK 39", 9));
}

}  // namespace
}  // namespace breluna::engine
