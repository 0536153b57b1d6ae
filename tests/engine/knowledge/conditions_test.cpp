/*
 * Checks how the condition catalogue becomes the rule list and the lookup tables used to recognise
 * conditions, and whether the shipped catalogue is consistent. A small catalogue written here goes
 * through loadConditions alone, which shows the loading rules without later start-up additions;
 * malformed records then show what a failure leaves behind. The shipped data is checked twice,
 * once as the raw document and once as the tables after a full start-up. The tables are global, so
 * tests that load another catalogue belong to the fixture that restores them.
 */
#include "engine/knowledge/conditions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/pipeline/startup_steps.h"
#include "testutil.h"
#include "icd9/official_codes.h"

namespace breluna::engine {
namespace {

// Loads a catalogue given as text; the engine's own start is restored afterwards.
class ConditionsTest : public ::testing::Test {
 protected:
  // Runs after each test of this fixture, including those that end with empty tables, so that
  // later tests in the same program find the shipped catalogue.
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }
  // Offers the given text as conditions.json and reports any other document as absent. Only
  // loadConditions runs, not the start-up steps that add spellings and plurals, which is why the
  // tests can compare keyword lists exactly.
  startup::LoadResult Load(std::string doc) {
    const jsondoc::Source src = [doc](std::string_view name) -> std::optional<std::string> {
      if (name == "conditions.json") return doc;
      return std::nullopt;
    };
    return loadConditions(src);
  }
};

// Searches the rule list by name and returns null when there is no such condition, so callers
// check the pointer first. It points into the global vector and must not be used after another
// load.
const conditionRule* Rule(std::string_view nome) {
  for (const auto& r : conditionRules)
    if (r.Nome == nome) return &r;
  return nullptr;
}

// The order of the records is part of the test. Two conditions share the code 294.9, and a variant
// of the first has the code that "esiti_tvp" uses as its own, so both conflicts depend on
// "demenza" coming first. The leukaemia record carries most of the optional keys, along with an
// unknown one and a comment key that must be ignored.
constexpr const char* kCatalogue = R"([
  {"nome": "demenza", "keywords": ["demenza"], "icd9": "294.9", "label": "Demenza",
   "icd9_variants": [{"keyword": "Demenza Vascolare", "code": "290.40", "label": "Demenza vascolare",
                      "anti_keywords": ["Pregressa"], "gravity_override": 7, "surrogato": true},
                     {"keyword": "tvp", "code": "453.8", "label": "x"},
                     {"keyword": "senza codice", "code": "", "label": "y"}],
   "gravity": 6},
  {"nome": "deterioramento_cognitivo", "keywords": ["deterioramento cognitivo"], "icd9": "294.9",
   "label": "Deterioramento cognitivo", "gravity": 4, "disability_weight": 0},
  {"nome": "esiti_tvp", "keywords": ["esiti di tvp"], "icd9": "453.8", "label": "Esiti di TVP", "gravity": 4},
  {"nome": "intrasportabilita", "keywords": ["intrasportabile"], "checkbox_only": true,
   "checkboxes": ["intrasportabilita"], "label": "", "_no_icd9_reason": "solo casella"},
  {"nome": "leucemia_acuta", "keywords": ["LMA", "Blocco AV di I grado", " ned ", "  Ipertensione "],
   "anti_keywords": ["NON Confermata"], "blocking_modifiers": ["Polmonare"],
   "require_context": {"LMA": ["Midollo", "BLASTI"]}, "require_context_strict": true,
   "implied_sites": {"Gonartrosi": "Ginocchio"}, "word_boundary": true, "icd9": "205.00", "label": "LMA",
   "specialita": "ematologia", "ranking_boost": 2, "_unvalidated_gravity": true, "gravity": 8,
   "infer_from_therapy": ["chemioterapia"], "infer_from_procedure": ["trapianto_midollo"],
   "nuova_chiave": 1, "_doc": "ignorata"},
  {"nome": "coppia", "keywords": ["coppia"], "_inps_pct_riferimento_min": 5, "_inps_pct_riferimento_max": 10},
  {"nome": "solo_min", "keywords": ["solo min"], "_inps_pct_riferimento_min": 5},
  {"nome": "solo_max", "keywords": ["solo max"], "_inps_pct_riferimento_max": 15},
  {"nome": "singolo", "keywords": ["singolo"], "_inps_pct_riferimento": 10,
   "_inps_pct_riferimento_min": 5, "_inps_pct_riferimento_max": 15},
  {"nome": "contesto_vuoto", "keywords": ["vuoto"], "require_context": {}},
  {"nome": "chemio_bis", "keywords": ["bis"], "infer_from_therapy": ["chemioterapia"]}
])";

TEST_F(ConditionsTest, CatalogueTables) {
  auto r = Load(kCatalogue);
  // Later checks use at() on the tables, which throws when a key is missing, so the test stops
  // here if the load failed.
  ASSERT_TRUE(r.has_value()) << r.error().error.message;
  ASSERT_EQ(conditionRules.size(), 11u);
  EXPECT_EQ(conditionRules[0].Nome, "demenza") << "catalogue order";
  EXPECT_EQ(conditionRules[10].Nome, "chemio_bis");

  // A code claimed twice, and a variant code equal to a later condition's own code: the first
  // condition in catalogue order keeps it; the later one still has its own code by name.
  EXPECT_EQ(codeToCondition.at("294.9"), "demenza");
  EXPECT_EQ(codeToCondition.at("453.8"), "demenza");
  EXPECT_EQ(codeToCondition.at("290.40"), "demenza");
  // The lookup by name is separate from the lookup by code: this condition lost 294.9 in the code
  // table but still reports it as its own.
  EXPECT_EQ(conditionCodes.at("deterioramento_cognitivo").Codice, "294.9");
  EXPECT_EQ(conditionCodes.at("esiti_tvp").Codice, "453.8");
  EXPECT_EQ(conditionCodes.at("esiti_tvp").Label, "Esiti di TVP");
  EXPECT_FALSE(codeToCondition.contains("")) << "an empty variant code claims nothing";
  // The four codes are 294.9, 290.40, 453.8 and 205.00; the repeated ones are stored once.
  EXPECT_EQ(codeToCondition.size(), 4u);

  // A condition without a code: no code entries, still matched by its keywords.
  EXPECT_FALSE(conditionCodes.contains("intrasportabilita"));
  for (const auto& [code, nome] : codeToCondition) EXPECT_NE(nome, "intrasportabilita") << code;
  ASSERT_NE(Rule("intrasportabilita"), nullptr);
  EXPECT_EQ(Rule("intrasportabilita")->Keywords, std::vector<std::string>{"intrasportabile"});
  EXPECT_TRUE(conditionCheckboxOnly.contains("intrasportabilita"));
  EXPECT_EQ(conditionCheckboxes.at("intrasportabilita"), std::vector<std::string>{"intrasportabilita"});

  // Disability weight: 0 is stored as 0; absent takes the gravity (0 without gravity either).
  EXPECT_EQ(conditionDisabilityWeight.at("deterioramento_cognitivo"), 0);
  EXPECT_EQ(conditionDisabilityWeight.at("esiti_tvp"), 4);
  EXPECT_EQ(conditionDisabilityWeight.at("coppia"), 0);
  EXPECT_EQ(conditionDisabilityWeight.size(), 11u) << "every condition has a weight";
  // The weight table has a row for each condition, while the gravity table leaves out those
  // without gravity, so a reader of the latter must expect a missing key.
  EXPECT_FALSE(conditionGravity.contains("coppia")) << "gravity 0 is no entry";

  // Reference INPS percentage: the single value wins; a pair gives its integer mean; one
  // bound alone gives nothing.
  struct Pct {
    const char* nome;
    std::optional<int> want;
  } pcts[] = {{"coppia", 7}, {"solo_min", std::nullopt}, {"solo_max", std::nullopt}, {"singolo", 10}};
  // For "coppia" the mean is (5+10)/2 = 7, as integer division drops the half. With only one bound
  // there is no entry at all.
  for (const auto& p : pcts) {
    auto it = conditionInpsPct.find(p.nome);
    // Turns a missing entry into nullopt, so that "no percentage" cannot be confused with a stored
    // 0.
    std::optional<int> got = it == conditionInpsPct.end() ? std::nullopt : std::optional<int>(it->second);
    EXPECT_EQ(got, p.want) << p.nome;
  }

  // Matching strings are lower-cased and never trimmed; lookup values stay as written.
  const conditionRule* lma = Rule("leucemia_acuta");
  ASSERT_NE(lma, nullptr);
  // The blanks in " ned " are part of the keyword: trimmed to "ned" it would also be contained in
  // longer words.
  EXPECT_EQ(lma->Keywords, (std::vector<std::string>{"lma", "blocco av di i grado", " ned ", "  ipertensione "}));
  EXPECT_EQ(lma->AntiKeywords, std::vector<std::string>{"non confermata"});
  EXPECT_EQ(lma->BlockingModifiers, std::vector<std::string>{"polmonare"});
  // The keys of the required context are lower-cased like the keywords, because the two must be
  // equal for the requirement to be found: "LMA" becomes "lma" on both sides.
  EXPECT_EQ(lma->RequireContext.at("lma"), (std::vector<std::string>{"midollo", "blasti"}));
  EXPECT_TRUE(lma->RequireContextStrict);
  EXPECT_EQ(lma->ImpliedSites.at("gonartrosi"), "ginocchio");
  EXPECT_TRUE(lma->WordBoundary);
  // A flag that the record does not mention is false.
  EXPECT_FALSE(lma->BlockingModifiersDocScope);
  EXPECT_EQ(conditionCodes.at("leucemia_acuta").Label, "LMA");
  EXPECT_EQ(conditionSpecialty.at("leucemia_acuta"), "ematologia");
  EXPECT_EQ(conditionRankingBoost.at("leucemia_acuta"), 2);
  EXPECT_TRUE(conditionUnvalidatedGravity.contains("leucemia_acuta"));
  // A therapy named by several conditions lists them all in catalogue order, here the fifth record
  // and then the last.
  EXPECT_EQ(therapyInferredConditions.at("chemioterapia"),
            (std::vector<std::string>{"leucemia_acuta", "chemio_bis"}));
  EXPECT_EQ(procedureInferredConditions.at("trapianto_midollo"), std::vector<std::string>{"leucemia_acuta"});

  // Variants: keyword and vetoes lower-cased, the rest as written.
  const auto& v = conditionVariants.at("demenza");
  // The variant with the empty code is kept in the list although it claims nothing in the code
  // table, so its keyword can still be matched.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].Keyword, "demenza vascolare");
  EXPECT_EQ(v[0].AntiKeywords, std::vector<std::string>{"pregressa"});
  EXPECT_EQ(v[0].Label, "Demenza vascolare");
  EXPECT_EQ(v[0].GravityOverride, 7);
  EXPECT_TRUE(v[0].Surrogato);
  // No override is different from an override of 0, so the field is optional.
  EXPECT_EQ(v[1].GravityOverride, std::nullopt);

  // An empty required-context object is the same as none.
  ASSERT_NE(Rule("contesto_vuoto"), nullptr);
  EXPECT_TRUE(Rule("contesto_vuoto")->RequireContext.empty());

  // The sizes reported to the start-up trace are the tables' own.
  std::map<std::string, size_t> sizes;
  // On success the loader returns a list of table names and sizes; collecting it in a map lets the
  // checks go by name and ignore the order.
  for (const auto& t : *r) sizes[t.table] = t.size;
  EXPECT_EQ(sizes.at("conditionRules"), 11u);
  EXPECT_EQ(sizes.at("codeToCondition"), 4u);
  EXPECT_EQ(sizes.size(), 14u) << "the rule list and the thirteen tables";
}

TEST_F(ConditionsTest, MalformedRecordsAreDocumentFailures) {
  struct Case {
    const char* what;
    std::string doc;
    std::string wantInError;
  };
  // Each case breaks one rule, and the expected text must show where. Records are numbered from 1,
  // so the faulty second record reads "record 2", with its name added when it has one. Variants
  // are numbered from 0, as in "icd9_variants[0]".
  Case cases[] = {
      {"not JSON", "[{\"nome\": \"a\",]", "parse error"},
      {"not an array", "{\"nome\": \"a\"}", "expected an array of condition records, found object"},
      {"record not an object", "[\"a\"]", "record 1: expected an object, found string"},
      {"gravity as text", R"([{"nome": "a"}, {"nome": "b", "gravity": "3"}])",
       "record 2 \"b\": \"gravity\": expected an integer, found string"},
      {"gravity with decimals", R"([{"nome": "a", "gravity": 3.5}])", "\"gravity\": expected an integer, found number"},
      {"keywords not a list", R"([{"nome": "a", "keywords": "x"}])", "\"keywords\": expected an array of strings"},
      {"keyword not text", R"([{"nome": "a", "keywords": ["x", 3]}])", "\"keywords\": expected an array of strings"},
      {"context words not a list", R"([{"nome": "a", "require_context": {"x": "y"}}])",
       "\"require_context.x\": expected an array of strings"},
      {"flag as text", R"([{"nome": "a", "word_boundary": "true"}])", "\"word_boundary\": expected a boolean"},
      {"percentage as text", R"([{"nome": "a", "_inps_pct_riferimento": "10"}])",
       "\"_inps_pct_riferimento\": expected an integer"},
      {"variant override as text",
       R"([{"nome": "a", "icd9_variants": [{"keyword": "k", "code": "1", "gravity_override": "5"}]}])",
       "icd9_variants[0]: \"gravity_override\": expected an integer"},
  };
  for (const auto& c : cases) {
    auto r = Load(c.doc);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, startup::LoadFailure::Kind::Document) << c.what;
    EXPECT_NE(r.error().error.message.find(c.wantInError), std::string::npos)
        << c.what << ": " << r.error().error.message;
    // Nothing may be left half filled. In the case of a gravity given as text, the first record is
    // valid, yet its rule must not stay in the tables when the second one fails.
    EXPECT_TRUE(conditionRules.empty() && codeToCondition.empty() && conditionDisabilityWeight.empty()) << c.what;
  }
  // Null and unknown keys are not errors.
  auto ok = Load(R"([{"nome": "a", "gravity": null, "altro": {"x": 1}, "_doc": [1, 2]}])");
  ASSERT_TRUE(ok.has_value());
  // A null gravity counts as absent, so the weight, which would fall back to the gravity, is 0.
  EXPECT_EQ(conditionDisabilityWeight.at("a"), 0);
}

TEST(LowercaseHelpers, CopiesLeaveTheInputUntouched) {
  std::vector<std::string> in = {"Ipertensione ARTERIOSA", " NED ", "ÈSITI"};
  auto out = lowercaseSlice(in);
  // Accented capitals are converted too, so "ÈSITI" becomes "èsiti", and the blanks around " NED "
  // are kept.
  EXPECT_EQ(out, (std::vector<std::string>{"ipertensione arteriosa", " ned ", "èsiti"}));
  EXPECT_EQ(in[0], "Ipertensione ARTERIOSA");
  EXPECT_TRUE(lowercaseSlice({}).empty());
  std::vector<icd9Variant> vs = {{"Maligna", "401.0", "Ipertensione Maligna", 5, {"SECONDARIA"}, true}};
  auto lv = lowercaseICD9Variants(vs);
  // Only the keyword and the anti-keywords are lower-cased, since they are used for matching; the
  // label is text for the reader and keeps its capitals.
  EXPECT_EQ(lv[0].Keyword, "maligna");
  EXPECT_EQ(lv[0].AntiKeywords, std::vector<std::string>{"secondaria"});
  EXPECT_EQ(lv[0].Label, "Ipertensione Maligna");
  EXPECT_EQ(vs[0].Keyword, "Maligna");
}

TEST_F(ConditionsTest, ShippedTellingRecord) {
  // The fixture runs the start-up only after a test, so a test that reads the shipped tables must
  // run it itself; otherwise it would fail when run alone.
  ASSERT_TRUE(startup::Run().has_value());
  const conditionRule* r = Rule("ipertensione");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(conditionCodes.at("ipertensione").Codice, "401.9");
  EXPECT_EQ(conditionCodes.at("ipertensione").Label, "Ipertensione arteriosa essenziale");
  EXPECT_EQ(conditionGravity.at("ipertensione"), 3);
  // The weight of 2 differs from the gravity of 3, so this value was read from the record and is
  // not the fallback.
  EXPECT_EQ(conditionDisabilityWeight.at("ipertensione"), 2);
  EXPECT_EQ(conditionRankingBoost.at("ipertensione"), 3);
  EXPECT_EQ(conditionSpecialty.at("ipertensione"), "cardiologia");
  EXPECT_EQ(r->BlockingModifiers, (std::vector<std::string>{"polmonare", "endocranica", "oculare", "portale",
                                                            "gestazionale", "gravidica"}));
  EXPECT_TRUE(r->RequireContext.contains("ipertenso"));
  EXPECT_TRUE(r->RequireContext.contains("iperteso noto"));
  const auto& v = conditionVariants.at("ipertensione");
  // Counted in the table after start-up, so variant keywords added there are included.
  ASSERT_EQ(v.size(), 33u);
  EXPECT_EQ(v.front().Keyword, "ipertensione essenziale maligna");
  EXPECT_EQ(v.front().Code, "401.0");
  // Found by keyword and not by index, as its place in the list is not what is being tested. This
  // entry uses the bare three-digit code as its keyword too.
  const auto family = std::ranges::find_if(v, [](const auto& x) { return x.Keyword == "401"; });
  ASSERT_NE(family, v.end());
  EXPECT_EQ(family->Code, "401");
  EXPECT_EQ(family->Label, "Ipertensione essenziale (family-3)");
  // A cause written beside it makes the hypertension secondary.
  const auto cause = std::ranges::find_if(v, [](const auto& x) { return x.Keyword == "secondaria a"; });
  ASSERT_NE(cause, v.end());
  EXPECT_EQ(cause->Code, "405.99");
  // The comparison is with the whole list, so a second condition inferred from one of these drug
  // classes would fail here.
  for (const char* t : {"ace_inibitore", "sartano", "calcio_antagonista"})
    EXPECT_EQ(therapyInferredConditions.at(t), std::vector<std::string>{"ipertensione"}) << t;
}

// The 352 condition names in catalogue order.
std::vector<std::string> ReferenceNames() {
  std::vector<std::string> names;
  std::istringstream in(testutil::ReadFile(testutil::SourceDir() + "/tools/catalogue/names.txt"));
  for (std::string l; std::getline(in, l);)
    if (auto t = std::string(text::TrimSpace(l)); !t.empty()) names.push_back(t);
  return names;
}

// The whole catalogue document against its reference lists.
TEST(ConditionCatalogueData, WholeCatalogueAgainstReferenceLists) {
  std::string root = testutil::SourceDir();
  auto doc = jsondoc::Parse(testutil::ReadFile(root + "/src/engine/data/conditions.json"));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_TRUE(doc->is_array());

  std::vector<std::string> names = ReferenceNames();
  std::set<std::string> codes = testutil::OfficialDiagnosisCodes();
  // The list is loaded from outside the test, and without it no code can be checked. The whole
  // test is then skipped, including the checks on names and keys.
  if (codes.empty()) GTEST_SKIP() << "official ICD-9-CM list not found";
  // The loader ignores keys it does not know, so a misspelt one would quietly lose its data.
  // Comparing with a closed list catches this; keys marked as commentary are let through.
  const std::set<std::string> keys = {
      "nome", "keywords", "anti_keywords", "require_context", "require_context_strict", "icd9", "label",
      "specialita", "gravity", "disability_weight", "checkboxes", "checkbox_only", "infer_from_therapy",
      "infer_from_procedure", "icd9_variants", "ranking_boost", "blocking_modifiers",
      "blocking_modifiers_doc_scope", "implied_sites", "word_boundary"};
  // Inside a variant, commentary keys are not accepted either.
  const std::set<std::string> variantKeys = {"keyword", "code", "label", "gravity_override", "anti_keywords",
                                             "surrogato"};
  const std::set<std::string> specialties = {
      "allergologia", "angiologia", "cardiologia", "chirurgia_generale", "chirurgia_vascolare", "dermatologia",
      "ematologia", "endocrinologia", "gastroenterologia", "genetica", "geriatria", "ginecologia",
      "infettivologia", "medicina_interna", "nefrologia", "neurochirurgia", "neurologia", "neuropsichiatria",
      "oculistica", "odontoiatria", "oncologia", "ortopedia", "otorinolaringoiatria", "pneumologia", "psichiatria",
      "reumatologia", "urologia"};

  std::vector<std::string> got;
  int overrides = 0, vetoed = 0, surrogates = 0;
  for (const auto& rec : *doc) {
    std::string n = jsondoc::GetString(rec, "nome");
    got.push_back(n);
    for (const auto& [k, _] : rec.items())
      EXPECT_TRUE(keys.contains(k) || jsondoc::IsCommentKey(k)) << n << ": key " << k;
    // Starts empty for each record, so a keyword may appear in two conditions but not twice in the
    // same one.
    std::set<std::string> seen;
    for (const auto& kw : jsondoc::GetStrings(rec, "keywords")) {
      EXPECT_FALSE(text::TrimSpace(kw).empty()) << n << ": empty keyword";
      // Compared in lower case, as the loader stores it: "TVP" and "tvp" would end up as the same
      // keyword.
      EXPECT_TRUE(seen.insert(text::ToLower(kw)).second) << n << ": duplicate keyword " << kw;
    }
    for (const auto& kw : jsondoc::GetStrings(rec, "anti_keywords"))
      EXPECT_FALSE(text::TrimSpace(kw).empty()) << n << ": empty anti-keyword";
    if (std::string s = jsondoc::GetString(rec, "specialita"); !s.empty()) {
      EXPECT_TRUE(specialties.contains(s)) << n << ": specialty " << s;
    }
    // A condition may have no code, for example one that only ticks a checkbox; a code that is
    // present must be an official one.
    if (std::string c = jsondoc::GetString(rec, "icd9"); !c.empty()) {
      EXPECT_TRUE(codes.contains(c)) << n << ": code " << c;
    }
    if (auto it = rec.find("icd9_variants"); it != rec.end() && it->is_array()) {
      for (const auto& v : *it) {
        for (const auto& [k, _] : v.items()) EXPECT_TRUE(variantKeys.contains(k)) << n << ": variant key " << k;
        if (std::string c = jsondoc::GetString(v, "code"); !c.empty()) {
          EXPECT_TRUE(codes.contains(c)) << n << ": variant code " << c;
        }
        // Adds 1 when the variant has the key, whatever its value.
        overrides += v.contains("gravity_override");
        // Counts variants that have at least one anti-keyword, not the anti-keywords themselves.
        vetoed += !jsondoc::GetStrings(v, "anti_keywords").empty();
        surrogates += v.value("surrogato", false);
      }
    }
  }
  // Compares names and order together. The order matters because the first condition to claim a
  // code keeps it, so moving a record can change which condition a code leads to.
  EXPECT_EQ(got, names) << "names and catalogue order";
  // Variant attributes, counted in the document: the start-up expansion adds variant keywords.
  EXPECT_GE(overrides, 70);
  EXPECT_LE(overrides, 110);
  EXPECT_EQ(vetoed, 30) << "variants with their own anti-keywords";
  EXPECT_EQ(surrogates, 15);
}

// Whole-catalogue figures, read from the tables the engine start-up fills. Keyword lists only grow at
// start-up (spellings, plurals, accredited phrasings), so keyword counts are lower bounds.
TEST_F(ConditionsTest, ShippedCatalogueFigures) {
  ASSERT_TRUE(startup::Run().has_value());
  std::set<std::string> codes = testutil::OfficialDiagnosisCodes();
  // As the list is read before the counts, none of the figures below are checked when it is
  // missing.
  if (codes.empty()) GTEST_SKIP() << "official ICD-9-CM list not found";

  std::vector<std::string> got;
  size_t keywords = 0, antiKeywords = 0;
  int withContext = 0, strict = 0, blocking = 0, docScope = 0;
  std::set<std::string> wordBoundary;
  for (const auto& r : conditionRules) {
    got.push_back(r.Nome);
    keywords += r.Keywords.size();
    antiKeywords += r.AntiKeywords.size();
    if (!r.RequireContext.empty()) {
      ++withContext;
      // The flag is counted only for rules that have a required context.
      strict += r.RequireContextStrict;
    }
    if (!r.BlockingModifiers.empty()) {
      ++blocking;
      // In the same way, document scope is counted only for rules that have blocking modifiers.
      docScope += r.BlockingModifiersDocScope;
    }
    if (r.WordBoundary) wordBoundary.insert(r.Nome);
  }
  EXPECT_EQ(got, ReferenceNames()) << "352 names in catalogue order";
  EXPECT_GE(keywords, 3717u);
  EXPECT_GE(antiKeywords, 2021u);
  EXPECT_GE(withContext, 95);
  EXPECT_LE(withContext, 109);  // the stroke's acute ischaemic lesion needs a brain site beside it;
                                 // osteophytes need the joint or the spine they are of; «NSIP»
                                 // needs the lung or the imaging it is read at
  EXPECT_EQ(strict, 9);  // a remission or a freedom from disease is a past cancer only beside a cancer's words
  EXPECT_EQ(blocking, 7);
  EXPECT_EQ(docScope, 2);
  // The names are compared and not just their number, so replacing one condition with another is
  // noticed.
  EXPECT_EQ(wordBoundary, (std::set<std::string>{"atrofia_ottica", "mielite", "neoplasia_remissione", "poliartrosi"}));

  size_t records = 0;
  // Adds up the variants of all conditions, while the size of the map below counts only the
  // conditions that have variants.
  for (const auto& [nome, vs] : conditionVariants) records += vs.size();
  EXPECT_GE(conditionVariants.size(), 203u);
  EXPECT_LE(conditionVariants.size(), 223u);
  EXPECT_GE(records, 1266u);

  // A condition counts once however many therapies or procedures name it.
  auto inferred = [](const std::map<std::string, std::vector<std::string>>& table) {
    // The tables go from a therapy or procedure to its conditions, so the set is needed to merge
    // names that appear under several keys.
    std::set<std::string> names;
    for (const auto& [_, ns] : table) names.insert(ns.begin(), ns.end());
    return names.size();
  };
  EXPECT_EQ(inferred(therapyInferredConditions), 34u);
  EXPECT_EQ(inferred(procedureInferredConditions), 24u);

  EXPECT_EQ(conditionRankingBoost.size(), 6u);
  for (const auto& [nome, boost] : conditionRankingBoost) {
    EXPECT_GE(boost, 1) << nome;
    EXPECT_LE(boost, 3) << nome;
  }
  // Comparing the whole map means that a new reference percentage in the catalogue has to be
  // entered here as well.
  EXPECT_EQ(conditionInpsPct, (std::map<std::string, int>{{"diabete_insipido", 10},
                                                           {"insufficienza_corticosurrenale", 10},
                                                           {"postumi_traumatismi_cranici", 10},
                                                           {"sindrome_costen", 7}}));

  std::map<int, int> byGravity;
  for (const auto& [nome, g] : conditionGravity) {
    EXPECT_GE(g, 1) << nome;
    EXPECT_LE(g, 10) << nome;
    ++byGravity[g];
  }
  // A gravity of 0 is never stored, so 352 entries for 352 conditions prove that none of them
  // lacks a gravity.
  EXPECT_EQ(conditionGravity.size(), 352u);
  EXPECT_GE(byGravity[5], 56);
  EXPECT_LE(byGravity[5], 66);
  // Indexing the map creates a 0 for a gravity that no condition has, so a missing value fails the
  // comparison instead of crashing.
  EXPECT_EQ(byGravity[10], 3);
  EXPECT_EQ(conditionUnvalidatedGravity.size(), 15u);

  std::map<std::string, int> byCheckbox;
  for (const auto& [_, cbs] : conditionCheckboxes)
    for (const auto& cb : cbs) ++byCheckbox[cb];
  EXPECT_EQ(byCheckbox, (std::map<std::string, int>{{"competenza_anffas", 3},
                                                     {"fatto_illecito_terzi", 1},
                                                     {"gravita_dm_2007", 61},
                                                     {"intrasportabilita", 1},
                                                     {"neoplasia_in_atto", 15}}));
  EXPECT_EQ(conditionCheckboxOnly,
            (std::set<std::string>{"fatto_illecito", "intrasportabilita", "supporto_respiratorio"}));

  // 816 codes, within 5%; every one of them, and every condition's own code, is an official code.
  EXPECT_GE(codeToCondition.size(), 775u);
  EXPECT_LE(codeToCondition.size(), 857u);
  // This table also holds the codes of the variants, so they are checked here along with the
  // conditions' own.
  for (const auto& [code, nome] : codeToCondition) EXPECT_TRUE(codes.contains(code)) << nome << ": " << code;
  // Checked separately because a condition whose code was claimed by an earlier one does not
  // appear beside it in the table above.
  for (const auto& [nome, c] : conditionCodes) EXPECT_TRUE(codes.contains(c.Codice)) << nome << ": " << c.Codice;
}

}  // namespace
}  // namespace breluna::engine
