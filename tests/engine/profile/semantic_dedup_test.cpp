#include "engine/profile/semantic_dedup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <thread>

#include "engine/knowledge/relevance_tables.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

TEST(IsSameOncologicSite, MalignancyWordInBothAndOneOrganGroup) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"carcinoma mammario", "neoplasia della mammella", true},        // two stems of one group
      {"carcinoma del polmone", "neoplasia polmonare", true},
      {"carcinoma dello stomaco", "adenocarcinoma dell'esofago", true},  // one group holds both organs
      {"carcinoma del rene", "neoplasia renale", true},
      {"adenocarcinoma del colon", "carcinoma del polmone", false},
      {"carcinoma del polmone", "metastasi polmonari", false},         // no malignancy word in the second
      {"nodulo polmonare", "carcinoma del polmone", false},
      {"carcinoma del colon", "polipo del colon", false},
      {"Carcinoma Mammario", "neoplasia della mammella", false},       // case counts: callers lower-case
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameOncologicSite(c.a, c.b), c.want) << c.a << " | " << c.b;
    EXPECT_EQ(isSameOncologicSite(c.b, c.a), c.want) << c.b << " | " << c.a;
  }
}

ProfiloCondizione cond(std::string nome, std::string label, std::string impatto = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Modifiers.ImpattoFunzionale = std::move(impatto);
  return c;
}

std::vector<std::string> names(const std::vector<ProfiloCondizione>& conds) {
  std::vector<std::string> out;
  for (const auto& c : conds) out.push_back(c.Nome);
  return out;
}

// Each test gives its own rules; the shipped ones come back afterwards.
class SemanticDedup : public ::testing::Test {
 protected:
  static void useRules(const std::string& doc) {
    ASSERT_TRUE(testutil::WithDocument("subsumption_rules.json", doc, loadSubsumptionRules).has_value());
  }
  void TearDown() override { ASSERT_TRUE(loadSubsumptionRules().has_value()); }
};

TEST_F(SemanticDedup, NothingRemovedGivesBackTheGivenList) {
  useRules(R"([{"parent": "diabete_mellito_tipo2", "child": "iperglicemia", "type": "semantic"}])");
  std::vector<ProfiloCondizione> empty;
  auto r = semanticDedupConditions(empty);
  EXPECT_FALSE(r.removedAny());
  EXPECT_TRUE(r.list().empty());

  std::vector<ProfiloCondizione> conds = {cond("ipertensione_arteriosa", "Ipertensione arteriosa"),
                                          cond("iperglicemia", "Iperglicemia")};
  auto same = semanticDedupConditions(conds);
  EXPECT_FALSE(same.removedAny());
  EXPECT_EQ(&same.list(), &conds);
}

// With the shipped rules, a symptom that a listed disease explains is no diagnosis of its own;
// alone, or beside a disease that does not explain it, it stays.
TEST_F(SemanticDedup, ShippedRulesDropSymptomsTheirDiseaseExplains) {
  ASSERT_TRUE(loadSubsumptionRules().has_value());
  struct Case {
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {{cond("scompenso_cardiaco", "Scompenso cardiaco"), cond("edema_periferico", "Edema periferico")},
       {"scompenso_cardiaco"}},
      {{cond("depressione_maggiore", "Depressione maggiore"), cond("insonnia_cronica", "Insonnia cronica")},
       {"depressione_maggiore"}},
      {{cond("parkinson", "Malattia di Parkinson"), cond("disturbi_deambulazione", "Disturbo della deambulazione")},
       {"parkinson"}},
      {{cond("disturbi_minzionali", "Disturbi minzionali"), cond("ipertrofia_prostatica", "Ipertrofia prostatica")},
       {"ipertrofia_prostatica"}},
      {{cond("edema_periferico", "Edema periferico"), cond("gotta", "Gotta")}, {"edema_periferico", "gotta"}},
      {{cond("insonnia_cronica", "Insonnia cronica")}, {"insonnia_cronica"}},
      // A stroke's language disturbance is its aphasia, never a developmental disorder; its
      // dysarthria is a deficit of speech of its own.
      {{cond("afasia", "Afasia motoria"), cond("disturbo_linguaggio", "Disturbo specifico del linguaggio")}, {"afasia"}},
      {{cond("postumi_ictus", "Esiti di ictus ischemico"), cond("disturbo_linguaggio", "Disturbo specifico del linguaggio")},
       {"postumi_ictus"}},
      {{cond("postumi_ictus", "Esiti di ictus ischemico"), cond("disturbo_linguaggio", "Disartria")},
       {"postumi_ictus", "disturbo_linguaggio"}},
      // An optic neuritis or a myelitis of a multiple sclerosis is one of its relapses; the same
      // findings without it are diseases of their own.
      {{cond("sclerosi_multipla", "Sclerosi multipla"), cond("atrofia_ottica", "Neurite ottica")}, {"sclerosi_multipla"}},
      {{cond("mielite", "Mielite trasversa"), cond("sclerosi_multipla", "Sclerosi multipla recidivante-remittente")},
       {"sclerosi_multipla"}},
      {{cond("atrofia_ottica", "Neurite ottica"), cond("mielite", "Mielite trasversa")}, {"atrofia_ottica", "mielite"}},
  };
  for (auto& c : cases) EXPECT_EQ(names(semanticDedupConditions(c.in).list()), c.want) << c.in.front().Nome;
}

TEST_F(SemanticDedup, RulesPrimaryTumourAndRemission) {
  const std::string kNoRules = "[]";
  struct Case {
    const char* name;
    std::string rules;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> kept;
    std::string impact;  // the functional impact of `target` in the given list afterwards
    size_t target = 0;
  } cases[] = {
      {"metastasi epatiche merged into the primary",
       kNoRules,
       {cond("neoplasia_attiva", "Adenocarcinoma del polmone"), cond("neoplasia_metastatica", "Metastasi epatiche")},
       {"neoplasia_attiva"},
       "con metastasi epatiche"},
      {"sites once each, sorted, every metastasis dropped",
       kNoRules,
       {cond("neoplasia_metastatica", "Metastasi ossee"), cond("neoplasia_attiva", "Carcinoma mammario"),
        cond("neoplasia_metastatica", "  Localizzazioni secondarie cerebrali "),
        cond("neoplasia_metastatica", "metastasi ossee")},
       {"neoplasia_attiva"},
       "con metastasi cerebrali e ossee",
       1},
      {"three sites",
       kNoRules,
       {cond("neoplasia_attiva", "Carcinoma del colon"), cond("neoplasia_metastatica", "Secondarismi polmonari"),
        cond("neoplasia_metastatica", "Metastasi epatiche"), cond("neoplasia_metastatica", "Metastasi ossee")},
       {"neoplasia_attiva"},
       "con metastasi epatiche, ossee e polmonari"},
      {"an earlier impact gets the phrase appended",
       kNoRules,
       {cond("neoplasia_attiva", "Carcinoma del colon", "astenia marcata"),
        cond("neoplasia_metastatica", "Metastasi epatiche")},
       {"neoplasia_attiva"},
       "astenia marcata con metastasi epatiche"},
      {"an impact that already names metastases stays",
       kNoRules,
       {cond("neoplasia_attiva", "Carcinoma del colon", "Metastasi epatiche note"),
        cond("neoplasia_metastatica", "Metastasi epatiche")},
       {"neoplasia_attiva"},
       "Metastasi epatiche note"},
      {"outcome of a tumour: the primary goes, no merge",
       kNoRules,
       {cond("neoplasia_attiva", "Esiti di carcinoma mammario"), cond("neoplasia_metastatica", "Metastasi ossee")},
       {"neoplasia_metastatica"},
       ""},
      {"same organ: the primary goes",
       kNoRules,
       {cond("neoplasia_attiva", "Carcinoma del polmone"), cond("neoplasia_metastatica", "Neoplasia polmonare secondaria")},
       {"neoplasia_metastatica"},
       ""},
      {"an unspecified primary keeps the metastasis",
       kNoRules,
       {cond("neoplasia_attiva", "Neoplasia maligna non specificata"), cond("neoplasia_metastatica", "Metastasi epatiche")},
       {"neoplasia_attiva", "neoplasia_metastatica"},
       ""},
      {"a rule removes the unspecified primary instead",
       R"([{"parent": "neoplasia_metastatica", "child": "neoplasia_attiva", "type": "semantic"}])",
       {cond("neoplasia_attiva", "Neoplasia maligna non specificata"), cond("neoplasia_metastatica", "Metastasi epatiche")},
       {"neoplasia_metastatica"},
       ""},
      {"a specific tumour is never subsumed",
       R"([{"parent": "neoplasia_metastatica", "child": "neoplasia_attiva", "type": "semantic"}])",
       {cond("neoplasia_attiva", "Linfoma non Hodgkin"), cond("neoplasia_metastatica", "Lesioni ossee")},
       {"neoplasia_attiva", "neoplasia_metastatica"},
       ""},
      {"without an active tumour the merge goes to another tumour",
       R"([{"parent": "carcinoma_prostata", "child": "neoplasia_metastatica", "type": "semantic"}])",
       {cond("ipertensione_arteriosa", "Ipertensione"), cond("carcinoma_prostata", "Carcinoma prostatico"),
        cond("neoplasia_metastatica", "Metastasi ossee di origine non specificata")},
       {"ipertensione_arteriosa", "carcinoma_prostata"},
       "con metastasi ossee di origine non specificata",
       1},
      {"stomach tumour beside a colon primary: both stay",
       R"([{"parent": "neoplasia_attiva", "child": "neoplasia_stomaco", "type": "semantic"}])",
       {cond("neoplasia_attiva", "Carcinoma del colon"), cond("neoplasia_stomaco", "Neoplasia gastrica")},
       {"neoplasia_attiva", "neoplasia_stomaco"},
       ""},
      {"stomach tumour beside a cardias primary goes",
       R"([{"parent": "neoplasia_attiva", "child": "neoplasia_stomaco", "type": "semantic"}])",
       {cond("neoplasia_attiva", "Adenocarcinoma del cardias"), cond("neoplasia_stomaco", "Neoplasia gastrica")},
       {"neoplasia_attiva"},
       ""},
      {"opposite rules: only the first acts",
       R"([{"parent": "cardiopatia_ischemica", "child": "angina_pectoris", "type": "semantic"},
           {"parent": "angina_pectoris", "child": "cardiopatia_ischemica", "type": "semantic"}])",
       {cond("cardiopatia_ischemica", "Cardiopatia ischemica"), cond("angina_pectoris", "Angina pectoris")},
       {"cardiopatia_ischemica"},
       ""},
      {"rules with an absent side or another type do nothing",
       R"([{"parent": "diabete_mellito_tipo2", "child": "iperglicemia", "type": "causal"},
           {"parent": "obesita", "child": "iperglicemia", "type": "semantic"},
           {"parent": "", "child": "iperglicemia", "type": "semantic"}])",
       {cond("diabete_mellito_tipo2", "Diabete mellito tipo 2"), cond("iperglicemia", "Iperglicemia")},
       {"diabete_mellito_tipo2", "iperglicemia"},
       ""},
      {"a consequence that names its cause in its label removes the cause",
       R"([{"parent": "insufficienza_renale_cronica", "child": "dialisi", "type": "causal_chain"}])",
       {cond("insufficienza_renale_cronica", " Insufficienza renale cronica "),
        cond("dialisi", "Dialisi (in Insufficienza renale cronica)")},
       {"dialisi"},
       ""},
      {"a consequence whose label does not name the cause keeps it",
       R"([{"parent": "insufficienza_renale_cronica", "child": "dialisi", "type": "causal_chain"}])",
       {cond("insufficienza_renale_cronica", "Insufficienza renale cronica"), cond("dialisi", "Dialisi trisettimanale")},
       {"insufficienza_renale_cronica", "dialisi"},
       ""},
      {"remission beside active disease of its organ goes",
       kNoRules,
       {cond("neoplasia_remissione", "Carcinoma del colon in remissione"), cond("neoplasia_attiva", "Carcinoma del colon")},
       {"neoplasia_attiva"},
       ""},
      {"remission beside a metastasis and no primary goes",
       kNoRules,
       {cond("neoplasia_remissione", "Carcinoma mammario in remissione"), cond("neoplasia_metastatica", "Metastasi ossee")},
       {"neoplasia_metastatica"},
       ""},
      {"remission of another organ beside active disease stays its history",
       kNoRules,
       {cond("neoplasia_remissione", "Carcinoma mammario in remissione"), cond("neoplasia_attiva", "Carcinoma del colon")},
       {"neoplasia_remissione", "neoplasia_attiva"},
       ""},
      {"remission beside the outcome of a tumour stays",
       kNoRules,
       {cond("neoplasia_remissione", "Carcinoma mammario in remissione"),
        cond("neoplasia_attiva", "Esiti di carcinoma del colon")},
       {"neoplasia_remissione", "neoplasia_attiva"},
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    useRules(c.rules);
    auto given = c.in;
    auto r = semanticDedupConditions(given);
    EXPECT_EQ(names(r.list()), c.kept);
    // The given list keeps every condition; only the merge writes into it.
    EXPECT_EQ(names(given), names(c.in));
    EXPECT_EQ(given[c.target].Modifiers.ImpattoFunzionale, c.impact);
    // The kept list is made after the merge, so it carries the phrase too.
    for (const auto& k : r.list())
      if (k.Nome == given[c.target].Nome) {
        EXPECT_EQ(k.Modifiers.ImpattoFunzionale, c.impact);
      }
  }
}

TEST(IsSameCognitiveDomain, AnyCognitiveStemOnEachSide) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"demenza di alzheimer", "deterioramento cognitivo lieve", true},
      {"mci", "disturbo neurocognitivo maggiore", true},
      {"demenza vascolare", "ictus ischemico", false},
      {"Demenza", "demenza", false},  // callers lower-case
  };
  for (const auto& c : cases) EXPECT_EQ(isSameCognitiveDomain(c.a, c.b), c.want) << c.a << " | " << c.b;
}

TEST(DiagWordOverlap, ShareOfSignificantWordsOfTheFirst) {
  ASSERT_TRUE(testutil::WithDocument("diagnosis_synonyms.json",
                                     R"([{"_group": "Udito"}, ["sordita", "ipoacusia"], ["ipoacusia", "deficit uditivo"]])",
                                     loadDiagnosisSynonyms)
                  .has_value());
  DiagSynonymTable synonyms = buildDiagSynonymTable(diagnosisSynonymPairs());
  ASSERT_TRUE(loadDiagnosisSynonyms().has_value());
  struct Case {
    const char* a;
    const char* b;
    double want;
  } cases[] = {
      {"diabete mellito tipo", "diabete tipo", 2.0 / 3},
      {"diabete tipo", "diabete mellito tipo", 1},  // not symmetric
      {"del", "del diabete", 0},                     // no significant word
      {"sordita bilaterale", "ipoacusia bilaterale", 1},
      {"ipoacusia grave", "sordita", 0.5},           // synonyms hold both ways
      {"ipoacusia", "deficit uditivo", 0},           // a term of two words never matches
      {"diabete, tipo", "diabete tipo", 0.5},        // punctuation stays on the word
      {"policistico policistico renale", "policistico", 2.0 / 3},
      {"artrosi della anca", "anca", 0.5},           // "della" is a stop word, "anca" is significant
      {"ictus", "", 0},
      {"", "ictus", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(diagWordOverlap(c.a, c.b, synonyms), c.want) << c.a << " | " << c.b;
}

// The first calls of the table, from eight threads at once: every thread sees one table, built
// from the pairs loaded before the first call, and a later reload changes nothing. Exits 0 when
// all holds.
[[noreturn]] void firstCallsFromEightThreads() {
  bool ok = testutil::WithDocument("diagnosis_synonyms.json", R"([["sordita", "ipoacusia"]])", loadDiagnosisSynonyms)
                .has_value();
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const DiagSynonymTable*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &getDiagSynonymSet();
    });
  for (auto& t : threads) t.join();
  for (auto* t : seen) ok = ok && t == seen[0];
  ok = ok && *seen[0] == DiagSynonymTable{{"ipoacusia", {"sordita"}}, {"sordita", {"ipoacusia"}}};
  ok = ok && diagWordOverlap("sordita", "ipoacusia") == 1;
  ok = ok && loadDiagnosisSynonyms().has_value() && &getDiagSynonymSet() == seen[0] && seen[0]->size() == 2;
  std::exit(ok ? 0 : 1);
}

// Runs in a process of its own (the test binary started again for this test alone), so that
// these really are the first calls.
TEST(GetDiagSynonymSetDeathTest, ConcurrentFirstCallsBuildOneTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(firstCallsFromEightThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace breluna::engine
