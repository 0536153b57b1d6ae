/*
 * Checks the registry of pilot pathologies: which ICD-9 codes belong to one, which documents it
 * requires and which portal categories it offers. The registry is global state filled at program
 * start from a JSON document, with a built-in copy to fall back on. Tests that start the program
 * with another document must run a plain start at the end, or later tests would read the replaced
 * registry.
 */
#include "engine/inps/experimental_pathologies.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

class ExperimentalPathologiesTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one loaded registry.
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(ExperimentalPathologiesTest, CodesFindTheirPilotPathology) {
  struct Case {
    const char* code;
    const char* want;  // "" when not a pilot-pathology code
  };
  const Case cases[] = {
      {"250.00", "DIABETE_TIPO_2"}, {"340", "SCLEROSI_MULTIPLA"}, {"299.00", "SPETTRO_AUTISTICO"},
      {"25", ""},                   {"V10.3", ""},                {"", ""},
      {"401.9", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto got = IsPatologiaSperimentale(c.code);
    // Codes match by prefix: 250.00 falls under diabetes, while 25 is shorter than the prefix and
    // finds nothing.
    EXPECT_EQ(got.value_or(""), c.want);
  }
}

// The shipped document and the built-in registry carry the same pathologies and requirements;
// loaded from the document, autism and multiple sclerosis also offer the generic categories of
// their useful documents.
TEST_F(ExperimentalPathologiesTest, ShippedDocumentMatchesTheBuiltInRegistry) {
  const auto builtin = BuiltinPatSperRegistry();
  const auto& loaded = PatSperRegistry();
  ASSERT_EQ(loaded.size(), 3u);
  size_t requirements = 0;
  for (size_t i = 0; i < loaded.size(); ++i) {
    SCOPED_TRACE(loaded[i].ID);
    EXPECT_EQ(loaded[i].ID, builtin[i].ID);
    EXPECT_EQ(loaded[i].Label, builtin[i].Label);
    EXPECT_EQ(loaded[i].PrefissoICD9, builtin[i].PrefissoICD9);
    // Must be fatal: the loop below indexes both lists with the same d.
    ASSERT_EQ(loaded[i].Docs.size(), builtin[i].Docs.size());
    for (size_t d = 0; d < loaded[i].Docs.size(); ++d) {
      EXPECT_EQ(loaded[i].Docs[d].Descrizione, builtin[i].Docs[d].Descrizione);
      EXPECT_EQ(loaded[i].Docs[d].Tipo, builtin[i].Docs[d].Tipo);
      EXPECT_EQ(loaded[i].Docs[d].Patologia, loaded[i].ID);
    }
    requirements += loaded[i].Docs.size();
    // Checked one way only, since the loaded registry may offer more categories than the built-in
    // one.
    for (const auto& c : builtin[i].Categorie)
      EXPECT_NE(std::find(loaded[i].Categorie.begin(), loaded[i].Categorie.end(), c), loaded[i].Categorie.end()) << c;
  }
  EXPECT_EQ(requirements, 19u);
  EXPECT_EQ(GetCategoriePatologia("DIABETE_TIPO_2").size(), 8u);
  EXPECT_EQ(GetCategoriePatologia("SPETTRO_AUTISTICO").back(), "Altra certificazione medica gia' rilasciata");
  EXPECT_EQ(GetCategoriePatologia("SCLEROSI_MULTIPLA").size(), 7u);  // the repeated generic one once
  EXPECT_EQ(PatSperDocumentInfos().at("SPETTRO_AUTISTICO").FinestraValiditaMesi, 36);
  // A single document can have its own validity window, in months, keyed by its description.
  EXPECT_EQ(PatSperDocumentInfos().at("DIABETE_TIPO_2").DocFinestraMesi.at("Emoglobina glicata (A1c) recente"), 6);
  EXPECT_TRUE(GetDocsObbligatori("ALTRO").empty());
  EXPECT_TRUE(GetCategoriePatologia("ALTRO").empty());
}

TEST_F(ExperimentalPathologiesTest, BadDocumentsKeepTheBuiltInRegistry) {
  struct Case {
    const char* doc;
    const char* logged;  // a line the start logs, "" for none
  };
  // Text that does not parse, a value of the wrong type and an empty list end the same way: the
  // start succeeds and the three built-in entries stay.
  const Case cases[] = {
      {"{not json", "WARN: experimental_pathologies.json: "},
      {R"({"patologie": {}})", "WARN: experimental_pathologies.json: patologie: attesa una lista (uso registry hardcoded)"},
      {R"({"patologie": []})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // The capture has to exist before the start, or the warnings would be missed.
    testutil::LogLines capture;
    ASSERT_TRUE(testutil::StartWithDocument("experimental_pathologies.json", c.doc).has_value());
    if (*c.logged) EXPECT_TRUE(capture.Any(c.logged)) << c.logged;
    ASSERT_EQ(PatSperRegistry().size(), 3u);
    EXPECT_EQ(PatSperRegistry()[0].Categorie.size(), 8u);
    EXPECT_EQ(PatSperRegistry()[1].Categorie.size(), 3u);  // the built-in list, without the generic one
  }
  // Puts the shipped registry back for the tests that follow.
  ASSERT_TRUE(startup::Run().has_value());
}

TEST_F(ExperimentalPathologiesTest, UnknownCategoryIsLoggedAndSkipped) {
  testutil::LogLines capture;
  // Of the three requirements one names an unknown category, one a known one and one none. All
  // three stay as requirements, but only «Scala EDSS» becomes a portal category.
  ASSERT_TRUE(testutil::StartWithDocument("experimental_pathologies.json", R"({"patologie": [
      {"id": "SCLEROSI_MULTIPLA", "label": "Sclerosi multipla", "prefisso_icd9": "340",
       "docs_obbligatori": [{"descrizione": "RMN encefalo", "tipo": "obbligatorio", "categoria": "CatRMN"},
                            {"descrizione": "Scala EDSS", "tipo": "obbligatorio", "categoria": "CatScalaEDSS"},
                            {"descrizione": "Altro", "tipo": "utile", "categoria": ""}]}]})")
                  .has_value());
  EXPECT_EQ(capture.Count(R"(WARN: experimental_pathologies: categoria sconosciuta "CatRMN" per patologia "SCLEROSI_MULTIPLA")"),
            1);
  ASSERT_EQ(PatSperRegistry().size(), 1u);  // the document's entries replace the registry whole
  EXPECT_EQ(GetDocsObbligatori("SCLEROSI_MULTIPLA").size(), 3u);
  EXPECT_EQ(GetCategoriePatologia("SCLEROSI_MULTIPLA"), std::vector<CategoriaPortale>{"Scala EDSS"});
  // Diabetes is in the built-in registry and not in this document, so its code must find nothing
  // now.
  EXPECT_FALSE(IsPatologiaSperimentale("250.00"));
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
