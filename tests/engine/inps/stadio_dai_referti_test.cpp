#include "engine/inps/stadio_dai_referti.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/tagging/record.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

// The frequency a report states, with the near misses that must not be read as one: crises of
// another kind, a relative's seizures, a seizure freedom too short or not dated.
TEST(FrequenzaCrisi, WhatAReportStates) {
  using F = FrequenzaCrisi;
  struct Case {
    std::string text;
    F want;
  } cases[] = {
      {"Nell'ultimo anno crisi tonico-cloniche generalizzate con frequenza mensile (11 episodi).", F::Mensili},
      {"Riferisce 2-3 crisi al mese, prevalentemente notturne.", F::Mensili},
      {"Crisi focali discognitive plurisettimanali nonostante politerapia.", F::Plurisettimanali},
      {"Crisi di assenza quotidiane, anche più volte al giorno.", F::Quotidiane},
      {"Crisi sporadiche, l'ultima a gennaio.", F::Annuali},
      {"Due crisi all'anno in corso di terapia.", F::Annuali},
      // Counts per period written with a slash; a dose per month in a seizure sentence is none.
      {"Crisi di assenza atipica con frequenza di 3-5/settimana.", F::Plurisettimanali},
      {"Crisi notturne con generalizzazione secondaria circa 2/mese.", F::Mensili},
      {"Crisi parziali motorie 1-2 / anno.", F::Annuali},
      {"Crisi non più osservate dopo la vitamina D 1 fl/mese.", F::Nessuna},
      {"Ultima crisi nel marzo 2019; da allora libera da crisi in terapia con carbamazepina.", F::LiberaDaCrisi},
      {"Paziente libero da crisi da oltre sei anni.", F::LiberaDaCrisi},
      {"Nessuna crisi dal 2020, prosegue levetiracetam.", F::LiberaDaCrisi},
      // Past frequencies recounted beside a present seizure freedom: the freedom wins.
      {"Negli anni precedenti crisi focali con frequenza mensile. Libera da crisi da 3 anni.", F::LiberaDaCrisi},
      // Not yet two years, or with no date: nothing to read.
      {"Libera da crisi da un anno.", F::Nessuna},
      {"Attualmente libera da crisi.", F::Nessuna},
      {"Ultima crisi nel febbraio 2024.", F::Nessuna},
      // Crises of another kind, and a relative's seizures.
      {"Crisi emicraniche mensili con aura visiva.", F::Nessuna},
      {"Crisi ipertensive settimanali a domicilio.", F::Nessuna},
      {"Anamnesi familiare: madre epilettica con crisi mensili.", F::Nessuna},
      {"Crisi di panico quotidiane.", F::Nessuna},
      // Another kind of crisis or a worry written beside the patient's seizures takes nothing from
      // them: only the crisis it names is another kind.
      {"Crisi parziali con frequenza mensile vissute con forte ansia e umore deflesso.", F::Mensili},
      {"Crisi d'ansia quotidiane e crisi focali discognitive circa 1/mese.", F::Mensili},
      {"Episodi ipoglicemici settimanali, in più crisi tonico-cloniche annuali.", F::Annuali},
      {"Il figlio presenta crisi settimanali, la paziente crisi sporadiche.", F::Annuali},
      {"Epilessia nota, in terapia.", F::Nessuna},
      // Counts: an interval between seizures (the longer end of a range) or a count in a year.
      // Twelve or more a year are monthly, fewer yearly; an interval up to six weeks is monthly.
      {"Crisi con generalizzazione tonico-clonica ogni 3-4 settimane.", F::Mensili},
      {"Crisi focali ogni 2-3 giorni nonostante la politerapia.", F::Plurisettimanali},
      {"Una crisi ogni due mesi, di solito al risveglio.", F::Annuali},
      {"Crisi bilaterali tonico-cloniche, circa 14 all'anno.", F::Mensili},
      {"Nell'ultimo anno 9 crisi tonico-cloniche.", F::Annuali},
      {"Negli ultimi 12 mesi 30 crisi focali.", F::Mensili},
      // A count over a span of months is brought to a year: eleven in a quarter are monthly,
      // three in half a year yearly, forty in four months several a week.
      {"Nel corso dell'ultimo trimestre 11 crisi focali con arresto motorio e 2 bilaterali.", F::Mensili},
      {"Riferisce 3 crisi notturne negli ultimi sei mesi.", F::Annuali},
      {"Negli ultimi 4 mesi 40 crisi discognitive brevi.", F::Plurisettimanali},
      // Episodes are seizures where the sentence says so; episodes of another kind are not.
      {"Frequenza critica attuale: 4-6 episodi/mese, prevalentemente al risveglio.", F::Mensili},
      {"Episodi comiziali settimanali con caduta a terra.", F::Plurisettimanali},
      {"Episodi di cefalea pulsante settimanali.", F::Nessuna},
      {"Episodi lipotimici 2/mese in ortostatismo.", F::Nessuna},
  };
  for (const auto& c : cases) EXPECT_EQ(frequenzaCrisiInTesto(c.text, 2025), c.want) << c.text;
  EXPECT_EQ(frequenzaCrisiInTesto("Nessuna crisi dal 2020.", 0), F::Nessuna) << "an undated report cannot count years";
}

class StadioDaiReferti : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }

  // An epilepsy read in the given reports (text, date), each kept whole in the profile.
  static std::pair<ClinicalProfile, ProfiloCondizione> Epilessia(std::string codice, std::string label,
                                                                 std::vector<std::pair<std::string, Time>> reports) {
    ClinicalProfile p;
    ProfiloCondizione c;
    c.Nome = "epilessia";
    c.CodiceICD9 = std::move(codice);
    c.Label = std::move(label);
    c.Gravity = 5;
    int n = 0;
    for (auto& [testo, data] : reports) {
      DocParsed d;
      d.NomeFile = "referto_" + std::to_string(++n) + ".pdf";
      d.Testo = std::move(testo);
      d.DataDocumento = data;
      c.Derivazioni.push_back(Derivazione{.File = d.NomeFile});
      p.Documenti.push_back(std::move(d));
    }
    p.Referti = BuildRecord(p.Documenti, {});
    return {std::move(p), std::move(c)};
  }
};

// The decree's epilepsy voice follows the form and the frequency the reports give; the most
// recent report that states a frequency decides; with neither, the first voice stands.
TEST_F(StadioDaiReferti, VoiceOfTheFormAndFrequency) {
  const Time y2023 = *MakeDate(2023, 4, 2), y2025 = *MakeDate(2025, 10, 14);
  struct Case {
    std::string what;
    std::string codice, label;
    std::vector<std::pair<std::string, Time>> reports;
    std::string stadio, cod;
    int pct;
  } cases[] = {
      {"generalised, monthly", "345.91", "Epilessia farmacoresistente",
       {{"Epilessia generalizzata idiopatica. Crisi tonico-cloniche con frequenza mensile.", y2025}},
       "generalizzata_mensili", "2003", 40},
      {"focal by its code, weekly", "345.41", "Epilessia focale", {{"Crisi settimanali nonostante la terapia.", y2025}},
       "localizzata_plurisettimanali", "2007", 91},
      {"focal, daily: grouped with the weekly", "345.90", "Epilessia", {{"Epilessia focale temporale. Crisi quotidiane.", y2025}},
       "localizzata_plurisettimanali", "2007", 91},
      {"form unknown, monthly: the lower voice", "345.90", "Epilessia", {{"Crisi mensili.", y2025}}, "mensili", "2003", 40},
      {"seizure-free for years", "345.40", "Epilessia focale",
       {{"Ultima crisi nel marzo 2019; da allora libera da crisi.", y2025}}, "libera_da_crisi", "2008", 5},
      {"the latest report decides", "345.10", "Epilessia generalizzata",
       {{"Crisi generalizzate annuali.", y2023}, {"Crisi generalizzate plurisettimanali da sei mesi.", y2025}},
       "generalizzata_plurisettimanali", "2005", 100},
      {"no frequency", "345.90", "Epilessia", {{"Epilessia in terapia con valproato.", y2025}}, "", "2002", 10},
      // The form is the patient's own: a brother's generalised epilepsy, or another disorder called
      // generalised in the same sentence, gives the patient's focal one no other form.
      {"a relative's form in the same sentence", "345.91", "Epilessia farmacoresistente",
       {{"Epilessia parziale frontale con crisi settimanali; il fratello con epilessia generalizzata.", y2025}},
       "localizzata_plurisettimanali", "2007", 91},
      {"another disorder's generalised", "345.91", "Epilessia farmacoresistente",
       {{"Epilessia del lobo temporale con crisi al mese; disturbo d'ansia generalizzato.", y2025}},
       "localizzata_mensili", "2004", 41},
      {"the patient's own generalised one stays", "345.91", "Epilessia farmacoresistente",
       {{"Zia con emicrania. Epilessia con crisi tonico-cloniche generalizzate mensili.", y2025}},
       "generalizzata_mensili", "2003", 40},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [profile, cond] = Epilessia(c.codice, c.label, c.reports);
    EXPECT_EQ(stadioEpilessia(profile, cond), c.stadio);
    InpsPctResult r = lookupInpsPctIsolated(profile, cond);
    EXPECT_EQ(r.Source, "dm_1992_lookup");
    EXPECT_EQ(r.CodDM, c.cod);
    EXPECT_EQ(r.Pct, c.pct);
    EXPECT_TRUE(r.DaVerificare) << "no epilepsy voice is in the public extract";
  }
}

// A dementia's stage written only in its report: a CDR value, else the grade beside the dementia;
// a relative's dementia and a test score that is no stage say nothing. CDR 2 is never the
// initial dementia.
TEST_F(StadioDaiReferti, DementiaStageFromItsReports) {
  const Time y2025 = *MakeDate(2025, 11, 5);
  struct Case {
    std::string text, stadio, cod;
  } cases[] = {
      {"Test: MMSE 14/30. Clinical Dementia Rating (CDR) 2.", "CDR 2", "1003"},
      {"CDR 0,5: compromissione cognitiva dubbia.", "CDR 0.5", "1002"},
      {"CDR = 1. Autonomo nelle attività di base.", "CDR 1", "1002"},
      {"Conclusioni: demenza di Alzheimer di grado moderato.", "CDR 2", "1003"},
      {"Demenza mista in fase avanzata, allettata.", "CDR 3", "1003"},
      {"Malattia di Alzheimer in fase iniziale.", "CDR 1", "1002"},
      {"Anamnesi familiare: madre con demenza di grado grave.", "", "1002"},
      {"Deterioramento cognitivo, MMSE 24/30.", "", "1002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [profile, cond] = Epilessia("331.0", "Malattia di Alzheimer", {{c.text, y2025}});
    cond.Nome = "alzheimer";
    cond.Gravity = 8;
    EXPECT_EQ(stadioDemenza(profile, cond), c.stadio);
    EXPECT_EQ(lookupInpsPctIsolated(profile, cond).CodDM, c.cod);
  }
}

// A CDR written as a row under a line of visit dates is the newest column's value, whatever the
// order of the columns; an empty newest cell gives the newest value written; a row whose values do
// not line up with its dates gives no stage rather than a guess; dates cited in a sentence above a
// single value make no table.
TEST_F(StadioDaiReferti, DementiaStageFromTheNewestColumn) {
  const Time y2025 = *MakeDate(2025, 11, 5);
  struct Case {
    std::string what, text, stadio;
  } cases[] = {
      {"ascending dates", "Valutazioni seriate\nData 10/02/2023 18/09/2024 03/11/2025\nMMSE 25/30 20/30 13/30\nCDR 0,5 1 2\n",
       "CDR 2"},
      {"descending dates", "Data 03/11/2025 18/09/2024 10/02/2023\nCDR 2 1 0,5\n", "CDR 2"},
      {"month and year columns", "Controlli 02/2023 09/2024 11/2025\nCDR 1 1 3\n", "CDR 3"},
      {"newest cell empty", "Data 10/02/2023 18/09/2024 03/11/2025\nCDR 0,5 1 -\n", "CDR 1"},
      {"values do not line up", "Data 10/02/2023 18/09/2024 03/11/2025\nCDR 1 2\n", ""},
      {"dates cited in a sentence", "La paziente e' stata valutata presso il centro il 10/02/2023 e il 18/09/2024 con "
                                    "quadro stabile.\nCDR 1, autonoma nelle attivita' di base.\n",
       "CDR 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [profile, cond] = Epilessia("331.0", "Malattia di Alzheimer", {{c.text, y2025}});
    cond.Nome = "alzheimer";
    EXPECT_EQ(stadioDemenza(profile, cond), c.stadio);
  }
}

// The newest report that stages the dementia speaks, even when the condition was read in older
// ones only; a newer report that only quotes a relative's CDR does not.
TEST_F(StadioDaiReferti, DementiaStageFromTheNewestReportThatGivesIt) {
  auto [profile, cond] = Epilessia("331.0", "Malattia di Alzheimer",
                                   {{"Malattia di Alzheimer. CDR 1.", *MakeDate(2024, 3, 1)}});
  cond.Nome = "alzheimer";
  DocParsed newer;
  newer.NomeFile = "visita_geriatrica.pdf";
  newer.DataDocumento = *MakeDate(2025, 9, 1);
  newer.Testo = "Visita geriatrica di controllo. CDR 2, necessita di supervisione.";
  DocParsed relative;
  relative.NomeFile = "nota_caregiver.pdf";
  relative.DataDocumento = *MakeDate(2025, 10, 1);
  relative.Testo = "Il fratello, anch'egli seguito dal centro, ha CDR 3.";
  for (auto* d : {&newer, &relative}) profile.Documenti.push_back(*d);
  profile.Referti = BuildRecord(profile.Documenti, {});
  EXPECT_EQ(stadioDemenza(profile, cond), "CDR 2");
}

// A voice is given only for the grade the reports write. The total-incontinence voice (6203)
// needs a total, complete or permanent incontinence, by its code, its label or a sentence of the
// patient; the transfused anaemia and myelodysplasia voices transfusions, the bleeding
// thrombocytopenia one a bleeding; an eye disease without a voice needs a visus or a visual
// field measured before the gravity table may stand for it. Near misses: the grade denied, a
// relative's, a sight «conserved» with no figure. Without one, no percentage and the reason says
// the grade is to verify; a profile without reports judges the condition on its own.
TEST_F(StadioDaiReferti, VoiceOnlyForTheGradeTheReportsWrite) {
  const Time y2025 = *MakeDate(2025, 10, 7);
  struct Case {
    std::string what, nome, codice, label;
    int gravity;
    std::string text;
    int pct;  // -1: no percentage proposed
  } cases[] = {
      {"incontinence with sporadic leaks", "incontinenza_urinaria", "788.30", "Incontinenza urinaria", 5,
       "Incontinenza urinaria da urgenza con perdite sporadiche.", -1},
      {"incontinence written complete", "incontinenza_urinaria", "788.30", "Incontinenza urinaria", 5,
       "Incontinenza urinaria completa, catetere vescicale a dimora.", 41},
      {"incontinence written permanent", "incontinenza_urinaria", "788.30", "Incontinenza urinaria", 5,
       "Incontinenza sfinterica urinaria ormai permanente.", 41},
      {"the total code", "incontinenza_urinaria", "788.37", "Incontinenza urinaria totale", 5, "Ausili assorbenti.", 41},
      {"a total incontinence denied", "incontinenza_urinaria", "788.30", "Incontinenza urinaria", 5,
       "Nega incontinenza totale. Lievi perdite sotto sforzo.", -1},
      {"a relative's total incontinence", "incontinenza_urinaria", "788.30", "Incontinenza urinaria", 5,
       "Rare perdite di urina. La madre ha una incontinenza urinaria totale.", -1},
      {"glaucoma with only its tone", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico in terapia, tono 18 mmHg in OO.", -1},
      {"glaucoma with the visus", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico. Visus naturale OD 4/10, OS 5/10.", 15},
      {"glaucoma with a decimal acuity", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico, acuità visiva 0,4 in entrambi gli occhi.", 15},
      // A field left at 20° in both eyes is the decree's concentric restriction between 10° and 30°.
      {"glaucoma with the field", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico. Campo visivo: restringimento concentrico a 20° in OO.", 31},
      {"glaucoma with the acuity as AV", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico. AV OD 3/10, OS 2/10 con correzione.", 15},
      {"glaucoma with a field's mean deviation", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico. CV computerizzato: MD -9,5 dB in OD.", 15},
      {"a heart block's ratio is no acuity", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico in terapia. Blocco AV 2:1 all'ECG.", -1},
      {"sight conserved, no figure", "glaucoma", "365.11", "Glaucoma ad angolo aperto", 3,
       "Glaucoma cronico. Visus conservato, campo visivo nella norma.", -1},
      // The voices of an anaemia or a myelodysplasia with transfusions, of a low platelet count
      // with bleeding.
      {"aplastic anaemia, stable haemoglobin", "anemia_aplastica", "284.9", "Anemia aplastica", 8,
       "Anemia aplastica in follow-up ematologico, Hb 10,8 g/dL stabile.", -1},
      {"aplastic anaemia, transfused", "anemia_aplastica", "284.9", "Anemia aplastica", 8,
       "Anemia aplastica con supporto trasfusionale ogni tre settimane.", 25},
      {"aplastic anaemia, never transfused", "anemia_aplastica", "284.9", "Anemia aplastica", 8,
       "Anemia aplastica. Non ha mai necessitato di trasfusioni.", -1},
      {"myelodysplasia, transfused monthly", "sindrome_mielodisplastica", "238.75", "Sindrome mielodisplastica", 7,
       "Sindrome mielodisplastica, emotrasfusioni mensili.", 51},
      {"myelodysplasia under observation", "sindrome_mielodisplastica", "238.75", "Sindrome mielodisplastica", 7,
       "Sindrome mielodisplastica in osservazione, emocromo stabile.", -1},
      {"immune thrombocytopenia, no bleeding", "pti", "287.31", "Porpora trombocitopenica immune", 5,
       "PTI con piastrine 45000/mmc, senza manifestazioni emorragiche.", -1},
      {"immune thrombocytopenia that bleeds", "pti", "287.31", "Porpora trombocitopenica immune", 5,
       "PTI con episodi ricorrenti di epistassi e gengivorragie.", 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [profile, cond] = Epilessia(c.codice, c.label, {{c.text, y2025}});
    cond.Nome = c.nome;
    cond.Gravity = c.gravity;
    InpsPctResult r = lookupInpsPctIsolated(profile, cond);
    EXPECT_EQ(r.Pct, c.pct) << r.Motivo;
    if (c.pct < 0) {
      EXPECT_EQ(r.Source, "unknown");
      EXPECT_TRUE(r.Motivo.find("da verificare") != std::string::npos) << r.Motivo;
    }
  }
  ProfiloCondizione alone;
  alone.Nome = "glaucoma";
  alone.CodiceICD9 = "365.11";
  alone.Gravity = 3;
  EXPECT_EQ(lookupInpsPctIsolated(ClinicalProfile{}, alone).Pct, 15);
}

}  // namespace
}  // namespace breluna::engine
