// Conditions read in their context: a staging letter that names an arterial segment or a vertebra,
// an acronym inside a formula's or a scale's name, the many ways a stroke is written, the side of a
// deficit and the echocardiographic findings that are no heart failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/tnm_letter.h"

namespace breluna::engine {
namespace {

class ConditionsInContext : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::vector<ClinicalTag> Tag(std::string text) {
    DocParsed d;
    d.NomeFile = "lettera.pdf";
    d.Testo = std::move(text);
    d.TipoReferto = "Lettera di Dimissione";
    d.DataDocumento = *MakeDate(2025, 11, 20);
    return TagDocument(d);
  }
  static const ClinicalTag* Find(const std::vector<ClinicalTag>& tags, std::string_view nome) {
    auto it = std::find_if(tags.begin(), tags.end(),
                           [&](const ClinicalTag& t) { return t.Categoria == "condizione" && t.Nome == nome; });
    return it == tags.end() ? nullptr : &*it;
  }
  struct Case {
    const char* text;
    const char* condition;
    bool want;
  };
  static void Check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(Find(Tag(c.text), c.condition) != nullptr, c.want) << c.text;
  }
};

TEST(TNMLetter, ElementsAndTheirClause) {
  for (const char* k : {"m1", "M1", "pn2", "t1b", "tis", "mx", "cT2"}) EXPECT_TRUE(isTNMLetter(text::ToLower(k))) << k;
  for (const char* k : {"l1", "s1", "d2", "m5", "m1e", "nyha", "m"}) EXPECT_FALSE(isTNMLetter(k)) << k;
  struct Case {
    const char* text;
    bool bare;
  } cases[] = {
      {"occlusione del tratto m1 dell'arteria cerebrale media sinistra, segmento m2 pervio.", true},
      {"adenocarcinoma pt2 n1 m1 del colon", false},
      {"stadio iv (m1)", false},
      {"m1 per localizzazioni epatiche", false},
      {"carcinoma polmonare; occlusione del tratto m1.", true},
  };
  for (const auto& c : cases) {
    std::string_view t = c.text;
    size_t p = t.find("m1");
    EXPECT_EQ(letteraTNMSenzaContesto(t, p, p + 2), c.bare) << c.text;
  }
}

// A TNM letter gives a metastasis only where the clause speaks of staging.
TEST_F(ConditionsInContext, StagingLettersOnlyInAStagingContext) {
  Check({
      {"Angio-TC: occlusione del tratto M1 dell'arteria cerebrale media sinistra, trattata con trombectomia.",
       "neoplasia_metastatica", false},
      {"Diagnosi: adenocarcinoma del colon, pregressa occlusione del tratto M1 dell'arteria cerebrale media.",
       "neoplasia_metastatica", false},
      {"Frattura della vertebra L1, irritazione della radice S1, tratto D2 del duodeno nella norma.",
       "neoplasia_metastatica", false},
      {"Adenocarcinoma del colon pT2 N1 M1, in chemioterapia.", "neoplasia_metastatica", true},
      {"Carcinoma polmonare in stadio IV (M1).", "neoplasia_metastatica", true},
      {"Adenocarcinoma del retto M1 per localizzazioni epatiche.", "neoplasia_metastatica", true},
  });
}

// The name of a formula, a scale or a regimen is not the disease its acronym abbreviates.
TEST_F(ConditionsInContext, AcronymsInsideNamesAreNoDisease) {
  Check({
      {"Esami: creatinina 0,9 mg/dL, eGFR (CKD-EPI) 82 mL/min.", "irc", false},
      {"Filtrato glomerulare stimato con formula MDRD 75 mL/min.", "irc", false},
      {"All'ingresso scala NIHSS 12, alla dimissione 4.", "ictus", false},
      {"Fibrillazione atriale, score CHA2DS2-VASc 3.", "ictus", false},
      {"Chemioterapia secondo protocollo FOLFOX.", "neoplasia_attiva", false},
      {"Malattia renale cronica (CKD) stadio 3b in nefropatia diabetica.", "irc", true},
  });
}

// A stroke as neurology letters write it, also beside the anticoagulation score of its patient.
TEST_F(ConditionsInContext, StrokeAsNeurologistsWriteIt) {
  Check({
      {"Diagnosi: ictus ischemico in territorio dell'arteria cerebrale media sinistra (novembre 2025).", "ictus",
       true},
      {"Quadro di ischemia cerebrale acuta.", "ictus", true},
      {"Stroke ischemico trattato con trombolisi.", "ictus", true},
      {"TC cranio: infarto cerebrale in sede temporale destra.", "ictus", true},
      {"RM encefalo: lesione ischemica acuta in sede capsulare sinistra.", "ictus", true},
      {"Score CHA2DS2-VASc 5. Diagnosi di dimissione: ictus ischemico cardioembolico.", "ictus", true},
      {"Ecocardiogramma: lesione ischemica acuta non evidente, cinetica conservata.", "ictus", false},
      {"Fibrillazione atriale ad alto rischio di ictus, in terapia con apixaban.", "ictus", false},
  });
  auto tags = Tag("Anamnesi: ictus ischemico nel 2019 in territorio dell'arteria cerebrale media sinistra.");
  const ClinicalTag* t = Find(tags, "ictus");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatDMY(t->Data).substr(6, 4), "2019");
}

// The side of a deficit is the one of its own words, not the hemisphere of its lesion.
TEST_F(ConditionsInContext, DeficitSideFromItsOwnWords) {
  struct Case {
    const char* text;
    const char* lato;
  } cases[] = {
      {"Diagnosi: emiparesi destra da lesione dell'emisfero sinistro.", "dx"},
      {"Diagnosi: emiparesi sinistra, lesione nell'emisfero destro.", "sn"},
      {"Diagnosi: emiparesi destra.", "dx"},
  };
  for (const auto& c : cases) {
    auto tags = Tag(c.text);
    const ClinicalTag* t = Find(tags, "emiplegia");
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->Modifiers.Lato, c.lato) << c.text;
  }
}

// Echocardiographic findings are no heart failure; its words, a NYHA class or a reduced fraction are.
TEST_F(ConditionsInContext, HeartFailureNeedsItsWords) {
  Check({
      {"Ecocardiogramma: FE 50%, lieve ipocinesia del setto, disfunzione diastolica di grado I.", "scompenso_cardiaco",
       false},
      {"Scompenso cardiaco cronico in classe NYHA II.", "scompenso_cardiaco", true},
      {"Insufficienza cardiaca a frazione di eiezione ridotta.", "scompenso_cardiaco", true},
  });
}

}  // namespace
}  // namespace breluna::engine
