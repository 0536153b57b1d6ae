#include "engine/sections/prognosi.h"

#include <gtest/gtest.h>

#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/conditions.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using Names = std::vector<std::string>;

class Prognosi : public testutil::StartedEngineIn2026 {};

// Conditions as the builder leaves them: each with its catalogue code, which the invalidity
// lookup reads.
ClinicalProfile WithConditions(const Names& names) {
  ClinicalProfile p;
  for (const auto& n : names) {
    auto code = conditionCodes.find(n);
    p.Condizioni.push_back({.Nome = n, .Label = n, .CodiceICD9 = code == conditionCodes.end() ? "" : code->second.Codice});
  }
  return p;
}

ScoreClinico Score(const char* nome, double valore, const char* stadio) { return {.Nome = nome, .Valore = valore, .Stadio = stadio}; }
LabTimeSeries Series(const char* nome, const char* trend) { return {.Nome = nome, .Trend = trend}; }

// Invalidating conditions outside the unfavourable table, each in another body system.
const Names kFourSystems = {"linfoma", "schizofrenia", "cardiopatia_ischemica", "artrite_reumatoide"};

TEST_F(Prognosi, FirstApplicableRuleWins) {
  for (const auto& c : WithConditions(kFourSystems).Condizioni) ASSERT_TRUE(IsCondInvalidanteCert(c)) << c.Nome;
  Names five = kFourSystems;
  five.push_back("epatite_cronica");
  struct Case {
    Names conds;
    std::map<std::string, ScoreClinico> scores;
    std::vector<std::string> therapies;
    std::string want;
  } cases[] = {
      {{"neoplasia_attiva", "sla"}, {}, {}, "Prognosi riservata per malattia del motoneurone a decorso progressivo."},
      {{"leucemia_acuta"}, {}, {}, "Prognosi riservata in relazione alla leucemia acuta."},
      {{"neoplasia_metastatica"}, {}, {}, "Prognosi riservata in relazione alla malattia neoplastica in fase metastatica."},
      {{"neoplasia_attiva"}, {}, {}, "Prognosi riservata, condizionata dall'evoluzione della patologia oncologica in atto."},
      {{"neoplasia_attiva", "irc"}, {}, {"radioterapia"},
       "Prognosi riservata, condizionata dal trattamento oncologico in atto e dall'evoluzione clinica."},
      {{"irc"}, {{"KDIGO", Score("KDIGO", 29.9, "G4")}}, {},
       "Prognosi sfavorevole per IRC avanzata (G4) con rischio di trattamento sostitutivo."},
      // Without a falling series or words of progression a G3b is reduced, not deteriorating.
      {{"irc"}, {{"KDIGO", Score("KDIGO", 30, "G3b")}}, {},
       "Prognosi sfavorevole per riduzione della funzionalità renale (G3b) con necessità di monitoraggio nefrologico."},
      {{"irc"}, {{"KDIGO", Score("KDIGO", 45, "G3a")}}, {},
       "Prognosi sfavorevole per riduzione della funzionalità renale (G3a) con necessità di monitoraggio nefrologico."},
      {{"irc"}, {{"KDIGO", Score("KDIGO", 60, "G2")}}, {},
       "Prognosi sfavorevole per insufficienza renale cronica (G2) con necessità di follow-up nefrologico."},
      // A kidney that keeps its function (G1-G2) gives way to another invalidating condition,
      // which leads; a reduced or failing one keeps its unfavourable clause beside it.
      {{"irc", "artrite_reumatoide"}, {{"KDIGO", Score("KDIGO", 75, "G2")}}, {},
       "Prognosi riservata per artrite_reumatoide."},
      {{"irc", "artrite_reumatoide"}, {{"KDIGO", Score("KDIGO", 45, "G3a")}}, {},
       "Prognosi sfavorevole per riduzione della funzionalità renale (G3a) con necessità di monitoraggio nefrologico."},
      {{"irc", "parkinson"}, {}, {},
       "Prognosi sfavorevole per riduzione della funzionalità renale con necessità di monitoraggio nefrologico e "
       "progressione della malattia neurodegenerativa."},
      {{"scompenso_cardiaco"}, {{"NYHA", Score("NYHA", 3, "Classe III")}}, {},
       "Prognosi sfavorevole per scompenso cardiaco avanzato (NYHA Classe III) con elevato rischio di riospedalizzazione."},
      {{"scompenso_cardiaco"}, {{"NYHA", Score("NYHA", 2, "Classe II")}, {"LVEF", Score("LVEF", 25, "HFrEF severo")}}, {},
       "Prognosi sfavorevole per evoluzione della cardiopatia (NYHA Classe II)."},
      {{"scompenso_cardiaco"}, {{"LVEF", Score("LVEF", 35, "HFrEF severo")}}, {},
       "Prognosi sfavorevole per grave compromissione della funzione sistolica (FE 35%)."},
      // A moderate grade the report wrote beside a 34% is no grave failure.
      {{"scompenso_cardiaco"}, {{"LVEF", Score("LVEF", 34, "HFrEF moderato")}}, {},
       "Prognosi sfavorevole per evoluzione della cardiopatia."},
      // The grade word is the CDR's own: 2 a moderate dementia, 3 a severe one.
      {{"deterioramento_cognitivo"}, {{"CDR", Score("CDR", 2, "2.0")}}, {},
       "Prognosi sfavorevole per demenza moderata (CDR 2.0) con progressiva perdita dell'autonomia."},
      // A cognitive deficit no report grades or sees progressing is no progressive decline; an MMSE
      // in the moderate range is.
      {{"deterioramento_cognitivo"}, {}, {}, "Prognosi favorevole con monitoraggio clinico periodico."},
      {{"deterioramento_cognitivo"}, {{"MMSE", Score("MMSE", 15, "15/30")}}, {},
       "Prognosi sfavorevole per deterioramento cognitivo progressivo con impatto crescente sull'autonomia nelle attività "
       "quotidiane."},
      {{"demenza"}, {{"CDR", Score("CDR", 3, "3.0")}}, {},
       "Prognosi sfavorevole per demenza severa (CDR 3.0) con progressiva perdita dell'autonomia."},
      {{"demenza"}, {{"CDR", Score("CDR", 1, "1.0")}}, {}, "Prognosi sfavorevole per progressivo decadimento cognitivo (CDR 1.0)."},
      {{"sclerosi_multipla"}, {{"EDSS", Score("EDSS", 6, "6.0")}}, {},
       "Prognosi sfavorevole per disabilità neurologica significativa (EDSS 6,0) con rischio di recidive e progressione."},
      {{"cirrosi_epatica"}, {{"MELD", Score("MELD", 15, "15")}}, {},
       "Prognosi sfavorevole per epatopatia significativa (MELD 15) con rischio di scompenso."},
      {{"bpco"}, {{"GOLD", Score("GOLD", 29, "GOLD 4")}}, {},
       "Prognosi sfavorevole per ostruzione bronchiale molto severa (GOLD 4) con grave compromissione respiratoria."},
      {{"insufficienza_respiratoria_cronica"}, {{"GOLD", Score("GOLD", 30, "GOLD 3")}}, {},
       "Prognosi sfavorevole per progressiva compromissione respiratoria (GOLD 3)."},
      {{"asbestosi"}, {}, {}, "Prognosi sfavorevole per evoluzione fibrotica polmonare irreversibile."},
      // Two degenerative joints, or one orthopaedic outcome written twice, make no course of
      // outcomes (two outcomes in course do: below).
      {{"gonartrosi_coxartrosi", "spondiloartrosi"}, {}, {}, "Prognosi favorevole con monitoraggio clinico periodico."},
      {{"amputazione", "amputazione"}, {}, {}, "Prognosi riservata per amputazione."},
      {{}, {}, {"dialisi"}, "Prognosi sfavorevole per dipendenza dal trattamento dialitico."},
      // How many conditions there are is no prognosis: the leading one is named.
      {five, {}, {}, "Prognosi sfavorevole per linfoma in quadro polipatologico con coinvolgimento di più apparati."},
      // Four conditions are too few for the multi-system rule.
      {kFourSystems, {}, {}, "Prognosi riservata per linfoma in quadro polipatologico cronico."},
      {{"ipertensione", "linfoma"}, {}, {}, "Prognosi riservata per linfoma."},
      {{"ipertensione"}, {}, {}, "Prognosi favorevole con monitoraggio clinico periodico."},
      {{}, {}, {}, "Prognosi favorevole con monitoraggio clinico periodico."},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = WithConditions(c.conds);
    p.ScoreClinici = c.scores;
    for (const auto& t : c.therapies) p.Terapie.push_back({.Nome = t});
    EXPECT_EQ(BuildPrognosiText(p), c.want) << testing::PrintToString(c.conds);
  }
  // An amputation and a joint prosthesis, both weighed as active, are two outcomes in course.
  ClinicalProfile outcomes = WithConditions({"amputazione", "protesi_articolare"});
  for (auto& c : outcomes.Condizioni) c.Gravity = 6;
  EXPECT_EQ(BuildPrognosiText(outcomes),
            "Prognosi sfavorevole per esiti ortopedici multipli con compromissione della deambulazione e necessità di "
            "follow-up riabilitativo.");
}

TEST_F(Prognosi, OncologicTreatmentAndAfterEffects) {
  ClinicalProfile p = WithConditions({"neoplasia_attiva"});
  p.Procedure.push_back({.Nome = "Chemioterapia adiuvante"});
  EXPECT_EQ(BuildPrognosiText(p), "Prognosi riservata, condizionata dal trattamento oncologico in atto e dall'evoluzione clinica.");

  // A tumour labelled only as after-effects is not current: the estimate and the questions call it
  // over, and no prognosis rests on it; so is a lymphoma's, whatever its condition name.
  for (auto [nome, label] : {std::pair{"neoplasia_attiva", "Esiti di carcinoma mammario"},
                             std::pair{"linfoma", "Esiti di linfoma di Hodgkin"}}) {
    p = ClinicalProfile{};
    p.Condizioni.push_back({.Nome = nome, .Label = label});
    EXPECT_EQ(BuildPrognosiText(p), "Prognosi favorevole con monitoraggio clinico periodico.") << label;
  }
}

// The course the reports describe decides the words: a kidney function they call stable is no
// progressive deterioration, a falling eGFR is; a relapsing-remitting multiple sclerosis risks
// relapses, a secondary progressive one progression only, one whose form no report names both.
TEST_F(Prognosi, CourseFollowsWhatTheReportsSay) {
  auto with = [](const char* nome, const char* label, const char* phrase) {
    ProfiloCondizione c{.Nome = nome, .Label = label};
    c.Derivazioni.push_back({.FraseVerbatim = phrase});
    return c;
  };
  struct Case {
    ProfiloCondizione cond;
    std::map<std::string, ScoreClinico> scores;
    std::vector<LabTimeSeries> series;
    const char* want;
    const char* unwanted;
  } cases[] = {
      {with("irc", "Malattia renale cronica", "IRC stadio 3b, funzione renale stabile"),
       {{"KDIGO", Score("KDIGO", 38, "G3b")}}, {Series("eGFR", "down")}, "riduzione della funzionalità renale (G3b)",
       "progressivo"},
      {with("irc", "Malattia renale cronica", "IRC stadio 3b"), {{"KDIGO", Score("KDIGO", 38, "G3b")}},
       {Series("eGFR", "down")}, "progressivo deterioramento della funzionalità renale (G3b)", nullptr},
      {with("sclerosi_multipla", "Sclerosi multipla", "sclerosi multipla recidivante-remittente dal 2015"),
       {{"EDSS", Score("EDSS", 2.5, "2.5")}}, {}, "recidivante-remittente con rischio di recidive (EDSS 2,5)",
       "progressione"},
      {with("sclerosi_multipla", "Sclerosi multipla", "sclerosi multipla secondariamente progressiva"),
       {{"EDSS", Score("EDSS", 4, "4.0")}}, {}, "rischio di progressione (EDSS 4,0)", "recidive"},
      {with("sclerosi_multipla", "Sclerosi multipla", "sclerosi multipla, forma non precisata"),
       {{"EDSS", Score("EDSS", 4, "4.0")}}, {}, "rischio di recidive e progressione (EDSS 4,0)", nullptr},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = {c.cond};
    p.ScoreClinici = c.scores;
    p.LabSeries = c.series;
    const std::string got = BuildPrognosiText(p);
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
    if (c.unwanted) EXPECT_EQ(got.find(c.unwanted), std::string::npos) << got;
  }
}

TEST_F(Prognosi, AscitesOutweighsTheMeldScore) {
  ClinicalProfile p = WithConditions({"cirrosi_epatica"});
  p.ScoreClinici["MELD"] = Score("MELD", 20, "20");
  p.NarrativeVerbatim.push_back({.Testo = "Versamento ASCITICO moderato"});
  EXPECT_EQ(BuildPrognosiText(p),
            "Prognosi sfavorevole per epatopatia in stadio avanzato con scompenso ascitico, prognosi condizionata dal "
            "rischio di complicanze emorragiche e infettive.");
}

// A stage the reports say is already reached is no risk ahead: a kidney on dialysis or living on
// a graft is not at risk of a replacement treatment, a cirrhosis called decompensated is not at
// risk of decompensating. The same stage without that replacement (no dialysis, a graft of
// another organ) or a cirrhosis written as never decompensated keeps the risk.
TEST_F(Prognosi, AStageReachedIsNotARiskAhead) {
  auto cond = [](const char* nome, const char* label, const char* code, const char* phrase) {
    ProfiloCondizione c{.Nome = nome, .Label = label, .CodiceICD9 = code};
    if (*phrase) c.Derivazioni.push_back({.FraseVerbatim = phrase});
    return c;
  };
  const ProfiloCondizione kidney = cond("irc", "Malattia renale cronica", "585.4", "IRC stadio G4");
  const ProfiloCondizione failedKidney = cond("irc", "Malattia renale cronica", "585.6", "IRC terminale");
  struct Case {
    const char* what;
    std::vector<ProfiloCondizione> conds;
    ScoreClinico kdigo;
    std::vector<std::string> therapies;
    const char* want;
    const char* unwanted;
  } cases[] = {
      {"dialysed, staged", {failedKidney}, Score("KDIGO", 6, "G5"), {"dialisi"},
       "IRC avanzata (G5) e dipendenza dal trattamento dialitico", "rischio di trattamento sostitutivo"},
      {"kidney graft by its code", {kidney, cond("trapianto_organo", "Rene sostituito da trapianto", "V42.0", "")},
       Score("KDIGO", 22, "G4"), {}, "IRC avanzata (G4) in portatore di trapianto renale", "rischio di trattamento sostitutivo"},
      {"kidney graft in words",
       {kidney, cond("trapianto_organo", "Organo o tessuto sostituito da trapianto", "V42.9",
                     "portatore di trapianto renale da donatore vivente dal 2012")},
       Score("KDIGO", 22, "G4"), {}, "in portatore di trapianto renale", "rischio di trattamento sostitutivo"},
      // Near-misses: the same kidney with no replacement, or beside another organ's graft.
      {"G4, no dialysis", {kidney}, Score("KDIGO", 22, "G4"), {}, "IRC avanzata (G4) con rischio di trattamento sostitutivo",
       "dialitico"},
      {"cornea graft",
       {kidney, cond("trapianto_organo", "Organo o tessuto sostituito da trapianto", "V42.5", "trapianto di cornea nel 2010")},
       Score("KDIGO", 22, "G4"), {}, "IRC avanzata (G4) con rischio di trattamento sostitutivo", "portatore di trapianto"},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = c.conds;
    p.ScoreClinici["KDIGO"] = c.kdigo;
    for (const auto& t : c.therapies) p.Terapie.push_back({.Nome = t});
    const std::string got = BuildPrognosiText(p);
    EXPECT_NE(got.find(c.want), std::string::npos) << c.what << ": " << got;
    EXPECT_EQ(got.find(c.unwanted), std::string::npos) << c.what << ": " << got;
  }

  struct Liver {
    const char* what;
    std::vector<ProfiloCondizione> conds;
    const char* want;
  } livers[] = {
      {"written decompensated", {cond("cirrosi_epatica", "Cirrosi epatica", "571.5", "cirrosi HCV correlata scompensata, Child-Pugh B8")},
       "epatopatia scompensata con rischio di ulteriori complicanze"},
      {"encephalopathy in course",
       {cond("cirrosi_epatica", "Cirrosi epatica", "571.5", "cirrosi etilica"),
        cond("encefalopatia_epatica", "Encefalopatia epatica", "572.2", "encefalopatia epatica di grado II")},
       "epatopatia scompensata"},
      {"never decompensated", {cond("cirrosi_epatica", "Cirrosi epatica", "571.5", "cirrosi HBV correlata mai scompensata")},
       "rischio di scompenso epatico"},
      {"compensated", {cond("cirrosi_epatica", "Cirrosi epatica", "571.5", "cirrosi epatica ben compensata, Child-Pugh A5")},
       "rischio di scompenso epatico"},
  };
  for (const auto& l : livers) {
    ClinicalProfile p;
    p.Condizioni = l.conds;
    const std::string got = BuildPrognosiText(p);
    EXPECT_NE(got.find(l.want), std::string::npos) << l.what << ": " << got;
  }
}

TEST_F(Prognosi, LongClauseListGivesWayToTheDominantCondition) {
  ClinicalProfile p;
  p.Condizioni = {{.Nome = "intrasportabilita", .Label = "Intrasportabilità"},
                  {.Nome = "irc", .Label = "Insufficienza renale cronica"},
                  {.Nome = "scompenso_cardiaco", .Label = "Scompenso cardiaco"},
                  {.Nome = "demenza", .Label = "Demenza"},
                  {.Nome = "parkinson", .Label = "Malattia di Parkinson"}};
  p.LabSeries = {Series("eGFR", "down")};
  EXPECT_EQ(BuildPrognosiText(p), "Prognosi sfavorevole dominata da insufficienza renale cronica in quadro polipatologico cronico.");

  // A short list keeps its clauses and gets the trend clause.
  p = WithConditions({"irc", "parkinson"});
  p.LabSeries = {Series("eGFR", "down")};
  EXPECT_EQ(BuildPrognosiText(p),
            "Prognosi sfavorevole per progressivo deterioramento della funzionalità renale e progressione della malattia "
            "neurodegenerativa, con tendenza al peggioramento dei parametri di funzionalità.");
}

TEST_F(Prognosi, TrendClauseCountsDownwardKeySeries) {
  const std::string sentence = "Prognosi riservata per quadro cronico con 4 condizioni invalidanti documentate.";
  const std::string stem = "Prognosi riservata per quadro cronico con 4 condizioni invalidanti documentate";
  struct Case {
    std::vector<LabTimeSeries> series;
    std::string want;
  } cases[] = {
      {{Series("eGFR", "down")}, stem + ", con tendenza al peggioramento dei parametri di funzionalità."},
      {{Series("eGFR", "down"), Series("LVEF", "down")}, stem + ", con deterioramento progressivo di riscontro strumentale."},
      {{Series("eGFR", "down"), Series("eGFR", "down")}, stem + ", con deterioramento progressivo di riscontro strumentale."},
      {{Series("egfr", "down")}, sentence},
      {{Series("eGFR", "up"), Series("creatinina", "down")}, sentence},
      {{}, sentence},
  };
  for (const auto& c : cases) EXPECT_EQ(appendLabTrendQualifier(sentence, c.series), c.want);
  EXPECT_EQ(appendLabTrendQualifier("Senza punto", {Series("FEV1", "down")}),
            "Senza punto, con tendenza al peggioramento dei parametri di funzionalità.");

  ClinicalProfile p = WithConditions(kFourSystems);
  p.LabSeries = {Series("eGFR", "down")};
  EXPECT_EQ(BuildPrognosiText(p),
            "Prognosi riservata per linfoma in quadro polipatologico cronico, con tendenza al peggioramento dei parametri "
            "di funzionalità.");
}

}  // namespace
}  // namespace breluna::engine
