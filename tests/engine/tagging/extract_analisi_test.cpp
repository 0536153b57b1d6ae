#include "engine/tagging/extract_analisi.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/enrich_tags.h"
#include "testutil.h"

#include <map>
#include <set>

#include "common/text.h"

namespace breluna::engine {
namespace {

class LabReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::string Show(const std::vector<ValoreLabEstratto>& list) {
    std::string out;
    for (const auto& v : list) out += DumpJSON(ToJson(v)) + "\n";
    return out;
  }
};

TEST(SembraUnitaLab, TellsUnitsFromResultsAndRanges) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    std::string cell;
    bool want;
  };
  Case cases[] = {
      {"mg/dL", true},      {"x10^3/uL", true}, {"µmol/L", true},  {"%", false},  // no letter
      {"", false},          {"negativo", false}, {"3.5", false},   {"10E3", false},
      {"mg - dl", false},   {"ml/min/1.73m2", false},  // more than 12 characters
      {"U/L", true},        {"fL", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sembraUnitaLab(c.cell), c.want) << c.cell;
}

TEST_F(LabReportTest, Detection) {
  const std::string letter =
      "LETTERA DI DIMISSIONE\nDiagnosi alla dimissione: scompenso cardiaco.\nEsami ematochimici: glicemia "
      "110 mg/dl, creatinina 1,4 mg/dl, colesterolo 180 mg/dl, trigliceridi 150 mg/dl.\n";
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {std::string(49 - 31, 'x') + "glicemia creatinina colesterolo", false},  // 49 bytes
      // A referral letter: units 1 point ("mg/dl", "g/dl"), three analytes 2 points.
      {"Gentile collega, invio il paziente per controllo: glicemia 130 mg/dl, creatinina 1,4 mg/dl, "
       "colesterolo 250 mg/dl. Cordiali saluti.",
       true},
      // Two analytes and one unit family: 1 + 1.
      {"Gentile collega, invio il paziente per controllo: glicemia 130 mg/dl e creatinina 1,4 mg/dl. Saluti.", false},
      {"Centro prelievi Ospedale Maggiore\n12/03/2024   Sodio   140\n", true},  // phrase and tabular row
      {letter, false},                                                        // a discharge letter
  };
  for (const auto& c : cases) EXPECT_EQ(isAnalisiLab(c.text), c.want) << c.text;
}

TEST_F(LabReportTest, TabularRows) {
  const std::string header = "ESAME   ESITO   U.M.\n";
  struct Want {
    std::string originale, norm, valore, unita;
    bool fuoriRange = false;
    bool dated = true;
  };
  struct Case {
    std::string text;
    std::vector<Want> want;
  } cases[] = {
      {"12/03/2024   Glicemia   mg/dl   110", {{"Glicemia", "glicemia", "110", "mg/dl"}}},
      {"12/03/2024   Glicemia   mg/dl   110 *  ", {{"Glicemia", "glicemia", "110", "mg/dl", true}}},
      {"12/03/2024   Glicemia   mg/dl   1.234.5", {}},  // two points
      {"12/03/2024   Creatinina   mg/dl   1,25", {{"Creatinina", "creatinina", "1.25", "mg/dl"}}},
      // Three columns: the value table's unit for the analyte.
      {"12/03/2024   Emoglobina glicata   48", {{"Emoglobina glicata", "HbA1c", "48", "%"}}},
      // 110 mmol/L of glucose would be beyond any possible reading: the unit goes, the value stays.
      {"12/03/2024   Glicemia   mmol/L   110", {{"Glicemia", "glicemia", "110", ""}}},
      {"12/03/2024   Glicemia   mg/dl   110\n12/03/2024   Glicemia   mg/dl   98\r\n",
       {{"Glicemia", "glicemia", "110", "mg/dl"}}},
      // Qualitative outcomes only under their header; the unit cell after the outcome is taken.
      {header + "Urinocoltura   NEGATIVO", {{"Urinocoltura", "urinocoltura", "NEGATIVO", "", false, false}}},
      {"Urinocoltura   NEGATIVO", {}},
      {header + "Urinocoltura   NEGATIVO   mg/dl *", {{"Urinocoltura", "urinocoltura", "NEGATIVO", "mg/dl", true, false}}},
      {"12/03/2024   Neutrofili   /mmc   4500", {{"Neutrofili", "neutrofili_n", "4500", "/mmc"}}},
  };
  for (const auto& c : cases) {
    auto got = estraiValoriTabellari(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text << "\n" << Show(got);
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& w = c.want[i];
      EXPECT_EQ(got[i].NomeOriginale, w.originale) << c.text;
      EXPECT_EQ(got[i].NomeNorm, w.norm) << c.text;
      EXPECT_EQ(got[i].Valore, w.valore) << c.text;
      EXPECT_EQ(got[i].Unita, w.unita) << c.text;
      EXPECT_EQ(got[i].FuoriRange, w.fuoriRange) << c.text;
      if (w.dated) {
        ASSERT_TRUE(got[i].Data.has_value()) << c.text;
        EXPECT_EQ(FormatDMY(*got[i].Data), "12/03/2024");
      } else {
        EXPECT_FALSE(got[i].Data.has_value()) << c.text;
      }
    }
  }
}

TEST_F(LabReportTest, RecordTakesNarrativeValuesOnlyForFewTabularOnes) {
  const std::string two =
      "Ospedale San Paolo - Laboratorio analisi\nData prelievo: 05/03/2024\n"
      "12/03/2024   Glicemia   mg/dl   110\n12/03/2024   Sodio   mmol/l   140\n"
      "Nota: glicemia 98 mg/dl, creatinina 1,3 mg/dl;\n";
  auto r = EstraiDatiAnalisi(two, "lab.pdf", Time{});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Laboratorio, "Ospedale San Paolo - Laboratorio analisi");
  ASSERT_TRUE(r->DataPrelievo.has_value());
  EXPECT_EQ(FormatDMY(*r->DataPrelievo), "05/03/2024");
  ASSERT_EQ(r->Valori.size(), 3u) << Show(r->Valori);
  EXPECT_EQ(r->Valori[0].Valore, "110");  // the tabular glicemia, not the narrative one
  EXPECT_EQ(r->Valori[2].NomeNorm, "creatinina");
  EXPECT_EQ(r->Valori[2].Valore, "1.3");
  EXPECT_FALSE(r->Valori[2].Data.has_value());

  auto three = EstraiDatiAnalisi(two + "12/03/2024   Potassio   mmol/l   4,1\n", "lab.pdf", Time{});
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->Valori.size(), 3u) << Show(three->Valori);  // no narrative creatinina

  EXPECT_FALSE(EstraiDatiAnalisi("glicemia 110 mg/dl,", "", Time{}).has_value());  // under 30 bytes
  EXPECT_FALSE(EstraiDatiAnalisi("Referto senza alcun valore leggibile in questo testo.", "", Time{}).has_value());
}

TEST_F(LabReportTest, NarrativeValuesOncePerAnalyte) {
  auto got = estraiValoriNarrativi("glicemia 110 mg/dl, creatinina 1,2 mg/dl; glicemia 98 mg/dl\nfoo 12,\n");
  ASSERT_EQ(got.size(), 2u) << Show(got);
  EXPECT_EQ(got[0].NomeNorm, "glicemia");
  EXPECT_EQ(got[0].Valore, "110");
  EXPECT_EQ(got[0].Unita, "mg/dl");
  EXPECT_EQ(got[1].NomeOriginale, "creatinina");
  EXPECT_EQ(got[1].Valore, "1.2");
}

TEST_F(LabReportTest, NarrativeValueIsNeverHalfADecimal) {
  struct Case {
    std::string text, norm, valore, unita;  // norm "" = no value
  } cases[] = {
      {"glicemia 110,5 mg/dl, poi altro", "glicemia", "110.5", "mg/dl"},
      // A printout row: the number is followed by its unit and range, not by a comma; reading
      // «1,45» as «1» would be a wrong creatinine.
      {"Creatinina           1,45                   mg/dL           0,50 - 1,10\n", "", "", ""},
      {"creatinina 1, 2 e 3 volte\n", "creatinina", "1", ""},
  };
  for (const auto& c : cases) {
    auto got = estraiValoriNarrativi(c.text);
    if (c.norm.empty()) {
      EXPECT_TRUE(got.empty()) << c.text << "\n" << Show(got);
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.text << "\n" << Show(got);
    EXPECT_EQ(got[0].NomeNorm, c.norm);
    EXPECT_EQ(got[0].Valore, c.valore);
    EXPECT_EQ(got[0].Unita, c.unita);
  }
}

// Values in running text carry the date their sentence gives, not the report's; a number a
// comparison introduces is a threshold, not a value.
TEST_F(LabReportTest, NarrativeValuesTakeTheirSentenceDate) {
  const Time written = *MakeUTC(2025, 8, 20, 0, 0, 0);
  const std::string text =
      "Anamnesi: diabete mellito tipo 2 dal 2005. Esami del 10/03/2025: creatinina 1,42 mg/dL, "
      "colesterolo LDL 128 mg/dL, HbA1c 7,9% (63 mmol/mol).\nMetformina sospesa (eGFR inferiore a 30). "
      "Al controllo del 02/09/2025 potassio 5,1 mmol/L, glicemia 140 mg/dL; azotemia 60 mg/dL,\n";
  struct Want {
    std::string norm, valore;
    std::optional<Time> data;
  } want[] = {
      {"creatinina", "1.42", *MakeUTC(2025, 3, 10, 0, 0, 0)},
      {"colesterolo_LDL", "128", *MakeUTC(2025, 3, 10, 0, 0, 0)},
      {"potassio", "5.1", std::nullopt},  // a date after the report is no measurement date
      {"glicemia", "140", std::nullopt},
      {"azotemia", "60", std::nullopt},    // a new sentence without a date
  };
  auto got = estraiValoriNarrativi(text, written);
  ASSERT_EQ(got.size(), std::size(want)) << Show(got);  // no eGFR 30
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].NomeNorm, want[i].norm) << Show(got);
    EXPECT_EQ(got[i].Valore, want[i].valore) << Show(got);
    EXPECT_EQ(got[i].Data, want[i].data) << want[i].norm;
  }
}

TEST_F(LabReportTest, CanonicalNames) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"Creatinina urine spot", ""},  // a urine sample, and creatinina is a blood analyte
      {"Urinocoltura", "urinocoltura"},
      {"  Glicemia.. ", "glicemia"},
      {"Glicemia basale ore 8", "glicemia"},  // longest alias that is a prefix
      {"Emoglobina glicata HbA1c", "HbA1c"},
      {"Sconosciuto", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizzaNomeLab(c.name), c.want) << c.name;
}

TEST_F(LabReportTest, CapturedUnit) {
  struct Case {
    std::string name, value, unit, want;
  } cases[] = {
      {"Glicemia", "110", "mg/dl", "mg/dl"},
      {"Glicemia", "6.1", "mmol/L", "mmol/L"},
      {"Glicemia", "110", "mmol/L", ""},        // beyond the physical limits once converted
      {"Glicemia", "110", "pazienti", ""},      // not a unit
      {"Urinocoltura", "NEGATIVO", "mg", "mg"},  // no number to check
      {"Glicemia", "110", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unitaCatturataPerAnalita(c.name, c.value, c.unit), c.want) << c.name << " " << c.value << " " << c.unit;
}

TEST_F(LabReportTest, SamplingDate) {
  struct Case {
    std::string text, want;  // "" = none
  } cases[] = {
      {"Data del prelievo: 12/03/2024", "12/03/2024"},
      {"Data campione: 1.3.2024", "01/03/2024"},
      {"Data prelievo: 31/02/2024\nData esame: 01/03/2024", ""},  // impossible, and no fallback
      {std::string(1500, ' ') + "Data prelievo: 12/03/2024", ""},
  };
  for (const auto& c : cases) {
    auto d = estraiDataPrelievo(c.text);
    EXPECT_EQ(d ? FormatDMY(*d) : "", c.want) << c.text.substr(0, 60);
  }
}

TEST_F(LabReportTest, EnrichmentTurnsTheValuesIntoLabTags) {
  DocParsed doc;
  doc.NomeFile = "lab.pdf";
  doc.Testo =
      "Laboratorio analisi - Centro prelievi\n12/03/2024   Glicemia   mg/dl   110 *\n"
      "12/03/2024   Creatinina urine spot   mg/dl   80\n12/03/2024   Emoglobina glicata   6,8\n";
  std::vector<std::string> got;
  for (const auto& t : EnrichTagsFromDoc(doc))
    if (t.Categoria == "lab" && t.TipoSorgente == "analisi")
      got.push_back(t.Nome + " " + t.Valore + " " + t.Unita + " | " + t.Contesto + " | " + FormatDMY(t.Data));
  // The urine creatinine has no canonical name and gives no tag.
  EXPECT_EQ(got, (std::vector<std::string>{"glicemia 110 mg/dL | Glicemia | 12/03/2024",
                                           "HbA1c 6.8 % | Emoglobina glicata | 12/03/2024"}));
}

// A single-date report has no date column: «Esame  Risultato  Flag  Unità  Riferimento». Every
// row is read with the laboratory's flag and interval; a line whose tail is prose is no row.
TEST_F(LabReportTest, SingleDateTableRowsKeepFlagAndInterval) {
  std::string text = testutil::ReadFile(testutil::SourceDir() +
                                        "/tests/engine/tagging/data/lab_referti/referto_laboratorio_2025-06-18.txt");
  ASSERT_TRUE(isAnalisiLab(text));
  auto r = EstraiDatiAnalisi(text, "lab.pdf", *MakeDate(2025, 6, 18));
  ASSERT_TRUE(r.has_value());
  std::map<std::string, const ValoreLabEstratto*> by;
  for (const auto& v : r->Valori) by[v.NomeNorm] = &v;
  struct Want {
    std::string name, value, unit, flag, reference;
  } wants[] = {
      {"leucociti", "11.8", "x10^3/uL", "H", "4,00 - 10,00"},
      {"neutrofili_n", "8.90", "x10^3/uL", "H", "2,00 - 7,00"},
      {"linfociti_n", "1.80", "x10^3/uL", "", "1,00 - 4,00"},
      {"monociti_n", "0.62", "x10^3/uL", "", "0,20 - 1,00"},
      {"eosinofili_n", "0.31", "x10^3/uL", "", "0,00 - 0,50"},
      {"neutrofili", "75.4", "%", "H", "40,0 - 74,0"},
      {"emoglobina", "11.2", "g/dL", "L", "12,0 - 16,0"},
      {"piastrine", "245", "x10^3/uL", "", "150 - 400"},
      {"glicemia", "98", "mg/dL", "", "70 - 100"},
      {"creatinina", "1.05", "mg/dL", "H", "0,50 - 0,95"},
      {"eGFR", "58", "mL/min/1,73m\u00b2", "L", "> 60"},
      {"bilirubina_totale", "0.80", "mg/dL", "", "0,30 - 1,20"},
      {"bilirubina_diretta", "0.35", "mg/dL", "H", "< 0,30"},
      {"lipasi", "48", "U/L", "", "13 - 60"},
      {"CK", "210", "U/L", "A", "< 170"},
      {"LDH", "190", "U/L", "", "135 - 214"},
      {"ferritina", "12", "ng/mL", "L", "15 - 150"},
      {"saturazione_transferrina", "14", "%", "L", "20 - 50"},
      {"folati", "2.9", "ng/mL", "L", "> 3,9"},
      {"vitamina_B12", "310", "pg/mL", "", "197 - 771"},
      {"PCR", "0.4", "mg/dL", "", "< 0,5"},
      {"procalcitonina", "0.06", "ng/mL", "", "< 0,50"},
      {"troponina", "9", "ng/L", "", "< 16"},
      {"NT_proBNP", "380", "pg/mL", "H", "< 125"},
      {"INR", "1.08", "", "", "0,80 - 1,20"},
      {"D_dimero", "620", "ng/mL", "H", "< 500"},
      {"PTH", "88", "pg/mL", "H", "15 - 65"},
      {"HbA1c", "6.8", "%", "H", "4,0 - 6,0"},
      {"anti_TPO", "96", "UI/mL", "H", "< 34"},
      {"TSH", "3.10", "mUI/L", "", "0,27 - 4,20"},
      {"vitamina_D", "15", "ng/mL", "L", "30 - 100"},
      {"proteine_creatinina", "0.45", "mg/mg", "H", "< 0,20"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(by.contains(w.name)) << Show(r->Valori);
    const ValoreLabEstratto& v = *by.at(w.name);
    EXPECT_EQ(v.Valore, w.value);
    EXPECT_EQ(v.Unita, w.unit);
    EXPECT_EQ(v.Flag, w.flag);
    EXPECT_EQ(v.Riferimento, w.reference);
  }
  EXPECT_EQ(r->Valori.size(), std::size(wants)) << "every row of the report, each once";
  // Near misses: a comment after the value, a threshold in a sentence.
  for (const char* line : {"Glucosio            98          (campione emolizzato, ripetere)",
                           "Creatinina          superiore a 1,2 in due controlli"})
    EXPECT_TRUE(estraiValoriTabellari(line).empty()) << line;
}

// The names a general laboratory prints: each row is read with its interval, but for the ratios
// of the clotting times, deliberately left out (the value is no time and INR already reads the
// prothrombin time).
TEST_F(LabReportTest, EveryRowOfAGeneralPanelIsReadOrLeftOutOnPurpose) {
  std::string text = testutil::ReadFile(testutil::SourceDir() +
                                        "/tests/engine/tagging/data/lab_referti/referto_laboratorio_2025-06-10.txt");
  auto r = EstraiDatiAnalisi(text, "lab.pdf", *MakeDate(2025, 6, 10));
  ASSERT_TRUE(r.has_value());
  std::set<std::string> read;
  for (const auto& v : r->Valori) {
    read.insert(v.NomeOriginale);
    EXPECT_FALSE(v.Riferimento.empty()) << v.NomeOriginale;
  }
  bool inTable = false;
  for (const std::string& line : text::Split(text, "\n")) {
    if (line.starts_with("Esame")) { inTable = true; continue; }
    std::string name(text::TrimSpace(std::string_view(line).substr(0, line.find("  "))));
    if (!inTable || name.empty() || name.starts_with("Il ")) continue;
    const bool leftOut = name == "aPTT ratio" || name == "PT ratio";
    EXPECT_EQ(read.contains(name), !leftOut) << name;
  }
}

}  // namespace
}  // namespace breluna::engine
