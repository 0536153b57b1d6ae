#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/metatag.h"
#include "tags_of.h"

namespace breluna::engine {
namespace {

class MisureDiUnaProva : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static DocParsed Referto(std::string text, std::string tipo) {
    DocParsed d;
    d.NomeFile = "referto.pdf";
    d.Testo = std::move(text);
    d.TipoReferto = std::move(tipo);
    d.DataDocumento = *MakeDate(2026, 2, 17);
    return d;
  }
  // name -> value of the "lab" tags the whole tagger gives for the names asked, «@ingresso» after
  // a value it marks as read on admission; a name it does not give is absent.
  static std::map<std::string, std::string> Letti(const DocParsed& d, const std::vector<std::string>& names) {
    std::map<std::string, std::string> out;
    for (const auto& t : testutil::TagsOf(TagDocument(d), "lab"))
      for (const auto& n : names)
        if (t.Nome == n && !out.contains(n)) out[n] = t.Valore + (t.Sezione == kSezioneIngressoAcuto ? "@ingresso" : "");
    return out;
  }
};

// The heart rate, the pressure and the saturation of an exercise test as reports write them —
// at the peak, during the effort, at the end of a walk, after the test, in its recovery — are no
// resting vital signs; the same report's resting figures are. Near-misses: a resting mark nearer
// to the value than the test's words, a symptom «da sforzo» beside a visit's figures, a test only
// planned in another sentence.
TEST_F(MisureDiUnaProva, ExerciseFiguresAreNotVitalSigns) {
  const std::vector<std::string> vitals = {"frequenza_cardiaca", "PA_sistolica", "PA_diastolica", "saturazione_O2"};
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"Prova da sforzo al treadmill, protocollo di Bruce: al picco FC 162 bpm, PA 190/92 mmHg.", {}},
      {"Ecocardiogramma da sforzo: sotto sforzo FC 140 bpm.\nDopo test PA 160/88 mmHg.", {}},
      {"Cicloergometro: PA 150/80 mmHg e FC 98 bpm al quarto minuto di recupero.", {}},
      {"Test ergometrico: a riposo PA 128/78 mmHg, FC 66 bpm; al picco dello sforzo PA 188/90 mmHg, FC 149 bpm.",
       {{"PA_sistolica", "128"}, {"PA_diastolica", "78"}, {"frequenza_cardiaca", "66"}}},
      {"Test del cammino di sei minuti: 350 m, SpO2 87% e FC 118 bpm al termine della prova.\n"
       "SpO2 a riposo 95% in aria ambiente, FC 76 bpm.",
       {{"saturazione_O2", "95"}, {"frequenza_cardiaca", "76"}}},
      {"SpO2 96% a riposo e 88% dopo test.", {{"saturazione_O2", "96"}}},
      {"Riferisce dispnea da sforzo, PA 150/90 mmHg, FC 88 bpm, SpO2 96%.",
       {{"PA_sistolica", "150"}, {"PA_diastolica", "90"}, {"frequenza_cardiaca", "88"}, {"saturazione_O2", "96"}}},
      {"PA 135/85 mmHg, FC 70 bpm ritmica.\nSi programma test ergometrico.",
       {{"PA_sistolica", "135"}, {"PA_diastolica", "85"}, {"frequenza_cardiaca", "70"}}},
  };
  for (const auto& c : cases) {
    for (const char* tipo : {"Visita Cardiologica", "Visita Pneumologica"})
      EXPECT_EQ(Letti(Referto(c.text, tipo), vitals), c.want) << tipo << ": " << c.text;
  }
}

// A discharge letter writes a pressure on admission and again at discharge: the patient's current
// pressure is the discharge pair, both figures of it; a pressure whose later value is no pair, or
// is not written as a discharge one, stays the admission's, both figures marked so. A systolic
// and a diastolic figure never come from two different moments. Near-miss: a pressure with no
// admission or discharge words stays as written, unmarked.
TEST_F(MisureDiUnaProva, AdmissionAndDischargePressurePairs) {
  const std::vector<std::string> names = {"PA_sistolica", "PA_diastolica"};
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"PA all'ingresso 184/102 mmHg, alla dimissione 132/78 mmHg.", {{"PA_sistolica", "132"}, {"PA_diastolica", "78"}}},
      {"Al ricovero PA 190/110 mmHg; alla dimissione PA 126/74 mmHg.", {{"PA_sistolica", "126"}, {"PA_diastolica", "74"}}},
      {"In PS PA 178/96 mmHg; in reparto PA 138/82 mmHg.", {{"PA_sistolica", "138"}, {"PA_diastolica", "82"}}},
      {"PA all'ingresso 184/102 mmHg, alla dimissione 132 mmHg di sistolica.",
       {{"PA_sistolica", "184@ingresso"}, {"PA_diastolica", "102@ingresso"}}},
      {"PA 176/94 mmHg in PS, poi stabile.", {{"PA_sistolica", "176@ingresso"}, {"PA_diastolica", "94@ingresso"}}},
      {"PA 146/84 mmHg, FC 78 bpm.", {{"PA_sistolica", "146"}, {"PA_diastolica", "84"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Letti(Referto(c.text, "Lettera di dimissione"), names), c.want) << c.text;
}

// A lung-function table as a scan gives it back: each row's percentage of the predicted is read
// from the column its header names, the measured litres of a row in litres are kept apart, and
// the ratio FEV1/FVC is no row of either. A header broken over two lines and a row whose cells
// the scan put one per line are read as one. Near-misses: a table with only the «pre» and «post»
// columns (no percentage at all), a row whose cells do not line up with the header, and
// litres under two measured columns.
TEST_F(MisureDiUnaProva, SpirometryTableColumns) {
  const std::vector<std::string> names = {"FEV1", "FVC", "FEV1_litri"};
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"Parametro      Teorico   Misurato   % teorico\n"
       "FVC (L)        4,10      3,20       78\n"
       "FEV1 (L)       3,30      1,90       58\n"
       "FEV1/FVC (%)   80        59         74\n",
       {{"FVC", "78"}, {"FEV1", "58"}, {"FEV1_litri", "1.90"}}},
      // The percentage column first, the predicted last.
      {"Param.   %Pred   Best   Pred\n"
       "FEV1 (L)   61   2,01   3,29\n",
       {{"FEV1", "61"}, {"FEV1_litri", "2.01"}}},
      {"Parametro   Teorico   Misurato   %\n"
       "teorico\n"
       "FEV1 (L)\n"
       "3,05\n"
       "1,41\n"
       "46\n",
       {{"FEV1", "46"}, {"FEV1_litri", "1.41"}}},
      {"Parametro   Pre   Post\n"
       "FVC (L)     2,80  2,95\n"
       "FEV1 (L)    1,52  1,61\n",
       {}},
      {"Parametro   Teorico   Misurato   % teorico\n"
       "FEV1 (L)    3,12      1,7656%\n",
       {}},
      {"Parametro   Teorico   Pre   Post   % teorico\n"
       "FEV1 (L)    3,00      1,20  1,35   45\n",
       {{"FEV1", "45"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Letti(Referto(c.text, "Spirometria"), names), c.want) << c.text;
}

}  // namespace
}  // namespace breluna::engine
