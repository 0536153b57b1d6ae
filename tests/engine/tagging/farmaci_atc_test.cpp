#include "engine/tagging/farmaci_atc.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>

#include "common/jsondoc.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class FarmaciATCTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(loadFarmaciATC().has_value()); }
};

TEST_F(FarmaciATCTest, NormalizeKey) {
  struct Case {
    std::string name, key;
  } cases[] = {
      {"Lasix 25 mg cpr.", "lasix_25_mg"},  // the formulation goes, the strength stays
      {"Levodopa/Carbidopa", "levodopa_carbidopa"},
      {"Àcido", "cido"},                    // an accented letter becomes a blank
      {"Sinemet cpr", "sinemet"},
      {"  Timoptol collirio gtt  ", "timoptol"},  // repeated until nothing more goes
      {"Eutirox 50 mcg", "eutirox_50_mcg"},
      {"Augmentin 875/125", "augmentin_875_125"},
      {"cpr", "cpr"},                       // a formulation word needs a blank before it
      {"", ""},
      {" .,;: ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeFarmacoKey(c.name), c.key) << c.name;
}

TEST_F(FarmaciATCTest, Resolve) {
  struct Case {
    std::string name, principio, atc, classe;  // principio "" means: not found
  } cases[] = {
      {"Eliquis 5 mg", "apixaban", "B01AF02", "anticoagulante"},  // first word, a brand
      {"METFORMINA", "metformina", "A10BA02", "antidiabetico"},   // the ingredient index
      {"Sinemet cpr", "levodopa_carbidopa", "N04BA02", "antiparkinson"},
      {"Carbidopa/Levodopa", "levodopa_carbidopa", "N04BA02", "antiparkinson"},  // both orders of a pair
      // A combination is found as such or not at all: its first molecule is another drug.
      {"LEVODOPA/BENSERAZIDE CLORIDRATO", "levodopa_benserazide", "N04BA02", "levodopa"},
      {"Levodopa 200 mg + Benserazide 50 mg", "levodopa_benserazide", "N04BA02", "levodopa"},
      {"Amlodipina/Valsartan 5/160", "valsartan_amlodipina", "C09DB01", "sartano"},
      {"Levodopa/Acido ialuronico", "", "", ""},
      {"Lasix 25 mg/2 ml", "furosemide", "C03CA01", "diuretico"},  // a strength after the slash is no second molecule
      {"TAPENTADOLO CLORIDRATO", "tapentadolo", "N02AX06", "antidolorifico"},
      {"Entresto 24/26 mg", "sacubitril_valsartan", "C09DX04", "arni"},
      {"Ziagen", "abacavir", "", "altro"},
      {"Cardioaspirin 100 mg", "acido_acetilsalicilico", "B01AC06", "antiaggregante"},
      {"enoxaparina 4000 UI", "enoxaparina_sodica", "B01AB05", "anticoagulante"},  // the salt left out
      {"Acido folico", "acido_folico", "B03BB01", "supplemento_ematologico"},
      {"Tachipirina 1000 mg", "paracetamolo", "N02BE01", "antidolorifico"},  // class C, added by hand
      // Lithium steadies the mood, though the ATC files it with the antipsychotics; of the L01
      // codes only the cytotoxic drugs are a chemotherapy, the kinase inhibitors and the antibodies
      // are targeted or immune therapy.
      {"Carbolithium 300 mg", "litio_carbonato", "N05AN01", "stabilizzante_umore"},
      {"osimertinib 80 mg", "osimertinib", "L01EB04", "target_therapy"},
      {"abemaciclib 150 mg", "abemaciclib", "L01EF03", "target_therapy"},
      {"pembrolizumab 200 mg", "pembrolizumab", "L01FF02", "immunoterapia"},
      {"carboplatino AUC 5", "carboplatino", "L01XA02", "chemioterapia"},
      {"paclitaxel 175 mg", "paclitaxel", "L01CD01", "chemioterapia"},
      // A molecule keeps the variant written, and no variant when none is written.
      {"Epoetina 4000 UI", "epoetina", "B03XA01", "eritropoietina"},
      {"epoetina beta 6000 UI", "epoetina_beta", "B03XA01", "eritropoietina"},
      {"Epoetina alfa", "epoetina_alfa", "B03XA01", "eritropoietina"},
      {"levodopa 250 mg", "levodopa", "N04BA01", "levodopa"},
      {"Agalsidasi", "", "", ""},  // alfa and beta have different codes: no variant-less name
      {"Acido ialuronico 2%", "", "", ""},  // no bare «acido» brand to fall back on
      {"Calcio 9,1 mg/dl", "", "", ""},
      {"Àcido", "", "", ""},
      {"", "", "", ""},
      {"...", "", "", ""},
  };
  for (const auto& c : cases) {
    auto e = ResolveFarmaco(c.name);
    if (c.principio.empty()) {
      EXPECT_FALSE(e.has_value()) << c.name << " -> " << (e ? e->Principio : "");
      continue;
    }
    ASSERT_TRUE(e.has_value()) << c.name;
    EXPECT_EQ(e->Principio, c.principio) << c.name;
    EXPECT_EQ(e->ATC, c.atc) << c.name;
    EXPECT_EQ(e->Classe, c.classe) << c.name;
  }
}

// The shipped table: well-formed ATC codes, classes from the engine's 72, the curated rows.
TEST_F(FarmaciATCTest, ShippedTable) {
  static const std::set<std::string> kClasses = {
      "ace_inibitore", "alfa_bloccante_prostatico", "alfa_reduttasi", "altro", "ansiolitico", "antiaggregante",
      "antiaritmico", "antianginoso", "antibiotico", "anticoagulante", "anticolinesterasico", "antagonista_nmda", "antidepressivo",
      "antidiabetico", "antidolorifico", "antiemetico", "antiemorragico", "antiepilettico", "antiglaucoma",
      "antigottoso", "antimicotico", "antinfiammatorio", "antinfiammatorio_intestinale", "antiparassitario",
      "antiparkinson", "antipertensivo", "antipsicotico", "antispastico", "antistaminico", "antitiroideo",
      "antivirale", "arni", "benzodiazepina", "betabloccante", "bifosfonato", "broncodilatatore",
      "calcio_antagonista", "chemioterapia", "corticosteroide", "dermatologico", "digitalico", "diuretico",
      "dpp4_inibitore", "eritropoietina", "gastroprotettore", "glp1_agonista", "immunosoppressore", "immunoterapia", "insulina",
      "integratore_minerale", "ipnotico", "ipoglicemizzante", "ipolipemizzante", "ipp", "lassativo", "levodopa",
      "miorilassante", "mucolitico", "nitrato", "ormone_sessuale", "ormone_tiroideo", "ormonoterapia", "sartano",
      "sglt2_inibitore", "stabilizzante_umore", "statina", "supplemento_ematologico", "target_therapy", "vaccino",
      "vasodilatatore", "vitamina", "vitamina_d"};
  ASSERT_EQ(kClasses.size(), 72u);
  static const RE2 kATC(R"(^[A-Z]\d{2}[A-Z]{2}\d{2}$|^[A-Z]\d{2}[A-Z]{2}$)");
  const auto& all = farmaciATC();
  ASSERT_GT(all.size(), 1000u);
  EXPECT_EQ(formulazioniStrippate().size(), 37u);
  size_t withATC = 0;
  for (const auto& e : all) {
    EXPECT_FALSE(e.Principio.empty());
    if (!e.ATC.empty()) {
      ++withATC;
      EXPECT_TRUE(RE2::FullMatch(e.ATC, kATC)) << e.Principio << " " << e.ATC;
    }
    EXPECT_TRUE(kClasses.contains(e.Classe)) << e.Principio << " " << e.Classe;
    for (const auto& b : e.Brands) {
      std::string key = normalizeFarmacoKey(b);
      EXPECT_NE(key, "acido") << e.Principio;
      EXPECT_NE(key, "calcio") << e.Principio;
    }
  }
  EXPECT_GT(withATC * 10, all.size() * 9) << "an ATC code for almost every ingredient";

  struct Row {
    std::string principio, atc, classe;
    std::vector<std::string> firstBrands;
  } rows[] = {
      {"metformina", "A10BA02", "antidiabetico",
       {"glucophage", "metforal", "metfonorm", "metformina", "zuglimet", "metforalmille", "keymet", "slowmet"}},
      {"sacubitril_valsartan", "C09DX04", "arni", {"entresto"}},
      {"levodopa_carbidopa", "N04BA02", "antiparkinson", {"sinemet", "duodopa", "oridopa"}},
      {"abacavir", "", "altro", {"ziagen", "abacavir"}},
  };
  for (const auto& r : rows) {
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.Principio == r.principio; });
    ASSERT_NE(it, all.end()) << r.principio;
    EXPECT_EQ(it->ATC, r.atc);
    EXPECT_EQ(it->Classe, r.classe);
    EXPECT_TRUE(it->ManualCuration);
    ASSERT_GE(it->Brands.size(), r.firstBrands.size());
    EXPECT_EQ(std::vector<std::string>(it->Brands.begin(), it->Brands.begin() + r.firstBrands.size()), r.firstBrands);
  }
}

// Both indexes keep the later entry of a repeated key; commentary keys are skipped but the
// provenance of a row is read.
TEST_F(FarmaciATCTest, LaterEntryWins) {
  const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
    if (n != "farmaci_atc.json") return std::nullopt;
    return R"({"_doc": "prova", "formulazioni_strippate": [" cp"],
      "farmaci": [
        {"principio": "alfa", "atc": "A01AA01", "classe": "altro", "brands": ["Uno", "Comune"]},
        {"principio": "beta", "atc": "B01AA01", "classe": "anticoagulante", "brands": ["comune cp"], "_source": "x", "_manual_curation": true},
        {"principio": "alfa", "atc": "A01AA02", "classe": "altro"}
      ]})";
  };
  auto sizes = loadFarmaciATC(src);
  ASSERT_TRUE(sizes.has_value());
  ASSERT_EQ(farmaciATC().size(), 3u);
  EXPECT_EQ(ResolveFarmaco("Comune")->Principio, "beta");
  EXPECT_EQ(ResolveFarmaco("alfa")->ATC, "A01AA02");
  EXPECT_EQ(ResolveFarmaco("uno 10 cp")->ATC, "A01AA01");  // the brand keeps its own entry
  EXPECT_EQ(farmaciATC()[1].Source, "x");
  EXPECT_TRUE(farmaciATC()[1].ManualCuration);
}

}  // namespace
}  // namespace breluna::engine
