#include "analysis/text_generation.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "compose/composer.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/certificato_diagnosi.h"

namespace breluna::analysis {
namespace {

engine::ProfiloCondizione Cond(std::string nome, std::string label, int gravity) {
  engine::ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Gravity = gravity;
  return c;
}

class TextGenerationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    ASSERT_TRUE(app::RunStartup().has_value());
  }
  static void TearDownTestSuite() { log::SetStderrEnabled(true); }

  TextGenerationTest() {
    profile.Eta = 74;
    profile.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", 8),
                          Cond("diabete_mellito_tipo_2", "Diabete mellito tipo 2", 6)};
  }
  engine::ClinicalProfile profile;
};

TextComposers::Fn Gives(std::string text) {
  return [text](const engine::ClinicalProfile&) -> Result<std::string> { return text; };
}
TextComposers::Fn Fails() {
  return [](const engine::ClinicalProfile&) -> Result<std::string> { return Fail("exec template: rotto"); };
}

TEST_F(TextGenerationTest, SectionsFallBackOneByOne) {
  // The diagnosi is the certificate facts' groups in the composer's wording, also when its
  // section falls back.
  const std::string fbDiagnosi = compose::ComposeDiagnosiRaggruppata(profile);
  const std::string fbDecorso = engine::GenerateFallbackDecorso(&profile);
  const std::string fbAnamnesi = engine::GenerateFallbackAnamnesi(profile);
  ASSERT_FALSE(fbDiagnosi.empty());

  {  // Every composer section fails or says nothing: three fallbacks, old-format sections empty.
    EstrazioneResult e;
    std::vector<std::string> w;
    generateText(e, true, w, profile, {Fails(), Gives(" \n "), Fails(), Fails(), Fails(), Fails()});
    EXPECT_EQ(e.Diagnosi, fbDiagnosi);
    EXPECT_EQ(e.Decorso, fbDecorso);
    EXPECT_EQ(e.Anamnesi, fbAnamnesi);
    EXPECT_EQ(e.AnamnesiVecchio + e.Obiettivita + e.Terapia, "");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with("⚠ Composer V2 — 3 sezione/i sono cadute in fallback V1 (legacy).")) << w[0];
  }
  {  // Only the old-format anamnesi fails: nothing counted.
    EstrazioneResult e;
    std::vector<std::string> w;
    generateText(e, true, w, profile, {Gives("D"), Gives("C"), Gives("A"), Fails(), Gives("O"), Gives("")});
    EXPECT_EQ(e.Diagnosi + e.Decorso + e.Anamnesi + e.AnamnesiVecchio + e.Obiettivita + e.Terapia, "DCAO");
    EXPECT_EQ(w, std::vector<std::string>{"Composer V2 applicato"});
  }
  {  // The composer off: the builders alone.
    EstrazioneResult e;
    std::vector<std::string> w;
    generateText(e, false, w, profile, {Gives("D"), Gives("C"), Gives("A"), Gives("V"), Gives("O"), Gives("T")});
    EXPECT_EQ(e.Diagnosi, fbDiagnosi);
    EXPECT_EQ(e.Anamnesi, fbAnamnesi);
    EXPECT_EQ(e.AnamnesiVecchio + e.Obiettivita + e.Terapia, "");
    EXPECT_EQ(w, std::vector<std::string>{"Composer V1 applicato"});
  }
  {  // A broken template reaches no caller: its section falls back; the diagnosi is the facts'.
    TextComposers broken = DefaultComposers();
    broken.Decorso = [](const engine::ClinicalProfile& p) {
      const compose::TemplateSource unclosed = [](const std::string& name) -> std::optional<std::string> {
        return name == "decorso" ? std::optional<std::string>("{{#principale}}") : compose::EmbeddedTemplates()(name);
      };
      return compose::ComposeSection(compose::Sezione::Decorso, compose::buildTemplateInput(p, true), unclosed);
    };
    EstrazioneResult e;
    std::vector<std::string> w;
    generateText(e, true, w, profile, broken);
    EXPECT_EQ(e.Decorso, fbDecorso);
    EXPECT_EQ(e.Diagnosi, fbDiagnosi);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with("⚠ Composer V2 — 1 sezione/i")) << w[0];
  }
  {  // The real composer on a plain profile needs no fallback.
    EstrazioneResult e;
    std::vector<std::string> w;
    generateText(e, true, w, profile);
    EXPECT_EQ(w, std::vector<std::string>{"Composer V2 applicato"});
    EXPECT_TRUE(e.Decorso.starts_with("Paziente di 74 anni con scompenso cardiaco")) << e.Decorso;
  }
}

TEST_F(TextGenerationTest, CodeReferencesLeaveDiagnosiAndDecorso) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Ipertensione (401.9); Diabete (250.00)", "Ipertensione; Diabete"},
      {"Portatore di pacemaker (V45.1)", "Portatore di pacemaker (V45.1)"},
      {"Frattura di femore (2019)", "Frattura di femore"},
      {"Valore (1234.5)", "Valore (1234.5)"},
  };
  for (const auto& c : cases) {
    EstrazioneResult e;
    e.Diagnosi = e.Decorso = c.in;
    e.Anamnesi = e.AnamnesiVecchio = "Ipertensione (401.9)";
    stripCodeReferences(e);
    EXPECT_EQ(e.Diagnosi, c.want);
    EXPECT_EQ(e.Decorso, c.want);
    EXPECT_EQ(e.Anamnesi + e.AnamnesiVecchio, "Ipertensione (401.9)Ipertensione (401.9)");
  }
}

TEST_F(TextGenerationTest, TextsStep) {
  const std::string kQ1 =
      "Q1 Neoplasia in atto rimosso: nessun marker attivo nei testi composti (solo familiarita' oncologica o segnali "
      "indiretti)";
  profile.Checkbox = {{"neoplasia_in_atto", true}, {"intrasportabilita", true}, {"competenza_anffas", false}};
  // The intransportability box is the question's answer: a bedridden patient in the profile.
  auto bedridden = Cond("allettamento", "Allettamento", 6);
  bedridden.Sorgenti = {"adi.pdf"};
  profile.Condizioni.push_back(bedridden);
  auto tumour = Cond("neoplasia_attiva", "Carcinoma della mammella", 8);
  tumour.Sorgenti = {"onco.pdf"};
  profile.Condizioni.push_back(tumour);
  auto familyOnly = [](EstrazioneResult& e, bool, std::vector<std::string>& w, const engine::ClinicalProfile&) {
    e.Anamnesi = "Familiarità per carcinoma mammario.";
    e.Diagnosi = "Ipertensione arteriosa (401.9)";
    w.push_back("Composer V2 applicato");
  };
  std::vector<std::string> w;
  EstrazioneResult e = ComposeCertificateTexts(&profile, true, w, familyOnly);
  EXPECT_FALSE(e.NeoplasiaInAtto);
  EXPECT_TRUE(e.Intrasportabilita);
  EXPECT_FALSE(e.GravitaDM2007 || e.CompetenzaANFFAS || e.FattoIllecitoTerzi);
  EXPECT_EQ(e.Diagnosi, "Ipertensione arteriosa");
  EXPECT_EQ(w, (std::vector<std::string>{"Composer V2 applicato", kQ1}));

  // A text that names an active tumour keeps the flag.
  auto active = [](EstrazioneResult& e, bool, std::vector<std::string>&, const engine::ClinicalProfile&) {
    e.Diagnosi = "Carcinoma mammario in trattamento chemioterapico";
  };
  w.clear();
  EXPECT_TRUE(ComposeCertificateTexts(&profile, true, w, active).NeoplasiaInAtto);
  EXPECT_TRUE(w.empty());

  // The boxes follow the questions' rules: a tumour in remission is not in progress, and a heart
  // failure without class IV does not meet the decree, whatever the catalogue ticked.
  profile.Condizioni.back().Label = "Carcinoma della mammella in remissione completa";
  profile.Checkbox["gravita_dm_2007"] = true;
  w.clear();
  e = ComposeCertificateTexts(&profile, true, w, active);
  EXPECT_FALSE(e.NeoplasiaInAtto);
  EXPECT_FALSE(e.GravitaDM2007);
  profile.ValoriLab.push_back({.Nome = "nyha", .Valore = "IV"});
  EXPECT_TRUE(ComposeCertificateTexts(&profile, true, w, active).GravitaDM2007);

  // Without the bedridden patient the question says no, and so does the box, whatever the
  // catalogue ticked.
  std::erase_if(profile.Condizioni, [](const engine::ProfiloCondizione& c) { return c.Nome == "allettamento"; });
  EXPECT_FALSE(ComposeCertificateTexts(&profile, true, w, active).Intrasportabilita);

  // No retained profile: an empty record and no line at all.
  w.clear();
  e = ComposeCertificateTexts(nullptr, true, w, familyOnly);
  EXPECT_EQ(e.Anamnesi + e.Decorso + e.Diagnosi + e.AnamnesiVecchio + e.Obiettivita + e.Terapia, "");
  EXPECT_FALSE(e.NeoplasiaInAtto || e.Intrasportabilita);
  EXPECT_TRUE(w.empty());
}

// The metastasis phrase lives in the facts only: deciding them, again and again, and composing
// the texts leave the profile's conditions as they were, and the decorso still says it.
TEST_F(TextGenerationTest, MetastasisPhraseLivesInTheFactsOnly) {
  profile.Condizioni = {Cond("neoplasia_attiva", "Adenocarcinoma del polmone", 9),
                        Cond("neoplasia_metastatica", "Metastasi epatiche", 9)};
  engine::BuildCertificateFacts(profile);
  ASSERT_EQ(profile.Condizioni.size(), 2u);  // the metastases stay listed
  EXPECT_TRUE(profile.Condizioni[0].Modifiers.ImpattoFunzionale.empty());
  ASSERT_EQ(profile.Certificato->FrasiMetastasi.size(), 1u);
  EXPECT_EQ(profile.Certificato->FrasiMetastasi[0].Frase, "con metastasi epatiche");
  engine::BuildCertificateFacts(profile);
  EXPECT_EQ(profile.Certificato->FrasiMetastasi.size(), 1u);
  std::vector<std::string> w;
  const EstrazioneResult e = ComposeCertificateTexts(&profile, true, w, nullptr);
  EXPECT_TRUE(profile.Condizioni[0].Modifiers.ImpattoFunzionale.empty());
  EXPECT_TRUE(text::Contains(e.Decorso, "con metastasi epatiche")) << e.Decorso;
  // A profile without its facts (built by hand) is composed alike and stays untouched.
  engine::ClinicalProfile bare;
  bare.Condizioni = profile.Condizioni;
  bare.Eta = profile.Eta;
  const EstrazioneResult same = ComposeCertificateTexts(&bare, true, w, nullptr);
  EXPECT_TRUE(bare.Condizioni[0].Modifiers.ImpattoFunzionale.empty());
  EXPECT_FALSE(bare.Certificato.has_value());
  EXPECT_EQ(same.Decorso, e.Decorso);
  EXPECT_EQ(same.Diagnosi, e.Diagnosi);
}

}  // namespace
}  // namespace breluna::analysis
