#include "engine/inps/invalidita_stima.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/jsondoc.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_calc.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

MinoraIP M(std::string nome, double pct, std::string apparato, double tetto = 0) {
  MinoraIP m;
  m.CondNome = std::move(nome);
  m.Label = m.CondNome;
  m.IPPct = pct;
  m.Apparato = std::move(apparato);
  m.MaxOrgano = tetto;
  return m;
}

ProfiloCondizione Cond(std::string nome, std::string codice, int gravity, std::string label = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.CodiceICD9 = std::move(codice);
  c.Gravity = gravity;
  c.Label = label.empty() ? c.Nome : std::move(label);
  return c;
}

ClinicalProfile Profile(std::vector<ProfiloCondizione> conds) {
  ClinicalProfile p;
  p.Condizioni = std::move(conds);
  return p;
}

std::vector<std::string> Names(const std::vector<MinoraIP>& v) {
  std::vector<std::string> out;
  for (const auto& m : v) out.push_back(m.CondNome + "@" + m.Apparato);
  return out;
}

TEST(FormatPct, OneDecimalHalfAwayFromZero) {
  for (auto [v, want] : {std::pair{75.0, "75"}, {87.5, "87.5"}, {89.375, "89.4"}, {45.72, "45.7"}, {47.36, "47.4"},
                         {0.05, "0.1"}, {0.25, "0.3"}, {99.95, "100"}, {-0.04, "0"}, {-2.25, "-2.3"}, {0.0, "0"},
                         {std::nan(""), "0.0"}, {INFINITY, "0.0"}})
    EXPECT_EQ(formatPct(v), want) << v;
}

// The combination of impairments: threshold, concurrent impairments of one system, coexisting
// systems, and the account written for the physician.
TEST(CalcolaInvaliditaSimulata, Cases) {
  struct Case {
    const char* name;
    std::vector<MinoraIP> in;
    double it;
    std::vector<std::string> step;
    std::vector<std::string> sottoSoglia;
  };
  for (const auto& c : std::vector<Case>{
           {"the worked example",
            {M("a", 50, "cardiovascolare"), M("b", 50, "cardiovascolare"), M("c", 15, "respiratorio"),
             M("d", 5, "gastrointestinale")},
            89.375,
            {"Non contata: d 5% (10% o meno, sola nel suo apparato: sotto la soglia di sbarramento)",
             "Apparato cardiovascolare (concorrenti, 2 minorazioni): ST=100% + Balthazard=75% → media 87.5%",
             "Coesistenti (apparati distinti, Balthazard iterativo):", "  start IT = 87.5% (cardiovascolare)",
             "  + 15% (respiratorio) → IT = 89.4%", "IT finale stimata = 89.4%"},
            {"d@gastrointestinale"}},
           {"8 beside 41 in one system: both count",
            {M("a", 8, "neurologico"), M("b", 41, "neurologico")},
            47.36,
            {"Apparato neurologico (concorrenti, 2 minorazioni): ST=49% + Balthazard=45.7% → media 47.4%",
             "IT finale = 47.4% (apparato unico)."},
            {}},
           {"a mean above 100 is clamped, the clamp line first",
            {M("a", 71, "renale"), M("b", 41, "renale"), M("c", 5, "renale")},
            100,
            {"Apparato renale: clamp implicito al 100% (concorrenti DM 1992)",
             "Apparato renale (concorrenti, 3 minorazioni): ST=117% + Balthazard=83.7% → media 100%",
             "IT finale = 100% (apparato unico)."},
            {}},
           {"conditions without a system never concur",
            {M("x", 20, "altro"), M("y", 20, "")},
            36,
            {"Coesistenti (apparati distinti, Balthazard iterativo):", "  start IT = 20% (altro·x)",
             "  + 20% (altro·y) → IT = 36%", "IT finale stimata = 36%"},
            {}},
           {"without a name the position names the system",
            {M("", 5, "altro"), M("", 30, "altro")},
            30,
            {"Non contata:  5% (10% o meno, sola nel suo apparato: sotto la soglia di sbarramento)", "IT finale = 30% (apparato unico)."},
            {"@altro·0"}},
           {"10 alone is below the threshold, 11 is not",
            {M("a", 10, "endocrino"), M("b", 11, "renale")},
            11,
            {"Non contata: a 10% (10% o meno, sola nel suo apparato: sotto la soglia di sbarramento)", "IT finale = 11% (apparato unico)."},
            {"a@endocrino"}},
           {"nothing above the threshold",
            {M("a", 10, "endocrino")},
            0,
            {"Non contata: a 10% (10% o meno, sola nel suo apparato: sotto la soglia di sbarramento)", "Nessuna minorazione supera la soglia di sbarramento del 10%."},
            {"a@endocrino"}},
           {"nothing above zero",
            {M("a", 0, "respiratorio"), M("b", -1, "altro")},
            0,
            {"Nessuna minorazione con IPPct > 0."},
            {"a@respiratorio", "b@altro"}},
           {"equal systems in name order",
            {M("a", 30, "renale"), M("b", 30, "epatico")},
            51,
            {"Coesistenti (apparati distinti, Balthazard iterativo):", "  start IT = 30% (epatico)",
             "  + 30% (renale) → IT = 51%", "IT finale stimata = 51%"},
            {}},
           {"empty", {}, 0, {}, {}},
       }) {
    SCOPED_TRACE(c.name);
    SimulazioneIT s = CalcolaInvaliditaSimulata(c.in);
    EXPECT_NEAR(s.ITPct, c.it, 1e-9);
    EXPECT_EQ(s.Modello, "misto");
    EXPECT_EQ(s.Step, c.step);
    EXPECT_EQ(Names(s.SottoSoglia), c.sottoSoglia);
  }
}

// The estimate never sets an organ ceiling, but the combination honours one.
TEST(CalcolaInvaliditaSimulata, OrganCeilings) {
  SimulazioneIT s = CalcolaInvaliditaSimulata(
      {M("a", 60, "sensoriale", 40), M("b", 30, "sensoriale", 35), M("c", 50, "neurologico", 45)});
  EXPECT_EQ(s.Step, (std::vector<std::string>{
                        "Apparato neurologico: cond unica clampata al tetto organo (45%)",
                        "Apparato sensoriale: clamp al tetto organo (40%)",
                        "Apparato sensoriale (concorrenti, 2 minorazioni): ST=70% + Balthazard=58% → media 40%",
                        "Coesistenti (apparati distinti, Balthazard iterativo):", "  start IT = 45% (neurologico)",
                        "  + 40% (sensoriale) → IT = 67%", "IT finale stimata = 67%"}));
  // One member without a ceiling: the mean stands.
  s = CalcolaInvaliditaSimulata({M("a", 60, "sensoriale", 40), M("b", 30, "sensoriale")});
  EXPECT_EQ(s.Step.front(), "Apparato sensoriale (concorrenti, 2 minorazioni): ST=70% + Balthazard=58% → media 64%");
}

TEST(ComputeConfidence, BandFromTheDecreeAndCuratedShares) {
  struct Case {
    std::vector<PesoFonte> in;
    std::string band;
    std::map<std::string, int> mix;
  };
  for (const auto& c : std::vector<Case>{
           {{}, "n/d", {{"concurrent_apparato", 0}, {"conditions_explicit", 0}, {"dm_1992_lookup", 0}, {"fallback_gravity", 0}}},
           {{{"dm_1992_lookup", 35}, {"conditions_explicit", 35}, {"fallback_gravity", 30}},
            "alta",
            {{"concurrent_apparato", 0}, {"conditions_explicit", 35}, {"dm_1992_lookup", 35}, {"fallback_gravity", 30}}},
           {{{"dm_1992_lookup", 39}, {"fallback_gravity", 61}}, "bassa",
            {{"concurrent_apparato", 0}, {"conditions_explicit", 0}, {"dm_1992_lookup", 39}, {"fallback_gravity", 61}}},
           {{{"dm_1992_lookup", 40}, {"concurrent_apparato", 60}}, "media",
            {{"concurrent_apparato", 60}, {"conditions_explicit", 0}, {"dm_1992_lookup", 40}, {"fallback_gravity", 0}}},
           // A percentage of 0 weighs 1.
           {{{"dm_1992_lookup", 0}, {"fallback_gravity", 1}}, "media",
            {{"concurrent_apparato", 0}, {"conditions_explicit", 0}, {"dm_1992_lookup", 50}, {"fallback_gravity", 50}}},
       }) {
    Confidenza got = computeConfidence(c.in);
    EXPECT_EQ(got.Band, c.band);
    EXPECT_EQ(got.Mix, c.mix);
  }
}

class InvaliditaStimaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(InvaliditaStimaTest, WorkedExampleFromTheGravityTable) {
  // Gravity 7 and 8 give 50, 3 gives 15, 1 gives 5; no code, so every value is the gravity table's.
  // Two diseases of one system that are not one disease (heart failure and peripheral arterial
  // disease) concur.
  InvaliditaStimaResult r = BuildInvaliditaStima(Profile({Cond("scompenso_cardiaco", "", 7), Cond("arteriopatia_periferica", "", 8),
                                                          Cond("bpco", "", 3), Cond("malattia_crohn", "", 1)}));
  EXPECT_NEAR(r.ITPct, 89.375, 1e-9);
  EXPECT_EQ(r.Step, (std::vector<std::string>{
                        "Non contata: malattia_crohn 5% (10% o meno, sola nel suo apparato: sotto la soglia di sbarramento)",
                        "Apparato cardiovascolare (concorrenti, 2 minorazioni): ST=100% + Balthazard=75% → media 87.5%",
                        "Coesistenti (apparati distinti, Balthazard iterativo):", "  start IT = 87.5% (cardiovascolare)",
                        "  + 15% (respiratorio) → IT = 89.4%", "IT finale stimata = 89.4%"}));
  // The heaviest first; of two at 50, the higher gravity. The item the threshold leaves out is
  // told as not counted.
  EXPECT_EQ(Names(r.Minorazioni), (std::vector<std::string>{"arteriopatia_periferica@cardiovascolare",
                                                            "scompenso_cardiaco@cardiovascolare", "bpco@respiratorio",
                                                            "malattia_crohn@gastrointestinale"}));
  EXPECT_EQ(StatoNellaStima(r, Cond("malattia_crohn", "", 1)),
            "non contata: 10% o meno, sola nel suo apparato: sotto la soglia di sbarramento");
  EXPECT_EQ(StatoNellaStima(r, Cond("bpco", "", 3)), "contata");
  EXPECT_EQ(Names(r.SottoSoglia), (std::vector<std::string>{"malattia_crohn@gastrointestinale"}));
  EXPECT_EQ(r.Minorazioni[0].MotivoAmmissione, "fallback_gravity");
  EXPECT_EQ(r.ConfidenceMix.at("fallback_gravity"), 100);
  EXPECT_EQ(r.ConfidenceBand, "bassa");
  EXPECT_TRUE(r.Escluse.empty());

  Json j = ToJson(r);
  EXPECT_EQ(j["modello"], "misto");
  EXPECT_EQ(j["minorazioni"][0].dump(),
            R"({"cond_nome":"arteriopatia_periferica","label":"arteriopatia_periferica","ip_pct":50.0,"apparato":"cardiovascolare","motivo_ammissione":"fallback_gravity","fallback":true,"nota":"percentuale stimata dalla gravita' della condizione: nessuna voce del DM 5/2/1992"})");
  EXPECT_EQ(j["escluse"], nullptr);
  EXPECT_FALSE(j.contains("unvalidated_gravity_conds_count"));
  EXPECT_EQ(j["disclaimer"],
            "Stima orientativa basata su DM 5/2/1992. NON sostituisce la valutazione della commissione medica INPS. Il "
            "valore e' calcolato a partire dalle cond rilevate dall'engine (LookupInpsPct + Balthazard) e ha valore di "
            "supporto decisionale al MMG, non di certificato firmato.");
}

TEST_F(InvaliditaStimaTest, NothingToCount) {
  ProfiloCondizione box = Cond("accompagnamento", "", 5);
  box.CheckboxOnly = true;
  struct Case {
    const char* name;
    ClinicalProfile profile;
    std::vector<std::string> sottoSoglia;  // admitted, not counted
    std::vector<std::string> step;
    std::vector<std::string> escluse;  // name: reason
  };
  for (const auto& c : std::vector<Case>{
           {"no conditions", Profile({}), {}, {}, {}},
           {"only checkbox-only conditions", Profile({box}), {}, {},
            {"accompagnamento: checkbox-only (non patologia clinica)"}},
           {"a decree value of 10 alone in its system", Profile({Cond("osteoporosi", "733.00", 4)}),
            {"osteoporosi@muscoloscheletrico"},
            {"Non contata: osteoporosi 10% (10% o meno, sola nel suo apparato: sotto la soglia di sbarramento)", "Nessuna minorazione supera la soglia di sbarramento del 10%."},
            {}},
           {"a code the decree leaves out", Profile({Cond("ipertensione", "401.9", 4)}), {}, {},
            {"ipertensione: ipertensione essenziale: nessuna voce propria nel DM 1992; si gradua il danno d'organo "
             "che ha prodotto, con la sua voce"}},
       }) {
    SCOPED_TRACE(c.name);
    InvaliditaStimaResult r = BuildInvaliditaStima(c.profile);
    EXPECT_EQ(r.ITPct, 0);
    EXPECT_EQ(r.ConfidenceBand, "n/d");
    EXPECT_EQ(r.ConfidenceMix.size(), 4u);
    EXPECT_EQ(Names(r.Minorazioni), c.sottoSoglia);
    EXPECT_EQ(Names(r.SottoSoglia), c.sottoSoglia);
    for (const auto& m : c.profile.Condizioni)
      if (!c.sottoSoglia.empty()) EXPECT_TRUE(StatoNellaStima(r, m).starts_with("non contata: 10% o meno")) << m.Nome;
    EXPECT_EQ(r.Step, c.step);
    std::vector<std::string> escluse;
    for (const auto& e : r.Escluse) escluse.push_back(e.Nome + ": " + e.Motivo);
    EXPECT_EQ(escluse, c.escluse);
  }
  Json empty = ToJson(BuildInvaliditaStima(Profile({})));
  for (const char* k : {"minorazioni", "sotto_soglia", "escluse", "step"}) EXPECT_EQ(empty[k], nullptr) << k;
  EXPECT_EQ(empty["confidence_mix"].dump(),
            R"({"concurrent_apparato":0,"conditions_explicit":0,"dm_1992_lookup":0,"fallback_gravity":0})");
  EXPECT_EQ(empty["unvalidated_gravity_weight_pct"], 0);
}

// One disease is one impairment: the higher percentage stays and the other is excluded with
// the reason. A cause and its consequence within one body system (by the label or by the
// catalogue), a form of another disease, two labels written under one disease; not a cause in
// another system, nor two unrelated diseases of one system.
TEST_F(InvaliditaStimaTest, OneDiseaseCountsOnce) {
  ProfiloCondizione ircCausale = Cond("irc", "585.3", 6,
                                      "Malattia renale cronica stadio III (moderata) (secondaria a Diabete mellito tipo 2 con nefropatia)");
  ProfiloCondizione irc = Cond("irc", "585.3", 6, "Malattia renale cronica");
  ProfiloCondizione nefro = Cond("nefropatia_diabetica", "250.40", 5,
                                 "Diabete mellito tipo 2 con nefropatia (in Diabete mellito tipo 2 con complicanze)");
  ProfiloCondizione neuro = Cond("polineuropatia_diabetica", "357.2", 5,
                                 "Polineuropatia diabetica (in Diabete mellito tipo 2 con complicanze)");
  struct Case {
    std::string what;
    std::vector<ProfiloCondizione> conds;
    std::vector<std::string> counted;
  } cases[] = {
      {"a label naming its cause", {ircCausale, nefro}, {"nefropatia_diabetica@renale"}},
      {"a consequence the catalogue knows", {irc, nefro}, {"nefropatia_diabetica@renale"}},
      {"two labels under one diabetes, two systems", {nefro, neuro}, {"nefropatia_diabetica@renale"}},
      // At equal percentages the specific form stays.
      {"a form of another disease", {Cond("demenza", "290.0", 8), Cond("alzheimer", "331.0", 8)}, {"alzheimer@altro"}},
      {"heart failure of an ischaemic heart", {Cond("cardiopatia_ischemica", "", 6), Cond("scompenso_cardiaco", "", 8)},
       {"scompenso_cardiaco@cardiovascolare"}},
      {"the same condition twice", {Cond("epilessia", "345.90", 5), Cond("epilessia", "345.10", 5)}, {"epilessia@neurologico"}},
      // The heart-failure voice grades valvulopathies by their NYHA class, the coronary one its angina.
      {"a valvulopathy inside the heart-failure voice", {Cond("valvulopatia_mitralica", "424.0", 4), Cond("scompenso_cardiaco", "428.0", 7)},
       {"scompenso_cardiaco@cardiovascolare"}},
      // Coronary disease of NYHA class I (6445, 11) and a past infarction the gravity table alone
      // would rate (30): one impairment, graded by the decree's voice that holds the infarction,
      // in whichever order they come.
      {"a past infarction inside the coronary voice", {Cond("cardiopatia_ischemica", "414.01", 6), Cond("pregresso_ima", "412", 5)},
       {"cardiopatia_ischemica@cardiovascolare"}},
      {"the coronary voice after the infarction", {Cond("pregresso_ima", "412", 5), Cond("cardiopatia_ischemica", "414.01", 6)},
       {"cardiopatia_ischemica@cardiovascolare"}},
      {"a valvulopathy without heart failure", {Cond("valvulopatia_mitralica", "424.0", 4), Cond("arteriopatia_periferica", "", 8)},
       {"valvulopatia_mitralica@altro", "arteriopatia_periferica@cardiovascolare"}},
      {"a causal label towards another system",
       {irc, Cond("fibrillazione_atriale", "427.31", 4, "FA permanente (secondaria a Malattia renale cronica)")},
       {"irc@renale", "fibrillazione_atriale@cardiovascolare"}},
      {"a cause in another system", {Cond("fibrillazione_atriale", "427.31", 4, "FA permanente"), Cond("ictus", "434.91", 7)},
       {"fibrillazione_atriale@cardiovascolare", "ictus@neurologico"}},
      {"two diseases of one system", {Cond("scompenso_cardiaco", "", 7), Cond("arteriopatia_periferica", "", 8)},
       {"scompenso_cardiaco@cardiovascolare", "arteriopatia_periferica@cardiovascolare"}},
      // The kidney is graded by the stage of its failure (6462, 21) even below the gravity
      // table's value of the disease that led to it (30); a polycystic kidney the decree grades
      // with a voice of its own (6480, 70) weighs by that voice. A urinary incontinence beside
      // the failure is another impairment.
      {"a kidney disease graded by the stage it led to", {Cond("rene_policistico", "753.13", 6), irc}, {"irc@renale"}},
      {"a polycystic kidney with a voice of its own", {irc, Cond("rene_policistico", "753.12", 6)},
       {"rene_policistico@renale"}},
      {"an incontinence beside the kidney failure", {irc, Cond("incontinenza_urinaria", "788.37", 5)},
       {"irc@renale", "incontinenza_urinaria@altro"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile(c.conds));
    // Which ones count; their order is the impairment's, not the case's.
    auto sorted = [](std::vector<std::string> v) {
      std::ranges::sort(v);
      return v;
    };
    EXPECT_EQ(sorted(Names(r.Minorazioni)), sorted(c.counted));
    ASSERT_EQ(r.Escluse.size(), c.conds.size() - c.counted.size());
    for (const auto& e : r.Escluse) {
      EXPECT_TRUE(e.Motivo.starts_with("stessa menomazione di ")) << e.Motivo;
      EXPECT_TRUE(e.Motivo.ends_with(": contata una volta")) << e.Motivo;
    }
  }
  // The higher percentage is the one kept, whichever comes first.
  InvaliditaStimaResult r = BuildInvaliditaStima(Profile({nefro, ircCausale}));
  ASSERT_EQ(r.Minorazioni.size(), 1u);
  EXPECT_EQ(r.Minorazioni[0].IPPct, 41);
  EXPECT_EQ(r.Escluse[0].Motivo, "stessa menomazione di " + nefro.Label + ": contata una volta");
}

// A stroke is graded by the deficits it left, each by the function it takes away: a paresis and
// an aphasia written under the same stroke are two items; two motor deficits of it are one. The
// stroke and the carotid stenosis that caused it are not counted beside a deficit, and stay
// items of their own when no deficit is graded.
TEST_F(InvaliditaStimaTest, AStrokeIsGradedByItsDeficits) {
  ProfiloCondizione paresi = Cond("emiplegia", "438.21", 7, "Emiparesi destra grave (in Ictus ischemico sinistro)");
  ProfiloCondizione afasia = Cond("afasia", "438.11", 6, "Afasia di grado medio (in Ictus ischemico sinistro)");
  ProfiloCondizione arto = Cond("monoparesi", "", 5, "Monoparesi crurale destra (in Ictus ischemico sinistro)");
  ProfiloCondizione ictus = Cond("ictus", "434.91", 7, "Ictus ischemico sinistro");
  ProfiloCondizione carotide = Cond("stenosi_carotidea", "433.10", 4, "Stenosi carotidea sinistra");
  struct Case {
    std::string what;
    std::vector<ProfiloCondizione> conds;
    std::vector<std::string> counted;
    std::vector<std::string> graduateDaiDeficit;
  } cases[] = {
      {"a paresis and an aphasia of one stroke", {paresi, afasia}, {"emiplegia@neurologico", "afasia@neurologico"}, {}},
      {"two motor deficits of one stroke", {paresi, arto}, {"emiplegia@neurologico"}, {}},
      {"the stroke and its cause beside the deficits",
       {ictus, carotide, paresi, afasia},
       {"emiplegia@neurologico", "afasia@neurologico"},
       {"ictus", "stenosi_carotidea"}},
      {"a stroke without a deficit graded", {ictus, carotide}, {"ictus@neurologico", "stenosi_carotidea@cardiovascolare"}, {}},
      // A stroke from the gravity table beside the permanent fibrillation that caused it: the
      // stroke is no consequence graded inside the fibrillation's figure.
      {"a stroke beside its cardiac cause",
       {Cond("fibrillazione_atriale", "427.31", 4, "FA permanente"), Cond("ictus", "", 7, "Ictus cardioembolico")},
       {"fibrillazione_atriale@cardiovascolare", "ictus@neurologico"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile(c.conds));
    auto names = Names(r.Minorazioni);
    std::ranges::sort(names);
    auto want = c.counted;
    std::ranges::sort(want);
    EXPECT_EQ(names, want);
    for (const auto& n : c.graduateDaiDeficit)
      EXPECT_TRUE(std::ranges::any_of(r.Escluse, [&](const CondEsclusaIT& e) {
        return e.Nome == n && e.Motivo.starts_with("graduata dai deficit che ha lasciato");
      })) << n;
  }
  // The aphasia takes its own voice (3002, medium), not a hemiparesis's from the stroke's code.
  InvaliditaStimaResult r = BuildInvaliditaStima(Profile({afasia}));
  ASSERT_EQ(r.Minorazioni.size(), 1u);
  EXPECT_EQ(r.Minorazioni[0].IPPct, 61);
}

// A multiple sclerosis has no voice of its own: it is graded by the deficits it produces, and is
// not counted a third time beside its paraparesis and its ataxia. A condition that is no deficit
// (a hip arthrosis) leaves it counted, and so does a stroke beside it, whose deficits may be either's.
TEST_F(InvaliditaStimaTest, AMultipleSclerosisIsGradedByItsDeficits) {
  const ProfiloCondizione sm = Cond("sclerosi_multipla", "340", 7, "Sclerosi multipla");
  const ProfiloCondizione paraparesi = Cond("paraplegia_tetraplegia", "344.1", 7, "Paraparesi");
  const ProfiloCondizione atassia = Cond("atassia", "334.3", 6, "Atassia cerebellare");
  const ProfiloCondizione anca = Cond("gonartrosi_coxartrosi", "715.15", 4, "Coxartrosi destra");
  const ProfiloCondizione ictus = Cond("ictus", "434.91", 7, "Ictus ischemico sinistro");
  struct Case {
    std::string what;
    std::vector<ProfiloCondizione> conds;
    std::vector<std::string> counted;
    bool smGraduataDaiDeficit;
  } cases[] = {
      {"the sclerosis with its paraparesis and ataxia", {sm, paraparesi, atassia}, {"paraplegia_tetraplegia", "atassia"}, true},
      {"the sclerosis with one deficit", {atassia, sm}, {"atassia"}, true},
      {"the sclerosis beside a hip arthrosis", {sm, anca}, {"sclerosi_multipla", "gonartrosi_coxartrosi"}, false},
      {"the sclerosis beside a stroke and a paraparesis", {sm, ictus, paraparesi}, {"sclerosi_multipla", "paraplegia_tetraplegia"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile(c.conds));
    std::vector<std::string> names;
    for (const auto& m : r.Minorazioni) names.push_back(m.CondNome);
    std::ranges::sort(names);
    auto want = c.counted;
    std::ranges::sort(want);
    EXPECT_EQ(names, want);
    EXPECT_EQ(std::ranges::any_of(r.Escluse, [](const CondEsclusaIT& e) {
                return e.Nome == "sclerosi_multipla" && e.Motivo.starts_with("graduata dai deficit che produce");
              }),
              c.smGraduataDaiDeficit);
  }
}

// A tumour and its metastases are one item rated as the tumour under way, at the higher of the two
// percentages; a tumour of the past (its outcome, its history) is never the whole a metastasis
// belongs to: it is weighed on its own, and the metastasis beside it alone is counted.
TEST_F(InvaliditaStimaTest, MetastasesJoinTheTumourUnderWay) {
  const ProfiloCondizione lung = Cond("neoplasia_attiva", "162.9", 8, "Tumore maligno del bronco o del polmone");
  const ProfiloCondizione bones = Cond("neoplasia_metastatica", "198.5", 10, "Metastasi ossee");
  const ProfiloCondizione pastBreast = Cond("neoplasia_attiva", "174.9", 4, "Esiti di carcinoma della mammella");
  const ProfiloCondizione pastHistory =
      Cond("neoplasia_attiva", "V10.3", 4, "Anamnesi personale di tumore maligno della mammella");
  const int bonesPct = BuildInvaliditaStima(Profile({bones})).Minorazioni.at(0).IPPct;
  struct Case {
    std::string what;
    std::vector<ProfiloCondizione> conds;
    std::vector<std::string> counted;
    std::string joinedTo;  // the label the metastasis is joined to, "" when it stays apart
  } cases[] = {
      {"the lung cancer with its bone metastases", {bones, lung}, {"neoplasia_attiva@oncologico"}, lung.Label},
      {"the same, a past breast cancer beside them", {pastBreast, bones, lung}, {"neoplasia_attiva@oncologico"},
       lung.Label},
      {"metastases beside a past tumour only", {pastBreast, bones}, {"neoplasia_metastatica@oncologico"}, ""},
      {"metastases beside a tumour's history", {pastHistory, bones}, {"neoplasia_metastatica@oncologico"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile(c.conds));
    EXPECT_EQ(Names(r.Minorazioni), c.counted);
    for (const auto& m : r.Minorazioni)
      if (m.Label == lung.Label) EXPECT_EQ(m.IPPct, bonesPct);
    const auto joined = std::ranges::find_if(r.Escluse, [](const auto& e) { return e.Nome == "neoplasia_metastatica"; });
    if (c.joinedTo.empty())
      EXPECT_EQ(joined, r.Escluse.end());
    else
      ASSERT_NE(joined, r.Escluse.end()) << "the metastasis is not joined";
    if (!c.joinedTo.empty()) EXPECT_EQ(joined->Motivo, "stessa menomazione di " + c.joinedTo + ": contata una volta");
    for (const auto& past : {pastBreast, pastHistory})
      for (const auto& e : r.Escluse) EXPECT_NE(e.Motivo, "stessa menomazione di " + past.Label + ": contata una volta");
  }
}

// A relative's disease and a healed one are no impairment of the patient; a condition read also
// outside the family history, still in course, or with one episode resolved, counts.
TEST_F(InvaliditaStimaTest, FamilyHistoryAndHealedConditionsAreNoImpairment) {
  auto section = [](ProfiloCondizione c, std::vector<std::string> sezioni) {
    for (auto& s : sezioni) c.Derivazioni.push_back(Derivazione{.File = "r.pdf", .Sezione = s});
    return c;
  };
  auto tempo = [](ProfiloCondizione c, std::string t) {
    c.Modifiers.TempoQualitativo = std::move(t);
    return c;
  };
  const std::string familiare = "anamnesi familiare: non e' una menomazione del paziente";
  const std::string guarita = "condizione guarita: nessuna menomazione in atto";
  struct Case {
    std::string what;
    ProfiloCondizione cond;
    std::string motivo;  // "" = counted
  } cases[] = {
      {"family oncological history", Cond("familiarita_oncologica", "", 1, "Familiarita' oncologica positiva"), familiare},
      {"family history code", Cond("diabete_tipo2", "V18.0", 4, "Diabete mellito tipo 2"), familiare},
      {"read only in the family history", section(Cond("epilessia", "345.90", 5), {"anamnesi familiare"}), familiare},
      {"read in the family history and the diagnosis", section(Cond("epilessia", "345.90", 5), {"anamnesi familiare", "diagnosi"}),
       ""},
      {"healed", tempo(Cond("frattura_femore", "820.8", 4), "guarita"), guarita},
      {"in course", tempo(Cond("frattura_femore", "820.8", 4), "in atto"), ""},
      {"a resolved episode of a lasting disease", tempo(Cond("scompenso_cardiaco", "428.0", 7), "risolto"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile({c.cond}));
    if (c.motivo.empty()) {
      EXPECT_EQ(r.Minorazioni.size(), 1u);
      EXPECT_TRUE(r.Escluse.empty());
    } else {
      EXPECT_TRUE(r.Minorazioni.empty());
      ASSERT_EQ(r.Escluse.size(), 1u);
      EXPECT_EQ(r.Escluse[0].Motivo, c.motivo);
    }
  }
}

// Each item says what its percentage rests on: a verified voice says nothing more, a voice still
// to verify says so, and a value of the gravity table (alone, concurrent, or for a stage the
// table has no voice for) says it is no voice of the decree.
TEST_F(InvaliditaStimaTest, ItemsSayWhatTheirPercentageRestsOn) {
  ProfiloCondizione irc = Cond("irc", "585.3", 6, "Malattia renale cronica stadio G3b");
  irc.Modifiers.Stadio = "G3b";
  struct Case {
    std::string what;
    std::vector<ProfiloCondizione> conds;
    std::string nome;
    bool daVerificare, fallback;
  } cases[] = {
      {"verified voice", {Cond("scompenso_cardiaco", "428.0", 7)}, "scompenso_cardiaco", false, false},
      {"voice to verify", {Cond("emocromatosi", "275.0", 4)}, "emocromatosi", true, false},
      {"gravity table", {Cond("x_sconosciuta", "", 6)}, "x_sconosciuta", false, true},
      {"stage without a voice", {irc}, "irc", false, true},
      {"concurrent",
       {Cond("fibrillazione_atriale", "427.31", 2), Cond("aneurisma_aortico", "", 6)},
       "fibrillazione_atriale",
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile(c.conds));
    auto m = std::find_if(r.Minorazioni.begin(), r.Minorazioni.end(), [&](const MinoraIP& x) { return x.CondNome == c.nome; });
    ASSERT_NE(m, r.Minorazioni.end());
    EXPECT_EQ(m->DaVerificare, c.daVerificare);
    EXPECT_EQ(m->Fallback, c.fallback);
    Json j = ToJson(*m);
    EXPECT_EQ(j.value("da_verificare", false), c.daVerificare);
    EXPECT_EQ(j.value("fallback", false), c.fallback);
    EXPECT_EQ(j.value("nota", ""), c.daVerificare ? std::string(kNotaDaVerificare)
                                   : c.fallback   ? std::string(kNotaFallback)
                                                  : std::string());
  }
}

// Weight resting on catalogue gravities marked as not validated, or on voices of the table still
// to verify, lowers an "alta" band. The decree's values here come from verified voices (2204 is
// 10, 6458 is 15) unless the case says otherwise.
TEST_F(InvaliditaStimaTest, UnvalidatedGravityShareLowersTheBand) {
  ProfiloCondizione fa = Cond("fibrillazione_atriale", "427.31", 4, "FA permanente");  // curated 30
  ProfiloCondizione debilita = Cond("debilita", "", 1);  // gravity table 5, gravity not validated
  struct Case {
    ProfiloCondizione decreto;
    int share;
    std::string band;
  };
  for (const auto& c : std::vector<Case>{{Cond("distimia", "300.4", 4), 11, "media"},      // 5 of 45
                                         {Cond("morbo_crohn", "555.9", 4), 10, "alta"}}) {  // 5 of 50
    SCOPED_TRACE(c.decreto.Nome);
    InvaliditaStimaResult r = BuildInvaliditaStima(Profile({c.decreto, fa, debilita}));
    ASSERT_EQ(r.Minorazioni.size(), 3u);
    // The curated 30 leads the decree's voice.
    EXPECT_EQ(r.Minorazioni[0].MotivoAmmissione, "explicit");
    EXPECT_EQ(r.Minorazioni[1].MotivoAmmissione, "dm_lookup");
    EXPECT_FALSE(r.Minorazioni[1].DaVerificare);
    EXPECT_EQ(r.UnvalidatedGravityWeightPct, c.share);
    EXPECT_EQ(r.UnvalidatedGravityCondsCount, 1);
    EXPECT_EQ(r.ConfidenceBand, c.band);
    EXPECT_EQ(ToJson(r)["unvalidated_gravity_conds_count"], 1);
  }
  // 15 of 45 on a voice to verify (9339): the decree's share alone would say "alta".
  InvaliditaStimaResult daVerificare = BuildInvaliditaStima(Profile({Cond("emocromatosi", "275.0", 4), fa}));
  ASSERT_TRUE(daVerificare.Minorazioni[1].DaVerificare);
  EXPECT_EQ(daVerificare.ConfidenceBand, "media");
  EXPECT_EQ(BuildInvaliditaStima(Profile({Cond("morbo_crohn", "555.9", 4), fa})).ConfidenceBand, "alta");
}

TEST_F(InvaliditaStimaTest, WithoutTheDecreeTablesEverythingIsExcluded) {
  {
    const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
      if (n == "dm_1992_table.json") return "{";
      return std::nullopt;
    };
    ASSERT_TRUE(loadInpsPctTables(src).has_value());
  }
  InvaliditaStimaResult r = BuildInvaliditaStima(Profile({Cond("scompenso_cardiaco", "428.0", 7)}));
  ASSERT_TRUE(loadInpsPctTables().has_value());
  ASSERT_EQ(r.Escluse.size(), 1u);
  EXPECT_EQ(r.Escluse[0].Motivo, "tabelle non caricate");
  EXPECT_EQ(r.Escluse[0].ICD9, "428.0");
  EXPECT_EQ(r.ITPct, 0);
  EXPECT_EQ(r.ConfidenceBand, "n/d");
}

// A numbered grade is the condition's only when written right after its name, in its clause, and
// only when its sentences agree on one.
TEST_F(InvaliditaStimaTest, NumberedGradeWrittenAfterTheName) {
  struct Case {
    const char* contesto;
    int grado;
  } cases[] = {
      {"Polineuropatia sensitivo-motoria degli arti G2, in terapia con duloxetina.", 2},
      {"Polineuropatia di grado III agli arti inferiori.", 3},
      {"Adenocarcinoma gastrico G3 con polineuropatia sensitiva.", 0},
      {"Polineuropatia, adenocarcinoma gastrico G3.", 0},
      {"Polineuropatia G1 nel 2023. Oggi polineuropatia G2.", 0},
      {"Polineuropatia senza grado scritto.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contesto);
    ProfiloCondizione cond = Cond("polineuropatia", "356.9", 5);
    cond.Contesto = c.contesto;
    cond.Derivazioni.push_back(Derivazione{.Keyword = "polineuropatia", .FraseVerbatim = c.contesto});
    EXPECT_EQ(GradoNumericoScritto(cond), c.grado);
  }
}

}  // namespace
}  // namespace breluna::engine
