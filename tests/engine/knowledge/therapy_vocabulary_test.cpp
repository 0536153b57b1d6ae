/*
 * Pins the shipped therapy, procedure and ATC tables and the lookups built on them, and checks
 * that a malformed core document stops the start. The vocabulary tests share one start and then
 * just read the tables. The last test runs broken starts of its own and finishes with an ordinary
 * one.
 */
#include "engine/knowledge/therapy_vocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class TherapyVocabularyTest : public ::testing::Test {
 protected:
  // Once for the suite is enough, because its tests change no table.
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(TherapyVocabularyTest, ShippedCounts) {
  EXPECT_EQ(therapyKeywords().size(), 342u);
  // Fewer than the 342 records, since the table has one entry per key and leaves some keywords
  // out; KeywordTables shows both cases.
  EXPECT_EQ(therapyClassByKeyword().size(), 321u);
  std::set<std::string> classes;
  std::map<std::string, int> kinds;
  for (const auto& k : therapyKeywords()) {
    classes.insert(k.Nome);
    // An empty Tipo means no kind and is not counted: 2 + 48 + 6 makes 56 of the 342 records.
    if (!k.Tipo.empty()) ++kinds[k.Tipo];
    EXPECT_EQ(k.Keyword, text::ToLower(k.Keyword));
  }
  EXPECT_EQ(classes.size(), 42u);
  EXPECT_EQ(kinds, (std::map<std::string, int>{
                       {"supporto_respiratorio", 2}, {"trattamento_oncologico", 48}, {"trattamento_sostitutivo", 6}}));
  EXPECT_EQ(procedureKeywords().size(), 130u);
  std::set<std::string> procedures;
  for (const auto& p : procedureKeywords()) procedures.insert(p.Nome);
  EXPECT_EQ(procedures.size(), 73u);
  EXPECT_EQ(atcClassByPrefix().size(), 46u);
}

TEST_F(TherapyVocabularyTest, KeywordTables) {
  const auto& byKw = therapyClassByKeyword();
  struct Case {
    std::string key, cls;  // cls "" means: no such key
  } cases[] = {
      {"in_dialisi", "dialisi"},
      {"dialisi", ""},                 // the bare word also names wards
      {"chemioterapia", ""},           // equal to its class name
      {"gabapentin", "antidolorifico"},  // the later record wins
      {"pregabalin", "antidolorifico"},
      {"ossigenoterapia_domiciliare", "ossigenoterapia"},
      {"sacubitril/valsartan", "sartano"},
  };
  for (const auto& c : cases) {
    auto it = byKw.find(c.key);
    if (c.cls.empty()) {
      EXPECT_EQ(it, byKw.end()) << c.key;
    } else {
      ASSERT_NE(it, byKw.end()) << c.key;
      EXPECT_EQ(it->second, c.cls) << c.key;
    }
  }
  // The whole map is compared, so an additional class with a kind fails the test as surely as a
  // missing one.
  EXPECT_EQ(therapyKindByClass(), (std::map<std::string, std::string>{{"chemioterapia", "trattamento_oncologico"},
                                                                       {"dialisi", "trattamento_sostitutivo"},
                                                                       {"immunoterapia", "trattamento_oncologico"},
                                                                       {"ossigenoterapia", "supporto_respiratorio"},
                                                                       {"radioterapia", "trattamento_oncologico"}}));
}

// An empty result stands for no class, be it for an unknown, a too short or an empty code. "C09"
// finds nothing while "C09AA05" gives ace_inibitore, so the entry that matches there is longer
// than three characters. With a leading space each prefix starts with that space and none matches.
TEST_F(TherapyVocabularyTest, ATCClassByLongestPrefix) {
  struct Case {
    std::string atc, cls;
  } cases[] = {
      {"B01AC06", "antiaggregante"},  // B01AC beats B01A
      {"B01AA03", "anticoagulante"},
      {"a10bj02", "glp1_agonista"},   // upper-cased first
      {"C09", ""},                    // no three-character prefix C09, nothing shorter is tried
      {"C1", ""},
      {" C09AA05", ""},               // no trimming
      {"C09AA05", "ace_inibitore"},
      {"N02BF01", "antidolorifico"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetATCClass(c.atc), c.cls) << c.atc;
}

// Each core document of this vocabulary and of the drug tables stops the start with its own
// message, naming the document.
TEST(TherapyDocumentsAtStart, MalformedCoreDocumentStopsTheStart) {
  // The prefix is compared, not the whole message, which leaves the parser's wording free. The
  // cases mix text that does not parse with valid JSON of the wrong shape; where a record is
  // named, its index counts from 0.
  struct Case {
    std::string document, doc, prefix;
  } cases[] = {
      {"therapy_keywords.json", "[{", "therapy_keywords.json: "},
      {"therapy_keywords.json", R"([{"nome": 1, "keyword": "x"}])", "therapy_keywords.json: record 0: nome"},
      {"procedure_keywords.json", R"({"nome": "x"})", "procedure_keywords.json: "},
      {"atc_mapping.json", "[1, 2]", "atc_mapping.json: "},
      {"farmaci_atc.json", R"({"farmaci": [{"principio": "x", "brands": "y"}]})", "farmaci_atc.json: brands"},
      {"farmaci_atc.json", "{", "farmaci_atc.json: "},
      {"icd9_inline_context.json", R"({"etichette_amministrative": "verbale"})", "icd9_inline_context.json: "},
  };
  for (const auto& c : cases) {
    Status s;
    {
      const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
        // One document is replaced per case. The rest stay as shipped, so the stop can be put down
        // to this one.
        if (n == c.document) return c.doc;
        return std::nullopt;
      };
      s = startup::Run(src);
    }
    ASSERT_FALSE(s.has_value()) << c.document << " " << c.doc;
    EXPECT_TRUE(s.error().message.starts_with(c.prefix)) << s.error().message;
  }
  // There is no fixture here to restore the engine, and the last case left a start that stopped
  // midway. Tests that run later need full tables.
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
