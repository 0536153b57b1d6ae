/*
 * Runs EvaluateMess1750 on small hand-built profiles and checks whether an evaluation exists,
 * which chronic and decline reasons it lists and how it is written as JSON. The current day is
 * passed in, so the windows around it are fixed. Since there is no evaluation below 70 years, the
 * tests that read reasons use older patients. Label shortening and the choice of province are also
 * called directly, and a last check follows the province into the evaluation.
 */
#include "engine/inps/mess1750_evaluator.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/timeutil.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using Mess1750Test = testutil::StartedEngineIn2026;  // now: 15 June 2026, cut-off 15 December 2025

// An empty label falls back to the name, read from c.Nome because the parameter has already been
// moved from. The default gravity of 1 is below the 4 that counts in GeriatricMultimorbidity, so
// long lists do not gain that reason by accident.
ProfiloCondizione Cond(std::string nome, std::string label = "", std::string code = "", int gravity = 1) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = label.empty() ? c.Nome : std::move(label);
  c.CodiceICD9 = std::move(code);
  c.Gravity = gravity;
  return c;
}

// Sets no Anagrafica, so the evaluation has no address to draw a province from; ProvinceRouting
// adds one by hand.
ClinicalProfile Profile(int eta, std::vector<ProfiloCondizione> conds) {
  ClinicalProfile p;
  p.Eta = eta;
  p.Condizioni = std::move(conds);
  return p;
}

// The evaluation as the profile's JSON writes it.
Json EvaluationJson(const Mess1750Evaluation& ev) {
  ClinicalProfile p;
  p.Mess1750Eval = ev;
  return ToJson(p)["mess1750_eval"];
}

std::vector<std::string> Labels(const std::vector<Mess1750Reason>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.Label);
  return out;
}

TEST_F(Mess1750Test, AgeDecidesWhetherThereIsAnEvaluation) {
  // 69 gives nothing even with a condition that counts, while 70 gives an evaluation even with an
  // empty list: age decides whether there is one, the conditions only fill it.
  EXPECT_FALSE(EvaluateMess1750(Profile(69, {Cond("bpco")}), kToday));
  EXPECT_FALSE(EvaluateMess1750(Profile(0, {Cond("bpco")}), kToday));
  auto ev = EvaluateMess1750(Profile(70, {}), kToday);
  ASSERT_TRUE(ev);
  EXPECT_FALSE(ev->SuggestionChronic);
  EXPECT_FALSE(ev->SuggestionDecline);
  Json j = EvaluationJson(*ev);
  // The whole object is compared, so empty reason lists and an undetermined province must write no
  // keys.
  EXPECT_EQ(j, Json::parse(R"({"age_years": 70, "suggestion_chronic": false, "suggestion_decline": false})"));
}

TEST_F(Mess1750Test, ChronicReasonsSkipRecentAndPastConditions) {
  const Time twoMonthsAgo = *MakeDate(2026, 4, 15);
  const Time lastMonth = *MakeDate(2026, 5, 15);
  // Six months before 15 June 2026. A diagnosis of that very day still gives a reason; the window
  // of recent ones starts after it.
  const Time atCutoff = *MakeDate(2025, 12, 15);
  struct Case {
    const char* what;
    ProfiloCondizione cond;
    bool reason;
  };
  auto dated = [](ProfiloCondizione c, Time t) {
    c.DataPrimaDiagnosi = t;
    return c;
  };
  // The values " Pregressa" and "Anamnestico " in the rows must match despite spaces and capitals.
  // "recente" with "severa" shows that filling these fields does not in itself drop a condition.
  auto timed = [](ProfiloCondizione c, std::string tempo, std::vector<std::string> qual = {}) {
    c.Modifiers.TempoQualitativo = std::move(tempo);
    c.Modifiers.Qualificatori = std::move(qual);
    return c;
  };
  // The diabetes row is dated inside the recent window, like the first row, and still gives a
  // reason: a condition chronic by nature skips the date test.
  const Case cases[] = {
      {"first diagnosed two months ago", dated(Cond("gonartrosi"), twoMonthsAgo), false},
      {"first diagnosed at the cut-off", dated(Cond("gonartrosi"), atCutoff), true},
      {"no first diagnosis", Cond("gonartrosi"), true},
      {"intrinsically chronic, last month", dated(Cond("diabete_tipo2"), lastMonth), true},
      {"family history", Cond("familiarita_oncologica"), false},
      {"explicit code", Cond("icd9_explicit_4019"), false},
      {"time ' Pregressa'", timed(Cond("gonartrosi"), " Pregressa"), false},
      {"qualifier 'anamnestico'", timed(Cond("gonartrosi"), "", {"Anamnestico "}), false},
      {"time 'recente'", timed(Cond("gonartrosi"), "recente", {"severa"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ev = EvaluateMess1750(Profile(72, {c.cond}), kToday);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->SuggestionChronic, c.reason);
    EXPECT_EQ(ev->ChronicReasons.size(), c.reason ? 1u : 0u);
  }
}

// Six calendar months before 31 August fall on 3 March (2 March in a leap year): a diagnosis
// of 2 March is then past the window, where a clamped subtraction (28 February) would call it
// recent.
TEST_F(Mess1750Test, CutOffRunsOverShortMonths) {
  const Time endOfAugust = *MakeDate(2026, 8, 31);
  ProfiloCondizione c = Cond("gonartrosi");
  c.DataPrimaDiagnosi = *MakeDate(2026, 3, 2);
  EXPECT_EQ(EvaluateMess1750(Profile(80, {c}), endOfAugust)->ChronicReasons.size(), 1u);
  // Past 3 March, the same condition is inside the window and gives no reason.
  c.DataPrimaDiagnosi = *MakeDate(2026, 3, 4);
  EXPECT_TRUE(EvaluateMess1750(Profile(80, {c}), endOfAugust)->ChronicReasons.empty());
}

TEST_F(Mess1750Test, ChronicReasonsKeepTheFirstEightWithShortLabels) {
  std::vector<ProfiloCondizione> conds;
  for (int i = 0; i < 10; ++i) conds.push_back(Cond("cond" + std::to_string(i), "Condizione " + std::to_string(i)));
  // Placed before the ten others, the diabetes becomes reason 0. The eleven conditions are then
  // cut to eight, the diabetes and cond0 to cond6, so index 7 holds "Condizione 6" and the last
  // three are dropped.
  conds.insert(conds.begin(), Cond("diabete_tipo2", "Diabete mellito tipo 2 senza menzione di complicazioni", "250.00"));
  auto ev = EvaluateMess1750(Profile(75, conds), kToday);
  ASSERT_EQ(ev->ChronicReasons.size(), 8u);
  EXPECT_EQ(ev->ChronicReasons[0].Label, "Diabete mellito tipo 2");
  EXPECT_EQ(ev->ChronicReasons[0].ICD9, "250.00");
  EXPECT_EQ(ev->ChronicReasons[0].Category, "cond_cronica");
  EXPECT_EQ(ev->ChronicReasons[7].Label, "Condizione 6");
}

TEST_F(Mess1750Test, ReasonLabels) {
  struct Case {
    const char* label;
    const char* want;
  };
  // Only one ending is cut: the third label loses "senza menzione di scompenso" but keeps "non
  // specificata", which the second row shows cut when it stands last. A label that would be left
  // empty, as in the fourth row, comes back whole.
  const Case cases[] = {
      {"Diabete mellito tipo 2 senza menzione di complicazioni", "Diabete mellito tipo 2"},
      {"Ipertensione essenziale non specificata", "Ipertensione essenziale"},
      {"Cardiopatia non specificata senza menzione di scompenso", "Cardiopatia non specificata"},
      {" senza menzione di complicazioni", " senza menzione di complicazioni"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanLabelForReason(c.label), c.want) << c.label;
}

TEST_F(Mess1750Test, DeclineReasons) {
  // Nine conditions give six reasons. The two heart entries give one, with the first one's code,
  // 428.0; the three fractures coded 820.21 give two; the family history gives none.
  auto ev = EvaluateMess1750(Profile(74, {
                                             Cond("scompenso_cardiaco", "", "428.0"),
                                             Cond("insufficienza_cardiaca", "", "428.9"),
                                             Cond("bpco", "", "496"),
                                             Cond("irc", "", "585.4"),
                                             Cond("frattura_pertrocanterica", "", "820.21"),
                                             Cond("frattura_femore", "", "820.21"),
                                             Cond("altra_frattura", "", "820.21"),
                                             Cond("familiarita_oncologica", "", "V16.9"),
                                             Cond("allettamento"),
                                         }), kToday);
  ASSERT_TRUE(ev);
  EXPECT_TRUE(ev->SuggestionDecline);
  EXPECT_EQ(Labels(ev->DeclineReasons),
            (std::vector<std::string>{"Scompenso cardiaco cronico", "BPCO", "Insufficienza renale cronica",
                                      "Frattura del femore 820.21", "Frattura del femore (collo/sottotrocanterica)",
                                      "Allettamento documentato"}));
  EXPECT_EQ(ev->DeclineReasons[0].ICD9, "428.0");
  EXPECT_EQ(ev->DeclineReasons[0].Category, "degenerativa");
  EXPECT_EQ(ev->DeclineReasons[3].Category, "funzionale");
  EXPECT_EQ(ev->DeclineReasons[3].ICD9, "820.21");
  Json j = EvaluationJson(*ev);
  EXPECT_EQ(j["decline_reasons"][1], Json::parse(R"({"label": "BPCO", "icd9": "496", "category": "degenerativa"})"));
  // The condition has no code, so the icd9 key is left out rather than written empty.
  EXPECT_EQ(j["decline_reasons"][5], Json::parse(R"({"label": "Allettamento documentato", "category": "funzionale"})"));
}

// The hemiplegia entry is named by what its label says: a paresis is no plegia.
TEST_F(Mess1750Test, HemiparesisIsNamedAsWritten) {
  struct Case {
    const char* label;
    const char* want;
  } cases[] = {{"Emiparesi destra (emisfero dominante)", "Emiparesi residua"},
               {"Emiplegia destra (emisfero dominante)", "Emiplegia"}};
  for (const auto& c : cases) {
    // Name, code and gravity are the same in both rows, so the label alone can change how the
    // reason is named.
    auto ev = EvaluateMess1750(Profile(74, {Cond("emiplegia", c.label, "342.91", 8)}), kToday);
    ASSERT_TRUE(ev);
    EXPECT_EQ(Labels(ev->DeclineReasons), std::vector<std::string>{c.want}) << c.label;
  }
}

TEST_F(Mess1750Test, GeriatricMultimorbidity) {
  // The names c0, c1 and so on match no specific decline entry, so a reason found here comes from
  // count, gravity and age together.
  auto grave = [](int n, int gravity) {
    std::vector<ProfiloCondizione> out;
    for (int i = 0; i < n; ++i) out.push_back(Cond("c" + std::to_string(i), "", "", gravity));
    return out;
  };
  const std::string want = "Polipatologia geriatrica (4 condizioni invalidanti, eta' 75 anni)";
  auto ev = EvaluateMess1750(Profile(75, grave(4, 4)), kToday);
  ASSERT_EQ(ev->DeclineReasons.size(), 1u);
  EXPECT_EQ(ev->DeclineReasons[0].Label, want);
  EXPECT_EQ(ev->DeclineReasons[0].Category, "polipatologia_geriatrica");
  EXPECT_TRUE(ev->DeclineReasons[0].ICD9.empty());
  // Each of these three lines misses one limit and meets the others: age 74 instead of 75, three
  // conditions instead of four, gravity 3 instead of 4.
  EXPECT_TRUE(EvaluateMess1750(Profile(74, grave(4, 4)), kToday)->DeclineReasons.empty());
  EXPECT_TRUE(EvaluateMess1750(Profile(75, grave(3, 4)), kToday)->DeclineReasons.empty());
  EXPECT_TRUE(EvaluateMess1750(Profile(75, grave(5, 3)), kToday)->DeclineReasons.empty());
  // Past conditions give no chronic reason but still count here.
  auto past = grave(4, 5);
  for (auto& c : past) c.Modifiers.TempoQualitativo = "pregressa";
  ev = EvaluateMess1750(Profile(80, past), kToday);
  EXPECT_TRUE(ev->ChronicReasons.empty());
  ASSERT_EQ(ev->DeclineReasons.size(), 1u);
  EXPECT_EQ(ev->DeclineReasons[0].Label, "Polipatologia geriatrica (4 condizioni invalidanti, eta' 80 anni)");
}

TEST_F(Mess1750Test, ProvinceRouting) {
  struct Case {
    const char* domicilio;
    const char* residenza;
    // Three states: true for a province in the experiment, false for one recognised but outside
    // it, nullopt when neither address names a province.
    std::optional<bool> flag;
    const char* nome;
    int fase;
  };
  // The domicile wins when its province takes part (Trieste over Napoli); otherwise a residence
  // that takes part does (Pavia, Genova). When neither does, the residence is named if it yields a
  // province (Padova), else the domicile (Napoli).
  const Case cases[] = {
      {"Via Roma 1, 34100 Trieste TS", "Via Po 2, 80100 Napoli (NA)", true, "Trieste", 1},
      {"Via Po 2, 80100 Napoli (NA)", "Via dei Mille 12, 27100 Pavia", true, "Pavia", 3},
      {"Via Po 2, 80100 Napoli (NA)", "Corso Italia 5, 16100 Genova", true, "Genova", 2},
      {"Via Po 2, 80100 Napoli (NA)", "Via Verdi 3, 35100 Padova", false, "Padova", 0},
      {"Via Po 2, 80100 Napoli", "", false, "Napoli", 0},
      {"Via al Duomo 3 Napoli", "", false, "Napoli", 0},
      {"Rue de Rivoli 1, Paris", "00100", std::nullopt, "", 0},
      {"", "", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domicilio) + " | " + c.residenza);
    AnagraficaEstratta a;
    a.Domicilio = c.domicilio;
    a.Residenza = c.residenza;
    ProvinciaRouting r = DeterminaProvinciaSperimentale(a);
    EXPECT_EQ(r.InSperimentazione, c.flag);
    EXPECT_EQ(r.Nome, c.nome);
    EXPECT_EQ(r.Fase, c.fase);
  }
  // On an optional flag EXPECT_FALSE asks whether a value is present, so this line means
  // undetermined, not outside the experiment.
  ProvinciaRouting none = DeterminaProvinciaSperimentale(std::nullopt);
  EXPECT_FALSE(none.InSperimentazione);
  EXPECT_TRUE(none.Nome.empty());

  ClinicalProfile p = Profile(76, {});
  // The optional must hold an object before Residenza can be set through it. With no domicile, the
  // residence alone has to lead to Pavia, phase 3.
  p.Anagrafica = AnagraficaEstratta{};
  p.Anagrafica->Residenza = "Via dei Mille 12, 27100 Pavia";
  Json j = EvaluationJson(*EvaluateMess1750(p, kToday));
  EXPECT_EQ(j["provincia_residenza"], "Pavia");
  EXPECT_EQ(j["provincia_in_sperimentazione"], true);
  EXPECT_EQ(j["provincia_fase_sperimentale"], 3);
}

}  // namespace
}  // namespace breluna::engine
