#include "engine/profile/relabel_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "engine/knowledge/relevance_tables.h"
#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using Conditions = std::map<std::string, ProfiloCondizione>;

class RelabelRulesTest : public testutil::StartedEngineIn2026 {
 protected:
  static Time DaysAgo(int days) { return kToday - std::chrono::hours(24 * days); }
  static ProfiloCondizione Cond(std::string nome, std::string label, std::string code, std::optional<int> age) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Label = std::move(label);
    c.CodiceICD9 = std::move(code);
    if (age) c.Data = DaysAgo(*age);
    return c;
  }
  static ProfiloTerapia Therapy(std::string nome) {
    ProfiloTerapia t;
    t.Nome = std::move(nome);
    return t;
  }
  static ProfiloTerapia Drug(std::string classe, std::string principio, std::string stato) {
    ProfiloTerapia t = Therapy(std::move(classe));
    TherapyItem f;
    f.PrincipioAttivo = std::move(principio);
    f.Stato = std::move(stato);
    t.Farmaci = {f};
    return t;
  }
  static ProfiloProcedura Procedure(std::string nome) {
    ProfiloProcedura p;
    p.Nome = std::move(nome);
    return p;
  }
};

TEST_F(RelabelRulesTest, ShippedRulesDecodeInDocumentOrder) {
  auto rules = GetRelabelRules();
  ASSERT_EQ(rules.size(), 7u);
  EXPECT_EQ(rules[0].Action, "delete");
  EXPECT_EQ(rules[0].Condition, "");
  EXPECT_EQ(rules[2].ReplacementName, "pregresso_ima");
  EXPECT_EQ(rules[2].Days, 365);
  EXPECT_EQ(rules[5].Targets.size(), 6u);
  EXPECT_EQ(rules[6].NegativeTriggers.back(), "target_therapy");
}

// One condition (and what the reports say was done) in, the condition table out.
TEST_F(RelabelRulesTest, EachShippedRuleOnItsCases) {
  struct Want {
    std::string key, label, code;
  };
  struct Case {
    const char* what;
    ProfiloCondizione cond;
    std::vector<ProfiloTerapia> terapie;
    std::vector<ProfiloProcedura> procedure;
    Want want;  // the one condition left, under its key
  } cases[] = {
      {"infarction older than a year is a past infarction",
       Cond("infarto_miocardico", "Infarto miocardico acuto", "410.91", 366), {}, {},
       {"pregresso_ima", "Infarto miocardico pregresso", "412"}},
      {"exactly a year old stays", Cond("infarto_miocardico", "Infarto miocardico acuto", "410.91", 365), {}, {},
       {"infarto_miocardico", "Infarto miocardico acuto", "410.91"}},
      {"undated infarction stays", Cond("infarto_miocardico", "Infarto miocardico acuto", "410.91", std::nullopt), {}, {},
       {"infarto_miocardico", "Infarto miocardico acuto", "410.91"}},
      {"old deep-vein thrombosis", Cond("trombosi_venosa", "Trombosi venosa profonda", "453.40", 91), {}, {},
       {"trombosi_venosa", "Esiti di trombosi venosa profonda", "453.80"}},
      {"old thrombosis still treated with a heparin", Cond("trombosi_venosa", "Trombosi venosa profonda", "453.40", 200),
       {Drug("anticoagulante", "enoxaparina_sodica", "in corso")}, {},
       {"trombosi_venosa", "Trombosi venosa profonda", "453.40"}},
      {"old thrombosis whose heparin was stopped", Cond("trombosi_venosa", "Trombosi venosa profonda", "453.40", 200),
       {Drug("anticoagulante", "enoxaparina_sodica", "sospeso")}, {},
       {"trombosi_venosa", "Esiti di trombosi venosa profonda", "453.80"}},
      {"an oral anticoagulant may be another disease's", Cond("trombosi_venosa", "Trombosi venosa profonda", "453.40", 200),
       {Drug("anticoagulante", "apixaban", "in corso")}, {},
       {"trombosi_venosa", "Esiti di trombosi venosa profonda", "453.80"}},
      {"thrombosis of another code family", Cond("trombosi_venosa", "Tromboflebite", "451.11", 400), {}, {},
       {"trombosi_venosa", "Tromboflebite", "451.11"}},
      {"kidney disease with dialysis", Cond("irc", "Insufficienza renale cronica", "585.9", std::nullopt),
       {Therapy("Emodialisi trisettimanale")}, {},
       {"irc", "Malattia renale cronica stadio V con dialisi", "585.6"}},
      {"kidney disease coded in another family", Cond("irc", "Nefropatia ipertensiva", "403.91", std::nullopt),
       {Therapy("emodialisi trisettimanale")}, {}, {"irc", "Nefropatia ipertensiva", "403.91"}},
      {"an arteriovenous fistula is a procedure trigger", Cond("irc", "", "", std::nullopt), {}, {Procedure("confezionamento FAV")},
       {"irc", "Malattia renale cronica stadio V con dialisi", "585.6"}},
      {"radical surgery without further treatment", Cond("neoplasia_attiva", "Carcinoma mammario", "174.9", 200), {},
       {Procedure("mastectomia")}, {"neoplasia_attiva", "Esiti di carcinoma mammario", "174.9"}},
      {"a label that already says so", Cond("neoplasia_attiva", "Esiti di carcinoma mammario", "174.9", 200), {},
       {Procedure("mastectomia")}, {"neoplasia_attiva", "Esiti di carcinoma mammario", "174.9"}},
      {"surgery followed by chemotherapy", Cond("neoplasia_attiva", "Carcinoma mammario", "174.9", 200),
       {Therapy("chemioterapia adiuvante")}, {Procedure("mastectomia")},
       {"neoplasia_attiva", "Carcinoma mammario", "174.9"}},
      {"neoplasia five years old, empty label", Cond("neoplasia_attiva", "", "199.1", 1826), {}, {},
       {"neoplasia_attiva", "Esiti di", "199.1"}},
      {"an old neoplasia treated now is no outcome",
       Cond("neoplasia_attiva", "Carcinoma prostatico", "185", 3700), {Therapy("ormonoterapia")}, {},
       {"neoplasia_attiva", "Carcinoma prostatico", "185"}},
      {"an old neoplasia with only a past radiotherapy is an outcome",
       Cond("neoplasia_attiva", "Carcinoma prostatico", "185", 3700), {}, {Procedure("radioterapia")},
       {"neoplasia_attiva", "Esiti di carcinoma prostatico", "185"}},
      {"both fibrosis rules are inert", Cond("fibrosi_polmonare", "Fibrosi polmonare idiopatica", "516.31", 3000),
       {Therapy("lupus"), Therapy("artrite reumatoide")}, {}, {"fibrosi_polmonare", "Fibrosi polmonare idiopatica", "516.31"}},
  };
  for (auto& c : cases) {
    Conditions conds{{c.cond.Nome, c.cond}};
    applyRelabelRules(conds, c.terapie, c.procedure, kToday);
    ASSERT_EQ(conds.size(), 1u) << c.what;
    const auto& [key, got] = *conds.begin();
    EXPECT_EQ(key, c.want.key) << c.what;
    EXPECT_EQ(got.Nome, c.want.key) << c.what;
    EXPECT_EQ(got.Label, c.want.label) << c.what;
    EXPECT_EQ(got.CodiceICD9, c.want.code) << c.what;
  }
}

TEST_F(RelabelRulesTest, SeveralTargetsReplacementOverwritesAndOthersUntouched) {
  Conditions conds{{"linfoma", Cond("linfoma", "Linfoma di Hodgkin", "201.90", 2000)},
                   {"mieloma", Cond("mieloma", "Mieloma multiplo", "203.00", 1900)},
                   {"leucemia_acuta", Cond("leucemia_acuta", "Leucemia acuta", "208.00", 100)},
                   {"infarto_miocardico", Cond("infarto_miocardico", "IMA", "410.91", 800)},
                   {"pregresso_ima", Cond("pregresso_ima", "Vecchio record", "412", std::nullopt)},
                   {"ipertensione", Cond("ipertensione", "Ipertensione", "401.9", 5000)}};
  conds["infarto_miocardico"].Sorgenti = {"ecg.pdf"};
  applyRelabelRules(conds, {}, {}, kToday);
  EXPECT_EQ(conds.at("linfoma").Label, "Esiti di linfoma di Hodgkin");
  EXPECT_EQ(conds.at("mieloma").Label, "Esiti di mieloma multiplo");
  EXPECT_EQ(conds.at("leucemia_acuta").Label, "Leucemia acuta");
  EXPECT_FALSE(conds.contains("infarto_miocardico"));
  EXPECT_EQ(conds.at("pregresso_ima").Sorgenti, std::vector<std::string>{"ecg.pdf"});  // the copy replaced it
  EXPECT_EQ(conds.at("ipertensione").Label, "Ipertensione");
}

// A primary diagnosed long ago that has since spread is a disease of today, not its outcome.
TEST_F(RelabelRulesTest, AnOldPrimaryThatSpreadIsNoOutcome) {
  Conditions conds{{"neoplasia_attiva", Cond("neoplasia_attiva", "Carcinoma del colon", "153.9", 4000)},
                   {"neoplasia_metastatica", Cond("neoplasia_metastatica", "Metastasi epatiche", "197.7", 60)}};
  applyRelabelRules(conds, {}, {}, kToday);
  EXPECT_EQ(conds.at("neoplasia_attiva").Label, "Carcinoma del colon");

  // Near-miss: the spread and the chemotherapy may be another organ's tumour when the reports name
  // two for the condition; the old one stays an outcome.
  Conditions both{
      {"neoplasia_attiva", Cond("neoplasia_attiva", "Carcinoma della tiroide", "193", 2600)},
      {"neoplasia_attiva_satellite_tumore_maligno_del_colon",
       Cond("neoplasia_attiva", "Tumore maligno del colon", "153.9", 60)},
      {"neoplasia_metastatica", Cond("neoplasia_metastatica", "Metastasi epatiche", "197.7", 60)}};
  ProfiloTerapia chemo;
  chemo.Nome = "chemioterapia";
  applyRelabelRules(both, {chemo}, {}, kToday);
  EXPECT_EQ(both.at("neoplasia_attiva").Label, "Esiti di carcinoma della tiroide");
}

TEST_F(RelabelRulesTest, RulesThatDoNotDecodeAreLoggedAndSkipped) {
  testutil::LogLines log;
  ASSERT_TRUE(testutil::WithDocument("clinical_mutex.json", R"({"relabel_if_present": {"rules": [
      {"target": "ictus", "condition": "data_older_than_days", "days": "365"},
      "delete",
      {"targets": "ictus"},
      {"target": "ictus", "condition": "data_older_than_days", "days": 30, "action": "delete"},
      {"target": "ictus", "condition": "data_older_than_days", "days": 0, "new_label": "mai"},
      {"target": "ictus", "condition": "therapy_or_procedure_any", "triggers": ["trombolisi"], "action": "replace_with"}]}})",
                                       loadClinicalMutex)
                  .has_value());
  EXPECT_EQ(GetRelabelRules().size(), 3u);
  EXPECT_EQ(log.Count("WARN: relabel rule parse: days: atteso un intero"), 1);
  EXPECT_EQ(log.Count("WARN: relabel rule parse: atteso un oggetto"), 1);
  EXPECT_EQ(log.Count("WARN: relabel rule parse: targets: attesa una lista"), 1);

  // A replacement without a name relabels in place (with nothing to set); a zero age never fires.
  Conditions conds{{"ictus", Cond("ictus", "Ictus ischemico", "434.91", 10)}};
  applyRelabelRules(conds, {Therapy("trombolisi")}, {}, kToday);
  EXPECT_EQ(conds.at("ictus").Label, "Ictus ischemico");
  conds.at("ictus").Data = DaysAgo(31);
  applyRelabelRules(conds, {}, {}, kToday);
  EXPECT_TRUE(conds.empty());

  // Without the document no rule exists.
  ASSERT_FALSE(testutil::WithDocument("clinical_mutex.json", "{", loadClinicalMutex).has_value());
  EXPECT_TRUE(GetRelabelRules().empty());
  ASSERT_TRUE(loadClinicalMutex().has_value());
}

}  // namespace
}  // namespace breluna::engine
