#include "engine/profile/label_enrichment.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class LabelEnrichmentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

ConditionModifiers Mods(std::vector<std::string> sedi, std::string lato = "", std::string stadio = "",
                        std::vector<std::string> qualif = {}, std::string impatto = "") {
  ConditionModifiers m;
  m.Sedi = std::move(sedi);
  m.Lato = std::move(lato);
  m.Stadio = std::move(stadio);
  m.Qualificatori = std::move(qualif);
  m.ImpattoFunzionale = std::move(impatto);
  return m;
}

TEST_F(LabelEnrichmentTest, EnrichLabelSteps) {
  struct Case {
    const char* label;
    ConditionModifiers m;
    const char* want;
  } cases[] = {
      {"  Gastrite  ", {}, "  Gastrite  "},  // nothing to add: byte for byte
      {"Gonartrosi", Mods({"femore", "ginocchio"}), "Gonartrosi"},           // both implied
      {"Discopatia lombare", Mods({"l4", "anca"}), "Discopatia lombare dell'anca"},  // region implies l4
      {"Discopatia cervicale", Mods({"l4"}), "Discopatia cervicale"},          // another region
      {"Gastrite", Mods({"l4"}), "Gastrite"},                                  // level on a non-spine label
      {"Diabete mellito tipo 2", Mods({"carotidea"}), "Diabete mellito tipo 2"},  // systemic, no site
      {"Cardiopatia ischemica", Mods({"carotidea", "settale"}), "Cardiopatia ischemica settale"},
      {"Infarto miocardico", Mods({"settale"}), "Infarto miocardico settale"},
      {"Gastrite", Mods({"settale"}), "Gastrite"},
      {"Gastrite", Mods({"polmone"}), "Gastrite"},   // respiratory site on a non-respiratory label
      {"Artrosi", Mods({"prostata"}), "Artrosi"},     // sex-specific organ off an oncologic label
      {"Carcinoma della prostata", Mods({"linfonodi"}), "Carcinoma della prostata"},  // tumour with its organ
      {"Frattura del collo femore", Mods({"collo del femore"}), "Frattura del collo femore"},  // redundant
      {"Frattura del femore", Mods({"tibia", "collo"}), "Frattura del femore collo"},  // one limb segment only
      {"Carcinoma della vescica", Mods({}, "bilat"), "Carcinoma della vescica"},
      {"Coxartrosi destra", Mods({}, "dx"), "Coxartrosi destra"},
      {"Mieloma multiplo", Mods({}, "sn"), "Mieloma multiplo"},
      {"Retinopatia diabetica", Mods({}, "dx"), "Retinopatia diabetica"},
      {"Artrosi ginocchio", Mods({}, "sn"), "Artrosi ginocchio sinistro"},
      {"Artrosi", Mods({}, "", "III"), "Artrosi (III)"},
      {"Artrosi", Mods({}, "", "70%"), "Artrosi (70%)"},
      {"Artrosi", Mods({}, "", "II/III"), "Artrosi (II/III)"},
      {"Artrosi", Mods({}, "", "IIIb"), "Artrosi IIIb"},
      {"Scompenso cardiaco", Mods({}, "", "NYHA II"), "Scompenso cardiaco NYHA II"},
      {"Carcinoma stadio IV", Mods({}, "", "III"), "Carcinoma stadio IV"},
      {"Fibrillazione atriale parossistica", Mods({}, "", "grado 2"), "Fibrillazione atriale parossistica"},
      {"Enfisema polmonare", Mods({}, "", "", {"lievi", "grave"}), "Enfisema polmonare lieve"},
      {"Gastrite", Mods({}, "", "", {"cronico"}), "Gastrite cronica"},
      {"Ipertensione arteriosa", Mods({}, "", "", {"lieve", "essenziale"}), "Ipertensione arteriosa essenziale"},
      {"Linfoma", Mods({}, "", "", {"remissione"}), "Linfoma in remissione"},
      {"Gastrite", Mods({}, "", "", {"lab_patologico_recente"}), "Gastrite"},
      {"Osteomielite", Mods({"piede"}, "", "", {"cronica"}), "Osteomielite cronica del piede"},
      {"Osteomielite", Mods({"piede"}, "dx", "", {"cronica"}), "Osteomielite cronica del piede destro"},
      {"Artrosi", Mods({}, "", "", {}, "con riduzione della mobilità"), "Artrosi con riduzione della mobilità"},
      {"Artrosi artrosi", Mods({"ginocchio"}), "Artrosi del ginocchio"},
      {"Diabete (tipo 2 con complicanze", Mods({}, "", "", {"scompensato"}), "Diabete"},
      // A qualifier follows the whole name, its type number included, and agrees with its noun;
      // a name that already ends in it keeps it once.
      {"Diabete mellito tipo 2", Mods({}, "", "", {"cronica"}), "Diabete mellito tipo 2 cronico"},
      {"Cuore polmonare", Mods({}, "", "", {"cronica"}), "Cuore polmonare cronico"},
      {"Malattia renale cronica", Mods({}, "", "", {"cronica"}), "Malattia renale cronica"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnrichLabel(c.label, c.m), c.want) << c.label;
}

// A catalogue label whose side the text contradicts follows the text and drops the dominance it
// inferred from its side; it never reads «sinistra» beside a right-sided modifier.
TEST_F(LabelEnrichmentTest, LabelSideFollowsTheText) {
  struct Case {
    const char* label;
    const char* lato;
    const char* want;
  } cases[] = {
      {"Emiplegia sinistra (emisfero non dominante)", "dx", "Emiplegia destra"},
      {"Emiplegia destra (emisfero dominante)", "sn", "Emiplegia sinistra"},
      {"Emiplegia destra (emisfero dominante)", "dx", "Emiplegia destra (emisfero dominante)"},
      {"Scompenso cardiaco sinistro", "dx", "Scompenso cardiaco destro"},
      {"Emiplegia", "dx", "Emiplegia destra"},
      // Both legs, or all four limbs: no side, whichever side the text names the worse one.
      {"Paraparesi", "sn", "Paraparesi"},
      {"Tetraplegia", "dx", "Tetraplegia"},
  };
  for (const auto& c : cases) {
    std::string got = EnrichLabel(c.label, Mods({}, c.lato));
    EXPECT_EQ(got, c.want) << c.label << " / " << c.lato;
  }
}

// The code follows the side the label ends with: a hemisphere-dominance code read from the
// catalogue's side word becomes the unspecified-hemisphere code once the text's side replaces it,
// never the code of the side the text contradicts.
TEST_F(LabelEnrichmentTest, CodeFollowsTheLabelsSide) {
  struct Case {
    const char* code;
    const char* label;
    const char* lato;
    const char* want;
  } cases[] = {
      {"342.92", "Emiplegia sinistra (emisfero non dominante)", "dx", "342.90"},
      {"342.91", "Emiplegia destra (emisfero dominante)", "sn", "342.90"},
      {"438.22", "Emiplegia sinistra da malattia cerebrovascolare", "dx", "438.20"},
      {"342.91", "Emiplegia destra (emisfero dominante)", "dx", "342.91"},  // the text agrees
      {"342.92", "Emiplegia sinistra (emisfero non dominante)", "", "342.92"},
      {"428.1", "Scompenso cardiaco sinistro", "dx", "428.1"},  // no hemisphere in the code
  };
  for (const auto& c : cases) EXPECT_EQ(codeFollowsSide(c.code, c.label, c.lato), c.want) << c.code << " / " << c.lato;

  ProfiloCondizione hemiplegia;
  hemiplegia.Nome = "emiplegia";
  hemiplegia.Label = "Emiplegia sinistra (emisfero non dominante)";
  hemiplegia.CodiceICD9 = "342.92";
  hemiplegia.Modifiers.Lato = "dx";
  EXPECT_EQ(cleanAndEnrichLabel(hemiplegia), "Emiplegia destra");
  EXPECT_EQ(certificateCode(hemiplegia), "342.90");
}

TEST_F(LabelEnrichmentTest, LengthCapCutsAtTheLastBlankPastByte30) {
  // 130 bytes, last blank within the first 120 at byte 112.
  std::string longLabel = std::string(40, 'a') + " " + std::string(71, 'b') + " " + std::string(17, 'c');
  ASSERT_EQ(longLabel.size(), 130u);
  ASSERT_EQ(longLabel.rfind(' ', 119), 112u);
  EXPECT_EQ(EnrichLabel(longLabel, Mods({}, "", "", {}, "x")), longLabel.substr(0, 112));
  // The only blank in the first 120 bytes lies at byte 20: no cut.
  std::string early = std::string(20, 'a') + " " + std::string(120, 'b');
  EXPECT_EQ(EnrichLabel(early, Mods({}, "", "", {}, "x")), early + " x");
  // A stage whose last part would be cut goes whole: no scale is left without its value.
  const std::string heart = "Scompenso cardiaco sistolico (da cardiopatia ischemica cronica trattata con angioplastica coronarica)";
  ConditionModifiers staged;
  staged.Stadio = "FE 37%, NYHA II-III";
  EXPECT_EQ(EnrichLabel(heart, staged), heart + " FE 37%");
}

TEST_F(LabelEnrichmentTest, DedupConsecutiveTokens) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Artrosi artrosi ginocchio", "Artrosi ginocchio"},
      {"Artrosi, artrosi", "Artrosi"},
      {"Artrosi, gonartrosi", "Artrosi, gonartrosi"},
      // A decimal comma is no separator: the figure stays whole.
      {"Anemia sideropenica Hb 9,4 g/dL", "Anemia sideropenica Hb 9,4 g/dL"},
      {"Diabete HbA1c 7,2%, 7,2%", "Diabete HbA1c 7,2%"},
      {"Artrosi", "Artrosi"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dedupConsecutiveTokensInLabel(c.in), c.want) << c.in;
}

TEST_F(LabelEnrichmentTest, CertificateLabelOfACondition) {
  ProfiloCondizione c;
  c.Nome = "esiti_frattura";
  c.Label = "Frattura del femore";
  EXPECT_EQ(cleanAndEnrichLabel(c), "Esiti di frattura del femore");
  c.Label = "Esiti di frattura del femore";
  c.Modifiers.Qualificatori = {"pregressa", "scomposto"};  // the residual one never shows
  EXPECT_EQ(cleanAndEnrichLabel(c), "Esiti di frattura del femore scomposta");
  EXPECT_EQ(c.Modifiers.Qualificatori.size(), 2u);  // the record is only read
  c.Nome = "postumi_ictus";
  c.Label = "Ictus ischemico NAS";
  c.Modifiers = {};
  EXPECT_EQ(cleanAndEnrichLabel(c), "Esiti di ictus ischemico");
}

// A site joins the label with «di» and its article, and the side agrees with the noun it follows:
// the site once one is added, else the organ the label names last, whatever its ending says
// («alluce», «carotide», «mano»). An adjective site keeps the label's noun.
TEST_F(LabelEnrichmentTest, SiteAndSideAgreeWithTheirNoun) {
  struct Case {
    const char* label;
    ConditionModifiers m;
    const char* want;
  } cases[] = {
      {"Amputazione dell'alluce", Mods({"piede"}, "dx"), "Amputazione dell'alluce del piede destro"},
      {"Gotta", Mods({"alluce"}, "sn"), "Gotta dell'alluce sinistro"},
      // A disease of the whole brain takes no «dell'encefalo»; a lesion in it does.
      {"Epilessia focale con alterazione della coscienza", Mods({"encefalo"}), "Epilessia focale con alterazione della coscienza"},
      {"Ascesso", Mods({"encefalo"}), "Ascesso dell'encefalo"},
      {"Spondilolistesi acquisita", Mods({"l4"}), "Spondilolistesi acquisita L4"},
      {"Infarto miocardico pregresso", Mods({"anteriore"}), "Pregresso infarto miocardico anteriore"},
      {"Infarto miocardico pregresso", Mods({}), "Infarto miocardico pregresso"},
      {"Gotta dell'alluce", Mods({}, "sn"), "Gotta dell'alluce sinistro"},
      {"Artrite", Mods({"mano"}, "dx"), "Artrite della mano destra"},
      {"Frattura", Mods({"omero"}, "sn"), "Frattura dell'omero sinistro"},
      // A label written for the whole limb gives its place to the bone the reports name, and never
      // takes a bone of the other limb.
      {"Esiti di frattura dell'arto inferiore", Mods({"femore"}, "dx"), "Esiti di frattura del femore destro"},
      {"Esiti di frattura dell'arto superiore", Mods({"polso"}, "sn"), "Esiti di frattura del polso sinistro"},
      {"Esiti di frattura dell'arto inferiore", Mods({"omero"}, "dx"), "Esiti di frattura dell'arto inferiore destro"},
      {"Neoplasia", Mods({"stomaco"}), "Neoplasia dello stomaco"},
      {"Borsite", Mods({"spalla"}, "dx"), "Borsite della spalla destra"},
      {"Ulcera", Mods({"caviglia"}, "sn"), "Ulcera della caviglia sinistra"},
      {"Adenopatia", Mods({"linfonodi"}), "Adenopatia dei linfonodi"},
      // an adjective site: no article, and the side agrees with the label's noun
      {"Ernia discale", Mods({"lombare"}, "dx"), "Ernia discale lombare destra"},
      // the organ the label already names in the plural is not added in the singular
      {"Artrosi nodale delle mani", Mods({"mano"}), "Artrosi nodale delle mani"},
      // a noun the table does not know stays as written
      {"Borsite", Mods({"olecrano"}), "Borsite olecrano"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnrichLabel(c.label, c.m), c.want) << c.label;
}

TEST_F(LabelEnrichmentTest, TextPredicates) {
  EXPECT_TRUE(labelHasStadioMarker("carcinoma pt2n1m0"));
  EXPECT_TRUE(labelHasStadioMarker("scompenso nyha ii"));
  EXPECT_FALSE(labelHasStadioMarker("artrosi t5n1"));
  EXPECT_FALSE(labelHasStadioMarker("nyha"));
  EXPECT_TRUE(qualifContainsStadioMarker("nyha"));
  EXPECT_FALSE(qualifContainsStadioMarker("t2n1"));
  struct G {
    const char *word, *gender;
  } genders[] = {{"Artrosi", "f"}, {"infezione", "f"}, {"gastrite", "f"}, {"carcinoma", "m"}, {"frattura", "f"},
                 {"ictus", ""},    {"infermità", "f"}, {"edema", "m"},     {"nodulo", "m"},     {"", ""}};
  for (const auto& g : genders) EXPECT_EQ(italianGenderOf(g.word), g.gender) << g.word;
  EXPECT_EQ(normalizeQualifierGender("scomposto", "Esiti di frattura del femore"), "scomposta");
  EXPECT_EQ(normalizeQualifierGender("cronica", "Glaucoma"), "cronico");
  EXPECT_EQ(normalizeQualifierGender("lieve", "Glaucoma"), "lieve");
  struct W {
    const char *text, *word;
    bool want;
  } words[] = {{"artrosi anca dx", "anca", true},  {"bianca", "anca", false},   {"anca_dx", "anca", true},
               {"ancata anca", "anca", true},      {"ancaè", "anca", false},     {"anca", "", false}};
  for (const auto& w : words) EXPECT_EQ(hasWordBoundaryMatch(w.text, w.word), w.want) << w.text;
}

}  // namespace
}  // namespace breluna::engine
