#include "analysis/sample.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engine/tagging/cfcheck.h"
#include "engine/started_engine.h"

namespace breluna::analysis {
namespace {

TEST(SamplePatientTest, ShapeOfTheSerialisedPatient) {
  Json j = ToJson(samplePatient());
  EXPECT_TRUE(j["parametri"].is_null());
  EXPECT_FALSE(j.contains("cfAnomalie"));
  EXPECT_EQ(j["cfCoerente"], true);
  EXPECT_EQ(j["sesso"], "M");
  std::map<std::string, int> bySystem;
  int invalidanti = 0, storia = 0, fonti = 0, regole = 0, nonTestual = 0;
  for (const auto& c : j["conditions"]) {
    EXPECT_FALSE(c.contains("icd10")) << c["nome"];
    ++bySystem[c["sys"]];
    invalidanti += c.value("invalidante", false);
    storia += c["storia"].size();
    for (const auto& f : c["fonti"]) {
      ++fonti;
      regole += f.contains("regole");
      nonTestual += !f.contains("testual");
      EXPECT_NE(f["verb"].get<std::string>().find("<mark>" + f["kw"].get<std::string>() + "</mark>"), std::string::npos)
          << f["verb"];
    }
  }
  EXPECT_EQ(j["conditions"].size(), 19u);
  EXPECT_EQ(bySystem, (std::map<std::string, int>{{"cardiovascolare", 6}, {"endocrino", 2}, {"muscoloscheletrico", 2},
                                                  {"gastrointestinale", 2}, {"renale", 1}, {"respiratorio", 1},
                                                  {"neurologico", 1}, {"oncologico", 1}, {"ematologico", 1},
                                                  {"sensoriale", 1}, {"epatico", 1}}));
  EXPECT_EQ(invalidanti, 10);
  EXPECT_EQ(storia, 13);
  EXPECT_EQ(fonti, 23);
  EXPECT_EQ(regole, 10);
  EXPECT_EQ(nonTestual, 1);
  EXPECT_EQ(j["anagrafica"].size(), 9u);
  EXPECT_EQ(j["scores"].size(), 6u);
  EXPECT_EQ(j["flags"].size(), 3u);
  EXPECT_EQ(j["labSeries"].size(), 11u);
  EXPECT_EQ(j["terapie"].size(), 8u);
  EXPECT_EQ(j["procedure"].size(), 6u);
  EXPECT_EQ(j["documenti"].size(), 24u);
  int nullRif = 0;
  for (const auto& s : j["scores"]) nullRif += s["rif"].is_null();
  EXPECT_EQ(nullRif, 2);
}

// Flags lead somewhere real, and every document a record names is in the list (except the one
// older report a history step recalls).
TEST(SamplePatientTest, LinksAndDocumentsResolve) {
  Patient p = samplePatient();
  std::set<std::string> conds, series, docs;
  for (const auto& c : p.Conditions) conds.insert(c.Sys + "/" + c.Nome);
  for (const auto& s : p.LabSeries) series.insert(s.ID);
  for (const auto& d : p.Documenti) docs.insert(d.Nome);
  for (const auto& f : p.Flags) {
    ASSERT_TRUE(f.Go);
    bool found = f.Go->T == "cond" ? conds.count(f.Go->Sys + "/" + f.Go->C) : series.count(f.Go->ID);
    EXPECT_TRUE(found) << f.T;
  }
  for (const auto& s : p.Scores)
    EXPECT_TRUE(s.Lab.empty() || series.count(s.Lab)) << s.ID;
  std::vector<std::string> named;
  for (const auto& c : p.Conditions)
    for (const auto& f : c.Fonti) named.push_back(f.Doc);
  for (const auto& t : p.Terapie) named.push_back(t.Fonte);
  for (const auto& x : p.Procedure) named.push_back(x.Fonte);
  for (const auto& s : p.LabSeries) named.push_back(s.Fonte);
  for (const auto& n : named) EXPECT_TRUE(docs.count(n)) << n;
  int outside = 0;
  for (const auto& c : p.Conditions)
    for (const auto& s : c.Storia) outside += !docs.count(s.Doc);
  EXPECT_EQ(outside, 1);
}

class SampleFiscalCodeTest : public testutil::StartedEngineIn2026 {};

TEST_F(SampleFiscalCodeTest, MatchesNameSexAndBirth) {
  Patient p = samplePatient();
  ASSERT_TRUE(engine::isValidCFCheckDigit(p.CF));
  auto a = engine::DecodeCFAnagrafici(p.CF, kToday);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->sex, "M");
  EXPECT_EQ(Sprintf("%02d/%02d/%d", a->day, a->month, a->year), p.Anagrafica[0].V);
  EXPECT_EQ(p.CF.substr(0, 3), engine::cfNameKey("Ferraresi"));
}

TEST(SamplePatientTest, TextLengths) {
  ComposedTexts t = sampleTexts();
  EXPECT_EQ(t.Anamnesi.size(), 1124u);
  EXPECT_EQ(t.Diagnosi.size(), 626u);
  EXPECT_EQ(t.Decorso.size(), 495u);
  EXPECT_TRUE(t.Obiettivita.empty() && t.Terapia.empty());
}

}  // namespace
}  // namespace breluna::analysis
