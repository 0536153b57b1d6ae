#include "engine/tagging/condition_matcher.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/matcher_tables.h"

namespace breluna::engine {
namespace {

class ConditionMatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadMatcherTables(); }
};

conditionRule Rule(std::string nome, std::vector<std::string> keywords) {
  conditionRule r;
  r.Nome = std::move(nome);
  r.Keywords = std::move(keywords);
  return r;
}

struct Doc {
  std::string text;
  std::vector<SectionRange> ranges;
  std::string layout;
  std::vector<sectionSpan> spans;
  tnmResult tnm;
};

MatchResult Match(const Doc& d, const conditionRule& r) {
  std::string lower = text::ToLowerKeep(d.text);
  return matchConditionCtxLayoutSez(d.text, lower, d.ranges, d.layout, r, d.tnm, d.spans);
}

// One table for the guard chain: each row a short report, a synthetic rule and the expected
// keyword ("" = no match). Rules are synthetic so the rows hold whatever the catalogue says.
TEST_F(ConditionMatcherTest, GuardChain) {
  const conditionRule paresi = Rule("paresi_test", {"paresi"});
  const conditionRule stenosi = Rule("stenosi_test", {"stenosi carotidea"});
  const conditionRule cardio = Rule("cardio_test", {"cardiopatia ischemica"});
  const conditionRule bpco = Rule("bpco_test", {"bpco"});
  const conditionRule carcinoma = Rule("carcinoma_test", {"carcinoma mammario"});
  conditionRule alzheimer = Rule("alzheimer", {"malattia di alzheimer"});
  conditionRule blocked = Rule("iper_test", {"ipertensione"});
  blocked.BlockingModifiers = {"polmonare", "portale"};
  conditionRule anti = Rule("anti_test", {"stenosi carotidea"});
  anti.AntiKeywords = {"pregressa endoarteriectomia"};
  conditionRule twoKw = Rule("two_test", {"insufficienza cardiaca", "scompenso"});
  const std::string filler85 =
      "dolore toracico tipico da sforzo, palpitazioni notturne ricorrenti e sincope recente e ";  // 86 bytes
  struct Case {
    std::string name;
    Doc doc;
    conditionRule rule;
    std::string want;
    long at = -1;  // expected offset when >= 0
  } cases[] = {
      // The compound is a keyword of the rule itself, so no other condition claims the word.
      {"combining prefix passes", {"Esiti di emiparesi destra."}, Rule("paresi_test", {"paresi", "emiparesi"}), "paresi",
       12},
      {"non-combining prefix fails", {"Grave tetraparesi spastica."}, paresi, ""},
      {"keyword at offset 0", {"paresi del faciale"}, paresi, "paresi", 0},
      {"short keyword inside a word", {"ebpcoz in anamnesi"}, bpco, ""},
      {"short keyword ending the text", {"diagnosi di bpco"}, bpco, "bpco"},
      {"question right after", {"stenosi carotidea ?"}, stenosi, ""},
      {"question after blank and bracket", {"(stenosi carotidea)?"}, stenosi, ""},
      {"comma before the question", {"stenosi carotidea, ?"}, stenosi, "stenosi carotidea"},
      {"comparison", {"Diagnosi differenziale: asma vs bpco in corso."}, bpco, ""},
      {"negator right before", {"Non stenosi carotidea emodinamicamente rilevante."}, stenosi, ""},
      {"interposed qualifier", {"Eco TSA: non significativa stenosi carotidea."}, stenosi, ""},
      // The prefix rule spares an exclusion that is itself negated, but "esclusa " is also a
      // sentence-scope verb, which still rejects.
      {"exclusion itself negated", {"Non del tutto esclusa stenosi carotidea sinistra."}, stenosi, ""},
      {"sentence verb 90 bytes back", {"Il paziente nega " + filler85 + "cardiopatia ischemica."}, cardio, ""},
      {"list item ends the verb's scope",
       {"Il paziente nega " + filler85 + " - cardiopatia ischemica."}, cardio, "cardiopatia ischemica"},
      {"post-phrase assente", {"Stenosi carotidea assente."}, stenosi, ""},
      {"post-phrase nella norma", {"Stenosi carotidea nella norma per eta'."}, stenosi, ""},
      {"negativ about metastasi", {"Carcinoma mammario operato, linfonodi negativi per metastasi."}, carcinoma,
       "carcinoma mammario"},
      {"negativ about the keyword", {"Carcinoma mammario: ricerca negativa."}, carcinoma, ""},
      {"relative in brackets", {"Cardiopatia ischemica (padre)."}, cardio, ""},
      {"relative earlier with attribute", {"Padre affetto da cardiopatia ischemica."}, cardio, ""},
      {"patient after comma restarts", {"Padre deceduto per ictus, paziente con cardiopatia ischemica."}, cardio,
       "cardiopatia ischemica"},
      {"suspicion", {"Sospetto di stenosi carotidea."}, stenosi, ""},
      {"suspicion lifted by a period", {"Eseguito per sospetto. Stenosi carotidea al doppler."}, stenosi,
       "stenosi carotidea"},
      {"soft hedge spares an allowed condition", {"Quadro probabile di malattia di alzheimer."}, alzheimer,
       "malattia di alzheimer"},
      {"hard suspicion on an allowed condition", {"Quadro di sospetta malattia di alzheimer."}, alzheimer, ""},
      {"hypothetical exclusion", {"Eseguito doppler per escludere stenosi carotidea."}, stenosi, ""},
      {"institutional name", {"Inviato all'ambulatorio di cardiopatia ischemica."}, cardio, ""},
      {"blocking modifier", {"Ipertensione polmonare moderata."}, blocked, ""},
      {"blocking modifier not adjacent", {"Ipertensione arteriosa, non polmonare."}, blocked, "ipertensione"},
      {"anti-keyword in the window", {"Stenosi carotidea in pregressa endoarteriectomia."}, anti, ""},
      {"first keyword wins", {"Scompenso nel 2019; insufficienza cardiaca cronica."}, twoKw,
       "insufficienza cardiaca"},
      {"reference range before", {"glicemia 70-110 stenosi carotidea"}, stenosi, ""},
  };
  for (const auto& c : cases) {
    MatchResult m = Match(c.doc, c.rule);
    EXPECT_EQ(m.Found ? m.Keyword : "", c.want) << c.name;
    if (c.at >= 0) {
      EXPECT_EQ(m.Offset, c.at) << c.name;
    }
    if (!m.Found) {
      EXPECT_EQ(m.Offset, -1) << c.name;
    }
  }
}

TEST_F(ConditionMatcherTest, AntiSectionsAndZones) {
  const conditionRule diabete = Rule("diab_test", {"diabete mellito", "ipertensione arteriosa"});
  std::string text = "[x] diabete mellito\n[ ] ipertensione arteriosa";
  Doc checklist{text, {{0, text.size(), "checklist_patologie"}}};
  EXPECT_EQ(Match(checklist, diabete).Keyword, "diabete mellito");
  Doc unticked{text, {{0, text.size(), "checklist_patologie"}}};
  EXPECT_FALSE(Match(unticked, Rule("x", {"ipertensione arteriosa"})).Found);
  Doc family{text, {{0, text.size(), "anamnesi_familiare"}}};
  EXPECT_FALSE(Match(family, diabete).Found);
  // The first range containing the occurrence decides, even when a later one is a checklist.
  Doc header{text, {{0, 10, "zone_header"}, {0, text.size(), "checklist_patologie"}}};
  EXPECT_FALSE(Match(header, Rule("x", {"diabete mellito"})).Found);
}

TEST_F(ConditionMatcherTest, RequiredContext) {
  conditionRule r = Rule("bpco_ctx", {"broncopneumopatia cronica", "bpco"});
  r.RequireContext = {{"broncopneumopatia cronica", {"spirometria"}}, {"bpco", {"spirometria"}}};
  conditionRule strict = r;
  strict.RequireContextStrict = true;
  conditionRule spaced = Rule("spaced", {"bronchite"});
  spaced.RequireContext = {{"bronchite", {" cronica "}}};
  const std::vector<sectionSpan> diagnosi = {{"diagnosi", 0, 200}};
  struct Case {
    std::string name, text;
    const conditionRule& rule;
    std::vector<sectionSpan> spans;
    std::string want;
  } cases[] = {
      {"context term present", "Broncopneumopatia cronica, spirometria con deficit ostruttivo.", r, {},
       "broncopneumopatia cronica"},
      {"no context term", "Broncopneumopatia cronica in trattamento.", r, {}, ""},
      {"negated context term", "Broncopneumopatia cronica, non spirometria recente.", r, {}, ""},
      {"assertive section", "Broncopneumopatia cronica in trattamento.", r, diagnosi, "broncopneumopatia cronica"},
      {"acronym not by the section", "BPCO in trattamento.", r, diagnosi, ""},
      {"strict rule not by the section", "Broncopneumopatia cronica in trattamento.", strict, diagnosi, ""},
      {"outside every span is corpo", "Broncopneumopatia cronica in trattamento.", r, {{"diagnosi", 100, 200}}, ""},
      {"term with boundaries", "Bronchite cronica ostruttiva.", spaced, {}, "bronchite"},
      {"term inside a word", "Bronchite acuta, poi cronicamente tosse.", spaced, {}, ""},
  };
  for (const auto& c : cases) {
    MatchResult m = Match(Doc{c.text, {}, "", c.spans}, c.rule);
    EXPECT_EQ(m.Found ? m.Keyword : "", c.want) << c.name;
  }
}

TEST_F(ConditionMatcherTest, AntiKeywordWindowFollowsLayout) {
  conditionRule r = Rule("anti_test", {"stenosi carotidea"});
  r.AntiKeywords = {"pregressa"};
  std::string text = "Stenosi carotidea" + std::string(100, ' ') + "pregressa";
  EXPECT_FALSE(Match(Doc{text, {}, ""}, r).Found);                        // default: 200 bytes after
  EXPECT_FALSE(Match(Doc{text, {}, "ignoto"}, r).Found);                  // unknown layout: default
  EXPECT_EQ(Match(Doc{text, {}, "tabella"}, r).Keyword, "stenosi carotidea");  // tabella: 80 bytes
}

// A tumour's state written in another sentence, one telling a tumour of another organ, does not
// veto this one; without a second organ, or for the same organ, the state still vetoes it.
TEST_F(ConditionMatcherTest, TumourStateOfAnotherOrganStaysThere) {
  conditionRule active = Rule("neoplasia_attiva", {"adenocarcinoma"});
  active.AntiKeywords = {"in remissione completa"};
  conditionRule remitted = Rule("neoplasia_remissione", {"in remissione completa"});
  remitted.AntiKeywords = {"metastasi"};
  conditionRule other = Rule("stenosi_test", {"stenosi"});
  other.AntiKeywords = {"in remissione completa"};
  struct Case {
    const char* name;
    const conditionRule& rule;
    std::string text;
    std::string want;
  } cases[] = {
      {"active lung beside a remitted breast", active,
       "Tumore della mammella sinistra asportato nel 2009, in remissione completa. Ora adenocarcinoma del polmone "
       "destro in chemioterapia.",
       "adenocarcinoma"},
      {"remitted breast beside a lung with metastases", remitted,
       "Tumore della mammella sinistra asportato nel 2009, in remissione completa. Adenocarcinoma del polmone con "
       "metastasi epatiche.",
       "in remissione completa"},
      {"state in the next sentence, no organ there", active,
       "Adenocarcinoma del polmone destro operato nel 2019. In remissione completa.", ""},
      {"state of a tumour of the same organ", active,
       "Carcinoma del polmone sinistro trattato nel 2012, in remissione completa. Adenocarcinoma del polmone destro.",
       ""},
      {"state in the same sentence as the keyword", active,
       "Adenocarcinoma del polmone in remissione completa; carcinoma della mammella in terapia.", ""},
      {"another rule keeps its whole window", other,
       "Carcinoma della mammella in remissione completa. Stenosi del colon da adenocarcinoma.", ""},
  };
  for (const auto& c : cases) {
    MatchResult m = Match(Doc{c.text}, c.rule);
    // A tumour the report concludes over is found only as the patient's past tumour.
    EXPECT_EQ(m.Found && !m.FreeOfDisease ? m.Keyword : "", c.want) << c.name;
  }
}

// A tumour the report concludes free of disease is no tumour under way, but its own mention is
// kept, marked as over, so its organ and year stay with the patient's history. Near miss: one
// still treated, or one whose own clause tells a relapse, is under way.
TEST_F(ConditionMatcherTest, TumourConcludedFreeOfDiseaseKeepsItsMention) {
  conditionRule tumour = Rule("neoplasia_attiva", {"adenocarcinoma"});
  struct Case {
    const char* name;
    const char* text;
    bool found, over;
  };
  const Case cases[] = {
      {"concluded free of disease", "Adenocarcinoma dello stomaco operato nel 2020. Conclusioni: libero da malattia.", true, true},
      {"no evidence of disease", "Adenocarcinoma del retto trattato nel 2019. Non evidenza di malattia.", true, true},
      {"still treated", "Adenocarcinoma dello stomaco in chemioterapia con FLOT, 3 ciclo.", true, false},
      {"relapse in its own clause", "Adenocarcinoma dello stomaco con recidiva peritoneale. In remissione dal 2021 il linfoma.", true, false},
  };
  for (const auto& c : cases) {
    MatchResult m = Match(Doc{c.text}, tumour);
    EXPECT_EQ(m.Found, c.found) << c.name;
    EXPECT_EQ(m.FreeOfDisease, c.over) << c.name;
  }
}

TEST_F(ConditionMatcherTest, DocumentScopeBlockingAndLocalisedTumour) {
  conditionRule r = Rule("iper_doc", {"ipertensione"});
  r.BlockingModifiers = {"portale"};
  r.BlockingModifiersDocScope = true;
  EXPECT_FALSE(Match(Doc{"Ipertensione arteriosa. Segni di ipertensione portale."}, r).Found);
  r.BlockingModifiersDocScope = false;
  EXPECT_EQ(Match(Doc{"Ipertensione arteriosa. Segni di ipertensione portale."}, r).Offset, 0);

  conditionRule meta = Rule("neoplasia_metastatica", {"metastasi"});
  Doc d{"Metastasi epatiche."};
  EXPECT_TRUE(Match(d, meta).Found);
  d.tnm = {.Found = true, .Localized = true};
  EXPECT_FALSE(Match(d, meta).Found);
}

TEST_F(ConditionMatcherTest, EmptyInputsAndSimpleForm) {
  EXPECT_FALSE(Match(Doc{""}, Rule("x", {"diabete"})).Found);
  EXPECT_FALSE(Match(Doc{"diabete"}, Rule("x", {})).Found);
  EXPECT_EQ(Match(Doc{"diabete"}, Rule("x", {"", "diabete"})).Keyword, "diabete");
  std::string note = "stenosi carotidea dx";
  MatchResult m = matchConditionCtx(note, note, {}, Rule("x", {"stenosi carotidea"}), tnmResult{});
  EXPECT_TRUE(m.Found);
}

// The same results with the keyword occurrences found by one multi-pattern scan.
TEST_F(ConditionMatcherTest, KeywordIndexGivesTheSameOccurrences) {
  std::vector<std::string> kws = {"he", "she", "his", "hers", "a", "aa", "aaa", "stenosi", "stenosi carotidea", ""};
  KeywordIndex index(kws);
  std::string text = "ushers aaaa stenosi carotidea e stenosi; hishe";
  KeywordHits hits = index.Scan(text);
  for (const auto& kw : kws) {
    if (kw.empty()) {
      EXPECT_FALSE(hits.Indexed(kw));
      continue;
    }
    std::vector<uint32_t> want;
    for (size_t at = text.find(kw); at != std::string::npos; at = text.find(kw, at + 1))
      want.push_back(static_cast<uint32_t>(at));
    auto got = hits.Occurrences(kw);
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), want) << kw;
  }
  EXPECT_FALSE(hits.Indexed("carotidea"));
  // By number, and after the index has moved (its lookup table points into its own keywords).
  KeywordIndex moved = std::move(index);
  KeywordHits h3 = moved.Scan(text);
  for (const auto& kw : kws) {
    if (kw.empty()) continue;
    auto id = moved.Id(kw);
    ASSERT_TRUE(id.has_value()) << kw;
    EXPECT_EQ(h3.Keyword(*id), kw);
    auto byId = h3.At(*id);
    auto byText = h3.Occurrences(kw);
    std::vector<uint32_t> want;
    for (size_t at = text.find(kw); at != std::string::npos; at = text.find(kw, at + 1))
      want.push_back(static_cast<uint32_t>(at));
    EXPECT_EQ(std::vector<uint32_t>(byId.begin(), byId.end()), want) << kw;
    EXPECT_EQ(std::vector<uint32_t>(byText.begin(), byText.end()), want) << kw;
  }
  EXPECT_FALSE(moved.Id("carotidea").has_value());

  conditionRule r = Rule("x", {"stenosi carotidea", "stenosi"});
  std::string lower = "non stenosi carotidea. stenosi";
  KeywordHits h2 = moved.Scan(lower);
  MatchResult direct = matchConditionCtx(lower, lower, {}, r, {});
  MatchResult indexed = matchConditionCtx(lower, lower, {}, r, {}, &h2);
  EXPECT_EQ(direct.Keyword, "stenosi");
  EXPECT_EQ(indexed.Keyword, direct.Keyword);
  EXPECT_EQ(indexed.Offset, direct.Offset);
}

// Real catalogue conditions on short sentences; a row whose condition is not in the loaded
// catalogue is skipped.
TEST_F(ConditionMatcherTest, RealCatalogue) {
  auto loaded = loadConditions();
  ASSERT_TRUE(loaded.has_value());
  struct Case {
    std::string text;
    std::string condition;  // the condition expected, or "" for none of `family`
    std::string family;     // the rule names checked: those containing this text ("" = every rule)
  } cases[] = {
      {"Paziente iperteso in terapia con ramipril", "ipertensione", "ipertensione"},
      {"Si esclude diabete mellito", "", "diabet"},
      {"Padre diabetico", "", ""},
      {"Sospetta BPCO, da confermare con spirometria", "", ""},
  };
  for (const auto& c : cases) {
    if (!c.condition.empty()) {
      const conditionRule* rule = nullptr;
      for (const auto& r : conditionRules)
        if (r.Nome == c.condition) rule = &r;
      if (!rule) {
        RecordProperty("skipped_" + c.condition, "not in the loaded catalogue");
        continue;
      }
    }
    std::string lower = text::ToLowerKeep(c.text);
    std::vector<std::string> found;
    for (const auto& r : conditionRules) {
      if (r.Nome.find(c.family) == std::string::npos) continue;
      if (matchConditionCtx(c.text, lower, {}, r, {}).Found) found.push_back(r.Nome);
    }
    if (c.condition.empty())
      EXPECT_TRUE(found.empty()) << c.text << ": " << testing::PrintToString(found);
    else
      EXPECT_NE(std::find(found.begin(), found.end(), c.condition), found.end()) << c.text;
  }
}

// Another entity's exclusion words in an aside that tells a story of its own (the first episodes
// of childhood, read then as febrile convulsions) leave the epilepsy the report names; the same
// words still deny a seizure they explain, a suspicion, and a denied epilepsy.
TEST_F(ConditionMatcherTest, AnotherEntitysWordsInAnAsideDenyOnlyTheirOwnMention) {
  auto loaded = loadConditions();
  ASSERT_TRUE(loaded.has_value());
  const conditionRule* epilessia = nullptr;
  for (const auto& r : conditionRules)
    if (r.Nome == "epilessia") epilessia = &r;
  ASSERT_NE(epilessia, nullptr);
  struct Case {
    const char* text;
    bool found;
  } cases[] = {
      {"Epilessia focale del lobo frontale sinistro, esordio in eta' prescolare (prime crisi a 3 anni con "
       "febbre alta, all'epoca ritenute convulsioni febbrili).",
       true},
      {"Crisi tonico-cloniche a 2 anni durante un episodio febbrile (crisi unica e breve, interpretata "
       "come convulsione febbrile).",
       false},
      {"Crisi tonico-cloniche in corso di iperpiressia (convulsioni febbrili).", false},
      {"Sospetta epilessia, da definire (prime crisi a 3 anni con febbre alta, ritenute convulsioni "
       "febbrili).",
       false},
      {"Convulsioni febbrili semplici a 20 mesi, non epilessia.", false},
  };
  for (const auto& c : cases) {
    std::string lower = text::ToLowerKeep(c.text);
    EXPECT_EQ(matchConditionCtx(c.text, lower, {}, *epilessia, {}).Found, c.found) << c.text;
  }
}

}  // namespace
}  // namespace breluna::engine
