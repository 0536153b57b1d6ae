#include "engine/tagging/negation_patterns.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {

class NegationPatternsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadNegationPatterns().has_value()); }
};

TEST_F(NegationPatternsTest, ShippedListsLoadWithTheirCounts) {
  const auto& t = negationPatterns();
  EXPECT_EQ(t.prefixExact.size(), 100u);
  EXPECT_EQ(t.prefixPhrase.size(), 759u);
  EXPECT_EQ(t.postPhrase.size(), 55u);
  EXPECT_EQ(t.sentenceScopeVerbs.size(), 87u);
  EXPECT_EQ(t.postPhraseObjectsSkip.size(), 48u);
  EXPECT_EQ(t.sentenceScopeItemSeparators.size(), 26u);
  EXPECT_EQ(t.preventionPhrases.size(), 19u);
  EXPECT_EQ(t.preventionMaxLen, 23u);
  EXPECT_EQ(t.surveillancePhrases.size(), 12u);
  EXPECT_EQ(t.preventionGapMax, 45);
  EXPECT_EQ(t.preventionBlocca.size(), 15u);
  EXPECT_EQ(t.hypotheticalMarkers.size(), 118u);
  EXPECT_EQ(t.hypotheticalMarkers.back(), "valutazione di idoneità");
  EXPECT_EQ(t.familyRelatives.size(), 47u);
  EXPECT_EQ(t.abbreviazioniNonTerminali.size(), 39u);
  EXPECT_EQ(t.qualificatoriInterposti.size(), 61u);
  EXPECT_EQ(t.lineContinuationChars, (std::set<unsigned char>{',', ':'}));
  EXPECT_EQ(t.surgicalHistorySkipConditions.size(), 2u);
  // the expansion adds the accented forms of the "ne'" phrases, never a bare "ne "
  EXPECT_NE(std::find(t.sentenceScopeVerbs.begin(), t.sentenceScopeVerbs.end(), "nè di tipo "), t.sentenceScopeVerbs.end());
  for (const auto* list : {&t.prefixExact, &t.prefixPhrase, &t.sentenceScopeVerbs}) {
    EXPECT_EQ(std::find(list->begin(), list->end(), "ne "), list->end());
    EXPECT_EQ(std::find(list->begin(), list->end(), "e "), list->end());
  }
}

TEST(EspandiGrafieAccento, VariantsAndGuards) {
  using V = std::vector<std::string>;
  struct Case {
    V in, want;
  };
  Case cases[] = {
      {{"non e' descritto "}, {"non e' descritto ", "non è descritto "}},
      {{"familiarità materna per "}, {"familiarità materna per ", "familiarita' materna per ", "familiarita materna per "}},
      // "né " adds nothing ("ne' " is there, a bare "ne " is refused); "ne' " adds "nè ".
      {{"né ", "ne' "}, {"né ", "ne' ", "nè "}},
      {{"senza ", "senza ", ""}, {"senza "}},
  };
  for (const auto& c : cases) EXPECT_EQ(espandiGrafieAccento(c.in), c.want);
  EXPECT_FALSE(nudaSicura("né "));
  EXPECT_TRUE(nudaSicura("familiarità per "));
  EXPECT_FALSE(nudaSicura("non è evidente "));
}

TEST_F(NegationPatternsTest, PreventionNegation) {
  struct Case {
    std::string text, keyword;
    bool want;
  };
  Case cases[] = {
      {"prevenzione delle cadute e della piaga da decubito", "piaga da decubito", true},
      {"terapia anticoagulante per la prevenzione dell'ictus in fibrillazione atriale", "fibrillazione atriale", false},
      {"terapia anticoagulante per la prevenzione dell'ictus in fibrillazione atriale", "ictus", true},
      {"prevenzione di " + std::string(45, 'x') + "malattia", "malattia", true},
      {"prevenzione di " + std::string(46, 'x') + "malattia", "malattia", false},
      {"profilassi antibiotica secondaria della endocardite", "endocardite", false},
      {"endocardite", "endocardite", false},
      // A surveillance or a screening is of a disease the patient may get, unless the words after
      // the disease say the patient had it.
      {"ecografia semestrale di sorveglianza per epatocarcinoma in cirrosi", "epatocarcinoma", true},
      {"screening del carcinoma colorettale negativo", "carcinoma colorettale", true},
      {"ogni 6 mesi per la diagnosi precoce di carcinoma epatocellulare", "carcinoma epatocellulare", true},
      {"in sorveglianza per carcinoma della mammella operato nel 2019", "carcinoma della mammella", false},
      {"sorveglianza per pregresso melanoma", "melanoma", false},
      {"sorveglianza per linfoma in remissione completa. ecografia negativa", "linfoma", false},
  };
  for (const auto& c : cases) {
    size_t pos = c.text.rfind(c.keyword);
    EXPECT_EQ(negazioneDaPrevenzione(c.text, pos), c.want) << c.text << " / " << c.keyword;
  }
}

TEST_F(NegationPatternsTest, InterposedQualifierIsStrippedOneWordAtATime) {
  EXPECT_EQ(senzaUltimoQualificatore("non evidenti  "), std::make_pair(std::string_view("non "), size_t{10}));
  EXPECT_EQ(senzaUltimoQualificatore("non evidenti"), std::make_pair(std::string_view("non evidenti"), size_t{0}));
  EXPECT_EQ(senzaUltimoQualificatore("non significativo "), std::make_pair(std::string_view("non "), size_t{14}));
  EXPECT_EQ(senzaUltimoQualificatore("non acuto "), std::make_pair(std::string_view("non acuto "), size_t{0}));
  EXPECT_EQ(senzaUltimoQualificatore("Evidente "), std::make_pair(std::string_view(""), size_t{9}));
}

TEST_F(NegationPatternsTest, CoordinatedNeNeedsANegatorInItsClause) {
  std::string t = "nega ipertensione, non diabete ne dislipidemia";
  EXPECT_TRUE(negatoreNellaClausolaASinistra(t, t.find(" ne ") + 1));
  std::string u = "paziente con diabete ne dislipidemia";
  EXPECT_FALSE(negatoreNellaClausolaASinistra(u, u.find(" ne ") + 1));
  std::string v = "non fuma; diabete ne dislipidemia";
  EXPECT_FALSE(negatoreNellaClausolaASinistra(v, v.find(" ne ") + 1));
}

TEST_F(NegationPatternsTest, AbbreviationPeriods) {
  struct Case {
    std::string text;
    size_t pos;
    bool want;
  };
  std::string dott = "Nega, come riferito dal dott. di reparto, osteoporosi";
  std::string eo = "e.o. nella norma";
  std::string ca = "ca. 3 cm";
  std::string end = "riferisce dolore. Poi";
  Case cases[] = {
      {dott, dott.find("dott.") + 4, true}, {eo, 1, true},   {eo, 3, true}, {ca, 2, true},
      {end, end.find('.'), false},          {"x.", 0, false}, {"Dr. Rossi", 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(puntoDiAbbreviazione(c.text, c.pos), c.want) << c.text << " @" << c.pos;
}

TEST(NegationPatternsLoad, MalformedDocumentIsADocumentFailure) {
  const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
    if (n == "negation_patterns.json") return std::string("{\"prefix_exact\": 3}");
    return std::nullopt;
  };
  auto r = loadNegationPatterns(src);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, startup::LoadFailure::Kind::Document);
  // a failed load leaves the tables as they were
}

}  // namespace
}  // namespace breluna::engine
