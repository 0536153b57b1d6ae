/*
 * Checks the recognition of serious conditions of the D.M. 2007 by ICD-9 code. A JSON document
 * loaded at program start fills lookup tables by exact code and by category, plus a separate one
 * for item 5, whose conditions count only beside another serious condition or a functional sign.
 * The lookups answer with a text that carries the item number, which extractVoceFromDesc reads
 * back. Unlike an optional document, a broken one stops the start.
 */
#include "engine/inps/grave_icd9_dm2007.h"

#include <gtest/gtest.h>

#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

ProfiloCondizione Cond(std::string nome, std::string codice) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.CodiceICD9 = std::move(codice);
  return c;
}

class GraveDM2007Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(GraveDM2007Test, ShippedDocumentFillsItsTables) {
  const startup::StepTrace* step = nullptr;
  // The step is found by its number, so renumbering the start steps means changing the 27 here;
  // the name check below shows whether it is still the right step.
  for (const auto& s : startup::LastTrace().stage2)
    if (s.number == 27) step = &s;
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->name, "grave_icd9_dm2007");
  EXPECT_EQ(step->state, startup::State::Done);
  ASSERT_FALSE(step->tables.empty());
  EXPECT_EQ(step->tables[0].table, "entries");
  // Entries are fewer than the codes they yield: one entry may list several codes, so 31 entries
  // fill the 36 exact codes and 22 prefixes counted below.
  EXPECT_EQ(step->tables[0].size, 31u);
  const auto& t = graveDM2007Tables();
  EXPECT_EQ(t.derivative.size(), 5u);   // the five osteoarticular groups of item 5
  EXPECT_EQ(t.byPrefix.size(), 22u);
  // total blindness (13), prelingual deafness (2), aphasia (1), congenital metabolic disorders (20)
  EXPECT_EQ(t.byCode.size(), 36u);
}

TEST_F(GraveDM2007Test, BrokenDocumentStopsTheStart) {
  // Each pair is a document and the start of its error. Types are strict: «voce» as the text "1"
  // and «codes» as a single string are refused, and the message gives the path to the entry. The
  // final check wants the tables empty, not half filled.
  testutil::ExpectStartStops("grave_icd9_dm2007.json",
                             {{"{\"entries\": [", "grave_icd9_dm2007.json: "},
                              {"[]", "grave_icd9_dm2007.json: atteso un oggetto JSON"},
                              {R"({"entries": [{"prefix": "428", "voce": "1", "descrizione": "x"}]})",
                               "grave_icd9_dm2007.json: entries[0].voce: atteso un intero"},
                              {R"({"entries": [{"codes": "714.0", "voce": 5, "descrizione": "x"}]})",
                               "grave_icd9_dm2007.json: entries[0]: codes: attesa una lista"}},
                             [] { return graveDM2007Tables().entries == 0 && graveDM2007Tables().byPrefix.empty(); });
}

TEST_F(GraveDM2007Test, LookupByCodeAndCategory) {
  // A code is tried with or without its point and may match by exact code or by category: 428.0 is
  // found through 428, whereas 784.3 is listed alone, so 784.0 finds nothing. A shorter code such
  // as 42 does not match the category it begins.
  struct Case {
    const char* code;
    const char* want;  // "" = not found
  };
  for (auto c : std::vector<Case>{
           {"428.0", "Insufficienza cardiaca (D.M. 2007 voce 1)"},
           {"4280", "Insufficienza cardiaca (D.M. 2007 voce 1)"},  // written without the dot
           {"518.81", "Insufficienza respiratoria (D.M. 2007 voce 2)"},
           {"369.00", "Cecita' totale bilaterale (D.M. 2007 voce 11)"},
           {"369.4", "Cecita' totale bilaterale (D.M. 2007 voce 11)"},
           {"389.18", "Sordita' totale prelinguale/congenita (D.M. 2007 voce 12)"},
           {"369.1", ""},   // low vision: neither listed nor a category entry
           {"389.16", ""},  // acquired hearing loss
           {"42", ""},
           {"", ""},
           {"714.0", ""},   // item 5 counts only through the derivative lookup
           {"174.9", ""},   // oncology is recognised by range, not here
           // A category wider than its item: only the item's own codes are grave.
           {"784.3", "Afasia (D.M. 2007 voce 8)"},
           {"784.0", ""},   // headache
           {"784.41", ""},  // aphonia
           {"277.00", "Malattia metabolica congenita (D.M. 2007 voce 9)"},  // cystic fibrosis
           {"277.6", "Malattia metabolica congenita (D.M. 2007 voce 9)"},   // alpha-1-antitrypsin deficiency
           {"277.7", ""},   // metabolic syndrome: acquired
           {"277.30", ""},  // amyloidosis
       }) {
    auto got = LookupGraveDM2007(c.code);
    EXPECT_EQ(got.value_or(""), c.want) << c.code;
  }
}

TEST_F(GraveDM2007Test, DerivativeItemNeedsACoPresentItemOrFunctionalSign) {
  const std::string artrite = "Artrite reumatoide grave (D.M. 2007 voce 5 — derivativa con co-presenza)";
  // The code must be an item-5 code, and the conditions must hold a reason besides it: a code of
  // item 2, 4 or 8, or a functional sign. 714.0 beside 518.81 qualifies through item 2; beside
  // 715.09 it does not, because item 5 cannot support itself. «allettamento» has no code and is
  // recognised by its name.
  struct Case {
    const char* name;
    const char* code;
    std::vector<ProfiloCondizione> conds;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"respiratory failure (item 2 by category)", "714.0", {Cond("ra", "714.0"), Cond("ir", "518.81")}, artrite},
           {"bedridden", "714.0", {Cond("allettamento", "")}, artrite},
           {"femoral-neck fracture", "714.0", {Cond("frattura", "820.8")}, artrite},
           {"paraplegia (item 4)", "720.0", {Cond("para", "344.1")},
            "Spondilite anchilosante (D.M. 2007 voce 5 — derivativa con co-presenza)"},
           {"only another item-5 code", "714.0", {Cond("artrosi", "715.09")}, ""},
           {"item 1 is not among 2, 4, 8", "714.0", {Cond("scompenso", "428.0")}, ""},
           {"total blindness (item 11) is not either", "714.0", {Cond("cecita", "369.00")}, ""},
           {"code not listed", "714.4", {Cond("allettamento", "")}, ""},
           {"empty code", "", {Cond("allettamento", "")}, ""},
           {"no conditions", "714.0", {}, ""},
       }) {
    EXPECT_EQ(LookupGraveDM2007Derivative(c.code, c.conds).value_or(""), c.want) << c.name;
  }
}

TEST_F(GraveDM2007Test, ItemNumberOfAnAnswerText) {
  // The whole number after «voce» is read, so 11 is not cut to 1, and reading stops before the
  // dash in «voce 5 —». Without a number the answer is 0, which is no item.
  for (auto [text, want] : {std::pair{"Insufficienza cardiaca (D.M. 2007 voce 1)", 1},
                            {"Cecita' totale bilaterale (D.M. 2007 voce 11)", 11},
                            {"Artrite (D.M. 2007 voce 5 — derivativa con co-presenza)", 5},
                            {"senza voce", 0},
                            {"voce x", 0},
                            {"", 0}})
    EXPECT_EQ(extractVoceFromDesc(text), want) << text;
}

}  // namespace
}  // namespace breluna::engine
