#include "engine/refine/progression_families.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using testutil::Labels;

Time Y(int year, int month = 6, int day = 1) { return *MakeDate(year, month, day); }

ProfiloCondizione Dated(std::string nome, std::string label, Time data, std::string code = "", int gravity = 1) {
  auto c = Cond(std::move(nome), std::move(label), std::move(code));
  c.Data = data;
  c.Gravity = gravity;
  return c;
}

class ProgressionFamilies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadProgressionFamilies().has_value()); }
};

TEST_F(ProgressionFamilies, ShippedFamiliesLoadInDocumentOrder) {
  const auto& f = progressionFamilies().families;
  ASSERT_EQ(f.size(), 23u);
  EXPECT_EQ(f.front().name, "oncologica_remissione");
  EXPECT_EQ(f.front().collapseOnlyIfWinnerIs, std::vector<std::string>{"neoplasia_remissione"});
  EXPECT_TRUE(f[1].sameSiteRequired);
  EXPECT_EQ(f[3].stagesFromScore, "KDIGO");
  EXPECT_EQ(f.back().name, "cerebrovascolare_acuta");
}

TEST_F(ProgressionFamilies, MalformedDocumentLeavesNoFamilyAndThePassChangesNothing) {
  auto r = testutil::WithDocument("progression_families.json", R"({"families": {"name": "renale_cronica"}})", loadProgressionFamilies);
  EXPECT_FALSE(r.has_value());
  std::vector<ProfiloCondizione> in = {Dated("irc", "IRC 3a", Y(2019)), Dated("irc", "IRC 4", Y(2023))};
  EXPECT_EQ(collapseProgressionFamilies(in).size(), 2u);
  ASSERT_TRUE(loadProgressionFamilies().has_value());
}

TEST_F(ProgressionFamilies, OlderKidneyStageBecomesAHistoryStepAndIsRecorded) {
  auto older = Dated("irc", "Insufficienza renale cronica stadio 3a", Y(2019), "585.3");
  older.Sorgenti = {"Nefrologia 2019.pdf", "Lettera 2019.pdf"};
  older.Evidenza = "eGFR 52";
  Derivazione d;
  d.File = "Nefrologia 2019.pdf";
  older.Derivazioni = {d};
  auto newer = Dated("irc", "Insufficienza renale cronica stadio 4", Y(2023), "585.4");
  newer.Sorgenti = {"Lettera 2019.pdf"};

  ClinicalProfile p;
  p.Condizioni = {older, newer, Cond("ipertensione", "Ipertensione arteriosa")};
  const auto before = p.Condizioni;
  runTrackedPass(p, kFilterFamiglieProgressione, [](const auto& held) { return collapseProgressionFamilies(held); });

  ASSERT_EQ(Labels(p.Condizioni),
            (std::vector<std::string>{"Insufficienza renale cronica stadio 4", "Ipertensione arteriosa"}));
  const auto& w = p.Condizioni.front();
  ASSERT_EQ(w.Storia.size(), 1u);
  EXPECT_EQ(w.Storia[0].Label, older.Label);
  EXPECT_EQ(w.Storia[0].ICD9, "585.3");
  EXPECT_EQ(w.Storia[0].Data, Y(2019));
  EXPECT_EQ(w.Storia[0].Sorgente, "Nefrologia 2019.pdf");
  EXPECT_EQ(w.Storia[0].Score, "eGFR 52");
  EXPECT_EQ(w.Sorgenti, (std::vector<std::string>{"Lettera 2019.pdf", "Nefrologia 2019.pdf"}));
  ASSERT_EQ(w.Derivazioni.size(), 1u);
  EXPECT_EQ(w.Derivazioni[0].Regole, std::vector<std::string>{"progression_family:renale_cronica"});

  ASSERT_EQ(p.FilteredConds.size(), 1u);
  EXPECT_EQ(p.FilteredConds[0].Cond.CodiceICD9, "585.3");
  EXPECT_EQ(p.FilteredConds[0].FilterName, "famiglie_progressione");
  EXPECT_EQ(p.FilteredConds[0].Reason, "collassata in una famiglia progressiva (progression_families.json)");

  // The list given to the pass is left as it was.
  auto again = before;
  collapseProgressionFamilies(again);
  EXPECT_EQ(Labels(again), Labels(before));
  EXPECT_TRUE(again[1].Storia.empty());
}

TEST_F(ProgressionFamilies, WinnerOfEachFamily) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;  // labels left, in order
    std::string winner;             // label carrying the history ("" when nothing collapses)
  } cases[] = {
      {"remission after the active tumour wins",
       {Dated("neoplasia_attiva", "Ca mammella", Y(2020)), Dated("neoplasia_remissione", "Ca mammella in remissione", Y(2024))},
       {"Ca mammella in remissione"}, "Ca mammella in remissione"},
      {"active tumour after remission: the family demands remission, nothing collapses",
       {Dated("neoplasia_attiva", "Ca mammella", Y(2024)), Dated("neoplasia_remissione", "Ca mammella in remissione", Y(2020))},
       {"Ca mammella", "Ca mammella in remissione"}, ""},
      {"same date: remission wins by precedence",
       {Dated("neoplasia_attiva", "Ca mammella", Y(2022)), Dated("neoplasia_remissione", "Ca mammella in remissione", Y(2022))},
       {"Ca mammella in remissione"}, "Ca mammella in remissione"},
      {"equal gravity and day: heart failure, later in the chain",
       {Dated("cardiopatia_ischemica", "Cardiopatia ischemica", Y(2023), "414.01", 7),
        Dated("scompenso_cardiaco", "Scompenso cardiaco", Y(2023), "428.0", 7)},
       {"Scompenso cardiaco"}, "Scompenso cardiaco"},
      {"higher gravity wins over the chain",
       {Dated("cardiopatia_ischemica", "Cardiopatia ischemica", Y(2023), "414.01", 8),
        Dated("scompenso_cardiaco", "Scompenso cardiaco", Y(2023), "428.0", 7)},
       {"Cardiopatia ischemica"}, "Cardiopatia ischemica"},
      {"only the tumours of one site collapse",
       {Cond("neoplasia_attiva", "Ca mammella QSE", "174.9"), Cond("neoplasia_attiva", "Ca colon", "153.0"),
        Cond("neoplasia_attiva", "Ca mammella QSE esterno", "174.4")},
       {"Ca mammella QSE", "Ca colon"}, "Ca mammella QSE"},
      {"one tumour per site: nothing collapses",
       {Cond("neoplasia_attiva", "Ca mammella", "174.9"), Cond("neoplasia_attiva", "Ca colon", "153.0")},
       {"Ca mammella", "Ca colon"}, ""},
      {"two equal site groups: the group of the earliest member",
       {Cond("neoplasia_attiva", "Ca colon A", "153.0"), Cond("neoplasia_attiva", "Ca mammella A", "174.9"),
        Cond("neoplasia_attiva", "Ca mammella B", "174.4"), Cond("neoplasia_attiva", "Ca colon B", "153.2")},
       {"Ca colon A", "Ca mammella A", "Ca mammella B"}, "Ca colon A"},
      {"different names of family 3 collapse without a site check",
       {Dated("mieloma", "Mieloma multiplo", Y(2018), "203.00"), Dated("linfoma", "Linfoma", Y(2021), "202.80")},
       {"Linfoma"}, "Linfoma"},
      {"the winner of family 15 absorbs again in family 16",
       {Dated("gonartrosi_coxartrosi", "Gonartrosi", Y(2020), "715.36", 3), Dated("poliartrosi", "Poliartrosi", Y(2022), "715.09", 4),
        Dated("spondiloartrosi", "Spondiloartrosi", Y(2021), "721.90", 3)},
       {"Poliartrosi"}, "Poliartrosi"},
      {"the hands' nodes take no knee arthrosis as a step: two joints, two illnesses",
       {Dated("gonartrosi_coxartrosi", "Gonartrosi", Y(2020), "715.96", 3),
        Dated("poliartrosi", "Artrosi nodale delle mani", Y(2022), "715.04", 4)},
       {"Gonartrosi", "Artrosi nodale delle mani"}, ""},
      {"a lymphoma in remission takes no lung cancer of its family as a step",
       {Dated("neoplasia_attiva", "Carcinoma del polmone", Y(2020)),
        Dated("neoplasia_remissione", "Linfoma non Hodgkin in remissione", Y(2024))},
       {"Carcinoma del polmone", "Linfoma non Hodgkin in remissione"}, ""},
      {"metastases beside a lung cancer are no step of a breast cancer in remission",
       {Dated("neoplasia_attiva", "Carcinoma del polmone", Y(2025)), Dated("neoplasia_metastatica", "Metastasi ossee", Y(2026)),
        Dated("neoplasia_remissione", "Carcinoma della mammella in remissione", Y(2026))},
       {"Carcinoma del polmone", "Metastasi ossee", "Carcinoma della mammella in remissione"}, ""},
      {"metastases with a remission of one organ only are its steps",
       {Dated("neoplasia_metastatica", "Metastasi ossee", Y(2020)),
        Dated("neoplasia_remissione", "Carcinoma della mammella in remissione", Y(2026))},
       {"Carcinoma della mammella in remissione"}, "Carcinoma della mammella in remissione"},
      {"one condition alone", {Dated("irc", "IRC", Y(2020))}, {"IRC"}, ""},
  };
  for (const auto& c : cases) {
    auto out = collapseProgressionFamilies(c.in);
    EXPECT_EQ(Labels(out), c.want) << c.name;
    for (const auto& cond : out) {
      if (cond.Label == c.winner) EXPECT_EQ(cond.Storia.size(), c.in.size() - out.size()) << c.name;
      else EXPECT_TRUE(cond.Storia.empty()) << c.name << ": " << cond.Label;
    }
  }
}

TEST_F(ProgressionFamilies, NewStepsOldestFirstUndatedLastEqualDatesInMemberOrder) {
  std::vector<ProfiloCondizione> in = {Dated("irc", "undated", Time{}), Dated("irc", "b 2019", Y(2019)),
                                       Dated("irc", "a 2019", Y(2019)), Dated("irc", "2017", Y(2017)),
                                       Dated("irc", "winner", Y(2024))};
  in[4].Storia = {ProgressionStep{.Label = "kept first", .Data = Y(2022)}};
  auto out = collapseProgressionFamilies(in);
  ASSERT_EQ(out.size(), 1u);
  std::vector<std::string> steps;
  for (const auto& s : out[0].Storia) steps.push_back(s.Label);
  EXPECT_EQ(steps, (std::vector<std::string>{"kept first", "2017", "b 2019", "a 2019", "undated"}));
}

TEST_F(ProgressionFamilies, SelectionHelpers) {
  std::vector<ProfiloCondizione> conds = {Dated("ansia", "Ansia", Time{}, "", 2), Dated("depressione", "Depressione", Y(2020), "", 2)};
  progressionFamilyRule recent{.name = "x", .chain = {"ansia", "depressione"}, .select = "most_recent"};
  EXPECT_EQ(selectWinner(conds, {}, recent), -1);
  EXPECT_EQ(selectWinner(conds, {0}, recent), 0);
  EXPECT_EQ(selectWinner(conds, {0, 1}, recent), 1) << "a dated member beats an undated winner";
  EXPECT_EQ(selectWinner(conds, {1, 0}, recent), 1) << "an undated member never beats a dated winner";

  auto a = Dated("ansia", "a", Y(2020), "", 3), b = Dated("depressione", "b", Y(2020), "", 3);
  const std::vector<std::string> chain = {"ansia", "depressione"};
  EXPECT_EQ(compareMostSevere(chain, b, a), 1) << "later in the chain";
  EXPECT_EQ(compareMostSevere({}, a, b), 1) << "without a chain the name first in byte order";
  EXPECT_EQ(compareMostSevere(chain, a, a), 0);
  auto undated = Dated("depressione", "c", Time{}, "", 3);
  EXPECT_EQ(compareMostSevere(chain, a, undated), 1) << "dated above undated";
  // An unknown select value compares without the chain: the name first in byte order wins.
  progressionFamilyRule other{.name = "x", .chain = chain, .select = "most_severe_then_recent"};
  EXPECT_EQ(selectWinner(std::vector{a, b}, {0, 1}, other), 0);

  std::vector<ProfiloCondizione> sites = {Cond("n", "", "V10.3"), Cond("n", "", "10"), Cond("n", "", "V10.31")};
  EXPECT_EQ(filterBySameSite(sites, {0, 1, 2}), (std::vector<int>{0, 2})) << "digits only; short codes have no site";
  EXPECT_TRUE(filterBySameSite(sites, {0, 1}).empty());
  EXPECT_EQ(filterBySameSite(sites, {1}), std::vector<int>{1});
}

TEST_F(ProgressionFamilies, Narratives) {
  auto withSteps = [](Time own, std::vector<Time> dates) {
    ProfiloCondizione c = Dated("irc", "IRC", own);
    for (auto d : dates) c.Storia.push_back(ProgressionStep{.Label = "s", .Data = d});
    c.Derivazioni.push_back({.Regole = {"progression_family:renale"}});
    return c;
  };
  // Years the anamnesis names beside the condition are its history, not stages of it.
  auto withHistoryOnly = [&](Time own, std::vector<Time> dates) {
    ProfiloCondizione c = withSteps(own, std::move(dates));
    c.Derivazioni.clear();
    return c;
  };
  struct Case {
    ProfiloCondizione c;
    std::string narrative, shortForm;
  } cases[] = {
      {withSteps(Y(2024), {}), "", ""},
      {withHistoryOnly(Y(2024), {Y(2021), Y(2019)}), "", ""},
      {withHistoryOnly(Y(2026), {Y(2026)}), "", ""},
      {withSteps(Y(2024), {Time{}}), "con progressione clinica documentata", "progr. documentata"},
      {withSteps(Y(2024), {Y(2021), Y(2019)}), "in progressione documentata dal 2019", "progr. dal 2019"},
      {withSteps(Time{}, {Y(2021), Y(2019)}), "con progressione documentata dal 2019", "progr. dal 2019"},
      {withSteps(Y(2019, 1, 1), {Y(2019, 6, 1)}), "con progressione documentata dal 2019", "progr. dal 2019"},
      {withSteps(Y(2024), {Y(2020), Y(2022), Y(2022, 9, 1)}), "in progressione documentata dal 2020", "progr. dal 2020"},
      {withSteps(Y(2024), {Y(2023), Y(2015), Y(2018), Y(2020), Y(2016)}), "in progressione documentata dal 2015",
       "progr. 2015, 2018, 2020, 2023"},
      {withSteps(Y(2024), {Y(2019), Y(2012), Y(2021), Y(2023)}), "in progressione documentata dal 2012",
       "progr. 2012, 2019, 2021, 2023"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildProgressionNarrative(c.c), c.narrative) << c.shortForm;
    EXPECT_EQ(buildProgressionShort(c.c), c.shortForm) << c.narrative;
  }
}

}  // namespace
}  // namespace breluna::engine
