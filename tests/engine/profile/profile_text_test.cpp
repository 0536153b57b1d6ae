#include "engine/profile/profile_text.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/section_pii.h"

namespace breluna::engine {
namespace {

class ProfileTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(initTypes().has_value()); }
};

TEST_F(ProfileTextTest, EveryBlockInItsOrder) {
  ClinicalProfile p;
  p.Condizioni = {{.Nome = "diabete_tipo2", .Label = "Diabete mellito tipo 2", .CodiceICD9 = "250.00", .Sorgenti = {"a.pdf", "b.pdf"}},
                  {.Nome = "x", .Label = "Condizione senza codice"}};
  p.ValoriLab = {{.Nome = "HbA1c", .Valore = "7,2", .Unita = "%", .Data = *MakeDate(2025, 3, 4), .Sorgente = "lab.pdf"},
                 {.Nome = "PCR", .Valore = "negativa", .Sorgente = "lab.pdf"},
                 {.Nome = "eGFR", .Valore = "58"}};
  p.Terapie = {{.Nome = "metformina"}, {.Nome = "ramipril"}};
  p.Procedure = {{.Nome = "coronarografia"}};
  p.Lifestyle.emplace();
  p.Lifestyle->Fumo.Status = "pregresso";
  p.Lifestyle->Attivita.Status = "attivo";
  p.Sezioni = {{"diagnosi", "Diabete mellito"},
               {"terapia_in_corso", "Metformina 1000 mg"},
               {"anamnesi", "Nome: Alfa\nCognome: Beta"},  // personal data only: no block
               {"esame_obiettivo", "non stampato"},
               {"epicrisi", ""}};
  EXPECT_EQ(FormatProfile(p),
            "CONDIZIONI RILEVATE:\n"
            "- Diabete mellito tipo 2 (250.00) [da: a.pdf, b.pdf]\n"
            "- Condizione senza codice\n"
            "\n"
            "VALORI DI LABORATORIO:\n"
            "- HbA1c: 7,2 % (04/03/2025) [lab.pdf]\n"
            "- PCR: negativa [lab.pdf]\n"
            "- eGFR: 58\n"
            "\n"
            "TERAPIE IN CORSO: metformina, ramipril\n"
            "\n"
            "PROCEDURE: coronarografia\n"
            "\n"
            "ABITUDINI: Fumo: pregresso; Attivita' fisica: attivo\n"
            "\n"
            "DIAGNOSI (copiato dal referto):\n"
            "Diabete mellito\n"
            "\n"
            "TERAPIA IN CORSO (copiato dal referto):\n"
            "Metformina 1000 mg");
}

TEST_F(ProfileTextTest, LeadingBlocksLeftOutAndNothingForEmptySources) {
  ClinicalProfile labsOnly;
  labsOnly.ValoriLab = {{.Nome = "Emoglobina", .Valore = "11.2", .Unita = "g/dL"}};
  EXPECT_EQ(FormatProfile(labsOnly), "VALORI DI LABORATORIO:\n- Emoglobina: 11.2 g/dL");

  ClinicalProfile quiet;
  quiet.Lifestyle.emplace();  // six empty habits
  quiet.Sezioni = {{"quadro_clinico", "  Dr. Rossi  "}};
  EXPECT_EQ(FormatProfile(quiet), "");
  EXPECT_EQ(FormatProfile(ClinicalProfile{}), "");

  ClinicalProfile sections;
  sections.Sezioni = {{"giudizio_diagnostico", "Quadro stabile"}, {"motivo_ricovero", "Dispnea"}};
  EXPECT_EQ(FormatProfile(sections),
            "GIUDIZIO_DIAGNOSTICO (copiato dal referto):\nQuadro stabile\n\nMOTIVO_RICOVERO (copiato dal referto):\nDispnea");
}

}  // namespace
}  // namespace breluna::engine
