#include "engine/tagging/metatag_lab.h"

#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"
#include "tags_of.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

class LabTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static DocParsed Doc(std::string text) {
    DocParsed d;
    d.NomeFile = "lettera.pdf";
    d.Testo = std::move(text);
    d.TipoReferto = "Lettera di dimissione";
    d.DataDocumento = *MakeDate(2024, 5, 10);
    return d;
  }
  // The "lab" tags of one name that the whole tagger gives.
  static std::vector<ClinicalTag> Labs(const std::vector<ClinicalTag>& tags, std::string_view name) {
    auto out = testutil::TagsOf(tags, "lab");
    std::erase_if(out, [&](const ClinicalTag& t) { return t.Nome != name; });
    return out;
  }
};

TEST_F(LabTextTest, TableHasItsRowsAndCompiles) {
  EXPECT_EQ(labTextPatterns().size(), 127u);
  std::set<std::string> names;
  for (const auto& r : labTextPatterns()) names.insert(r.Nome);
  EXPECT_EQ(names.size(), 121u);
  EXPECT_TRUE(initMetatag().has_value());
}

// The guards and conversions of the prose reader, one report text per case. An empty value
// means the name gives no tag.
TEST_F(LabTextTest, ProseValuesGuardsAndConversions) {
  struct Case {
    std::string text, name, value, unit;
  };
  Case cases[] = {
      {"VES 12/03/2024", "VES", "", ""},                      // the day of a date
      {"eGFR sec CK 39 ml/min", "CK", "", ""},                // CK names the formula
      {"Hb (glicata): 7,1 %", "emoglobina", "", ""},
      {"calcemia 2,3 mmol/l", "calcemia", "9.2", "mg/dl"},   // millimoles share the family
      {"PaO2 80/FiO2 0,21", "PaO2", "", ""},                  // a P/F ratio
      {"altezza 1,75 m", "altezza", "", ""},                  // refused by the physical limits
      {"NYHA III", "nyha", "3", ""},
      {"Child-Pugh B", "child_pugh", "8", ""},
      {"Child-Pugh B (9)", "child_pugh", "9", ""},
      {"Glicemia 95 - 110", "glicemia", "", ""},              // a reference range
      {"creatinina 1,2 g/dl", "creatinina", "", ""},          // a unit of another family
  };
  for (const auto& c : cases) {
    auto labs = Labs(TagDocument(Doc(c.text)), c.name);
    if (c.value.empty()) {
      EXPECT_TRUE(labs.empty()) << c.text << " -> " << (labs.empty() ? "" : labs[0].Valore);
      continue;
    }
    ASSERT_EQ(labs.size(), 1u) << c.text;
    EXPECT_EQ(labs[0].Valore, c.value) << c.text;
    if (!c.unit.empty()) {
      EXPECT_EQ(text::ToLower(labs[0].Unita), c.unit) << c.text;
    }
  }
}

// A spirometry and a six-minute walk as the reports write them: the FEV1 in litres with its
// share of the predicted, the walked distance and the lowest saturation of the same test. The
// near-misses are the ratio of two volumes, a share alone, a test not done and a desaturation of
// the night, which give none of them.
TEST_F(LabTextTest, SpirometryAndWalkTestFigures) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;  // name -> value; a name absent gives no tag
  } cases[] = {
      {"Spirometria: FEV1 1,20 L (48% del predetto).", {{"FEV1", "48"}, {"FEV1_litri", "1.20"}}},
      {"Spirometria: FEV1/FVC 0,61.", {}},
      {"Spirometria: FEV1 72%.", {{"FEV1", "72"}}},
      {"6MWT: 310 m.", {{"6MWT", "310"}}},
      {"Test del cammino di sei minuti: percorsi 180 metri, con desaturazione fino all'86%.",
       {{"6MWT", "180"}, {"6MWT_SpO2_min", "86"}}},
      {"Test del cammino non eseguito per dolore al ginocchio, SpO2 94%.", {}},
      {"Desaturazione notturna fino all'88% alla poligrafia.", {}},
  };
  for (const auto& c : cases) {
    const auto tags = TagDocument(Doc(c.text));
    for (std::string name : {"FEV1", "FEV1_litri", "6MWT", "6MWT_SpO2_min"}) {
      auto labs = Labs(tags, name);
      auto want = c.want.find(name);
      if (want == c.want.end()) {
        EXPECT_TRUE(labs.empty()) << c.text << " " << name << " -> " << (labs.empty() ? "" : labs[0].Valore);
        continue;
      }
      ASSERT_EQ(labs.size(), 1u) << c.text << " " << name;
      EXPECT_EQ(labs[0].Valore, want->second) << c.text << " " << name;
    }
  }
}

// The measures that grade a sensory loss, an epilepsy and a psychiatric disorder, as a visit
// writes them: each eye's corrected acuity, the binocular field left, each ear's threshold, the
// seizures of each kind per month, the GAF. Near-misses: an uncorrected acuity, one eye's field,
// sides without a threshold, seizures not counted per month, a GAF beyond its scale.
TEST_F(LabTextTest, SensorySeizureAndFunctioningMeasures) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"Visus corretto: OD 3/10, OS 1/20. Campo visivo binoculare residuo pari al 28%.",
       {{"visus_corretto_OD", "3/10"}, {"visus_corretto_OS", "1/20"}, {"campo_visivo_binoculare", "28"}}},
      {"Visus naturale OD 3/10, OS 1/20. Campo visivo OD 28%.", {}},
      {"Audiometria: soglia tonale media OD 68 dB, OS 91 dB.", {{"soglia_uditiva_OD", "68"}, {"soglia_uditiva_OS", "91"}}},
      {"Timpanogramma OD tipo A, OS tipo B.", {}},
      {"Riferisce 4 crisi focali al mese e 1 crisi tonico-clonica ogni due mesi; 3 crisi tonico-cloniche al mese a luglio.",
       {{"crisi_focali_mese", "4"}, {"crisi_tonico_cloniche_mese", "3"}}},
      {"Crisi focali sporadiche, 2 crisi in tutto nell'ultimo anno.", {}},
      {"Funzionamento globale: VGF 41.", {{"GAF", "41"}}},
      {"GAF 250 riportato per errore.", {}},
  };
  const char* names[] = {"visus_corretto_OD", "visus_corretto_OS", "campo_visivo_binoculare", "soglia_uditiva_OD",
                         "soglia_uditiva_OS", "crisi_focali_mese", "crisi_tonico_cloniche_mese", "GAF"};
  for (const auto& c : cases) {
    const auto tags = TagDocument(Doc(c.text));
    for (std::string name : names) {
      auto labs = Labs(tags, name);
      auto want = c.want.find(name);
      if (want == c.want.end()) {
        EXPECT_TRUE(labs.empty()) << c.text << " " << name << " -> " << (labs.empty() ? "" : labs[0].Valore);
        continue;
      }
      ASSERT_EQ(labs.size(), 1u) << c.text << " " << name;
      EXPECT_EQ(labs[0].Valore, want->second) << c.text << " " << name;
    }
  }
}

// The scales that grade a psychosis, a rheumatoid arthritis and an intellectual disability, as
// the visits write them: the PANSS total and its positive and negative subscales, the HoNOS, the
// DAS28 under the marker it was computed on, the HAQ, the full-scale IQ. Near-misses: another
// scale of the same field (BPRS, SDAI, HoNOSCA, a verbal IQ, an IQ «nella norma»), an IQ given as
// a range, and a relative's figure.
TEST_F(LabTextTest, ScalesThatGradeMindAndJoints) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"Valutazione psicometrica: PANSS totale 88 (sottoscala positiva 24, sottoscala negativa 29). HoNOS 19.",
       {{"PANSS", "88"}, {"PANSS_positiva", "24"}, {"PANSS_negativa", "29"}, {"HoNOS", "19"}}},
      {"PANSS: positiva 31, negativa 18, totale 97.", {{"PANSS", "97"}, {"PANSS_positiva", "31"}, {"PANSS_negativa", "18"}}},
      {"BPRS 48, HoNOSCA 21.", {}},
      {"La sorella ha una PANSS totale di 102.", {}},
      {"Attivita' di malattia: DAS28-PCR 4,87; HAQ-DI 1,375.", {{"DAS28_PCR", "4.87"}, {"HAQ", "1.375"}}},
      {"DAS28 (VES) 3,2 in remissione non raggiunta.", {{"DAS28_VES", "3.2"}}},
      {"DAS 28 pari a 2,4.", {{"DAS28", "2.4"}}},
      {"Attivita' di malattia: SDAI 22, CDAI 19.", {}},
      {"Alla WAIS-IV QI totale 52 (ICV 58, IRP 55).", {{"QI", "52"}}},
      {"Quoziente intellettivo 38 alla Leiter-3.", {{"QI", "38"}}},
      {"QI nella norma, QI verbale 84.", {}},
      {"QI stimato 40-45.", {}},
  };
  const char* names[] = {"PANSS", "PANSS_positiva", "PANSS_negativa", "HoNOS", "DAS28", "DAS28_PCR", "DAS28_VES", "HAQ", "QI", "PCR", "VES"};
  for (const auto& c : cases) {
    const auto tags = TagDocument(Doc(c.text));
    for (std::string name : names) {
      auto labs = Labs(tags, name);
      auto want = c.want.find(name);
      if (want == c.want.end()) {
        EXPECT_TRUE(labs.empty()) << c.text << " " << name << " -> " << (labs.empty() ? "" : labs[0].Valore);
        continue;
      }
      ASSERT_EQ(labs.size(), 1u) << c.text << " " << name;
      EXPECT_EQ(labs[0].Valore, want->second) << c.text << " " << name;
    }
  }
}

// The conversions bring the value into the compared unit before the normaliser sees it.
TEST_F(LabTextTest, WrittenUnitsAreConverted) {
  struct Case {
    std::string text, name, value, unit;
  };
  Case cases[] = {
      {"PCR 1,5 mg/dl", "PCR", "15.0", "mg/L"},
      {"FT4 15,0 pmol/l", "FT4", "1.17", "ng/dl"},  // the row reads only decimals
      {"BNP 2019 pg/ml", "BNP", "2019", "pg/ml"},
      {"PaO2 9 kPa", "PaO2", "68", "mmHg"},
  };
  for (const auto& c : cases) {
    auto labs = freeTextLabTags(Doc(c.text), c.text);
    auto it = std::find_if(labs.begin(), labs.end(), [&](const ClinicalTag& t) { return t.Nome == c.name; });
    ASSERT_NE(it, labs.end()) << c.text;
    EXPECT_EQ(it->Valore, c.value) << c.text;
    EXPECT_EQ(text::ToLower(it->Unita), text::ToLower(c.unit)) << c.text;
  }
}

// A number like a year is a value only with its unit written; the table reader is not asked.
TEST_F(LabTextTest, YearWithoutUnitIsNoValue) {
  EXPECT_TRUE(freeTextLabTags(Doc("BNP 2019"), "BNP 2019").empty());
  auto tags = freeTextLabTags(Doc("BNP 2019 pg/ml"), "BNP 2019 pg/ml");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Valore, "2019");
}

// One tag per analyte and report: the value written «all'ingresso» gives way to the report's
// later, discharge value.
TEST_F(LabTextTest, OneTagPerRowFromTheFirstAcceptedMatch) {
  auto tags = TagDocument(Doc("Creatinina 1,2 mg/dl all'ingresso.\n\nAlla dimissione creatinina 1,5 mg/dl."));
  auto labs = Labs(tags, "creatinina");
  ASSERT_EQ(labs.size(), 1u);
  EXPECT_EQ(labs[0].Valore, "1.5");
  EXPECT_EQ(labs[0].Sorgente, "lettera.pdf");
  EXPECT_EQ(labs[0].TipoSorgente, "visita");
  EXPECT_EQ(labs[0].Data, *MakeDate(2024, 5, 10));
  EXPECT_NE(labs[0].Contesto.find("1,5 mg/dl"), std::string::npos);
}

// The current value of a report is not one it gives as earlier: a value of a past date, of an
// earlier year or called a previous one gives way to the report's own later value. Near misses: a
// past value alone stays, and a value followed by its previous one keeps its own.
TEST_F(LabTextTest, EarlierValuesGiveWayToTheReportsOwn) {
  struct Case {
    const char* text;
    const char* name;
    const char* want;
  } cases[] = {
      {"Al controllo del 12/09/2023 MMSE 26/30; nella valutazione odierna MMSE 21/30.", "mmse", "21"},
      {"Spirometria: FEV1 58% nel 2022, attualmente FEV1 41%.", "FEV1", "41"},
      {"In precedenza IADL 6/8, oggi IADL 3/8.", "iadl", "3"},
      {"Spirometria: FEV1 58% nel 2022.", "FEV1", "58"},
      {"MMSE 21/30 (precedente 26/30 nel 2023).", "mmse", "21"},
  };
  for (const auto& c : cases) {
    auto labs = Labs(TagDocument(Doc(c.text)), c.name);
    ASSERT_EQ(labs.size(), 1u) << c.text;
    EXPECT_EQ(labs[0].Valore, c.want) << c.text;
  }
}

TEST_F(LabTextTest, BodyMassIndexFromWeightAndHeight) {
  auto tags = TagDocument(Doc("Peso 70 kg, altezza 175 cm."));
  auto bmi = Labs(tags, "BMI");
  ASSERT_EQ(bmi.size(), 1u);
  EXPECT_EQ(bmi[0].Valore, "22.9");
  EXPECT_EQ(bmi[0].Unita, "kg/m2");
  EXPECT_EQ(bmi[0].Contesto, "calcolato da peso e altezza");

  // A written index is never recomputed; without a height there is nothing to compute.
  EXPECT_EQ(Labs(TagDocument(Doc("Peso 70 kg, altezza 175 cm, BMI 25 kg/m2.")), "BMI")[0].Valore.substr(0, 2), "25");
  EXPECT_TRUE(Labs(TagDocument(Doc("Peso 70 kg.")), "BMI").empty());
}

TEST_F(LabTextTest, SamplingDateWrittenBeforeTheValue) {
  Time doc = *MakeDate(2024, 3, 10);
  struct Case {
    std::string text;
    std::optional<Time> want;  // nullopt: zero
  };
  Case cases[] = {
      {"prelievo del 08/03/2024 glicemia ", MakeUTC(2024, 3, 8, 0, 0, 0)},
      {"prelievo del 08/03/24 glicemia ", MakeUTC(2024, 3, 8, 0, 0, 0)},
      {"prelievo del 12/03/2024 glicemia ", MakeUTC(2024, 3, 12, 0, 0, 0)},  // two days later: kept
      {"prelievo del 13/03/2024 glicemia ", std::nullopt},                    // three days later
      {"nato il 08/03/1998 glicemia ", std::nullopt},                        // a birth date
      {"prelievo del 31/02/2024 glicemia ", std::nullopt},                   // impossible, not 2 March
      {"prelievo del 08/03/1990 glicemia ", std::nullopt},                   // outside the years
      {"glicemia ", std::nullopt},
  };
  for (const auto& c : cases) {
    Time got = dataLabAdiacente(c.text, c.text.size(), doc);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.text;
    } else {
      EXPECT_TRUE(IsZero(got)) << c.text;
    }
  }
  // Through the tagger: a refused date leaves the document date.
  auto labs = Labs(TagDocument(Doc("Esami del 13/05/2024: glicemia 110 mg/dl")), "glicemia");
  ASSERT_EQ(labs.size(), 1u);
  EXPECT_EQ(labs[0].Data, *MakeDate(2024, 5, 10));
}

// Rows as laboratories print them: a bracketed qualifier after the name is still that analyte,
// a flag column between value and unit is no unit, and a value of running text takes the date
// its sentence gives.
TEST_F(LabTextTest, LaboratoryRowsAndSentenceDates) {
  struct Case {
    std::string text, name, value, unit;
    std::optional<Time> date;  // nullopt: the document's
  };
  const Case cases[] = {
      {"Colesterolo LDL (calcolato)   104   mg/dL   < 115", "colesterolo_LDL", "104", "mg/dl", {}},
      {"eGFR (CKD-EPI 2021)   47   L   mL/min/1,73m²   > 60", "eGFR", "47", "ml/min/1,73m²", {}},
      {"Albuminuria/creatininuria (urine spot)   55   H   mg/g   < 30", "albumina_creatinina", "55", "mg/g", {}},
      {"Emoglobina glicata (HbA1c)   8,1   %   4,0 - 6,0", "HbA1c", "8.1", "%", {}},
      {"Emoglobina   12,1   L   g/dL   12,0 - 16,0", "emoglobina", "12.1", "g/dl", {}},
      {"Acido urico   7,9   H   mg/dL   3,4 - 7,0", "acido_urico", "7.9", "mg/dl", {}},
      {"Vitamina D (25-OH)   18   L   ng/mL   30 - 100", "vitamina_D", "18", "ng/ml", {}},
      // A flag with no unit after it leaves the analyte's own unit.
      {"Emoglobina   12,1   L   12,0 - 16,0", "emoglobina", "12.1", "g/dl", {}},
      {"Esami del 10/03/2024: creatinina 1,42 mg/dL, eGFR 38 mL/min/1,73m², HbA1c 7,9% (63 mmol/mol), "
       "colesterolo LDL 128 mg/dL.",
       "colesterolo_LDL", "128", "mg/dl", MakeUTC(2024, 3, 10, 0, 0, 0)},
      {"Esami del 10/03/2024: creatinina 1,42 mg/dL, eGFR 38 mL/min/1,73m², HbA1c 7,9% (63 mmol/mol), "
       "colesterolo LDL 128 mg/dL.",
       "HbA1c", "7.9", "%", MakeUTC(2024, 3, 10, 0, 0, 0)},
      // A date of an earlier sentence does not date the values of the next one.
      {"Ricoverato il 02/03/2024 per dispnea, poi stabile e asintomatico nei giorni seguenti. All'ingresso "
       "emoglobina 11,2 g/dL.",
       "emoglobina", "11.2", "g/dl", {}},
  };
  for (const auto& c : cases) {
    auto labs = Labs(TagDocument(Doc(c.text)), c.name);
    ASSERT_EQ(labs.size(), 1u) << c.text;
    EXPECT_EQ(labs[0].Valore, c.value) << c.text;
    EXPECT_EQ(text::ToLower(labs[0].Unita), c.unit) << c.text;
    EXPECT_EQ(labs[0].Data, c.date.value_or(*MakeDate(2024, 5, 10))) << c.text;
  }
  // The value in brackets after HbA1c is the same measurement in another unit, not a second one.
  EXPECT_EQ(Labs(TagDocument(Doc(cases[8].text)), "HbA1c").size(), 1u);
}

TEST_F(LabTextTest, UnitFamilies) {
  struct Case {
    std::string a, b;
    bool want;
  };
  Case cases[] = {
      {"mg/dl", "mmol/l", true},   // mmol/l is in the first family
      {"mEq/L", "mmol/l", true},   // and in the third
      {"mg/dl", "g/dl", false},
      {"x10^3/ul", "x10^6/uL", false},
      {"x10^3/ul", "x 10^3 /ul", true},  // blanks and carets do not count
      {"mg/dl", "", true},
      {"mg/dl", "furlong", true},  // an unknown unit is not refused
      {"mmHg", "kPa", true},
      {"kg", "cm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UnitFamilyCompatible(c.a, c.b), c.want) << c.a << " / " << c.b;
  EXPECT_EQ(unitKey(" X10^3 / uL "), "x103/ul");
}

TEST_F(LabTextTest, HealthRecordTables) {
  struct Case {
    std::string text, name, value, unit;
  };
  Case cases[] = {
      {"Glucosio 98\n", "glicemia", "98", ""},
      {"Creatinina\n1,1 mg/dL 0.6 - 1.2\n", "creatinina", "1.1", "mg/dL"},
      {"Creatinina\n< 0,5 mg/dL\n", "creatinina", "", ""},           // "<" alone, then the number: no value
      {"Creatinina\n<0,5 * mg/dL\n", "creatinina", "<0.5", "mg/dL"},
      {"Trigliceridi\n12 - 45\n", "trigliceridi", "", ""},            // a reference range
      {"Trigliceridi\n", "trigliceridi", "", ""},                    // a label alone on the last line
      {"Creatinina\n1,1 negativo\n", "creatinina", "1.1", ""},       // not a unit
      {"Creatinina 0\n", "creatinina", "", ""},                      // zero is no reading
      {"Creatinina 90\n", "creatinina", "", ""},                     // beyond the physical limits
      // A label counts only as whole words at the start of its line, the longest where labels overlap.
      {"NT-proBNP 1620\n", "BNP", "", ""},
      {"NT-proBNP 1620\n", "NT_proBNP", "1620", ""},
      {"Anticorpi anti-tireoglobulina 22\n", "tireoglobulina", "", ""},
      {"Anticorpi anti-tireoglobulina 22\n", "anti_TG", "22", ""},
      {"Terapia con insulina 1\n", "insulina", "", ""},             // prose, not a row
      {"Creatinina in lieve aumento\n1,4 mg/dL\n", "creatinina", "", ""},  // the label goes on in words
      {"Insulina\n14 UI la sera\n", "insulina", "", ""},           // a dose under a drug's name
      {"Insulina\n8,2 mU/L\n", "insulina", "8.2", "mU/L"},
  };
  for (const auto& c : cases) {
    auto tags = parseFSETabularLab(c.text, "fse.pdf");
    auto it = std::find_if(tags.begin(), tags.end(), [&](const ClinicalTag& t) { return t.Nome == c.name; });
    if (c.value.empty()) {
      EXPECT_EQ(it, tags.end()) << c.text;
      continue;
    }
    ASSERT_NE(it, tags.end()) << c.text;
    EXPECT_EQ(it->Valore, c.value) << c.text;
    EXPECT_EQ(it->Unita, c.unit) << c.text;
    EXPECT_TRUE(IsZero(it->Data)) << c.text;
    EXPECT_EQ(it->Sorgente, "fse.pdf");
  }
  // A name read once is not read again.
  auto twice = parseFSETabularLab("Creatinina 1,1\nCreatinina 1,4\n", "fse.pdf");
  EXPECT_EQ(std::count_if(twice.begin(), twice.end(), [](const ClinicalTag& t) { return t.Nome == "creatinina"; }), 1);
}

TEST_F(LabTextTest, BodyFluidReportKeepsOnlyTableValues) {
  auto tags = TagDocument(Doc("Esame del liquido di paracentesi\n\nglicemia 110 mg/dl\n\nCreatinina 1,1\n\n"));
  EXPECT_TRUE(Labs(tags, "glicemia").empty());
  auto cr = Labs(tags, "creatinina");
  ASSERT_EQ(cr.size(), 1u);
  EXPECT_EQ(cr[0].Valore, "1.1");
}

// Words that look like an analyte's name and are not: another measure («PAPs 35 mmHg»), another
// place («accesso in PS»), the antibodies against a protein, a rate per minute, a dose given. An
// empty value means the name gives no tag.
TEST_F(LabTextTest, NotALaboratoryValue) {
  struct Case {
    std::string text, name, value;
  };
  Case cases[] = {
      {"Ecocardiogramma: FE 38%. PAPs 35 mmHg, VCI collassabile.", "ecog", ""},
      {"Due accessi in PS 2 volte nell'ultimo anno.", "ecog", ""},
      {"Condizioni generali discrete, ECOG PS 1.", "ecog", "1"},
      {"Performance status 2 secondo ECOG.", "ecog", "2"},
      {"Parametri: PA 125/70 mmHg, FR 28/min, SpO2 93%.", "fattore_reumatoide", ""},
      {"Parametri: PA 125/70 mmHg, FR 28/min, SpO2 93%.", "frequenza_respiratoria", "28"},
      {"FR 24 all'ingresso in reparto.", "fattore_reumatoide", ""},      // an abbreviation with no unit
      // A rate per minute however the unit is punctuated or spaced, and the factor in its own unit.
      {"Alla dimissione FR 26/min. e SpO2 95%.", "fattore_reumatoide", ""},
      {"Alla dimissione FR 26/min. e SpO2 95%.", "frequenza_respiratoria", "26"},
      {"Parametri vitali: FR: 19 atti/min., FC 80 bpm.", "fattore_reumatoide", ""},
      {"Parametri vitali: FR: 19 atti/min., FC 80 bpm.", "frequenza_respiratoria", "19"},
      {"Tachipnoico, FR 31 atti / min.", "fattore_reumatoide", ""},
      {"Tachipnoico, FR 31 atti / min.", "frequenza_respiratoria", "31"},
      {"Eupnoico (FR 15 / min).", "fattore_reumatoide", ""},
      {"Eupnoico (FR 15 / min).", "frequenza_respiratoria", "15"},
      {"Reumatologia: FR 64 UI/mL., anti-CCP positivi.", "fattore_reumatoide", "64"},
      {"Reumatologia: FR 64 UI/mL., anti-CCP positivi.", "frequenza_respiratoria", ""},
      {"Fattore reumatoide 32 UI/mL.", "fattore_reumatoide", "32"},
      {"RF 40 UI/ml, anti-CCP negativi.", "fattore_reumatoide", "40"},
      {"Anticorpi anti-tireoglobulina 212 UI/mL.", "tireoglobulina", ""},
      {"Anticorpi anti-tireoglobulina 212 UI/mL.", "anti_TG", "212"},
      {"Ab anti-TPO: 48 UI/ml.", "anti_TPO", "48"},
      {"Tireoglobulina 0,8 ng/mL in corso di TSH soppresso.", "tireoglobulina", "0.8"},
      {"NT-proBNP 1850 pg/mL.", "BNP", ""},
      {"NT-proBNP 1850 pg/mL.", "NT_proBNP", "1850"},
      {"NT-pro BNP: 900 pg/ml.", "BNP", ""},
      {"NT-pro BNP: 900 pg/ml.", "NT_proBNP", "900"},
      {"BNP 420 pg/ml.", "BNP", "420"},
      {"Colesterolo non-HDL 150 mg/dl.", "colesterolo_HDL", ""},
      {"In terapia con vitamina D 25.000 UI a settimana.", "vitamina_D", ""},
      {"Ferro 80 mg/die per os.", "sideremia", ""},
      {"25-OH vitamina D 15 ng/mL.", "vitamina_D", "15"},
      {"Microalbuminuria 85 mg/24h.", "albuminuria", ""},       // the longer word is another analyte
      // Written scales: the Hamilton depression scale, not its anxiety twin; the Rankin grade,
      // not a title or a count of days; the migraine disability score.
      {"Valutazione psicometrica: HAM-D 24, HAM-A 12.", "hamd", "24"},
      {"Ansia generalizzata, HAM-A 21.", "hamd", ""},
      {"Scala di Hamilton per la depressione: 16/52.", "hamd", "16"},
      {"A tre mesi dall'evento mRS 2, autonomo nelle ADL.", "rankin", "2"},
      {"Rankin modificata: 4.", "rankin", "4"},
      {"Controllo della Mrs. Bianchi tra 7 giorni.", "rankin", ""},
      {"Emicrania cronica, MIDAS 41, in profilassi.", "midas", "41"},
      {"Re Mida sindrome non pertinente.", "midas", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.name);
    auto labs = Labs(TagDocument(Doc(c.text)), c.name);
    if (c.value.empty()) {
      EXPECT_TRUE(labs.empty()) << labs.front().Valore;
      continue;
    }
    ASSERT_EQ(labs.size(), 1u);
    EXPECT_EQ(labs[0].Valore, c.value);
  }
}

// A lung-function row gives a measure beside its percentage of the predicted value, and a scan
// may glue the two into one number: a percentage is read only where it stands alone. The ratio
// of FEV1 to FVC is no FVC. Near misses: a percentage alone, with its words, or followed by the
// measure in brackets.
TEST_F(LabTextTest, PercentageRowsWithFiguresThatCannotBeToldApart) {
  struct Case {
    std::string text, name, value;
  };
  Case cases[] = {
      {"Prove respiratorie\nFVC 2,35 74%\nConclusioni: restrizione lieve.", "FVC", ""},
      {"Prove respiratorie\nFEV1 0,9 31\nConclusioni: ostruzione grave.", "FEV1", ""},
      {"Diffusione\nDLCO 13,455%\nConclusioni: riduzione moderata.", "DLCO", ""},
      {"Spirometria scansionata: FVC 1,6247% FEV1 0,7123%", "FVC", ""},
      {"Spirometria scansionata: FVC 1,6247% FEV1 0,7123%", "FEV1", ""},
      {"Indice FEV1/FVC 63 79 del teorico.", "FVC", ""},
      {"Rapporto FEV1 / FVC: 58%.", "FVC", ""},
      {"Spirometria: FEV1 48%, quadro ostruttivo.", "FEV1", "48"},
      {"FVC: 71 % del predetto.", "FVC", "71"},
      {"DLCO 62,5% del teorico.", "DLCO", "62.5"},
      {"FEV1 55% (1,40 L), FVC 80%.", "FEV1", "55"},
      {"FEV1 55% (1,40 L), FVC 80%.", "FVC", "80"},
      // The same for the tenths of a visual acuity glued into one figure.
      {"Acuità visiva: 3/102/10 con correzione.", "visus", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.name);
    auto labs = Labs(TagDocument(Doc(c.text)), c.name);
    if (c.value.empty()) {
      EXPECT_TRUE(labs.empty()) << labs.front().Valore;
      continue;
    }
    ASSERT_EQ(labs.size(), 1u);
    EXPECT_EQ(labs[0].Valore, c.value);
  }
}

// Two visits written as clinics write them: what each reads and what it must not.
TEST_F(LabTextTest, VisitsReadOnlyTheirOwnAnalytes) {
  auto read = [](const char* file) {
    DocParsed d = Doc(testutil::ReadFile(testutil::SourceDir() + "/tests/engine/tagging/data/lab_testo/" + file));
    d.TipoReferto = "Visita specialistica";
    return TagDocument(d);
  };
  auto cardio = read("visita_cardiologica_2025.txt");
  EXPECT_TRUE(Labs(cardio, "ecog").empty()) << "PAPs 35 mmHg is a pressure";
  EXPECT_TRUE(Labs(cardio, "BNP").empty());
  EXPECT_TRUE(Labs(cardio, "tireoglobulina").empty());
  EXPECT_TRUE(Labs(cardio, "fattore_reumatoide").empty());
  EXPECT_TRUE(Labs(cardio, "insulina").empty());
  for (auto [name, value] : {std::pair{"NT_proBNP", "1850"}, {"anti_TG", "212"}, {"anti_TPO", "48"},
                             {"frequenza_respiratoria", "28"}, {"eGFR", "54"}}) {
    auto labs = Labs(cardio, name);
    ASSERT_EQ(labs.size(), 1u) << name;
    EXPECT_EQ(labs[0].Valore, value) << name;
  }
  auto onco = read("visita_oncologica_2025.txt");
  for (auto [name, value] : {std::pair{"ecog", "1"}, {"fattore_reumatoide", "32"}, {"tireoglobulina", "0.8"}}) {
    auto labs = Labs(onco, name);
    ASSERT_EQ(labs.size(), 1u) << name;
    EXPECT_EQ(labs[0].Valore, value) << name;
  }
}

// A row of a laboratory table in the text carries the report's flag and interval; prose does not,
// and a value brought into another unit keeps its flag but not the interval printed for the other.
TEST_F(LabTextTest, TableRowCarriesFlagAndInterval) {
  struct Case {
    std::string text, name, flag, reference;
  };
  Case cases[] = {
      {"Leucociti   11,8   H   x10^3/uL   4,00 - 10,00\n", "leucociti", "H", "4,00 - 10,00"},
      {"Ferritina   12   \u2193   ng/mL   15 - 150\n", "ferritina", "L", "15 - 150"},
      {"eGFR   58   L   mL/min/1,73m\u00b2   > 60\n", "eGFR", "L", "> 60"},
      {"Creatinina  1,05  mg/dL  0,50 - 0,95\n", "creatinina", "", "0,50 - 0,95"},
      {"PCR   1,5   alto   mg/dL   < 0,5\n", "PCR", "H", ""},
      {"Esami: creatinina 1,05 mg/dL, glicemia 98 mg/dL.\n", "creatinina", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto labs = Labs(TagDocument(Doc(c.text)), c.name);
    ASSERT_FALSE(labs.empty());
    EXPECT_EQ(labs[0].Interp, c.flag);
    EXPECT_EQ(labs[0].Riferimento, c.reference);
  }
}

// A drug's name followed by a measured amount per volume is the laboratory's result; the same
// drug with its dose or its strength stays a therapy.
TEST_F(LabTextTest, ResultsAreNotDrugs) {
  struct Case {
    std::string text;
    bool therapy;
  } cases[] = {
      {"Esami ematochimici: 25-OH Vitamina D 15 L ng/mL (30 - 100), TSH 2,1 mUI/L.", false},
      {"Vitamina B12: 310 pg/mL; folati 2,9 ng/mL.", false},
      {"Terapia domiciliare: vitamina D 25.000 UI a settimana.", true},
      {"Terapia domiciliare: vitamina D 10.000 UI/ml, 20 gocce a settimana.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto drugs = testutil::TagsOf(TagDocument(Doc(c.text)), "terapia");
    bool vitamin = std::any_of(drugs.begin(), drugs.end(), [](const ClinicalTag& t) {
      return text::Contains(text::ToLower(t.Valore), "vitamina");
    });
    EXPECT_EQ(vitamin, c.therapy);
  }
}

}  // namespace
}  // namespace breluna::engine
