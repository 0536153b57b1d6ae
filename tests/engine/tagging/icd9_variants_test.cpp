#include "engine/tagging/icd9_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/knowledge/conditions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/knowledge/self_oncology_keywords.h"

namespace breluna::engine {
namespace {

icd9Variant V(std::string kw, std::string code, std::string label = "", bool surrogato = false,
              std::vector<std::string> anti = {}) {
  icd9Variant v;
  v.Keyword = std::move(kw);
  v.Code = std::move(code);
  v.Label = label.empty() ? v.Code : std::move(label);
  v.Surrogato = surrogato;
  v.AntiKeywords = std::move(anti);
  return v;
}

// A stand-in for the matcher's negation guards: "senza " right before the keyword, or
// " assente" right after it.
bool NegatedBefore(std::string_view lower, size_t p, std::string_view) { return lower.substr(0, p).ends_with("senza "); }
bool NegatedAfter(std::string_view lower, size_t e, std::string_view) { return lower.substr(e).starts_with(" assente"); }

// The resolver reads conditionVariants; each test installs the variants it needs and puts the
// catalogue's back afterwards.
class ICD9VariantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = conditionVariants;
    conditionVariants = {
        {"ipertensione",
         {V("ipertensione essenziale maligna", "401.0"), V("ipertensione essenziale", "401.9"),
          V("ipertensione maligna", "401.0", "", false, {"secondaria"})}},
        {"frattura_femore", {V("frattura", "829.0"), V("composta", "820.0"), V("osso", "733.9")}},
        {"ernia", {V("dorsale", "722.11"), V("lombare", "722.10")}},
        {"paresi", {V("destra", "342.91"), V("sinistra", "342.92")}},
        {"neoplasia_attiva", {V("cervello", "191.9"), V("glioblastoma", "191.0"), V("mammella", "174.9")}},
        {"neoplasia_metastatica", {V("cervello", "198.3")}},
        {"neoplasia_remissione", {V("mammella", "V10.3"), V("colon", "V10.05")}},
        {"mammella", {V("mastectomia radicale", "V45.71", "", true), V("carcinoma", "174.9")}},
        {"esiti_frattura", {V("frattura del femore", "820.8"), V("esiti", "905.3")}},
        {"metastasi",
         {V("fegato", "197.7", "Metastasi epatiche"), V("polmone", "197.0", "Metastasi polmonari"),
          V("osso", "198.5", "Metastasi ossee"), V("epatica", "197.7", "Metastasi epatiche"), V("   ", "000")}},
    };
    setSelfOncologyKeywords({"glioblastoma"});
  }
  void TearDown() override {
    conditionVariants = saved_;
    setSelfOncologyKeywords({});
  }
  std::map<std::string, std::vector<icd9Variant>> saved_;
  // Passed to every resolver call of these tests in place of the matcher's guards.
  const VariantNegationGuards guards_{NegatedBefore, NegatedAfter};
};

TEST_F(ICD9VariantsTest, SingleForm) {
  struct Case {
    const char* what;
    const char* cond;
    std::string context;
    const char* matched;  // "" = unanchored
    const char* want;     // "" = not found
  };
  const Case cases[] = {
      {"longer keyword wins", "ipertensione", "Ipertensione essenziale maligna in terapia", "ipertensione essenziale",
       "401.0"},
      {"variant anti-keyword within 200 bytes", "ipertensione", "ipertensione maligna secondaria", "", ""},
      {"variant anti-keyword beyond 200 bytes", "ipertensione",
       "ipertensione maligna" + std::string(210, ' ') + "secondaria", "", "401.0"},
      {"start of the matched phrase, longer than the rest", "frattura_femore", "frattura del femore, osso",
       "frattura del femore", "829.0"},
      {"start of the matched phrase loses the tie on length", "frattura_femore",
       "frattura del femore composta", "frattura del femore", "820.0"},
      {"nearest to the anchor", "ernia", "dorsale: dolore da tempo, ernia lombare", "ernia", "722.10"},
      {"sentence barrier between anchor and variant", "ernia", "dorsale e poi ernia; lombare", "ernia", "722.11"},
      {"no barrier", "ernia", "dorsale e poi ernia, lombare", "ernia", "722.10"},
      {"only variant across a barrier", "ernia", "ernia; lombare", "ernia", ""},
      {"matched keyword not bounded: centre of the context", "ernia", "lombare xxxxxxxxx dorsale yyyyyyyyyyyyyyyy",
       "ernie", "722.11"},
      {"unanchored, equal length: nearer the centre", "ernia", "lombare xxxxxxxxx dorsale yyyyyyyyyyyyyyyy", "",
       "722.11"},
      {"negated before", "ernia", "senza lombare", "", ""},
      {"negated after", "ernia", "lombare assente", "", ""},
      {"oncology: no marker before the site", "neoplasia_attiva", "lesione espansiva al cervello", "", ""},
      {"oncology: marker just before", "neoplasia_attiva", "carcinoma del cervello", "", "191.9"},
      {"oncology: marker more than 40 bytes before", "neoplasia_attiva",
       "carcinoma, poi lunga descrizione di altro, cervello", "", ""},
      {"oncology: k abbreviation", "neoplasia_attiva", "nota k al cervello", "", "191.9"},
      {"oncology: self-oncologic keyword", "neoplasia_attiva", "glioblastoma", "", "191.0"},
      {"metastatic guard in the single form", "neoplasia_metastatica", "lesione al cervello", "", ""},
      {"neoplasia ignores its anchor", "neoplasia_attiva", "carcinoma del cervello; neoplasia", "neoplasia", "191.9"},
      {"remission keeps a negated site", "neoplasia_remissione", "senza mammella", "", "V10.3"},
      // A remission's site comes from its own sentence when that sentence names one.
      {"remission of its own sentence", "neoplasia_remissione",
       "tumore del colon operato, in remissione completa. tumore della mammella in terapia.", "in remissione completa",
       "V10.05"},
      {"remission of a sentence naming no site", "neoplasia_remissione",
       "tumore della mammella operato. in remissione completa. colon regolare.", "in remissione completa", "V10.3"},
      {"remission without its words in hand", "neoplasia_remissione",
       "tumore del colon operato, in remissione completa. tumore della mammella in terapia.", "", "V10.3"},
      {"surrogate loses whatever the lengths", "mammella", "carcinoma, mastectomia radicale", "", "174.9"},
      {"surrogate alone", "mammella", "mastectomia radicale", "", "V45.71"},
      {"history variant after esiti di", "esiti_frattura", "esiti di frattura del femore", "", "905.3"},
      {"no temporal marker: longer keyword", "esiti_frattura", "frattura del femore, esiti", "", "820.8"},
      {"condition without variants", "diabete", "diabete mellito", "diabete", ""},
  };
  for (const auto& c : cases) {
    auto r = ResolveICD9VariantPerKeyword(c.cond, c.context, c.matched, guards_);
    EXPECT_EQ(r.ok, *c.want != '\0') << c.what;
    EXPECT_EQ(r.code, c.want) << c.what;
  }
  EXPECT_EQ(ResolveICD9VariantWithGravity("mammella", "carcinoma", guards_).code, "174.9");
}

TEST_F(ICD9VariantsTest, SingleFormReturnsLabelAndGravity) {
  conditionVariants["ipertensione"][0].GravityOverride = 5;
  conditionVariants["ipertensione"][0].Label = "Ipertensione essenziale maligna";
  auto r = ResolveICD9VariantWithGravity("ipertensione", "ipertensione essenziale maligna", guards_);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Ipertensione essenziale maligna");
  EXPECT_EQ(r.gravityOverride, 5);
  auto none = ResolveICD9VariantWithGravity("diabete", "x", guards_);
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.code.empty() && none.label.empty() && !none.gravityOverride);
}

TEST_F(ICD9VariantsTest, ListForm) {
  struct Case {
    const char* cond;
    std::string context;
    const char* matched;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Text order, one entry per label; the blank variant is skipped.
      {"metastasi", "lesioni a polmone, osso e fegato; lesione epatica", "",
       {"Metastasi polmonari", "Metastasi ossee", "Metastasi epatiche"}},
      // Anchored: a site split from the anchor by a sentence end does not count.
      {"metastasi", "fegato; metastasi al polmone", "metastasi", {"Metastasi polmonari"}},
      // A negated site is dropped, also for a remission.
      {"neoplasia_remissione", "senza mammella, colon", "", {"V10.05"}},
      // The list form guards only the active neoplasm (a secondary lesion is no tumour marker).
      {"neoplasia_metastatica", "lesione secondaria al cervello", "", {"198.3"}},
      {"neoplasia_attiva", "mammella e carcinoma al cervello, glioblastoma", "", {"191.9", "191.0"}},
      {"diabete", "diabete", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveICD9VariantsAllPerKeyword(c.cond, c.context, c.matched, guards_), c.want) << c.context;
  }
  EXPECT_EQ(ResolveICD9VariantsAll("metastasi", "osso e polmone", guards_),
            (std::vector<std::string>{"Metastasi ossee", "Metastasi polmonari"}));
}

// Each resolver asks the guards it is handed: a guard that negates every occurrence leaves no
// variant, the same text under the fixture's guards keeps it.
TEST_F(ICD9VariantsTest, GuardsComeFromTheCaller) {
  const VariantNegationGuards negatesAll{[](std::string_view, size_t, std::string_view) { return true; }, {}};
  const VariantNegationGuards negatesAfterAll{{}, [](std::string_view, size_t, std::string_view) { return true; }};
  for (const VariantNegationGuards* g : {&negatesAll, &negatesAfterAll}) {
    EXPECT_FALSE(ResolveICD9VariantWithGravity("ernia", "ernia lombare", *g).ok);
    EXPECT_FALSE(ResolveICD9VariantPerKeyword("ernia", "ernia lombare", "ernia", *g).ok);
    EXPECT_TRUE(ResolveICD9VariantsAll("metastasi", "osso e polmone", *g).empty());
    EXPECT_TRUE(ResolveICD9VariantsAllPerKeyword("metastasi", "metastasi al polmone", "metastasi", *g).empty());
    EXPECT_FALSE(ResolveSideVariantPerKeyword("paresi", "paresi sinistra", "paresi", *g).ok);
  }
  EXPECT_EQ(ResolveICD9VariantWithGravity("ernia", "ernia lombare", guards_).code, "722.10");
  EXPECT_EQ(ResolveICD9VariantPerKeyword("ernia", "ernia lombare", "ernia", guards_).code, "722.10");
  EXPECT_EQ(ResolveSideVariantPerKeyword("paresi", "paresi sinistra", "paresi", guards_).code, "342.92");
  EXPECT_EQ(ResolveICD9VariantsAll("metastasi", "osso e polmone", guards_),
            (std::vector<std::string>{"Metastasi ossee", "Metastasi polmonari"}));
  EXPECT_EQ(ResolveICD9VariantsAllPerKeyword("metastasi", "metastasi al polmone", "metastasi", guards_),
            (std::vector<std::string>{"Metastasi polmonari"}));
}

TEST_F(ICD9VariantsTest, WordBoundedOccurrences) {
  EXPECT_EQ(occorrenzeParola("a a a", "a a"), (std::vector<size_t>{0, 2})) << "overlapping occurrences";
  EXPECT_EQ(occorrenzeParola("colonna colon colon.", "colon"), (std::vector<size_t>{8, 14}));
  EXPECT_TRUE(occorrenzeParola("colon", "").empty());
  EXPECT_EQ(indexWordBoundary("la cecità", "cecit"), -1) << "an accented letter is a word byte";
  EXPECT_EQ(indexWordBoundary("ipocolon colon", "colon"), 9);
  EXPECT_EQ(indexWordBoundary("19-9", "9"), 3);
  EXPECT_EQ(indexWordBoundary("", "x"), -1);
}

TEST_F(ICD9VariantsTest, MarkersAndWindows) {
  EXPECT_TRUE(temporalPostMarkerPresent("frattura in anamnesi"));
  EXPECT_TRUE(temporalPostMarkerPresent("postumi di frattura"));
  EXPECT_FALSE(temporalPostMarkerPresent("frattura, esiti"));
  EXPECT_FALSE(temporalPostMarkerPresent("pregressa"));

  const std::string pad(37, 'x');
  EXPECT_TRUE(hasOncologyMarkerNear(" k." + pad, 40));
  EXPECT_FALSE(hasOncologyMarkerNear("y k." + pad + "x", 42)) << "the marker must lie within the 40 bytes";
  EXPECT_TRUE(hasOncologyMarkerNear("\nca " + pad, 40)) << "a line that begins with ca";
  EXPECT_FALSE(hasOncologyMarkerNear("cancro", 2)) << "the window ends at the offset";
  EXPECT_FALSE(hasOncologyMarkerNear("", 10));

  EXPECT_TRUE(variantAntiKeywordHit("secondaria ipertensione", 11, 12, {"Secondaria"}));
  EXPECT_FALSE(variantAntiKeywordHit("ipertensione", 0, 12, {""})) << "an empty anti-keyword vetoes nothing";
  EXPECT_FALSE(variantAntiKeywordHit("ipertensione", 0, 12, {}));
}

// With the matcher's own negation guards and the shipped vocabulary.
TEST(ICD9VariantsWithMatcherGuards, NegatedSite) {
  ASSERT_TRUE(startup::Run().has_value());
  auto saved = conditionVariants;
  conditionVariants["neoplasia_remissione"] = {V("mammella", "V10.3")};
  conditionVariants["ernia"] = {V("lombare", "722.10")};
  EXPECT_TRUE(ResolveICD9VariantWithGravity("neoplasia_remissione", "Non mammella").ok);
  EXPECT_TRUE(ResolveICD9VariantsAll("neoplasia_remissione", "Non mammella").empty());
  EXPECT_FALSE(ResolveICD9VariantWithGravity("ernia", "ernia, non lombare").ok);
  EXPECT_FALSE(ResolveICD9VariantWithGravity("ernia", "ernia lombare assente").ok);
  EXPECT_EQ(ResolveICD9VariantWithGravity("ernia", "ernia lombare").code, "722.10");
  conditionVariants = saved;
}

// The shipped metastasis sites: an organ word is a site of secondaries only inside a phrase that
// names a secondary lesion, and never where a denial governs that phrase, also across a line
// break and along a «né» list; a tumour «metastatico all'osso» is not a primary of the bone.
TEST(ICD9VariantsWithMatcherGuards, MetastasisSitesNeedASecondaryLesion) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    std::vector<std::string> want;
  } cases[] = {
      {"Non addensamenti polmonari in atto. Arterie polmonari pervie. Metastasi ossee vertebrali.",
       {"Metastasi ossee"}},
      {"Non noduli polmonari di significato sospetto. Fegato steatosico. Lesioni secondarie ossee.",
       {"Metastasi ossee"}},
      {"Fegato senza lesioni secondarie epatiche n\xc3\xa9\npolmonari. Secondarismi ossei al bacino.",
       {"Metastasi ossee"}},
      {"Non evidenza di metastasi epatiche n\xc3\xa9 polmonari; localizzazioni secondarie ossee.",
       {"Metastasi ossee"}},
      {"Adenocarcinoma del retto metastatico all'osso.", {"Metastasi ossee"}},
      // The true sites stay, also when the adjective follows the organ.
      {"Multiple lesioni epatiche secondarie; noduli polmonari metastatici.",
       {"Metastasi epatiche", "Metastasi polmonari"}},
      {"Carcinoma mammario con metastasi epatiche e ossee.",
       {"Metastasi epatiche", "Metastasi ossee"}},
      // The marrow is named only where it is written; the brain's single cerebellar lesion is a
      // brain metastasis.
      {"TC: metastasi ossee e midollari diffuse al bacino.", {"Metastasi ossee", "Metastasi ossee e del midollo osseo"}},
      {"cT2 N1 M1b (metastasi cerebellare singola).", {"Metastasi cerebellari"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveICD9VariantsAll("neoplasia_metastatica", c.context), c.want) << c.context;

  std::vector<std::string> primaries = ResolveICD9VariantsAll("neoplasia_attiva", "Adenocarcinoma del retto metastatico all'osso.");
  EXPECT_EQ(std::count(primaries.begin(), primaries.end(), "Tumore maligno dell'osso"), 0);
  EXPECT_NE(std::find(primaries.begin(), primaries.end(), "Tumore maligno del retto"), primaries.end());
  EXPECT_EQ(ResolveICD9VariantWithGravity("neoplasia_attiva", "Osteosarcoma del femore").code, "170.9");
}

// An organ said to be free of lesions, before or after the denial, is no primary tumour of that
// organ however near the oncology words; a lesion stated of the organ, a tumour named with it and a
// denial about another organ keep it.
TEST(ICD9VariantsWithMatcherGuards, OrganFreeOfLesionsIsNoPrimary) {
  ASSERT_TRUE(startup::Run().has_value());
  const std::string lung = "Tumore maligno del bronco o del polmone";
  const std::string liver = "Tumore maligno primitivo del fegato";
  const std::string bone = "Tumore maligno dell'osso";
  const std::string brain = "Tumore maligno dell'encefalo";
  struct Case {
    const char* context;
    std::vector<std::string> absent;
    std::vector<std::string> present;
  } cases[] = {
      {"Carcinoma del colon. Nessuna lesione polmonare.", {lung}, {"Tumore maligno del colon"}},
      {"Carcinoma del colon. Fegato senza lesioni focali.", {liver}, {"Tumore maligno del colon"}},
      {"Adenocarcinoma del sigma: non lesioni focali epatiche.", {liver}, {}},
      {"Adenocarcinoma del sigma: parenchima polmonare indenne da lesioni.", {lung}, {}},
      {"Neoplasia maligna in chemioterapia, assenza di lesioni sospette dell'osso.", {bone}, {}},
      {"Adenocarcinoma del colon; nessuna lesione focale del pancreas.", {"Tumore maligno del pancreas"}, {}},
      {"Carcinoma del retto; encefalo negativo per lesioni; fegato privo di lesioni.", {brain, liver}, {}},
      {"Carcinoma del retto, encefalo: lesioni focali non evidenti.", {brain}, {}},
      {"Carcinoma del colon. Fegato di dimensioni regolari, senza formazioni nodulari.", {liver}, {}},
      // What still holds.
      {"Neoplasia maligna: lesione del fegato di 4 cm, nessuna lesione polmonare.", {lung}, {liver}},
      {"Carcinoma epatico multifocale, senza lesioni del polmone.", {lung}, {liver}},
      {"Carcinoma del polmone lobo superiore destro. Fegato senza lesioni focali.", {liver}, {lung}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = ResolveICD9VariantsAll("neoplasia_attiva", c.context);
    for (const auto& l : c.absent) EXPECT_EQ(std::count(got.begin(), got.end(), l), 0) << c.context << " -> " << l;
    for (const auto& l : c.present) EXPECT_EQ(std::count(got.begin(), got.end(), l), 1) << c.context << " -> " << l;
  }
  EXPECT_FALSE(ResolveICD9VariantWithGravity("neoplasia_attiva", "Carcinoma. Nessuna lesione polmonare.").ok);
  EXPECT_TRUE(ResolveICD9VariantsAll("neoplasia_remissione", "Pregresso carcinoma. Fegato senza lesioni focali.").empty());
}

// The side of a finding is the side written with it, the nearest one, whatever the length of the
// words: a right hemiparesis from a lesion of the left hemisphere is right.
TEST(ICD9VariantsWithMatcherGuards, SideNearestTheFinding) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    const char* keyword;
    const char* code;
  } cases[] = {
      {"Emiparesi destra da lesione capsulare sinistra.", "emiparesi", "342.91"},
      {"Emiparesi sinistra da lesione ischemica destra.", "emiparesi", "342.92"},
      {"Lesione capsulare sinistra con emiparesi destra.", "emiparesi", "342.91"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveSideVariantPerKeyword("emiplegia", c.context, c.keyword).code, c.code) << c.context;
  EXPECT_FALSE(ResolveSideVariantPerKeyword("emiplegia", "Emiparesi da ictus.", "emiparesi").ok);
  // A side that closes the list item before the finding is that item's: the prosthesis is of the
  // hip, not on both sides. Near miss: a side after the finding's comma is still its own.
  EXPECT_EQ(ResolveICD9VariantPerKeyword("protesi_articolare", "Gonartrosi bilaterale, protesi totale d'anca destra (2019).",
                                         "protesi totale d'anca")
                .code,
            "V43.64");
  EXPECT_EQ(ResolveICD9VariantPerKeyword("protesi_articolare", "Protesi articolare, bilaterale, alle anche.", "protesi articolare")
                .code,
            "V43.60");
}

// The catalogue's dialysis variant of diabetic kidney disease: a ward's name in the letterhead,
// a denied indication or a plan does not put the patient on dialysis; the treatment itself does.
TEST(ICD9VariantsWithMatcherGuards, TreatmentVariantNeedsTheTreatment) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    bool dialysis;
  } cases[] = {
      {"U.O.C. Nefrologia e Dialisi Ospedale San Carlo - Milano LETTERA DI DIMISSIONE Diagnosi: nefropatia diabetica.", false},
      {"U. O. C. Nefrologia e Dialisi Ospedale San Carlo LETTERA DI DIMISSIONE Diagnosi: nefropatia diabetica.", false},
      {"Diagnosi: nefropatia diabetica. Non indicazione attuale a dialisi.", false},
      {"Diagnosi: nefropatia diabetica. Si programma valutazione per dialisi peritoneale.", false},
      {"Diagnosi: nefropatia diabetica in dialisi trisettimanale.", true},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword("nefropatia_diabetica", c.context, "nefropatia diabetica");
    EXPECT_EQ(v.ok && v.label.find("dialitico") != std::string::npos, c.dialysis) << c.context << " -> " << v.label;
  }
}

// A retinal dystrophy keeps the name its report gives it: a pigmentary one is no generic
// retinopathy. Near miss: the pigment epithelium of a hypertensive retinopathy names no dystrophy.
TEST(ICD9VariantsWithMatcherGuards, RetinalDystrophyKeepsItsName) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    const char* matched;
    const char* code;
  } cases[] = {
      {"Retinite pigmentosa bilaterale a trasmissione recessiva, nota dal 2001.", "retinite pigmentosa", "362.74"},
      {"Quadro di distrofia retinica pigmentaria con campo visivo tubulare.", "distrofia retinica pigmentaria",
       "362.74"},
      {"Retinopatia ipertensiva; alterazioni dell'epitelio pigmentato in sede maculare.", "retinopatia ipertensiva",
       "362.11"},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword("retinopatia", c.context, c.matched);
    EXPECT_EQ(v.code, c.code) << c.context << " -> " << v.label;
  }
}

// A history of episodes of different phases says which phases there were, not the patient's
// phase now: the disorder keeps its plain label, unless one phase is written as the present one.
// Near misses: one phase named, alone or as the present one, is the label's.
TEST(ICD9VariantsWithMatcherGuards, EpisodesOfDifferentPhasesAreNoPhase) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    const char* code;  // "" = no variant
  } cases[] = {
      {"disturbo bipolare con episodi: depressivo 2009, maniacale 2015", ""},
      {"disturbo bipolare, un episodio depressivo nel 2010 e poi episodi maniacali", ""},
      {"disturbo bipolare, attualmente in episodio depressivo", "296.50"},
      {"disturbo bipolare con ricovero per episodio maniacale", "296.4"},
      {"disturbo bipolare, episodio depressivo attuale, esordito con un episodio maniacale nel 2011", "296.50"},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword("disturbo_bipolare", c.context, "disturbo bipolare");
    EXPECT_EQ(v.ok ? v.code : "", c.code) << c.context << " -> " << v.label;
  }
}

// A quality the report denies in the finding's own phrase («senza …», «in assenza di segni di …»,
// «non …») is not its variant; the same quality written as present, or denied in another clause,
// still is.
TEST(ICD9VariantsWithMatcherGuards, DeniedQualityIsNoVariant) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* condition;
    const char* keyword;
    const char* context;
    const char* code;
    bool want;
  } cases[] = {
      {"depressione_maggiore", "depressione maggiore",
       "depressione maggiore, episodio attuale di grado severo senza sintomi psicotici", "296.34", false},
      {"depressione_maggiore", "depressione maggiore",
       "depressione maggiore con sintomi psicotici congrui all'umore (deliri di colpa)", "296.34", true},
      {"diabete_tipo2", "diabete mellito tipo 2",
       "diabete mellito tipo 2 in terapia orale, in assenza di segni di retinopatia al fondo oculare", "250.50",
       false},
      {"diabete_tipo2", "diabete mellito tipo 2", "diabete mellito tipo 2 con retinopatia non proliferante",
       "250.50", true},
      {"ulcera_peptica", "ulcera", "ulcera bulbare di 8 mm non perforata, in terapia con pantoprazolo", "533.50",
       false},
      {"ulcera_peptica", "ulcera", "ulcera bulbare perforata, suturata in urgenza", "533.50", true},
      {"ernia_inguinale", "ernia inguinale", "ernia inguinale destra primitiva, mai operata, non recidiva",
       "550.91", false},
      {"ernia_inguinale", "ernia inguinale", "ernia inguinale sinistra recidiva dopo plastica secondo Lichtenstein",
       "550.91", true},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword(c.condition, c.context, c.keyword);
    EXPECT_EQ(v.ok && v.code == c.code, c.want) << c.context << " -> " << v.code;
  }
}

// A severe word that ends a pair of grades («moderato-severo», «medio-grave», «moderata/grave») is
// the grade between them, never the advanced-stage variant; the same word written alone still is.
TEST(ICD9VariantsWithMatcherGuards, GradePairIsNoTopGrade) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    bool advanced;
  } cases[] = {
      {"malattia di alzheimer di grado moderato-severo, cdr 2, mmse 14/30", false},
      {"malattia di alzheimer in forma medio-grave con disorientamento", false},
      {"malattia di alzheimer moderata/grave, necessita di supervisione", false},
      {"malattia di alzheimer di grado severo, cdr 3, non riconosce i familiari", true},
      {"malattia di alzheimer grave, allettata", true},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword("alzheimer", c.context, "malattia di alzheimer");
    EXPECT_EQ(v.ok && v.label == "Malattia di Alzheimer in fase avanzata", c.advanced) << c.context << " -> " << v.label;
  }
}

// One eye's grade and the other's written apart: the graver grade is the patient's, and a longer
// form of the keyword («non proliferante») vetoes only the words it is written around.
TEST(ICD9VariantsWithMatcherGuards, GradeOfEachEyeWrittenApart) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* keyword;
    const char* context;
    const char* code;
  } cases[] = {
      {"retinopatia diabetica",
       "retinopatia diabetica proliferante dell'occhio sinistro, gia' panfotocoagulata; retinopatia diabetica non "
       "proliferante severa dell'occhio destro",
       "362.02"},
      {"retinopatia diabetica",
       "retinopatia diabetica non proliferativa moderata a destra, retinopatia diabetica proliferativa a sinistra",
       "362.02"},
      // Near-miss: only the milder grade is written, in both eyes.
      {"retinopatia diabetica", "retinopatia diabetica non proliferante lieve in entrambi gli occhi", "362.03"},
      {"retinopatia diabetica", "retinopatia diabetica non proliferativa iniziale in OO, nessun neovaso", "362.03"},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword("retinopatia_diabetica", c.context, c.keyword);
    EXPECT_TRUE(v.ok) << c.context;
    EXPECT_EQ(v.code, c.code) << c.context;
  }
  EXPECT_TRUE(variantAntiKeywordHit("rd non proliferante", 7, 12, {"non proliferante"}));
  EXPECT_FALSE(variantAntiKeywordHit("od proliferante; os non proliferante", 3, 12, {"non proliferante"}));
}

// The type of an illness written beside the phase written as the present one: the label keeps
// both, the code is the type's.
TEST(ICD9VariantsWithMatcherGuards, TypeBesideThePresentPhase) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* context;
    const char* code;
    const char* label;
  } cases[] = {
      {"disturbo bipolare tipo 2, attualmente in fase depressiva di media entita'", "296.89",
       "Disturbo bipolare di tipo II, episodio depressivo"},
      {"disturbo bipolare di tipo I, episodio maniacale in atto, ricoverato in SPDC", "296.7",
       "Disturbo bipolare di tipo I, episodio maniacale"},
      // Near-miss: the type alone names no phase.
      {"disturbo bipolare di tipo II in compenso, stabile da due anni", "296.89", "Disturbo bipolare di tipo II"},
  };
  for (const auto& c : cases) {
    ICD9VariantChoice v = ResolveICD9VariantPerKeyword("disturbo_bipolare", c.context, "disturbo bipolare");
    EXPECT_TRUE(v.ok) << c.context;
    EXPECT_EQ(v.code, c.code) << c.context;
    EXPECT_EQ(v.label, c.label) << c.context;
  }
}

}  // namespace
}  // namespace breluna::engine
