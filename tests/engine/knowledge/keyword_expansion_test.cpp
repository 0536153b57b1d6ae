#include "engine/knowledge/keyword_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "engine/knowledge/abbreviazione_k.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/frattura_qualificatori.h"
#include "engine/knowledge/medical_plural_expander.h"
#include "engine/knowledge/ortografia_accenti.h"
#include "engine/knowledge/ortografia_sigle.h"
#include "engine/knowledge/ortografia_trattino.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

using LogCapture = testutil::LogLines;

// Each test works on a small catalogue of its own; the engine's own start is restored after.
class KeywordExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadOrtografiaAccenti().has_value());
    ASSERT_TRUE(loadOrtografiaTrattino().has_value());
    ASSERT_TRUE(loadOrtografiaSigle().has_value());
    ASSERT_TRUE(loadFratturaQualificatori().has_value());
    ASSERT_TRUE(loadMedicalPluralExpander().has_value());
  }
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }

  static conditionRule& OneCondition(Strings keywords, std::map<std::string, Strings> context = {}) {
    conditionRules.clear();
    conditionVariants.clear();
    conditionRule r;
    r.Nome = "prova";
    r.Keywords = std::move(keywords);
    r.RequireContext = std::move(context);
    conditionRules.push_back(std::move(r));
    return conditionRules.front();
  }
};

// The orthographic expanders and "k": which keywords one keyword gains, in order, and that each
// new keyword requires the context of its source.
TEST_F(KeywordExpansionTest, InheritingExpandersAddTheirFormsInOrder) {
  using Expander = startup::Loader;
  const Expander accenti = espandiOrtografiaAccenti, trattino = espandiOrtografiaTrattino,
                 sigle = espandiOrtografiaSigle, k = espandiAbbreviazioneK;
  struct Case {
    const char* what;
    Expander expand;
    std::string keyword;
    Strings gained;
  };
  const Case cases[] = {
      {"accented root", accenti, "cecità assoluta", {"cecita assoluta", "cecita' assoluta"}},
      {"bare root", accenti, "cecita assoluta", {"cecità assoluta", "cecita' assoluta"}},
      {"apostrophe", accenti, "cecita' assoluta", {"cecita assoluta", "cecità assoluta"}},
      {"root e takes è", accenti, "eta avanzata", {"età avanzata", "eta' avanzata"}},
      {"accented word that is no root", accenti, "perché", {}},
      {"blanks collapsed", accenti, "invalidita   civile", {"invalidità civile", "invalidita' civile"}},
      {"hyphen to blank", trattino, "linfoma non-hodgkin", {"linfoma non hodgkin"}},
      {"prefix attached", trattino, "linfoma non hodgkin", {"linfoma non-hodgkin"}},
      {"hyphen between digits kept", trattino, "ca 19-9", {}},
      {"only the other hyphen changes", trattino, "ca 19-9 iper-espresso", {"ca 19-9 iper espresso"}},
      {"both forms, never combined", trattino, "post-ictus non fluente", {"post ictus non fluente", "post-ictus non-fluente"}},
      {"prefix as last word", trattino, "ipertensione non", {}},
      {"acronym", sigle, "bpco", {"b.p.c.o.", "b.p.c.o"}},
      {"two acronyms, one at a time", sigle, "bpco con osas",
       {"b.p.c.o. con osas", "b.p.c.o con osas", "bpco con o.s.a.s.", "bpco con o.s.a.s"}},
      {"acronym inside a word is not one", sigle, "bpcopatia", {}},
      {"no site after the longer prefix", k, "neoplasia maligna", {"k maligna"}},
      {"longer prefix first", k, "neoplasia maligna del polmone", {"k del polmone"}},
      {"tumour with site", k, "tumore del colon", {"k del colon"}},
      {"carcinoma", k, "carcinoma mammario", {"k mammario"}},
      {"ca", k, "ca rene", {"k rene"}},
      {"site of 3 bytes", k, "tumore sen", {}},
      {"first prefix counts even with a short site", k, "neoplasia maligna sn", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Strings context = {"biopsia", "istologico"};
    OneCondition({c.keyword}, {{c.keyword, context}});
    auto r = c.expand({});
    ASSERT_TRUE(r.has_value()) << r.error().error.message;
    const conditionRule& rule = conditionRules.front();
    Strings want = {c.keyword};
    want.insert(want.end(), c.gained.begin(), c.gained.end());
    EXPECT_EQ(rule.Keywords, want);
    for (const auto& g : c.gained) EXPECT_EQ(rule.RequireContext.at(g), context) << g;
  }
}

TEST_F(KeywordExpansionTest, ContextIsInheritedOnlyFromANonEmptyListAndNeverOverwritten) {
  conditionRule& r = OneCondition({"tumore del colon", "tumore del retto", "k del sigma", "tumore del sigma"},
                                  {{"tumore del colon", {"biopsia"}}, {"tumore del retto", {}}, {"k del sigma", {"rx"}},
                                   {"tumore del sigma", {"biopsia"}}});
  ASSERT_TRUE(espandiAbbreviazioneK().has_value());
  EXPECT_EQ(r.Keywords, (Strings{"tumore del colon", "tumore del retto", "k del sigma", "tumore del sigma",
                                 "k del colon", "k del retto"}));
  EXPECT_EQ(r.RequireContext.at("k del colon"), Strings{"biopsia"});
  EXPECT_FALSE(r.RequireContext.contains("k del retto")) << "an empty list passes nothing on";
  EXPECT_EQ(r.RequireContext.at("k del sigma"), Strings{"rx"}) << "an existing entry stays";

  // A condition without a required-context map gains none.
  conditionRule& bare = OneCondition({"cecita"});
  ASSERT_TRUE(espandiOrtografiaAccenti().has_value());
  EXPECT_EQ(bare.Keywords.size(), 3u);
  EXPECT_TRUE(bare.RequireContext.empty());
}

TEST_F(KeywordExpansionTest, AntiKeywordsGainOrthographicFormsButAreNotCounted) {
  conditionRule& r = OneCondition({"ipovisione"});
  r.AntiKeywords = {"cecita congenita", "post-chirurgico", "bpco"};
  LogCapture logs;
  ASSERT_TRUE(espandiOrtografiaAccenti().has_value());
  ASSERT_TRUE(espandiOrtografiaTrattino().has_value());
  ASSERT_TRUE(espandiOrtografiaSigle().has_value());
  ASSERT_TRUE(espandiAbbreviazioneK().has_value());
  EXPECT_EQ(r.AntiKeywords, (Strings{"cecita congenita", "post-chirurgico", "bpco", "cecità congenita",
                                     "cecita' congenita", "post chirurgico", "b.p.c.o.", "b.p.c.o"}));
  EXPECT_EQ(r.Keywords, Strings{"ipovisione"});
  EXPECT_FALSE(logs.Any("[ortografia_accenti]")) << "no keyword added, no line";
  EXPECT_FALSE(logs.Any("[ortografia_trattino]"));
  EXPECT_FALSE(logs.Any("[ortografia_sigle]"));
  EXPECT_FALSE(logs.Any("[abbreviazione_k]"));
  EXPECT_TRUE(r.RequireContext.empty());
}

TEST_F(KeywordExpansionTest, FractureQualifierForms) {
  auto sacro = fratturaQualifierForms("frattura del sacro");
  ASSERT_EQ(sacro.size(), 67u);
  EXPECT_EQ(sacro.front(), "frattura composta del sacro");
  EXPECT_EQ(sacro[7], "frattura recente del sacro") << "nucleus first, then the further qualifiers";
  EXPECT_EQ(sacro[25], "frattura composta scomposta del sacro");
  EXPECT_EQ(sacro.back(), "frattura chiusa esposta del sacro");
  EXPECT_NE(std::find(sacro.begin(), sacro.end(), "frattura composta esposta del sacro"), sacro.end());
  EXPECT_EQ(std::find(sacro.begin(), sacro.end(), "frattura composta composta del sacro"), sacro.end());

  auto costali = fratturaQualifierForms("  Fratture Costali ");
  ASSERT_EQ(costali.size(), 67u);
  EXPECT_EQ(costali.front(), "fratture composte costali");
  for (const char* f : {"fratture instabili costali", "fratture infrazioni costali", "fratture chiuse esposte costali"})
    EXPECT_NE(std::find(costali.begin(), costali.end(), f), costali.end()) << f;

  for (const char* none : {"frattura composta del sacro", "fratture esposta tibia", "frattura", "frattura   ",
                           "fratturato", "sospetta frattura del polso"})
    EXPECT_TRUE(fratturaQualifierForms(none).empty()) << none;
}

TEST_F(KeywordExpansionTest, Plurals) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"frattura vertebrale", "fratture vertebrali"},
      {"frattura composta del sacro", "fratture composta del sacro"},
      {"Ernia discale, lombare:", "ernie discali, lombari:"},
      {"cardiopatia ischemica cronica", "cardiopatia ischemiche croniche"},
      {"aneurisma   aortico", "aneurismi aortico"},
      {"linfoma", "linfomi"},
      {"cisti renale", ""},  // words in -i stay: nothing changes
      {"diabete mellito", ""},
  };
  for (const auto& c : cases) {
    auto [form, ok] = pluralizeKeyword(c.in);
    EXPECT_EQ(ok, !c.out.empty()) << c.in;
    EXPECT_EQ(form, c.out) << c.in;
  }
}

TEST_F(KeywordExpansionTest, FractureAndPluralFormsCarryNoContextAndCopyVariants) {
  conditionRule& r = OneCondition({"frattura del femore", "fratture del femore"},
                                  {{"frattura del femore", {"rx"}}});
  icd9Variant v;
  v.Keyword = "frattura del femore";
  v.Code = "820.8";
  v.Label = "Frattura del collo del femore";
  v.GravityOverride = 6;
  v.AntiKeywords = {"protesi"};
  v.Surrogato = true;
  conditionVariants["prova"] = {v};

  LogCapture logs;
  ASSERT_TRUE(expandFractureQualifiers().has_value());
  // "fratture del femore" is already in the list: 67 forms each from both keywords.
  EXPECT_EQ(r.Keywords.size(), 2u + 67u + 67u);
  EXPECT_EQ(r.RequireContext.size(), 1u) << "qualified forms require no context";
  const auto& vs = conditionVariants["prova"];
  ASSERT_EQ(vs.size(), 68u);
  for (size_t i = 1; i < vs.size(); ++i) {
    EXPECT_EQ(vs[i].Code, "820.8");
    EXPECT_EQ(vs[i].Label, v.Label);
    EXPECT_EQ(vs[i].GravityOverride, 6);
    EXPECT_EQ(vs[i].AntiKeywords, v.AntiKeywords);
    EXPECT_TRUE(vs[i].Surrogato);
  }
  EXPECT_EQ(vs[1].Keyword, "frattura composta del femore");
  EXPECT_EQ(logs.Count("[frattura_qualificatori] 134 keyword generate su 1 condizioni + 67 varianti "
                       "(25 qualificatori, 7 nel nucleo)"),
            1);

  ASSERT_TRUE(expandKeywordsToPlural().has_value());
  EXPECT_EQ(r.RequireContext.size(), 1u);
  // Every singular form gains its plural except where the plural is already present.
  EXPECT_NE(std::find(r.Keywords.begin(), r.Keywords.end(), "fratture composta del femore"), r.Keywords.end());
  EXPECT_EQ(conditionVariants["prova"].back().Code, "820.8");
  EXPECT_TRUE(logs.Any("[medical_plural_expander] "));
  EXPECT_TRUE(logs.Any(" kw-variant (mappa 68 token)"));
}

// The whole start on a one-condition catalogue: the expanders run in order, each on what the
// earlier ones left, and log their counts.
TEST_F(KeywordExpansionTest, StartUpChainsTheExpanders) {
  const std::string catalogue = R"([{"nome": "frattura_vertebrale",
     "keywords": ["frattura-vertebrale", "cecita"],
     "require_context": {"frattura-vertebrale": ["rx"]},
     "icd9": "805.8", "label": "Frattura vertebrale",
     "icd9_variants": [{"keyword": "frattura lombare", "code": "805.4", "label": "Frattura lombare"}]}])";
  const jsondoc::Source src = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "conditions.json") return catalogue;
    return std::nullopt;
  };
  LogCapture logs;
  ASSERT_TRUE(startup::Run(src).has_value());
  ASSERT_EQ(conditionRules.size(), 1u);
  const auto& kw = conditionRules.front().Keywords;
  auto has = [&](const std::string& k) { return std::find(kw.begin(), kw.end(), k) != kw.end(); };
  EXPECT_TRUE(has("frattura vertebrale"));                   // hyphen
  EXPECT_TRUE(has("frattura composta vertebrale"));          // qualifier on the hyphen form
  EXPECT_TRUE(has("fratture composta vertebrali"));          // plural of a qualified form
  EXPECT_TRUE(has("fratture vertebrali"));
  EXPECT_TRUE(has("cecità"));
  EXPECT_FALSE(has("frattura-vertebrale composta"));
  EXPECT_EQ(conditionRules.front().RequireContext.at("frattura vertebrale"), Strings{"rx"});
  EXPECT_FALSE(conditionRules.front().RequireContext.contains("frattura composta vertebrale"));
  EXPECT_EQ(logs.Count("[ortografia_accenti] 2 grafie aggiunte su 1 condizioni (76 radici)"), 1);
  EXPECT_EQ(logs.Count("[ortografia_trattino] 1 grafie aggiunte su 1 condizioni"), 1);
  EXPECT_FALSE(logs.Any("[ortografia_sigle]"));
  EXPECT_FALSE(logs.Any("[abbreviazione_k]"));
  // 67 forms of "frattura vertebrale"; the variant keyword gains 67 copies.
  EXPECT_EQ(logs.Count("[frattura_qualificatori] 67 keyword generate su 1 condizioni + 67 varianti "
                       "(25 qualificatori, 7 nel nucleo)"),
            1);
  EXPECT_EQ(conditionVariants.at("frattura_vertebrale").size(), 1u + 67u + 68u);

  const auto& t = startup::LastTrace();
  for (int n = 43; n <= 49; ++n) EXPECT_EQ(t.knowledge[n - 1].state, startup::State::Done) << n;
}

// The four orthographic documents are core: a malformed one stops the start with its name; the
// plural table is optional.
TEST_F(KeywordExpansionTest, MalformedDocuments) {
  const std::string broken = "{\"x\": [";
  const std::string err = jsondoc::Parse(broken).error().message;
  for (const char* doc : {"ortografia_accenti.json", "ortografia_trattino.json", "ortografia_sigle.json",
                          "frattura_qualificatori.json"}) {
    SCOPED_TRACE(doc);
    const jsondoc::Source src = [&](std::string_view name) -> std::optional<std::string> {
      if (name == doc) return broken;
      return std::nullopt;
    };
    auto s = startup::Run(src);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, std::string(doc) + ": " + err);
  }

  const jsondoc::Source src = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "medical_plural.json") return broken;
    return std::nullopt;
  };
  LogCapture logs;
  ASSERT_TRUE(startup::Run(src).has_value());
  EXPECT_EQ(logs.Count("[medical_plural_expander] parse error: " + err), 1);
  EXPECT_FALSE(logs.Any("varianti plurali"));
  EXPECT_TRUE(medicalPlurals().empty());
}

TEST_F(KeywordExpansionTest, ShippedTables) {
  EXPECT_EQ(radiciAccentate().size(), 76u);
  EXPECT_EQ(radiciAccentate().at("fragilita"), "fragilità");
  EXPECT_EQ(radiciAccentate().at("eta"), "età");
  EXPECT_EQ(radiciAccentate().at("puberta"), "pubertà");
  EXPECT_EQ(prefissiAttaccabili().size(), 39u);
  EXPECT_EQ(sigleMediche().size(), 136u);
  EXPECT_EQ(fratturaQualificatori().nucleo.size(), 7u);
  EXPECT_EQ(fratturaQualificatori().estesi.size(), 18u);
  EXPECT_EQ(medicalPlurals().size(), 68u);
  EXPECT_EQ(medicalPlurals().at("settica"), "settiche");
  EXPECT_EQ(medicalPlurals().at("carcinoma"), "carcinomi");
  EXPECT_EQ(medicalPlurals().at("metastasi"), "metastasi");
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// A form is added once, after the entries present, compared exactly or by its lower case.
TEST(FormAppender, AddsEachFormOnceInOrder) {
  struct Case {
    std::vector<std::string> list;
    bool lowered;
    std::vector<std::string> forms;
    std::vector<std::string> want;
  } cases[] = {
      {{"Diabete", "diabete"}, false, {"DIABETE", "diabete", "", "Diabete mellito"}, {"Diabete", "diabete", "DIABETE", "Diabete mellito"}},
      {{"Diabete"}, true, {"DIABETE", "diabete mellito", "Diabete Mellito"}, {"Diabete", "diabete mellito"}},
      {{"Citt\u00e0"}, true, {"CITT\u00c0", "citt\u00e0", "citta'"}, {"Citt\u00e0", "citta'"}},
      {{}, true, {"a", "A", "b", "a"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list = c.list;
    FormAppender app(list, c.lowered);
    size_t added = 0;
    for (const auto& f : c.forms) added += app.Add(f);
    EXPECT_EQ(list, c.want);
    EXPECT_EQ(app.added(), added);
    EXPECT_EQ(added, c.want.size() - c.list.size());
  }
}

}  // namespace
}  // namespace breluna::engine
