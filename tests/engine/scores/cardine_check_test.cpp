#include "engine/scores/cardine_check.h"

#include <gtest/gtest.h>

#include "../log_capture.h"
#include "../start_with_document.h"
#include "../with_document.h"
#include "engine/pipeline/startup_steps.h"
#include "common/timeutil.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

ProfiloCondizione Condition(std::string nome, std::string specialita = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Specialita = std::move(specialita);
  return c;
}

DocParsed Report(std::string file, std::string text) {
  DocParsed d;
  d.NomeFile = std::move(file);
  d.Testo = std::move(text);
  d.TipoReferto = "Visita Specialistica";
  return d;
}

// The profile's reports as the pass list hands them to the check: the annotated record.
void Attach(ClinicalProfile& p, std::vector<DocParsed> docs) {
  p.Referti = BuildRecord(docs, {});
  p.Documenti = std::move(docs);
}

// A warning as "archetype|target|match|file".
std::vector<std::string> Warnings(const ClinicalProfile& p) {
  std::vector<std::string> out;
  for (const auto& w : p.CardineWarnings)
    out.push_back(w.Archetype + "|" + w.CondTarget + "|" + w.MatchText + "|" + w.File);
  return out;
}

class CardineCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(CardineCheckTest, TheShippedTableHasSevenArchetypesAndTwentyFourRules) {
  const auto& table = cardineArchetypes();
  EXPECT_EQ(table.size(), 7u);
  size_t rules = 0;
  for (const auto& [name, cfg] : table)
    for (const auto& r : cfg.CardinePatterns) {
      ++rules;
      EXPECT_TRUE(r.Compiled) << name << ": " << r.Pattern;
    }
  EXPECT_EQ(rules, 24u);
}

TEST_F(CardineCheckTest, AFindingWarnsOnceWhenItsConditionIsMissing) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> conds;
    std::vector<DocParsed> docs;
    std::vector<std::string> want;
  } cases[] = {
      {"fraction without heart failure",
       {Condition("cardiopatia_ischemica")},
       {Report("eco.pdf", "Ecocardiogramma: ipocinesia inferiore, FE 35%.")},
       {"cardiologico|scompenso_cardiaco|FE 35%|eco.pdf"}},
      {"fraction with heart failure", {Condition("cardiopatia_ischemica"), Condition("scompenso_cardiaco")},
       {Report("eco.pdf", "FE 35%")}, {}},
      {"a name that differs in case only", {Condition("cardiopatia_ischemica"), Condition("Scompenso_Cardiaco")},
       {Report("eco.pdf", "FE 35%")}, {}},
      {"negated, then plain",
       {Condition("ictus")},
       {Report("neuro.pdf", "Deglutizione: non si evidenzia disfagia.\nAl controllo odierno Disfagia per i liquidi.")},
       {"cerebrovascolare|postumi_ictus|Disfagia|neuro.pdf"}},
      {"only negated", {Condition("ictus")}, {Report("neuro.pdf", "Non si evidenzia disfagia.")}, {}},
      {"uncertain or about a relative",
       {Condition("ictus")},
       {Report("neuro.pdf", "Sospetta afasia.\nMadre con afasia dopo ictus.")},
       {}},
      {"three reports",
       {Condition("fibrillazione_atriale")},
       {Report("a.pdf", "FE 40%"), Report("b.pdf", "FE 38%"), Report("c.pdf", "FE 36%")},
       {"cardiologico|scompenso_cardiaco|FE 40%|a.pdf"}},
      {"fraction and class in one report",
       {Condition("valvulopatia")},
       {Report("a.pdf", "FE 40%, classe NYHA III")},
       {"cardiologico|scompenso_cardiaco|FE 40%|a.pdf"}},
      {"the class again in a later report",
       {Condition("valvulopatia")},
       {Report("a.pdf", "FE 40%, classe NYHA III"), Report("b.pdf", ""), Report("c.pdf", "Dispnea, NYHA III")},
       {"cardiologico|scompenso_cardiaco|FE 40%|a.pdf", "cardiologico|scompenso_cardiaco|NYHA III|c.pdf"}},
      {"no archetype", {Condition("ipertensione_arteriosa", "medicina_generale")}, {Report("a.pdf", "FE 35%")}, {}},
      {"an examination read as negative",
       {Condition("frattura_femore", "ortopedia")},
       {Report("orto.pdf", "Caduta accidentale, eseguita TC cranio risultata negativa.")},
       {}},
      {"the same examination with a finding",
       {Condition("frattura_femore", "ortopedia")},
       {Report("orto.pdf", "Caduta accidentale, eseguita TC cranio: piccolo ematoma subdurale.")},
       {"ortopedico_trauma|trauma_cranico|TC cranio|orto.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.Condizioni = c.conds;
    Attach(p, c.docs);
    p.CardineWarnings = {{"vecchio", "x", "x", "x", "high", "x", ""}};
    ApplyCardineCheck(p);
    EXPECT_EQ(Warnings(p), c.want);
  }
}

// A finding the report dates years before itself is history: no diagnosis is missing today. The
// same finding of this year still warns.
TEST_F(CardineCheckTest, AFindingOfYearsAgoIsHistory) {
  for (auto [text, warns] : {std::pair{"Nel 2009 trauma cranico commotivo dopo incidente stradale.", false},
                             std::pair{"A febbraio 2026 trauma cranico commotivo dopo incidente stradale.", true}}) {
    ClinicalProfile p;
    p.Condizioni = {Condition("frattura_polso", "ortopedia")};
    DocParsed d = Report("fisiatria.pdf", text);
    d.DataDocumento = *MakeUTC(2026, 5, 4, 0, 0, 0);
    Attach(p, {d});
    ApplyCardineCheck(p);
    EXPECT_EQ(!p.CardineWarnings.empty(), warns) << text;
  }
}

TEST_F(CardineCheckTest, AWarningCarriesTheRuleAsWritten) {
  ClinicalProfile p;
  p.Condizioni = {Condition("diabete_tipo2")};
  Attach(p, {Report("diabetologia.pdf", "Complicanze: retinopatia diabetica  proliferante.")});
  ApplyCardineCheck(p);
  ASSERT_EQ(p.CardineWarnings.size(), 1u);
  const CardineWarning& w = p.CardineWarnings[0];
  EXPECT_EQ(w.Archetype, "metabolico");
  EXPECT_EQ(w.CondTarget, "retinopatia_diabetica");
  EXPECT_EQ(w.Pattern, R"((?i)\bretinopatia\s+diabetica)");
  EXPECT_EQ(w.MatchText, "retinopatia diabetica");
  EXPECT_EQ(w.Severity, "medium");
  EXPECT_EQ(w.Message, "Retinopatia diabetica documentata — complicanza diabete, deve apparire in DIAGNOSI");
}

TEST_F(CardineCheckTest, SpecialtiesAndConditionsChooseTheArchetypes) {
  struct Case {
    std::vector<ProfiloCondizione> conds;
    std::vector<std::string> want;
  } cases[] = {
      {{Condition("deficit_motorio", "Neurologia")}, {"cerebrovascolare", "neurologico"}},
      {{Condition("sarcopenia", "geriatria")}, {"polipatologico_misto"}},
      {{Condition("Diabete_Tipo2", "")}, {"metabolico"}},
      {{Condition("neoplasia_attiva", "oncologia"), Condition("frattura_femore", "ortopedia")},
       {"oncologico_attivo", "ortopedico_trauma"}},
      {{Condition("gastrite", "")}, {}},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = c.conds;
    EXPECT_EQ(detectArchetypes(p), c.want) << c.conds[0].Nome;
  }
}

TEST_F(CardineCheckTest, WithoutDocumentsOrTableNothingChanges) {
  ClinicalProfile p;
  p.Condizioni = {Condition("cardiopatia_ischemica")};
  p.CardineWarnings = {{"cardiologico", "scompenso_cardiaco", "p", "FE 30%", "high", "m", "vecchio.pdf"}};
  ApplyCardineCheck(p);
  EXPECT_EQ(p.CardineWarnings.size(), 1u) << "a profile without documents keeps its warnings";

  testutil::LogLines log;
  ASSERT_TRUE(testutil::StartWithDocument("cardine_per_archetipo.json", "{ non e' json").has_value())
      << "the check is optional: the start goes on";
  EXPECT_TRUE(log.Any("[cardine_per_archetipo] parse error: "));
  EXPECT_TRUE(cardineArchetypes().empty());
  Attach(p, {Report("eco.pdf", "FE 30%")});
  ApplyCardineCheck(p);
  EXPECT_TRUE(p.CardineWarnings.empty());

  // A pattern that does not compile switches off its own rule only.
  const char* oneBad = R"({"archetypes": {"cardiologico": {"_match_cond": ["cardiopatia_ischemica"], "cardine_patterns": [
      {"pattern": "FE (", "cond_target": "scompenso_cardiaco", "severity": "high", "message": "rotta"},
      {"pattern": "(?i)\\bFE\\s*\\d+%", "cond_target": "scompenso_cardiaco", "severity": "high", "message": "buona"}]}}})";
  ASSERT_TRUE(testutil::WithDocument("cardine_per_archetipo.json", oneBad, loadCardinePerArchetipo).has_value());
  EXPECT_TRUE(log.Any(R"([cardine_per_archetipo] cardiologico: regex compile error "FE (": missing ))"));
  ApplyCardineCheck(p);
  ASSERT_EQ(p.CardineWarnings.size(), 1u);
  EXPECT_EQ(p.CardineWarnings[0].Message, "buona");

  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
