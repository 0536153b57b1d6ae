#include "engine/profile/neoplasia_icd9.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/refine/complication_routing.h"
#include "engine/refine/condition_list.h"
#include "engine/refine/dedup_parent_child_codes.h"
#include "engine/started_engine.h"
#include "icd9/db.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

using NeoplasiaICD9 = testutil::StartedEngineIn2026;

// A search that answers the test's queries from a table and any other query (the ".9"
// follow-up) from the official catalogue, recording every query.
struct FakeSearch {
  std::map<std::string, std::vector<std::string>> answers;
  std::vector<std::string> queries;
  const icd9::DB* db = nullptr;

  ICD9SearchFunc Func() {
    return [this](std::string_view q, int limit) {
      queries.push_back(std::string(q) + "/" + std::to_string(limit));
      std::vector<CodiceICD9> out;
      if (auto it = answers.find(std::string(q)); it != answers.end()) {
        for (const auto& c : it->second) out.push_back({c, "descrizione di " + c, true});
        return out;
      }
      for (const auto& c : db->Search(q, limit)) out.push_back({c.Codice, c.Descrizione, true});
      return out;
    };
  }
};

const icd9::DB& Catalogue() {
  static const icd9::DB db = *icd9::BuildDB();
  return db;
}

TEST_F(NeoplasiaICD9, ChoosesASpecificNeoplasmCode) {
  struct {
    const char* what;
    std::vector<std::string> results;
    std::string want, wantEntry, wantDescr;  // want "" = unchanged
  } cases[] = {
      {"unspecified subdivision only as fallback", {"174.9", "174.1", "233.0"}, "174.1", "174.1",
       "descrizione di 174.1"},
      {"the first specific one", {"174.9", "199.1"}, "199.1", "199.1", "descrizione di 199.1"},
      {"the unspecified one when alone", {"174.9"}, "174.9", "174.9", "descrizione di 174.9"},
      {"a bare category takes its .9 form on both", {"239"}, "239.9", "239.9", ""},
      {"outside the neoplasm ranges", {"250.00", "401.9"}, "", "", ""},
      {"history codes qualify, V20 and a lower-case v do not", {"V20", "v10.3", "V10.3"}, "V10.3", "V10.3",
       "descrizione di V10.3"},
      {"only a lower-case v", {"v10.3", "V20"}, "", "", ""},
      {"no result", {}, "", "", ""},
  };
  auto [nines, found] = Catalogue().Lookup("239.9");
  ASSERT_TRUE(found);
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    FakeSearch s{{{"Carcinoma duttale della mammella", tc.results}}, {}, &Catalogue()};
    ClinicalProfile p;
    p.Condizioni = {testutil::Cond("neoplasia_attiva", "Carcinoma duttale della mammella", "199.1")};
    p.CodiciICD9 = {{"250.00", "diabete", true}, {"199.1", "neoplasia", true}};
    ResolveNeoplasiaICD9(p, s.Func());
    std::string want = tc.want.empty() ? "199.1" : tc.want;
    EXPECT_EQ(p.Condizioni[0].CodiceICD9, want);
    EXPECT_EQ(p.Condizioni[0].Label, "Carcinoma duttale della mammella");
    EXPECT_EQ(p.CodiciICD9[0].Codice, "250.00");
    EXPECT_EQ(p.CodiciICD9[1].Codice, tc.want.empty() ? "199.1" : tc.wantEntry);
    std::string descr = tc.want.empty() ? "neoplasia" : tc.wantDescr.empty() ? nines.Descrizione : tc.wantDescr;
    EXPECT_EQ(p.CodiciICD9[1].Descrizione, descr);
    EXPECT_EQ(s.queries.front(), "Carcinoma duttale della mammella/5");
  }
}

TEST_F(NeoplasiaICD9, WhichConditionsAreSearchedAndHow) {
  FakeSearch s{{{"neoplasia maligna mammella", {"174.9"}}, {"Neoplasia maligna", {"162.9"}}}, {}, &Catalogue()};
  ClinicalProfile p;
  p.Condizioni = {testutil::Cond("neoplasia_attiva", "Neoplasia maligna", "199.1"),  // default label, no site
                  testutil::Cond("neoplasia_attiva", "Neoplasia maligna", "199.1"),  // default label and a site
                  testutil::Cond("neoplasia_attiva", "Adenocarcinoma prostatico", "185"),  // resolved already
                  testutil::Cond("neoplasia_benigna", "Neoplasia maligna", "199.1")};
  p.Condizioni[1].Modifiers.Sedi = {"mammella", "polmone"};
  p.CodiciICD9 = {{"199.1", "a", true}, {"199.1", "b", true}, {"185", "c", true}};
  ResolveNeoplasiaICD9(p, s.Func());
  EXPECT_EQ(s.queries, std::vector<std::string>{"neoplasia maligna mammella/5"});
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "199.1");
  EXPECT_EQ(p.Condizioni[1].CodiceICD9, "174.9");
  EXPECT_EQ(p.Condizioni[2].CodiceICD9, "185");
  EXPECT_EQ(p.Condizioni[3].CodiceICD9, "199.1");
  EXPECT_EQ(p.CodiciICD9[0].Codice, "174.9");
  EXPECT_EQ(p.CodiciICD9[1].Codice, "199.1");

  // Two conditions resolved on their own: the second takes the first entry still holding its code.
  FakeSearch t{{{"Carcinoma mammario", {"174.1"}}, {"Carcinoma polmonare", {"162.3"}}}, {}, &Catalogue()};
  p.Condizioni = {testutil::Cond("neoplasia_attiva", "Carcinoma mammario", "199.1"),
                  testutil::Cond("neoplasia_attiva", "Carcinoma polmonare", "199.1")};
  p.CodiciICD9 = {{"199.1", "a", true}, {"199.1", "b", true}};
  ResolveNeoplasiaICD9(p, t.Func());
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "174.1");
  EXPECT_EQ(p.Condizioni[1].CodiceICD9, "162.3");
  EXPECT_EQ(p.CodiciICD9[0].Codice, "174.1");
  EXPECT_EQ(p.CodiciICD9[1].Codice, "162.3");

  ResolveNeoplasiaICD9(p, nullptr);  // no search function: nothing happens
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "174.1");
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// The catalogue-database steps in the driver's order on the official diagnoses.
TEST_F(NeoplasiaICD9, DriverOrderOnTheOfficialCatalogue) {
  std::vector<icd9::Codice> codes;
  std::istringstream in(testutil::ReadFile(testutil::SourceDir() + "/../shared/data/icd9cm/diagnosi.csv"));
  std::string l;
  std::getline(in, l);  // header
  while (std::getline(in, l)) {
    size_t semi = l.find(';');
    if (semi == std::string::npos) continue;
    std::string code = l.substr(0, semi);
    codes.push_back({code, l.substr(semi + 1), icd9::TipoOf(code)});
  }
  if (codes.empty()) GTEST_SKIP() << "official ICD-9-CM list not found";
  const icd9::DB db = icd9::DB::FromCodes(std::move(codes));
  ICD9SearchFunc search = [&](std::string_view q, int limit) {
    std::vector<CodiceICD9> out;
    for (const auto& c : db.Search(q, limit)) out.push_back({c.Codice, c.Descrizione, true});
    return out;
  };

  ClinicalProfile p;
  p.Condizioni = {testutil::Cond("diabete_tipo2", "Diabete mellito tipo 2", "250.00"),
                  testutil::Cond("retinopatia_diabetica", "Retinopatia diabetica", "362.01"),
                  testutil::Cond("neoplasia_attiva", "Neoplasia maligna", "199.1"),
                  testutil::Cond("scompenso_cardiaco", "Scompenso cardiaco", "428"),
                  testutil::Cond("scompenso_cardiaco", "Scompenso cardiaco NAS", "428.9"),
                  testutil::Cond("scompenso_cardiaco", "Scompenso congestizio", "428.0")};
  p.Condizioni[2].Modifiers.Sedi = {"mammella"};
  for (const auto& c : p.Condizioni) p.CodiciICD9.push_back({c.CodiceICD9, "", false});
  RouteComplications(&p);
  ResolveNeoplasiaICD9(p, search);
  DedupParentChildCodes(&p);
  DedupNOSSiblings(&p);

  std::vector<std::string> got, entries;
  for (const auto& c : p.Condizioni) got.push_back(c.CodiceICD9);
  for (const auto& e : p.CodiciICD9) entries.push_back(e.Codice);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "250.50");
  EXPECT_EQ(got[1], "362.01");
  EXPECT_TRUE(got[2].starts_with("174.")) << got[2];
  EXPECT_EQ(got[3], "428.0");
  EXPECT_EQ(entries, got);
  EXPECT_EQ(p.FilteredConds.size(), 2u);
}

}  // namespace
}  // namespace breluna::engine
