// Admission and discharge values written inline in a sentence, as discharge letters write them.
#include "engine/tagging/admission_discharge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/timeutil.h"

namespace breluna::engine {
namespace {

// A sentence with one number marked by «@» (figures, or a class in Roman capitals): the text
// without the marker and the number's bounds.
struct Marked {
  std::string text;
  size_t at = 0, end = 0;
};
Marked marked(std::string text) {
  const size_t at = text.find('@');
  text.erase(at, 1);
  size_t end = at;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ',' ||
                                text[end] == 'I' || text[end] == 'V'))
    ++end;
  return {std::move(text), at, end};
}

// The discharge value of the marked number, or "" when the sentence gives none.
std::string dischargeOf(std::string text) {
  const Marked m = marked(std::move(text));
  return dischargeValue(m.text, m.at, m.end).value_or("");
}

TEST(AdmissionDischarge, InlineDischargeValue) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"All'ingresso indice di Barthel @20/100, alla dimissione 55/100.", "55"},
      {"Scala di Rankin modificata ingresso @4 / dimissione 2.", "2"},
      {"NIHSS da @13 (ingresso) a 6 (dimissione).", "6"},
      {"Creatinina in ingresso @2,65 mg/dL; in uscita 1,48 mg/dL.", "1,48"},
      {"Barthel @15 all'ingresso e 40 alla dimissione, deambula con ausilio.", "40"},
      {"eGFR @22 ml/min all'ingresso, alla dimissione pari a 41.", "41"},
      // Near misses: another measure after the discharge mark, a discharge in another sentence, no
      // discharge at all, a number that is a date.
      {"All'ingresso indice di Barthel @40, alla dimissione scala di Rankin 3.", ""},
      {"Barthel @40 all'ingresso. Alla dimissione 70.", ""},
      {"Barthel @40, in miglioramento.", ""},
      {"Barthel @40 all'ingresso, dimissione il 12/03/2026 a domicilio.", ""},
      // A class in Roman numerals has its discharge class written the same way, before or after
      // the mark, in a sentence or across a cell bar. Near misses: an article after the mark is
      // no class, nor is a Roman letter after a figure's discharge mark.
      {"Classe funzionale NYHA: @III all'ingresso, I alla dimissione.", "I"},
      {"NYHA in ingresso: @IV | alla dimissione: II", "II"},
      {"Classe NYHA @IV all'ingresso, alla dimissione II.", "II"},
      {"NYHA @III all'ingresso, i sintomi alla dimissione erano lievi.", ""},
      {"Classe NYHA @II-III alla dimissione.", ""},
      {"Azotemia @96 mg/dL all'ingresso, alla dimissione i valori rientrati.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dischargeOf(c.text), c.want) << c.text;
}

// The figure a series of one measure gives as today's, read from the number marked with «@».
std::string seriesOf(std::string text) {
  const Marked m = marked(std::move(text));
  return currentSeriesValue(m.text, m.at, m.end).value_or("");
}

// A sentence that follows one measure over time gives today's figure, or the newest year's when
// every figure has a year. Near misses: the first figure is today's, a figure of another measure
// or of another unit, a comment the series cannot place, two figures of one year, a bare number
// with no word of today, a figure with no time beside dated ones, a list of measures each with its
// parentheses.
TEST(AdmissionDischarge, CurrentFigureOfASeries) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"MoCA @27/30 nel 2019, 23/30 a luglio 2022, attualmente 18/30.", "18"},
      {"Glicata @9,4% a settembre 2024; 7,3% all'ultimo controllo.", "7,3"},
      {"Stadio Hoehn-Yahr @2 alla diagnosi, oggi 3 nelle fasi OFF.", "3"},
      {"H&Y @1,5 all'esordio, 2 nel 2021, 3 nel 2023, attualmente 4.", "4"},
      {"Tinetti @20/28 nel 2021, 14/28 nel 2024, 11/28 in data odierna.", "11"},
      {"MMSE @25/30 nel 2018, 21/30 nel 2023.", "21"},
      // Words after today's word say what today's figure means; a figure among them, or before
      // the word, leaves the clause a comment the series cannot place.
      {"DAS28 @5,8 a 02/2025, 3,9 oggi con minore dolore articolare.", "3,9"},
      {"MMSE @23/30 nel 2023, 16/30 attualmente (deficit di grado moderato).", "16"},
      {"DAS28 @5,8 a 02/2025, 3,9 oggi con VES 30.", ""},
      {"MMSE @23/30 nel 2023, oggi 16/30 dopo la sospensione della terapia.", ""},
      // A figure given again in another unit, or a measure in parentheses beside it.
      {"Glicata @8,7% (72 mmol/mol) nel 2022; 7,0% (53 mmol/mol) alla visita odierna.", "7,0"},
      {"Creatinina @1,7 (eGFR 38) a maggio 2023, 2,5 (eGFR 22) oggi.", "2,5"},
      {"Creatinina 1,7 mg/dL (eGFR @38 ml/min) a maggio 2023, attualmente 2,5 mg/dL (eGFR 22 ml/min).", "22"},
      {"MMSE @19/30 oggi, era 26/30 nel 2020.", ""},
      // Today's figure first, its earlier ones in the parentheses after it, whatever their years.
      {"MMSE @17/30 (era 25/30 nel 2021, 21/30 nel 2023).", ""},
      {"Glicata @7,4% (vs 8,9% nel 2022, 8,1% nel 2024).", ""},
      {"Creatinina @2,1 mg/dL (precedente 1,6 nel 2023, 1,8 nel 2024).", ""},
      // Near miss: parentheses that only give each figure's year leave the series running.
      {"MoCA @21/30 (2022), 18/30 (2024), oggi 15/30.", "15"},
      {"MMSE @22/30 nel 2024, MoCA 15/30 attualmente.", ""},
      {"HbA1c @8,2% nel 2023, 60 mmol/mol oggi.", ""},
      {"MMSE @24/30 nel 2022, in peggioramento, 18/30 oggi.", ""},
      {"MMSE @24/30 a marzo 2025, 22/30 a marzo 2025.", ""},
      {"Hoehn-Yahr @2 alla diagnosi, 3 nel 2024.", ""},
      {"MMSE @24/30 nel 2022, 20/30 alla visita.", ""},
      {"Creatinina @1,2 mg/dL (eGFR 58 ml/min), potassio 4,6 mmol/L oggi.", ""},
      {"Creatinina 1,2 (eGFR @58) nel 2024, azotemia 40 (uricemia 6) oggi.", ""},
      {"Glicata @7,9% (63 mmol/mol) nel 2023, 6,1 mmol/L la glicemia oggi.", ""},
      // An admission figure: the stay's later figures of the sentence follow it in order, the
      // last is today's. Near misses: a bare year (another time than the stay's), days out of
      // order, another measure, an earlier figure.
      {"Creatinina @2,4 mg/dl all'ingresso, 1,6 mg/dl al controllo del 18/03/2025.", "1,6"},
      {"Creatinina all'ingresso @2,4 mg/dl, al controllo del 18/03/2025 1,6 mg/dl.", "1,6"},
      {"Azotemia @110 mg/dl in pronto soccorso, successivamente 72 mg/dl.", "72"},
      {"Creatinina @2,4 mg/dl all'ingresso, 1,9 mg/dl il 10/03/2025, 1,5 mg/dl il 17/03/2025.", "1,5"},
      {"Creatinina @2,4 mg/dl all'ingresso, 1,2 mg/dl nel 2021.", ""},
      {"Creatinina @2,4 mg/dl all'ingresso, 1,5 mg/dl il 17/03/2025, 1,9 mg/dl il 10/02/2025.", ""},
      {"Creatinina @2,4 mg/dl all'ingresso, azotemia 80 mg/dl.", ""},
      {"Creatinina @2,4 mg/dl all'ingresso, era 1,1 mg/dl alla diagnosi.", ""},
      {"Creatinina @2,4 mg/dl, 1,6 mg/dl al controllo.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(seriesOf(c.text), c.want) << c.text;
}

// A score table with admission and discharge columns gives the discharge column, its cells
// written against the scale's maximum or not. Near misses: a row under no such header, a row with
// one column only.
TEST(AdmissionDischarge, DischargeColumnOfAScoreTable) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Scala\tIngresso\tDimissione\nTinetti\t@9/28\t19/28\n", "19"},
      {"Scala | Ingresso | Dimissione\nMMSE | @17 / 30 | 23 / 30\n", "23"},
      {"Scala\tAll'ingresso\tAlla dimissione\nBarthel\t@25/100\t70/100\n", "70"},
      {"Scala\tIngresso\tDimissione\nNIHSS\t@12\t4\n", "4"},
      {"Scala\tPunteggio\tMassimo\nTinetti\t@9/28\t28\n", ""},
      {"Scala\tIngresso\tDimissione\nTinetti\t@9/28\n", ""},
      // A class written in Roman numerals is a cell as a figure is; a word after it is none.
      {" Parametro      Ingresso      Dimissione\n Classe NYHA    @IV            III\n", "III"},
      {"Scala | Ingresso | Dimissione\nNYHA | @III | II\n", "II"},
      {"Scala\tIngresso\tDimissione\nNYHA\t@IV\tinvariata\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dischargeOf(c.text), c.want) << c.text;
}

TEST(AdmissionDischarge, AdmissionMarksAroundTheValue) {
  struct Case {
    const char* text;
    bool admission;
  } cases[] = {
      {"All'ingresso Barthel @30.", true},
      {"In pronto soccorso potassio @6,1 mmol/L.", true},
      {"Potassio @6,1 mmol/L in Pronto Soccorso, poi normalizzato.", true},
      {"Rankin @4 (ingresso).", true},
      // Near misses: the discharge mark stands nearer, the admission is another clause's.
      {"All'ingresso Barthel 35, alla dimissione Rankin @3.", false},
      {"Ricoverato in pronto soccorso; al controllo potassio @4,4 mmol/L.", false},
      {"Potassio @4,4 mmol/L, in pronto soccorso un mese prima altro valore.", false},
  };
  for (const auto& c : cases) {
    const Marked m = marked(c.text);
    EXPECT_EQ(admissionContext(m.text, m.at) || admissionAfter(m.text, m.end), c.admission) << c.text;
  }
}

// A gas value read on added oxygen, by the words of its sentence or right after it; the nearer
// room-air mark says it was not. Near misses: the oxygen of another sentence, a fraction of
// inspired oxygen of 21%, a saturation named «SpO2» (its «O2» is no oxygen given).
TEST(AdmissionDischarge, GasValueReadOnOxygen) {
  struct Case {
    const char* text;
    bool oxygen;
  } cases[] = {
      {"Emogasanalisi con occhialini nasali a 1,5 l/min: pH 7,41, pO2 @68 mmHg.", true},
      {"EGA (FiO2 31%): pO2 @77 mmHg.", true},
      {"Saturazione @93% in O2 3 l/min, a riposo.", true},
      {"Sotto ossigeno a 2 litri/min SpO2 @95%.", true},
      {"EGA in O2 2 l/min: pO2 71 mmHg; ripetuta in aria ambiente: pO2 @54 mmHg.", false},
      {"pO2 @58 mmHg (in AA), in ossigenoterapia da giugno.", false},
      {"Prescritta ossigenoterapia domiciliare. SpO2 @88% a riposo.", false},
      {"EGA con FiO2 0,21: pO2 @59 mmHg.", false},
      {"SpO2 @91%, pO2 62 mmHg.", false},
  };
  for (const auto& c : cases) {
    const Marked m = marked(c.text);
    EXPECT_EQ(inOssigeno(m.text, m.at, m.end), c.oxygen) << c.text;
  }
}

// The marks between a measure's name and its number are blanked, nothing else, and the offsets
// stay those of the text.
TEST(AdmissionDischarge, BlanksOnlyTheMarksBeforeANumber) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"NIHSS ingresso 11 / dimissione 5", "NIHSS          11 /            5"},
      {"creatinina in uscita: 1,2", "creatinina            1,2"},
      {"Rankin da 4 (ingresso)", "Rankin    4 (ingresso)"},
      {"Diagnosi alla dimissione: ictus", "Diagnosi alla dimissione: ictus"},
      {"da 4 settimane", "da 4 settimane"},
      // A Roman class right before its cell's end; near miss: an article after the mark.
      {"NYHA in ingresso: IV | alla dimissione: II", "NYHA              IV |                  II"},
      {"alla dimissione i parametri erano stabili", "alla dimissione i parametri erano stabili"},
      // One figure for both marks; near miss: the admission mark of a heading, no figure after.
      {"Barthel all'ingresso e alla dimissione 40/100", "Barthel                                40/100"},
      {"all'ingresso e alla dimissione il paziente era vigile", "all'ingresso e alla dimissione il paziente era vigile"},
  };
  for (const auto& c : cases) EXPECT_EQ(blankEpisodeMarks(c.text), c.want) << c.text;
}

// The figure a draft writes as the patient's now: the newest value under the name, never a
// doubtful one or one of an acute episode's admission; over a year before the folder's newest
// report it is old, and the draft dates it.
TEST(AdmissionDischarge, CurrentFigureOfTheProfile) {
  auto day = [](int y, int m, int d) { return *MakeDate(y, m, d); };
  auto value = [](std::string name, std::string v, Time t, std::string section = "", bool doubtful = false) {
    ProfiloValore out{.Nome = std::move(name), .Valore = std::move(v), .Data = t, .Sospetto = doubtful};
    out.Derivazioni.push_back(Derivazione{.File = "r.rtf", .Sezione = std::move(section)});
    return out;
  };
  const Time newest = day(2025, 9, 30);
  struct Case {
    std::string label;
    std::vector<ProfiloValore> values;
    std::string want;  // "" for none
    bool old = false;
  };
  const std::vector<Case> cases = {
      {"the newer report's", {value("peso", "86", day(2022, 2, 15)), value("peso", "71", day(2025, 9, 30))}, "71"},
      {"years old, nothing newer", {value("peso", "86", day(2022, 2, 15))}, "86", true},
      {"of the same year", {value("peso", "79", day(2025, 2, 11))}, "79"},
      {"a year and a day is still this year's", {value("GAF", "45", day(2024, 9, 30))}, "45"},
      {"an admission's is no current figure",
       {value("GAF", "50", day(2024, 1, 10)), value("GAF", "30", day(2025, 9, 1), std::string(kSezioneIngressoAcuto))}, "50",
       true},
      {"a doubtful one is none", {value("peso", "700", day(2025, 9, 30), "", true)}, ""},
      {"another name is none", {value("BMI", "31", day(2025, 9, 30))}, ""},
  };
  for (const auto& c : cases) {
    const ValoreAttuale got = valoreAttuale(c.values, newest, {"peso", "gaf"});
    EXPECT_EQ(got.Valore ? got.Valore->Valore : "", c.want) << c.label;
    EXPECT_EQ(got.Vecchio, c.old) << c.label;
  }
}

// A row under a line of dates gives the newest dated column's figure, whatever each cell writes
// beside it (a unit, a flag, a bracketed share of the predicted). A figure read inside a cell
// («52» of «1,45 L (52% pred)») takes the figure of the same place in the newest cell. «@» marks
// where the reader stands; "?" is a row whose cells cannot be matched to its dates.
TEST(AdmissionDischarge, NewestDatedColumnWhateverTheCellWrites) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Esame 10/2021 09/2025\nFEV1 @1,45 L (52% pred) 1,05 L (38% pred)\n", "1,05"},
      {"Esame 10/2021 09/2025\nFEV1 1,45 L (@52% pred) 1,05 L (38% pred)\n", "38"},
      {"Data 09/2025 10/2021\nVEMS 0,98 l (@35% teor.) 1,40 l (50% teor.)\n", "35"},
      {"Esame 10/2021 09/2025\nDLCO @61% 44%\n", "44"},
      {"Prelievo 03/02/2024 05/06/2025\nHb @9,8 L 11,2\n", "11,2"},
      {"Esame 10/2021 09/2025\nFVC @2,70 L (70%) -\n", "2,70"},
      // The newest cell writes no share: which figure is today's is not known.
      {"Esame 10/2021 09/2025\nFEV1 1,45 L (@52% pred) 1,05 L\n", "?"},
      // Three cells under two dates.
      {"Esame 10/2021 09/2025\nFEV1 @1,45 L 1,20 L 1,05 L\n", "?"},
      // A cell with its unit, then the reference interval: one value, no columns of the dates.
      {"Esame 01/2025 09/2025 11/2026\nEmoglobina @11,6 g/dL 12 16\n", "?"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const size_t at = text.find('@');
    text.erase(at, 1);
    const ColonnaDiRiga col = colonnaDatataPiuRecente(text, at);
    EXPECT_TRUE(col.Tabella) << c.text;
    EXPECT_EQ(col.Incerta ? std::string("?") : col.Valore, c.want) << c.text;
  }
}

}  // namespace
}  // namespace breluna::engine
