#include <gtest/gtest.h>

#include "engine/refine/resolved_temporal.h"
#include "engine/started_engine.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

class ResolvedTemporalResolverTest : public testutil::StartedEngineIn2026 {
 protected:
  static ClinicalProfile Profile(const std::string& name, const std::vector<std::string>& texts) {
    ClinicalProfile p;
    for (const auto& t : texts) {
      DocParsed d;
      d.Testo = t;
      p.Documenti.push_back(d);
    }
    ProfiloCondizione c;
    c.Nome = name;
    c.Label = name;
    c.CodiceICD9 = "366.9";
    p.Condizioni = {c};
    p.CodiciICD9 = {{"366.9", "x"}};
    p.Referti = BuildRecord(p.Documenti, {});
    return p;
  }
};

TEST_F(ResolvedTemporalResolverTest, DropsResolvedConditionsUnlessActiveOrOtherSide) {
  const std::string dx = "Cataratta operata all'occhio destro.";
  const std::string sn = "Cataratta all'occhio sinistro.";
  struct Case {
    const char* what;
    const char* name;
    std::vector<std::string> texts;
    bool removed;
  };
  const Case cases[] = {
      {"operated both eyes, plain elsewhere", "cataratta", {"Cataratta operata bilateralmente.", "Cataratta."}, true},
      {"operated right, plain left", "cataratta", {dx, sn}, false},
      {"plus operated left", "cataratta", {dx, sn, "Cataratta operata all'occhio sinistro."}, true},
      {"activity in a sentence", "cataratta", {"Cataratta operata.", "Cataratta in fase attiva."}, false},
      {"postfix cut by the full stop", "cataratta", {"Cataratta. Operata nel 2020"}, false},
      {"prefix marker", "ernia_inguinale", {"Esiti di ernia inguinale"}, true},
      {"procedure in the sentence", "ernia_inguinale", {"Ernioplastica per ernia inguinale destra"}, true},
      {"procedure in another sentence", "ernia_inguinale", {"Ernioplastica nel 2019. Ernia inguinale"}, false},
      {"not eligible", "polmonite", {"Esiti di polmonite"}, false},
  };
  for (const auto& k : cases) {
    ClinicalProfile p = Profile(k.name, k.texts);
    ResolveTemporalResolved(p);
    EXPECT_EQ(p.Condizioni.empty(), k.removed) << k.what;
    EXPECT_EQ(p.CodiciICD9.empty(), k.removed) << k.what;
    if (k.removed) {
      ASSERT_EQ(p.FilteredConds.size(), 1u) << k.what;
      EXPECT_EQ(p.FilteredConds[0].FilterName, "reperto_risolto");
    }
  }
}

// What the reports assert of each mention reaches the step: a healing written further on in the
// sentence than the step's own markers reach still makes the condition over, and a relative's
// illness keeps none of the patient's active; a relapse written now keeps it current.
TEST_F(ResolvedTemporalResolverTest, OverAsTheRecordAssertsIt) {
  const std::string healed = "Ulcera duodenale bulbare documentata alla gastroscopia del 2018 e guarita dopo terapia eradicante.";
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    bool removed;
  } cases[] = {
      {"healed far from its name", {healed}, true},
      {"and a relapse now", {healed, "Recidiva di ulcera duodenale alla gastroscopia di controllo."}, false},
      {"and a mother's ulcer", {healed, "La madre soffre di ulcera duodenale."}, true},
      {"and an ulcer active now", {healed, "Ulcera duodenale in fase attiva alla gastroscopia odierna."}, false},
  };
  for (const auto& k : cases) {
    ClinicalProfile p = Profile("ulcera_peptica", k.texts);
    ResolveTemporalResolved(p);
    EXPECT_EQ(p.Condizioni.empty(), k.removed) << k.what;
  }
}

TEST_F(ResolvedTemporalResolverTest, SentenceAndSide) {
  const std::string t = "prima frase. cataratta occhio destro; altro";
  const size_t s = t.find("cataratta");
  EXPECT_EQ(resTempSentence(t, s, s + 9), " cataratta occhio destro");
  EXPECT_EQ(occLatoAt(" cataratta occhio destro"), "dx");
  EXPECT_EQ(occLatoAt("destro e sinistro"), "bilat");
  EXPECT_EQ(occLatoAt("cataratta"), "");
  EXPECT_TRUE(resTempGapOnlyConnectors(" della recente "));
  EXPECT_FALSE(resTempGapOnlyConnectors(" grave "));
}

}  // namespace
}  // namespace breluna::engine
