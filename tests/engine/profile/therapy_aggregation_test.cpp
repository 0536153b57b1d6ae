#include "engine/profile/therapy_aggregation.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

Time Day(int y, int m, int d) { return *MakeDate(y, m, d); }

TherapyItem Drug(std::string principio, std::string brand = "", std::string sorgente = "") {
  TherapyItem t;
  t.PrincipioAttivo = std::move(principio);
  t.NomeCommerciale = std::move(brand);
  t.Sorgente = std::move(sorgente);
  return t;
}

ProfiloTerapia Therapy(std::string nome, std::vector<TherapyItem> farmaci, std::string file) {
  ProfiloTerapia t;
  t.Nome = std::move(nome);
  t.Farmaci = std::move(farmaci);
  t.Sorgenti = {file};
  t.Derivazioni = {Derivazione{.File = file}};
  t.Classe = "classe di " + t.Nome;
  return t;
}

std::vector<std::string> Names(const std::vector<ProfiloTerapia>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.Nome);
  return out;
}

TEST(TherapyItems, KeysAndMerges) {
  EXPECT_EQ(therapyItemKey(Drug("Ramipril", "Triatec")), "p:ramipril");
  EXPECT_EQ(therapyItemKey(Drug("  ", " Lasix ")), "c:lasix");
  EXPECT_EQ(therapyItemKey(Drug("", "")), "");

  std::vector<TherapyItem> items;
  appendTherapyDedup(items, Drug("Ramipril", "", "a.pdf"));
  appendTherapyDedup(items, Drug(" ramipril ", "Triatec", "b.pdf"));
  appendTherapyDedup(items, Drug("furosemide"));
  appendTherapyDedup(items, Drug("", "Lasix"));  // a brand alone is not its active ingredient
  appendTherapyDedup(items, Drug("", ""));
  appendTherapyDedup(items, Drug("", ""));  // no key: always appended
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].PrincipioAttivo, "Ramipril");  // the first written form stays
  EXPECT_EQ(items[0].NomeCommerciale, "Triatec");
  EXPECT_EQ(items[0].Sorgente, "a.pdf; b.pdf");
  EXPECT_EQ(items[2].NomeCommerciale, "Lasix");
}

TEST(TherapyItems, MergeFieldByField) {
  TherapyItem base = Drug("bisoprololo", "", "a.pdf");
  base.Dose = "10 mg";
  TherapyItem mention = Drug("bisoprololo", "Concor", "b.pdf");
  mention.Dose = "5 mg";
  mention.Posologia = "1 cp al mattino";
  mention.AlBisogno = true;
  TherapyItem m = mergeTherapyItem(base, mention);
  EXPECT_EQ(m.Dose, "10 mg");
  EXPECT_EQ(m.Posologia, "1 cp al mattino");
  EXPECT_EQ(m.NomeCommerciale, "Concor");
  EXPECT_TRUE(m.AlBisogno);
  EXPECT_EQ(m.Sorgente, "a.pdf; b.pdf");
  // A dose taken from the mention brings its report first: the report the therapy line names.
  base.Dose.clear();
  EXPECT_EQ(mergeTherapyItem(base, mention).Dose, "5 mg");
  EXPECT_EQ(mergeTherapyItem(base, mention).Sorgente, "b.pdf; a.pdf");

  // Sources: each report once, even when it comes back after another one.
  struct {
    std::vector<std::string> reports;
    std::string want;
  } sources[] = {
      {{"a.pdf", "b.pdf", "a.pdf"}, "a.pdf; b.pdf"},
      {{"a.pdf", "a.pdf"}, "a.pdf"},
      {{"", "a.pdf", "", "b.pdf", "b.pdf"}, "a.pdf; b.pdf"},
      {{"a.pdf", "a.pdf; b.pdf"}, "a.pdf; a.pdf; b.pdf"},  // a name is compared whole
  };
  for (const auto& c : sources) {
    TherapyItem acc = Drug("x", "", c.reports[0]);
    for (size_t i = 1; i < c.reports.size(); ++i) acc = mergeTherapyItem(acc, Drug("x", "", c.reports[i]));
    EXPECT_EQ(acc.Sorgente, c.want);
  }

  // First mention: the earlier date; an absent one never replaces a present one.
  struct {
    std::optional<Time> existing, incoming, want;
  } dates[] = {
      {std::nullopt, Day(2020, 3, 1), Day(2020, 3, 1)},
      {Day(2021, 1, 1), Day(2020, 3, 1), Day(2020, 3, 1)},
      {Day(2020, 3, 1), std::nullopt, Day(2020, 3, 1)},
      {Day(2020, 3, 1), Day(2021, 1, 1), Day(2020, 3, 1)},
  };
  for (const auto& c : dates) {
    TherapyItem a = Drug("x"), b = Drug("x");
    a.DataPrimaMenzione = c.existing;
    b.DataPrimaMenzione = c.incoming;
    EXPECT_EQ(mergeTherapyItem(a, b).DataPrimaMenzione, c.want);
  }
}

TEST(DedupTerapieByPrincipio, ClassNamedAfterADrugFoldsIntoItsHolder) {
  std::vector<ProfiloTerapia> list = {Therapy("ipoglicemizzante", {Drug("Metformina", "", "a.pdf")}, "a.pdf"),
                                      Therapy("metformina", {Drug("metformina", "Glucophage", "b.pdf")}, "b.pdf"),
                                      Therapy("statina", {Drug("atorvastatina")}, "a.pdf")};
  std::vector<ProfiloTerapia> out = DedupTerapieByPrincipio(list);
  ASSERT_EQ(Names(out), (std::vector<std::string>{"ipoglicemizzante", "statina"}));
  const ProfiloTerapia& ipo = out[0];
  ASSERT_EQ(ipo.Farmaci.size(), 1u);
  EXPECT_EQ(ipo.Farmaci[0].NomeCommerciale, "Glucophage");
  EXPECT_EQ(ipo.Farmaci[0].Sorgente, "a.pdf; b.pdf");
  EXPECT_EQ(ipo.Sorgenti, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(ipo.Derivazioni.size(), 2u);
  EXPECT_EQ(ipo.Classe, "classe di ipoglicemizzante");

  // The first holder of its own name stays.
  std::vector<ProfiloTerapia> own = {Therapy("metformina", {Drug("metformina")}, "a.pdf"),
                                     Therapy("ipoglicemizzante", {Drug("metformina")}, "b.pdf")};
  EXPECT_EQ(Names(DedupTerapieByPrincipio(own)), (std::vector<std::string>{"metformina", "ipoglicemizzante"}));
  // A brand name also owns: a class named after it folds.
  std::vector<ProfiloTerapia> brand = {Therapy("diuretico", {Drug("furosemide", "Lasix")}, "a.pdf"),
                                       Therapy(" Lasix ", {}, "b.pdf")};
  EXPECT_EQ(Names(DedupTerapieByPrincipio(brand)), std::vector<std::string>{"diuretico"});
}

TEST(DedupTerapieByPrincipio, FoldingIntoAClassAlreadyFoldedReachesTheClassThatRemains) {
  // "warfarin" folds into "anticoagulante"; then "coumadin", held by "warfarin", must land
  // there too, with every drug once.
  std::vector<ProfiloTerapia> list = {Therapy("anticoagulante", {Drug("warfarin")}, "a.pdf"),
                                      Therapy("warfarin", {Drug("warfarin", "Coumadin", "b.pdf")}, "b.pdf"),
                                      Therapy("coumadin", {Drug("", "Coumadin", "c.pdf"), Drug("eparina")}, "c.pdf")};
  std::vector<ProfiloTerapia> out = DedupTerapieByPrincipio(list);
  ASSERT_EQ(Names(out), std::vector<std::string>{"anticoagulante"});
  ASSERT_EQ(out[0].Farmaci.size(), 3u);
  EXPECT_EQ(out[0].Farmaci[0].NomeCommerciale, "Coumadin");
  EXPECT_EQ(out[0].Farmaci[1].NomeCommerciale, "Coumadin");  // a brand-only mention keeps its own key
  EXPECT_EQ(out[0].Farmaci[2].PrincipioAttivo, "eparina");
  EXPECT_EQ(out[0].Sorgenti, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));

  // Two classes that each name the other: one stays, holding both.
  std::vector<ProfiloTerapia> cycle = {Therapy("alfa", {Drug("beta")}, "a.pdf"), Therapy("beta", {Drug("alfa")}, "b.pdf")};
  out = DedupTerapieByPrincipio(cycle);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Farmaci.size(), 2u);
}

// One molecule once: a single molecule beside its combination, in the same class or in another,
// is that combination written short; two different combinations of one molecule are two drugs.
TEST(DedupTerapieByPrincipio, OneMoleculeOnce) {
  struct Case {
    const char* what;
    std::vector<ProfiloTerapia> in;
    std::vector<std::string> names;                  // the therapies left
    std::vector<std::vector<std::string>> molecules;  // each one's drugs
  } cases[] = {
      {"the single in the combination's class",
       {Therapy("antiparkinson", {Drug("levodopa", "", "a.pdf"), Drug("levodopa_carbidopa", "", "b.pdf"), Drug("rasagilina")}, "a.pdf")},
       {"antiparkinson"},
       {{"levodopa_carbidopa", "rasagilina"}}},
      {"the single filed under a class of its own",
       {Therapy("ipoglicemizzante", {Drug("sitagliptin_metformina", "", "a.pdf")}, "a.pdf"),
        Therapy("metformina", {Drug("metformina", "", "b.pdf")}, "b.pdf"), Therapy("statina", {Drug("atorvastatina")}, "a.pdf")},
       {"ipoglicemizzante", "statina"},
       {{"sitagliptin_metformina"}, {"atorvastatina"}}},
      {"two combinations of one molecule both stay",
       {Therapy("antiglaucoma", {Drug("dorzolamide_timololo"), Drug("latanoprost_timololo")}, "a.pdf")},
       {"antiglaucoma"},
       {{"dorzolamide_timololo", "latanoprost_timololo"}}},
      {"a molecule of no combination stays",
       {Therapy("antiglaucoma", {Drug("timololo"), Drug("latanoprost")}, "a.pdf")},
       {"antiglaucoma"},
       {{"timololo", "latanoprost"}}},
  };
  for (const auto& c : cases) {
    const std::vector<ProfiloTerapia> out = DedupTerapieByPrincipio(c.in);
    EXPECT_EQ(Names(out), c.names) << c.what;
    std::vector<std::vector<std::string>> molecules;
    for (const auto& t : out) {
      molecules.emplace_back();
      for (const auto& f : t.Farmaci) molecules.back().push_back(f.PrincipioAttivo);
    }
    EXPECT_EQ(molecules, c.molecules) << c.what;
  }
  // The combination keeps its name and takes the single's reports.
  std::vector<ProfiloTerapia> one = {Therapy("antiparkinson", {Drug("levodopa_benserazide", "Madopar", "a.pdf"), Drug("levodopa", "", "b.pdf")}, "a.pdf")};
  const auto out = DedupTerapieByPrincipio(one);
  ASSERT_EQ(out[0].Farmaci.size(), 1u);
  EXPECT_EQ(out[0].Farmaci[0].NomeCommerciale, "Madopar");
  EXPECT_EQ(out[0].Farmaci[0].Sorgente, "a.pdf; b.pdf");
}

class TherapyCorrelationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(TherapyCorrelationTest, OrphanClasses) {
  ASSERT_EQ(therapyCorrelations.size(), 44u);
  EXPECT_EQ(therapyCorrelations.at("sartano"), therapyCorrelations.at("ace_inibitore"));
  ClinicalProfile p;
  p.Terapie = {Therapy("levotiroxina", {}, "a.pdf"), Therapy(" Statina ", {}, "a.pdf"),
               Therapy("classe_senza_voce", {}, "a.pdf")};
  p.Terapie[2].Orfana = true;  // a class without an entry keeps its mark
  p.Condizioni = {ProfiloCondizione{.Nome = "Dislipidemia"}};  // condition names are compared exactly
  markOrphanTherapies(p);
  EXPECT_TRUE(p.Terapie[0].Orfana);
  EXPECT_TRUE(p.Terapie[1].Orfana);
  EXPECT_TRUE(p.Terapie[2].Orfana);
  EXPECT_EQ(ToJson(p.Terapie[0])["orfana"], true);

  p.Condizioni = {ProfiloCondizione{.Nome = "ipotiroidismo"}, ProfiloCondizione{.Nome = "dislipidemia"}};
  markOrphanTherapies(p);
  EXPECT_FALSE(p.Terapie[0].Orfana);
  EXPECT_FALSE(p.Terapie[1].Orfana);
  EXPECT_FALSE(ToJson(p.Terapie[0]).contains("orfana"));
}

TEST_F(TherapyCorrelationTest, MalformedDocumentStopsTheStart) {
  testutil::ExpectStartStops("therapy_condition_correlation.json", {
      {R"({"correlations": {"statina": "dislipidemia"}})",
       "therapy_condition_correlation.json: correlations.statina: attesa una lista"},
      {R"({"correlations": {"statina": ["dislipidemia", 3]}})",
       "therapy_condition_correlation.json: correlations.statina: attesa una lista di testi"},
      {R"({"correlations": ["statina"]})", "therapy_condition_correlation.json: correlations: atteso un oggetto"},
      {R"({"correlations": )", "therapy_condition_correlation.json: "},
  }, [] { return therapyCorrelations.empty(); });
  EXPECT_EQ(therapyCorrelations.size(), 44u);
}

TEST(ContainsAny, PlainSubstringsInOrder) {
  EXPECT_TRUE(containsAny("diabete tipo 2", {"tipo 1", "tipo 2"}));
  EXPECT_FALSE(containsAny("diabete tipo 2", {"Tipo 2"}));
  EXPECT_FALSE(containsAny("diabete tipo 2", {}));
  EXPECT_TRUE(containsAny("diabete tipo 2", {""}));
  EXPECT_TRUE(containsAny("", {""}));
}

}  // namespace
}  // namespace breluna::engine
