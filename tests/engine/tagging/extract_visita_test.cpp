#include "engine/tagging/extract_visita.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class VisitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::string Show(const std::vector<ParametroVitale>& ps) {
    std::string out;
    for (const auto& p : ps) out += p.Nome + "=" + p.Valore + (p.Unita.empty() ? "" : " " + p.Unita) + ";";
    return out;
  }
};

TEST_F(VisitTest, RecognisesAVisitByScore) {
  const std::string pad = "\n" + std::string(90, '.');
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"Visita di controllo" + pad, true},                  // 2 points
      {"Esame obiettivo: nulla" + pad, false},              // 1 point
      {"Esame obiettivo: nulla\nCordiali saluti" + pad, true},
      {"Visita di controllo", false},                       // shorter than 80 bytes
      {"LETTERA DI DIMISSIONE\nNosologico 12\nVisita cardiologica in data" + pad, false},
      {"Esofagogastroduodenoscopia" + pad, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isVisitaSpecialistica(c.text), c.want) << c.text.substr(0, 40);
}

TEST_F(VisitTest, SpecialtyFromHeadings) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Visita Cardiologica del 12/03/2024", "cardiologia"},
      {"VISITA NEFROLOGICA", "nefrologia"},
      {"Ospedale X\nU.O. NEUROLOGIA\nreferto", "neurologia"},
      {"S.C. MEDICINA interna", "medicina"},
      {"Consulenza pneumologica", "pneumologia"},
      {"Referto di colonscopia totale", "gastroenterologia"},
      {"Referto generico", ""},
      {std::string(2000, ' ') + "Visita cardiologica", ""},  // past the first 2000 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(identificaSpecialita(c.text), c.want) << c.text.substr(0, 40);
}

TEST_F(VisitTest, ParametersBySpecialty) {
  struct Case {
    std::string text, specialty, want;
  } cases[] = {
      {"PA 130/80 FC 72 bpm", "cardiologia", "PA=130/80 mmHg;FC=72 bpm;"},
      // A drug whose name ends as the pressure's initials, with its strength: no pressure.
      {"levodopa/carbidopa 250/25 tre volte al di", "neurologia", ""},
      {"levodopa/benserazide 100/25, P.A. 125/75", "neurologia", "PA=125/75 mmHg;"},
      {"SpO2: 97% FR: 16 atti", "", "SpO2=97 %;FR=16 atti/min;"},
      {"peso 15 kg, poi peso: 82,5 altezza 170 cm", "", "peso=82.5 kg;altezza=170 cm;"},
      {"peso 15 kg", "", ""},
      {"VISUS OD: 10/10 VISUS OS: 8/10 IOP: 15 mmHg", "oculistica", "VISUS_OD=10/10;VISUS_OS=8/10;IOP=15 mmHg;"},
      {"VISUS OD: 10/10", "cardiologia", ""},
      // Tenths glued by a scan give no acuity; a Snellen fraction is one.
      {"VISUS OD: 1/104/10 VISUS OS: 2/10", "oculistica", "VISUS_OS=2/10;"},
      {"VISUS OD: 110 VISUS OS: 20/40", "oculistica", "VISUS_OS=20/40;"},
      {"FEV1: 78 %", "cardiologia", "FEV1=78 %;"},
      {"FEV1: 78 %", "", "FEV1=78 %;"},
      {"FVC: 3,1 L", "pneumologia", "FVC=3.1 L;"},
      {"FVC: 3,1 L", "cardiologia", ""},
      {"PaO2: 65,5 PaCO2 = 40 pH: 7.41", "pneumologia", "PaO2=65.5 mmHg;PaCO2=40 mmHg;pH=7.41;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Show(estraiParametriVitali(c.text, c.specialty)), c.want) << c.text << " / " << c.specialty;
}

TEST_F(VisitTest, ReadsTheRecordOfAVisit) {
  const std::string visit =
      "Ospedale Civile\nVISITA CARDIOLOGICA\nData esecuzione: 18/03/2025\n"
      "Anamnesi: ipertensione arteriosa\n"
      "Conclusioni: Si consiglia riposo. Cardiopatia ipertensiva\n"
      "Consigli: assume regolarmente ramipril\n"
      "PA 135/80 FC 72\n"
      "Dott. Mario Rossi";
  ASSERT_TRUE(isVisitaSpecialistica(visit));
  auto v = EstraiDatiVisita(visit, "v.docx", Time{});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Specialita, "cardiologia");
  EXPECT_EQ(v->Struttura, "Ospedale Civile");
  EXPECT_EQ(v->DataVisita, MakeUTC(2025, 3, 18, 0, 0, 0));
  EXPECT_EQ(v->Medico, "Mario Rossi");
  EXPECT_EQ(v->Anamnesi, "ipertensione arteriosa");
  // The first piece of the conclusions is advice: no principal diagnosis.
  ASSERT_EQ(v->Diagnosi.size(), 1u);
  EXPECT_EQ(v->Diagnosi[0].Testo, "Cardiopatia ipertensiva");
  EXPECT_EQ(v->Diagnosi[0].Tipo, "comorbidita");
  ASSERT_EQ(v->Farmaci.size(), 1u);
  EXPECT_EQ(v->Farmaci[0].Nome, "ramipril");
  // No examination section: the parameters come from the whole text.
  EXPECT_EQ(Show(v->ParametriVitali), "PA=135/80 mmHg;FC=72 bpm;");
  EXPECT_FALSE(EstraiDatiVisita(std::string(49, 'x'), "f", Time{}));
}

TEST_F(VisitTest, VisitDateAndPhysician) {
  EXPECT_EQ(estraiDataVisita("Data visita: 02/01/2024 Data di esecuzione: 03/01/2024"), MakeUTC(2024, 1, 3, 0, 0, 0));
  EXPECT_EQ(estraiDataVisita("Data visita: 02/01/2024"), MakeUTC(2024, 1, 2, 0, 0, 0));
  EXPECT_EQ(estraiDataVisita("Data esecuzione: 31/02/2024 Data visita: 02/01/2024"), std::nullopt);
  EXPECT_EQ(estraiDataVisita(std::string(1500, ' ') + "Data visita: 02/01/2024"), std::nullopt);
  EXPECT_EQ(estraiMedico("Firma: Dott.ssa Anna Verdi"), "Anna Verdi");
  EXPECT_EQ(estraiMedico("Dott. Anna Verdi\n" + std::string(600, '.')), "");  // only the last 500 bytes
}

}  // namespace
}  // namespace breluna::engine
