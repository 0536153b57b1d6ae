#include "engine/tagging/modifiers.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

class ModifiersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }

  // The modifiers of the first occurrence of kw in the (lower-case) text.
  static ConditionModifiers At(const std::string& text, const std::string& kw, std::string_view layout = "default",
                               const std::vector<neighborKw>& neighbours = {}) {
    size_t pos = text.find(kw);
    EXPECT_NE(pos, std::string::npos) << kw;
    return ExtractConditionModifiersForLayout(text, static_cast<long>(pos), kw.size(), layout, neighbours);
  }
};

TEST_F(ModifiersTest, SideStageSitesQualifiersAndTime) {
  struct Case {
    std::string text, kw;
    ConditionModifiers want;
  } cases[] = {
      {"frattura femore destro e sinistro", "frattura", {.Lato = "bilat", .Sedi = {"femore"}}},
      {"frattura femore dx, sn", "frattura", {.Sedi = {"femore"}}},
      {"gonartrosi bilaterale", "gonartrosi", {.Lato = "bilat"}},
      {"ernia inguinale sn.", "ernia inguinale", {.Lato = "sn"}},
      // Two different stages: none is chosen, and the percentage is not tried either.
      {"riduzione del 70% neoplasia stadio ii e stadio iii", "neoplasia", {}},
      {"stenosi carotidea del 70%", "stenosi", {.Stadio = "70%", .Sedi = {"carotidea"}}},
      {"scompenso cardiaco nyha ii", "scompenso cardiaco", {.Stadio = "NYHA II"}},
      {"scompenso cardiaco nyha ii, in classe nyha ii", "scompenso cardiaco", {.Stadio = "NYHA II"}},
      // The admission's class is the acute picture, the discharge's is the stage.
      {"scompenso cardiaco nyha iv all'ingresso, nyha ii alla dimissione", "scompenso cardiaco", {.Stadio = "NYHA II"}},
      {"scompenso cardiaco (in pronto soccorso nyha iv)", "scompenso cardiaco", {}},
      {"insufficienza renale cronica g3b", "insufficienza renale", {.Stadio = "G3b", .Qualificatori = {"cronica"}, .TempoQualitativo = "cronica"}},
      // Sites are taken in vocabulary order (longest first), at most three.
      {"metastasi fegato polmone encefalo linfonodi", "metastasi", {.Sedi = {"linfonodi", "encefalo", "polmone"}}},
      {"ulcera arto inferiore destro", "ulcera", {.Lato = "dx", .Sedi = {"arto inferiore destro"}}},
      {"ernia discale cervicale e lombare l4", "ernia discale", {.Sedi = {"lombare", "l4"}}},
      {"ernia discale cervicale, c5 e lombare", "ernia discale", {.Sedi = {"cervicale", "c5"}}},
      {"esiti colonscopia", "esiti", {.Qualificatori = {"esiti"}}},  // "colon" only as a whole word
      {"pregressa tbc polmonare", "tbc", {.Sedi = {"polmonare"}, .TempoQualitativo = "pregressa"}},
      {"cardiopatia ischemica cronica stabile", "cardiopatia ischemica", {.Qualificatori = {"cronica"}, .TempoQualitativo = "cronica"}},
      // A grade for each side is kept for each side, the same grade on both sides is one bilateral
      // grade; a grade of another condition later in the sentence is none of this one's.
      {"gonartrosi di grado iv a sinistra, grado ii a destra", "gonartrosi", {.Lato = "bilat", .Stadio = "grado IV a sinistra, grado II a destra"}},
      {"coxartrosi grado iii a destra e di grado i a sinistra", "coxartrosi", {.Lato = "bilat", .Stadio = "grado III a destra, grado I a sinistra"}},
      {"gonartrosi grado iii a destra e grado iii a sinistra", "gonartrosi", {.Lato = "bilat", .Stadio = "grado III"}},
      {"coxartrosi grado iii a destra, gonartrosi grado ii a sinistra", "coxartrosi", {.Lato = "dx", .Stadio = "grado III"}},
      // The same in words of severity; a severity of another joint on the other side is not this one's.
      {"coxartrosi moderata a destra e severa a sinistra", "coxartrosi", {.Lato = "bilat", .Stadio = "moderata a destra, severa a sinistra"}},
      {"gonartrosi severa a destra, severa a sinistra", "gonartrosi", {.Lato = "bilat", .Stadio = "severa"}},
      {"gonartrosi lieve a destra, coxartrosi severa a sinistra", "gonartrosi", {.Lato = "dx", .Qualificatori = {"lieve"}}},
      // A grade written between two («lieve-moderata», «moderato-grave») is kept whole: its first
      // word alone would make it milder than written.
      {"artrite reumatoide lieve-moderata", "artrite reumatoide", {.Qualificatori = {"lieve-moderata"}}},
      {"bpco moderato-grave", "bpco", {.Qualificatori = {"moderato-grave"}}},
      {"artrite reumatoide lieve", "artrite reumatoide", {.Qualificatori = {"lieve"}}},
      // The left side stops at a comma, the right side does not.
      {"gonartrosi destra, cardiopatia dilatativa", "cardiopatia", {}},
      {"pleurite. versamento destro", "pleurite", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ConditionModifiers m = At(c.text, c.kw);
    EXPECT_EQ(m.Lato, c.want.Lato);
    EXPECT_EQ(m.Stadio, c.want.Stadio);
    EXPECT_EQ(m.Sedi, c.want.Sedi);
    EXPECT_EQ(m.Qualificatori, c.want.Qualificatori);
    EXPECT_EQ(m.TempoQualitativo, c.want.TempoQualitativo);
  }
}

TEST_F(ModifiersTest, MildWordsMustStandNextToTheKeyword) {
  struct Case {
    std::string text;
    Strings want;
  } cases[] = {
      {"enfisema lieve", {"lieve"}},
      {"lieve enfisema", {}},
      {"enfisema polmonare lieve", {}},  // the word ends 16 bytes after the keyword
      {"enfisema cronico lieve", {"cronico", "lieve"}},
      {"lieve enfisema lieve", {"lieve"}},
      {"modesto enfisema cronico", {"cronico"}},  // only the mild words are tested
  };
  for (const auto& c : cases) EXPECT_EQ(At(c.text, "enfisema").Qualificatori, c.want) << c.text;
}

TEST_F(ModifiersTest, WideWindowGivesImpactAndCompleteResolution) {
  struct Case {
    std::string text, kw, impact, tempo;
  } cases[] = {
      {"polmonite completamente risolta", "polmonite", "", "risolto"},
      {"polmonite basale destra trattata con antibiotico e ora completamente risolta", "polmonite", "", "risolto"},
      {"polmonite pregressa del tutto guarita", "polmonite", "", "risolto"},
      {"polmonite pregressa", "polmonite", "", "pregressa"},
      {"artrosi ginocchio con riduzione della mobilità articolare", "artrosi",
       "con riduzione della mobilità articolare", ""},
      {"artrosi ginocchio con   limitazione  funzionale", "artrosi", "con limitazione funzionale", ""},
      {"artrosi ginocchio con terapia antinfiammatoria", "artrosi", "", ""},
      // The phrase runs into a treatment and is not a functional impact.
      {"artrosi con riduzione della mobilità con terapia", "artrosi", "", ""},
      // Beyond the wide window (3 × 30 bytes after the keyword, then the word completion).
      {"artrosi " + std::string(100, ' ') + "con riduzione della mobilità", "artrosi", "", ""},
      // The wide window stops at a full stop like the narrow one.
      {"artrosi. con riduzione della mobilità", "artrosi", "", ""},
  };
  for (const auto& c : cases) {
    ConditionModifiers m = At(c.text, c.kw);
    EXPECT_EQ(m.ImpattoFunzionale, c.impact) << c.text;
    EXPECT_EQ(m.TempoQualitativo, c.tempo) << c.text;
  }
}

TEST_F(ModifiersTest, WindowStopsAtNeighboursAndLayout) {
  std::string t = "frattura femore, gonartrosi destra";
  size_t ks = 0, ke = 15, ns = t.find("gonartrosi");
  std::vector<neighborKw> nb = {{ns, ns + 10, false}};
  int bias = 10;
  auto [s, e] = stopWindowAroundClamped(t, 0, ke - ks, 30, 30, nb, bias);
  EXPECT_EQ(s, 0u);
  EXPECT_LE(e, std::max(ke, (ke + ns + bias) / 2));
  EXPECT_EQ(At(t, "frattura femore", "default", nb).Lato, "");
  EXPECT_EQ(At(t, "frattura femore").Lato, "dx") << "without the neighbour the window reaches «destra»";

  // A keyword outside the text, or a window stopped to nothing, gives an empty record.
  std::string u = "gotta destra,.artrosi destra";
  EXPECT_EQ(stopWindowAroundClamped(u, 13, 0, 30, 30, {}, bias), std::make_pair(size_t{0}, size_t{0}));
  EXPECT_TRUE(ExtractConditionModifiersForLayout(u, 13, 0, "default", {}).IsEmpty());
  EXPECT_TRUE(ExtractConditionModifiersForLayout(u, -1, 3, "default", {}).IsEmpty());
  EXPECT_TRUE(ExtractConditionModifiersForLayout(u, static_cast<long>(u.size()), 3, "default", {}).IsEmpty());

  // The tabular layout reads 10 bytes on each side; a word cut by the size is completed.
  std::string gap = "frattura" + std::string(12, ' ') + "femore";
  EXPECT_EQ(At(gap, "frattura", "tabella").Sedi, Strings{});
  EXPECT_EQ(At(gap, "frattura", "").Sedi, Strings{"femore"});
  EXPECT_EQ(At("frattura femore destro", "frattura", "tabella").Lato, "dx");

  // A neighbour's «bilaterale» (here a misspelt one no rule bounds) gives way to the side the
  // keyword's own clause writes; the clause that writes «bilaterale» itself keeps it.
  EXPECT_EQ(At("gonartosi bilaterale grave a dx e artroprotesi anca sinistra (2018)", "artroprotesi").Lato, "sn");
  EXPECT_EQ(At("gonartosi bilaterale grave a dx e artroprotesi anca sx (2018)", "artroprotesi").Lato, "sn");
  EXPECT_EQ(At("artroprotesi anca bilaterale (2015 e 2018)", "artroprotesi").Lato, "bilat");
  EXPECT_EQ(At("gonartrosi bilaterale, peggiore a destra", "gonartrosi").Lato, "bilat");
}

// A dash between blanks separates the items of a GP's list: a site or a side of one item is not
// its neighbour's, whichever dash the report types. A hyphen inside a word joins («dorso-lombare»,
// «l4-l5») and the item keeps its own sites.
TEST_F(ModifiersTest, AListDashEndsTheItem) {
  struct Case {
    std::string text, kw;
    Strings sedi;
    std::string lato;
  } cases[] = {
      {"scoliosi dorso-lombare - varici degli arti inferiori", "varici", {}, ""},
      {"scoliosi dorso-lombare \u2013 varici degli arti inferiori", "varici", {}, ""},
      {"sindrome ansiosa - spondilolistesi l4-l5", "sindrome ansiosa", {}, ""},
      {"gonartrosi destra \u2014 ipoacusia", "ipoacusia", {}, ""},
      {"sindrome ansiosa - spondilolistesi l4-l5", "spondilolistesi", {"l4", "l5"}, ""},
      {"gonartrosi destra - ipoacusia", "gonartrosi", {}, "dx"},
  };
  for (const auto& c : cases) {
    const ConditionModifiers m = At(c.text, c.kw);
    EXPECT_EQ(m.Sedi, c.sedi) << c.text << " | " << c.kw;
    EXPECT_EQ(m.Lato, c.lato) << c.text << " | " << c.kw;
  }
}

TEST_F(ModifiersTest, DescriptorPatternsThatDoNotCompileAreSkipped) {
  testutil::LogLines logs;
  auto r = testutil::WithDocument("clinical_descriptors.json",
                                  R"({"patterns": ["(", "con\\s+deficit\\s+\\w+"], "anti_patterns": ["[z-a]"]})",
                                  loadClinicalDescriptors);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(logs.Any("WARN: clinical_descriptors pattern \"(\": missing )"));
  EXPECT_TRUE(logs.Any("WARN: clinical_descriptors anti_pattern \"[z-a]\": "));
  EXPECT_EQ(At("ictus con deficit motorio", "ictus").ImpattoFunzionale, "con deficit motorio");

  const std::string broken = "{\"patterns\": [";
  std::string err = jsondoc::Parse(broken).error().message;
  ASSERT_TRUE(testutil::StartWithDocument("clinical_descriptors.json", broken).has_value());
  EXPECT_EQ(logs.Count("WARN: clinical_descriptors.json: " + err), 1);
  EXPECT_EQ(At("ictus con deficit motorio", "ictus").ImpattoFunzionale, "");
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(At("ictus con deficit motorio", "ictus").ImpattoFunzionale, "con deficit motorio");
}

// The grade of one side is the one word of severity or state of the keyword's clauses that name
// that side: a grade written for another finding after «con», or for the other side after «e»,
// is not its.
TEST_F(ModifiersTest, SideGradeReadsTheClausesOfItsSide) {
  struct Case {
    std::string text, side, want;
  } cases[] = {
      {"Conclusioni: coxartrosi sinistra severa. Coxartrosi destra iniziale, silente.", "sn", "severa"},
      {"Conclusioni: coxartrosi sinistra severa. Coxartrosi destra iniziale, silente.", "dx", "iniziale"},
      {"Severa coxartrosi destra.", "dx", "severa"},
      {"Coxartrosi destra marcata.", "dx", ""},
      {"Coxartrosi sinistra paucisintomatica.", "sn", "paucisintomatica"},
      {"Coxartrosi destra con grave limitazione funzionale.", "dx", ""},
      {"Coxartrosi destra moderata e sinistra severa.", "dx", "moderata"},
      {"Coxartrosi destra moderata e sinistra severa.", "sn", ""},
      {"Coxartrosi destra lieve. Rx: coxartrosi destra severa.", "dx", ""},
      {"Coxartrosi bilaterale severa.", "sn", ""},
      {"Coxartrosi destra.", "dx", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SideGrade(c.text, "coxartrosi", c.side), c.want) << c.text << " " << c.side;
}

// Two sides graded differently keep each its grade, the graver first, and neither word stays a
// qualifier of both; a side graded alone loses its word as the grade of both; one grade on both
// sides or another scale's stage change nothing.
TEST_F(ModifiersTest, EachSideKeepsItsOwnGrade) {
  struct Case {
    std::string dx, sn, stadio;
    Strings qualificatori;
    std::string wantStadio;
    Strings wantQualificatori;
  } cases[] = {
      {"iniziale", "severa", "", {"iniziale", "primaria"}, "severa a sinistra, iniziale a destra", {"primaria"}},
      {"avanzata", "lieve", "", {"lieve"}, "avanzata a destra, lieve a sinistra", {}},
      {"paucisintomatica", "moderata", "", {}, "moderata a sinistra, paucisintomatica a destra", {}},
      {"moderata", "moderato", "", {}, "", {}},
      {"", "asintomatica", "", {"asintomatica", "primaria"}, "", {"primaria"}},
      {"", "", "", {"lieve"}, "", {"lieve"}},
      {"lieve", "severa", "grado III", {"lieve"}, "grado III", {"lieve"}},
  };
  for (const auto& c : cases) {
    ConditionModifiers m;
    m.Lato = "bilat";
    m.Stadio = c.stadio;
    m.Qualificatori = c.qualificatori;
    KeepEachSideGrade(m, c.dx, c.sn);
    EXPECT_EQ(m.Stadio, c.wantStadio.empty() ? c.stadio : c.wantStadio) << c.dx << "/" << c.sn;
    EXPECT_EQ(m.Qualificatori, c.wantQualificatori) << c.dx << "/" << c.sn;
  }
}

}  // namespace
}  // namespace breluna::engine
