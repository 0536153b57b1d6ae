#include "engine/refine/confidence.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using ConfidenceTest = testutil::StartedEngineIn2026;

Derivazione Deriv(std::string sezione, std::string keyword, std::string frase = "", bool principale = false) {
  Derivazione d;
  d.File = "a.pdf";
  d.Sezione = std::move(sezione);
  d.Keyword = std::move(keyword);
  d.FraseVerbatim = std::move(frase);
  d.Principale = principale;
  return d;
}

ProfiloCondizione Condition(std::vector<std::string> sources, std::vector<Derivazione> derivations) {
  ProfiloCondizione c;
  c.Nome = "x";
  c.Sorgenti = std::move(sources);
  c.Derivazioni = std::move(derivations);
  return c;
}

TEST_F(ConfidenceTest, Score) {
  const std::string longKw = "cardiopatia ischemica";
  ProfiloCondizione modifiers = Condition({"a.pdf", " A.PDF ", "b.pdf", ""}, {});
  modifiers.Modifiers.Stadio = "II";
  modifiers.Modifiers.Sedi = {"lombare"};
  modifiers.Storia = {ProgressionStep{.Label = "Cardiopatia ischemica"}};
  struct Case {
    const char* what;
    ProfiloCondizione c;
    int want;
  } cases[] = {
      {"principal in diagnosi", Condition({"a.pdf"}, {Deriv("diagnosi", "diabete mellito", "", true)}), 50 + 12 + 3 + 10 + 8},
      {"principal in anamnesi, short keyword", Condition({"a.pdf"}, {Deriv("anamnesi", "asma", "", true)}),
       50 + 12 + 3 + 10 - 8 - 10},
      {"source and derivation points capped",
       Condition({"a", "b", "c", "d"}, std::vector<Derivazione>(6, Deriv("anamnesi", "asma"))), 50 + 36 + 15 - 8 - 10},
      {"sources counted once; no derivations; stage, site and history", modifiers, 50 + 24 + 5 + 4 + 3},
      {"anamnesi and motivo_ricovero only",
       Condition({"a.pdf"}, {Deriv("anamnesi", longKw), Deriv("motivo_ricovero", longKw)}), 50 + 12 + 6 - 5 - 8},
      {"one more in corpo", Condition({"a.pdf"}, {Deriv("anamnesi", longKw), Deriv("motivo_ricovero", longKw), Deriv("corpo", longKw)}),
       50 + 12 + 9 - 5},
      {"one more in epicrisi",
       Condition({"a.pdf"}, {Deriv("anamnesi", longKw), Deriv("motivo_ricovero", longKw), Deriv("epicrisi", longKw)}),
       50 + 12 + 9 + 8},
      {"uncertainty marker", Condition({"a.pdf"}, {Deriv("", "bpco", "Paziente con possibile BPCO.")}), 50 + 12 + 3 - 5 - 10},
      {"marker as a plain substring", Condition({"a.pdf"}, {Deriv("", longKw, "impossibile datare la cardiopatia ischemica")}),
       50 + 12 + 3 - 5},
      // "impossibile escludere" affirms a doubt: the exclusion phrase "possibile escludere" inside
      // it is no negation, so only the uncertainty counts.
      {"doubt, not an exclusion", Condition({"a.pdf"}, {Deriv("", longKw, "impossibile escludere cardiopatia ischemica")}),
       50 + 12 + 3 - 5},
      {"negation in an exclusion phrase", Condition({"a.pdf"}, {Deriv("", longKw, "È stato possibile escludere cardiopatia ischemica")}),
       50 + 12 + 3 - 5 - 15},
      {"marker without its blank", Condition({"a.pdf"}, {Deriv("", longKw, "cardiopatia ischemica possibile.")}), 50 + 12 + 3},
      {"short keyword gotta", Condition({"a.pdf"}, {Deriv("", "gotta"), Deriv("", " gotta ")}), 50 + 12 + 6 - 10},
      {"claudicatio is long", Condition({"a.pdf"}, {Deriv("", "claudicatio")}), 50 + 12 + 3},
      {"hyphenated keyword", Condition({"a.pdf"}, {Deriv("", "ipo-tiroid")}), 50 + 12 + 3},
      {"one long keyword among short ones", Condition({"a.pdf"}, {Deriv("", "gotta"), Deriv("", "artrite gottosa")}), 50 + 12 + 6},
      {"negation outside the keyword's sentence",
       Condition({"a.pdf"}, {Deriv("", longKw, "Nega dolore toracico. Cardiopatia ischemica nota.")}), 50 + 12 + 3},
      {"negation in the keyword's sentence",
       Condition({"a.pdf"}, {Deriv("", "dolore toracico", "Nega dolore toracico. Cardiopatia ischemica nota.")}),
       50 + 12 + 3 - 15},
      {"keyword not in the context: the whole context", Condition({"a.pdf"}, {Deriv("", "angina pectoris", "Nega angor.")}),
       50 + 12 + 3 - 15},
  };
  for (auto& c : cases) {
    EXPECT_EQ(computeCondConfidence(c.c), c.want) << c.what;
    std::vector<ProfiloCondizione> list{c.c};
    applyConfidenceToProfile(list);
    EXPECT_EQ(list[0].Confidence, c.want) << c.what;
    EXPECT_EQ(list[0].AmbiguousNegationNearby, std::string(c.what).starts_with("negation in") ||
                                                   std::string(c.what).starts_with("keyword not"))
        << c.what;
  }
}

TEST_F(ConfidenceTest, KeywordSentence) {
  struct Case {
    const char* text;
    const char* keyword;
    const char* want;
  } cases[] = {
      {"nega dolore toracico. cardiopatia ischemica nota.", "cardiopatia ischemica", "cardiopatia ischemica nota"},
      {"nega dolore toracico. cardiopatia ischemica nota.", "dolore toracico", "nega dolore toracico"},
      {"anamnesi:\n  asma bronchiale  \nterapia", "asma", "asma bronchiale"},
      {"febbre? no! tosse secca", "tosse", "tosse secca"},
      {"asma", "asma", "asma"},
      {"asma", "bpco", ""},
      {"", "asma", ""},
      {"asma", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sentenceContainingKeyword(c.text, c.keyword), c.want) << c.text << " / " << c.keyword;
  EXPECT_FALSE(allDerivationsViaShortKw({}));
  EXPECT_FALSE(allDerivationsViaShortKw({Deriv("", "")}));
  EXPECT_EQ(uniqueStringSet({" A.pdf", "a.PDF ", "", "  ", "b"}), (std::set<std::string>{"a.pdf", "b"}));
}

TEST_F(ConfidenceTest, ScoreStaysWithinBounds) {
  const std::string weights =
      R"("weight_sorgente_unique": 100, "max_sorgente_boost": 300, "penalty_single_token_kw": -500,
         "ui_threshold_high": 90, "ui_threshold_mid": 75})";
  testutil::WithDocument("confidence_config.json", R"({"base": 1, )" + weights, [](const jsondoc::Source& docs) {
    ASSERT_TRUE(loadConfidenceConfig(docs).has_value());
    EXPECT_EQ(computeCondConfidence(Condition({"a", "b", "c"}, {})), 100);
    EXPECT_EQ(computeCondConfidence(Condition({}, {Deriv("", "asma")})), 0);
  });
  ASSERT_TRUE(loadConfidenceConfig().has_value());
}

TEST_F(ConfidenceTest, Document) {
  auto r = loadConfidenceConfig();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->at(0).size, 17u);
  EXPECT_EQ(confidenceWeights().penalty_ambiguous_scope, -15);
  struct Case {
    const char* what;
    std::string doc;
    std::string error;  // the start's message, from its beginning
  } cases[] = {
      {"thresholds equal", R"({"base": 50, "ui_threshold_high": 75, "ui_threshold_mid": 75})",
       "confidence_config.json: base=50 threshold_high=75 threshold_mid=75 (high deve essere > mid)"},
      {"base zero", R"({"base": 0, "ui_threshold_high": 90, "ui_threshold_mid": 75})",
       "confidence_config.json: base=0 threshold_high=90 threshold_mid=75 (high deve essere > mid)"},
      {"not json", "{not json", "confidence_config.json: "},
      {"not an integer", R"({"base": 50.5, "ui_threshold_high": 90, "ui_threshold_mid": 75})",
       "confidence_config.json: base: atteso un intero"},
  };
  for (const auto& c : cases) {
    auto status = testutil::WithDocument("confidence_config.json", c.doc, [](const jsondoc::Source& docs) { return startup::Run(docs); });
    ASSERT_FALSE(status.has_value()) << c.what;
    EXPECT_TRUE(status.error().message.starts_with(c.error)) << c.what << ": " << status.error().message;
  }
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
