#include "analysis/sample.h"

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engine/knowledge/fiscal_code.h"
#include "engine/started_engine.h"

namespace breluna::analysis {
namespace {

// The demonstration patient exists to show every part of the page before a report is read: each
// list the page draws holds something, each condition lands on a body system the page names (not
// the catch-all), and each way the page draws an item apart occurs in it at least once.
TEST(SamplePatientTest, ShowsEveryPartOfThePage) {
  Json j = ToJson(samplePatient());
  // The page leaves the vital parameters out when they are null, and shows the tax-code banner
  // only when the code is found inconsistent.
  EXPECT_TRUE(j["parametri"].is_null());
  EXPECT_FALSE(j.contains("cfAnomalie"));
  EXPECT_EQ(j["cfCoerente"], true);
  EXPECT_EQ(j["sesso"], "M");
  for (const char* list : {"conditions", "anagrafica", "scores", "flags", "labSeries", "terapie", "procedure", "documenti"})
    EXPECT_FALSE(j[list].empty()) << list;

  const std::set<std::string> pageSystems = {"cardiovascolare", "respiratorio", "renale", "epatico", "neurologico",
                                             "endocrino", "ematologico", "muscoloscheletrico", "gastrointestinale",
                                             "psichiatrico", "oncologico", "sensoriale"};
  std::map<std::string, int> bySystem;
  int invalidanti = 0, regole = 0, nonTestual = 0, withHistory = 0;
  for (const auto& c : j["conditions"]) {
    EXPECT_FALSE(c.contains("icd10")) << c["nome"];
    EXPECT_TRUE(pageSystems.count(c["sys"])) << c["nome"];
    const int g = c["gravity"];
    EXPECT_TRUE(g >= 1 && g <= 5) << c["nome"];
    ++bySystem[c["sys"]];
    invalidanti += c.value("invalidante", false);
    withHistory += !c["storia"].empty();
    EXPECT_FALSE(c["fonti"].empty()) << c["nome"];
    for (const auto& f : c["fonti"]) {
      regole += f.contains("regole");
      nonTestual += !f.contains("testual");
      EXPECT_NE(f["verb"].get<std::string>().find("<mark>" + f["kw"].get<std::string>() + "</mark>"), std::string::npos)
          << f["verb"];
    }
  }
  // The map shows a system with several conditions beside systems with one.
  EXPECT_TRUE(std::any_of(bySystem.begin(), bySystem.end(), [](const auto& s) { return s.second > 1; }));
  EXPECT_TRUE(std::any_of(bySystem.begin(), bySystem.end(), [](const auto& s) { return s.second == 1; }));
  // Invalidating and other conditions, sources with and without rules and with and without a
  // verbatim quote, conditions with and without a history.
  const int n = static_cast<int>(j["conditions"].size());
  EXPECT_TRUE(invalidanti > 0 && invalidanti < n) << invalidanti;
  EXPECT_GT(regole, 0);
  EXPECT_GT(nonTestual, 0);
  EXPECT_TRUE(withHistory > 0 && withHistory < n) << withHistory;
  // Scores built without references (null) beside scores with their own, which the page tells apart.
  int nullRif = 0, withRif = 0;
  for (const auto& s : j["scores"]) {
    nullRif += s["rif"].is_null();
    withRif += s["rif"].is_array() && !s["rif"].empty();
  }
  EXPECT_GT(nullRif, 0);
  EXPECT_GT(withRif, 0);
  // Red flags that lead to a condition and red flags that lead to a laboratory series.
  std::set<std::string> goKinds;
  for (const auto& f : j["flags"])
    if (f.contains("go")) goKinds.insert(f["go"]["t"].get<std::string>());
  EXPECT_EQ(goKinds, (std::set<std::string>{"cond", "lab"}));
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
