/*
 * Checks how buildDecorsoCtx turns a list of diagnosis entries and a clinical profile into the
 * pieces of the decorso text. The entries decide which conditions are named, how grave the picture
 * is and which measures are already written in a label; the profile supplies therapies, laboratory
 * values, scores, functional state and prognosis. The prognosis, reached through computePrognosi,
 * is also compared with engine::BuildPrognosiText, so the composed text and the rule-based
 * sentence must change together.
 */
#include "compose/decorso_ctx.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/sections/prognosi.h"
#include "started_composer.h"

namespace breluna::compose {
namespace {

using testutil::Cond;
using testutil::Lab;

// Without a label the name doubles as one. Score tests pass a real label, because the search for
// measures already written reads the labels.
DiagnosiEntry D(std::string nome, int gravity, bool anamnesis = false, std::string label = "") {
  if (label.empty()) label = nome;
  return {nome, label, "", gravity, anamnesis};
}

// With an empty stage the score is printed from its number; with a usable one, from the stage.
engine::ScoreClinico Score(double valore, std::string stadio = "", std::string origine = "", std::string descr = "") {
  engine::ScoreClinico s;
  s.Valore = valore;
  s.Stadio = std::move(stadio);
  s.Origine = std::move(origine);
  s.Descrizione = std::move(descr);
  return s;
}

engine::TherapyDetail Detail(std::string classe, std::string farmaco) {
  engine::TherapyDetail d;
  d.Classe = std::move(classe);
  d.Farmaco = std::move(farmaco);
  return d;
}

std::vector<std::string> Names(const std::vector<DiagnosiEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.Nome);
  return out;
}

class DecorsoCtxTest : public testutil::StartedComposer {};

TEST_F(DecorsoCtxTest, MainConditionAndTheOthers) {
  engine::ClinicalProfile p;
  EXPECT_EQ(buildDecorsoCtx({}, p).PrognosiTesto, "");  // no entries: nothing at all
  p.FarmaciDettaglio = {Detail("insulina", "Insulina glargine")};
  // Insulin is a class the decorso reports, as the therapy test shows, but without entries even
  // that is left out.
  EXPECT_EQ(buildDecorsoCtx({}, p).TerapieAttiveDecorso.size(), 0u);

  // History first in the list: the gravest active condition is the main one.
  std::vector<DiagnosiEntry> entries = {D("pregresso_ima", 9, true), D("scompenso", 8)};
  // Seven active and, with pregresso_ima, seven past conditions, so that both lists run over their
  // limit of five.
  for (int i = 0; i < 7; ++i) entries.push_back(D("att" + std::to_string(i), 6));
  for (int i = 0; i < 6; ++i) entries.push_back(D("hist" + std::to_string(i), 3, true));
  // pregresso_ima has gravity 9 but is history, so scompenso with 8 leads. Of the seven other
  // active conditions att0 to att4 remain, and of the seven past ones the first five, both in
  // input order.
  DecorsoCtx ctx = buildDecorsoCtx(entries, p);
  EXPECT_EQ(ctx.CondPrincipale.Nome, "scompenso");
  EXPECT_EQ(Names(ctx.Comorbidita), (std::vector<std::string>{"att0", "att1", "att2", "att3", "att4"}));
  EXPECT_EQ(Names(ctx.CondMinori), (std::vector<std::string>{"pregresso_ima", "hist0", "hist1", "hist2", "hist3"}));

  // Only history: the first entry is the main one and is not repeated.
  ctx = buildDecorsoCtx({D("a", 4, true), D("b", 3, true)}, p);
  EXPECT_EQ(ctx.CondPrincipale.Nome, "a");
  EXPECT_EQ(Names(ctx.CondMinori), std::vector<std::string>{"b"});

  // Gravity 8 reads as severe, 7 and 6 as medium, and 5 gives no phrase at all.
  const std::pair<int, const char*> quadro[] = {
      {8, "quadro clinico severo"}, {7, "quadro clinico di media gravita'"}, {6, "quadro clinico di media gravita'"}, {5, ""}};
  for (auto [g, want] : quadro) EXPECT_EQ(buildDecorsoCtx({D("x", g)}, p).QuadroClinico, want) << g;
}

TEST_F(DecorsoCtxTest, KeyTherapyClassesOncePerClass) {
  engine::ClinicalProfile p;
  // Warfarin goes because its class is already taken by Apixaban, and Lispro because "Insulina"
  // and "insulina" count as one class. Statina and dialisi are not reported, which leaves four
  // classes in the order of the profile.
  p.FarmaciDettaglio = {Detail("anticoagulante", "Apixaban"), Detail("statina", "Atorvastatina"),
                        Detail("anticoagulante", "Warfarin"),  Detail("insulina", "Insulina glargine"),
                        Detail("Insulina", "Lispro"),          Detail("levodopa", "Levodopa"),
                        Detail("morfina", "Morfina"),          Detail("dialisi", "")};
  auto t = buildDecorsoCtx({D("x", 6)}, p).TerapieAttiveDecorso;
  // Stops the test on a wrong size, since the lines below index up to the fourth element.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].Classe, "anticoagulante");
  EXPECT_EQ(t[0].Farmaco, "Apixaban");
  EXPECT_EQ(t[1].Classe, "insulina");
  EXPECT_EQ(t[3].Classe, "morfina");
}

TEST_F(DecorsoCtxTest, AbnormalLaboratoryValuesByPriority) {
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", 7)};  // cardiology
  // Twelve readings give eight names. The second creatinina is not a number, glicemia is blank and
  // emoglobina is marked suspect below; piastrine does not reach the list either.
  p.ValoriLab = {Lab("piastrine", "80"),    Lab("PSA", "8"),       Lab("LDH", "400"),     Lab("albumina", "3,0"),
                 Lab("troponina", "0.5"),   Lab("sodio", "130"),   Lab("INR", "2.5"),     Lab("BNP", "900", "pg/mL"),
                 Lab("creatinina", "2.0"),  Lab("creatinina", "normale"), Lab("emoglobina", "8"),
                 Lab("glicemia", "")};
  // Index 10 is emoglobina. It depends on the order of the list above, so a reading inserted
  // before it would mark another one.
  p.ValoriLab[10].Sospetto = true;  // a suspect value never enters
  auto labs = buildDecorsoCtx({D("scompenso_cardiaco", 7)}, p).LabValuesRecenti;
  std::vector<std::string> names;
  for (const auto& l : labs) names.push_back(l.Nome);
  // 60 core and cardiological; 50 cardiological by name; 40 core only; 30 the rest.
  EXPECT_EQ(names, (std::vector<std::string>{"creatinina", "BNP", "INR", "sodio", "troponina", "albumina", "LDH", "PSA"}));
  // Indexes follow the expected order above: 1 is BNP, 5 is albumina. Values come through as
  // written, so "3,0" keeps its comma.
  EXPECT_EQ(labs[1].Unita, "pg/mL");
  EXPECT_EQ(labs[5].Valore, "3,0");
}

TEST_F(DecorsoCtxTest, DocumentedScores) {
  engine::ClinicalProfile p;
  // NYHA and KDIGO print their stage. MMSE and ECOG have none and print the number, 1.26 as 1.3.
  // Charlson, with the origin inferito_diagnosi, is left out, as are the normal BMI and the two
  // zero scores, one with the stage "n. v." and one with none.
  p.ScoreClinici = {{"NYHA", Score(3, "III", "misurato")},
                    {"Charlson", Score(8, "Molto alto", "inferito_diagnosi")},
                    {"KDIGO", Score(34, "G3b", "calcolato_lab", "IRC G3b")},
                    {"MMSE", Score(1.26)},
                    {"ECOG", Score(3)},
                    {"BMI", Score(24, "normopeso", "misurato")},
                    {"CDR", Score(0, "n. v.")},
                    {"Barthel", Score(0)},
                    {"LVEF", Score(55, "HFpEF", "misurato")}};
  // Captures the profile by reference, so the conditions and the phenotype set further down take
  // effect in the later calls. The order of these statements matters.
  auto scores = [&](const std::vector<DiagnosiEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& s : buildDecorsoCtx(entries, p).ScoreClinici) out.push_back(s.Sigla + "=" + s.Valore);
    return out;
  };
  // NYHA is missing because the label already says it. LVEF is missing although the entry is named
  // scompenso_cardiaco: the heart failure is looked for in the profile's conditions, which are
  // still empty here.
  EXPECT_EQ(scores({D("scompenso_cardiaco", 7, false, "Scompenso cardiaco NYHA III")}),
            (std::vector<std::string>{"ECOG=3", "KDIGO=G3b", "MMSE=1.3"}));
  EXPECT_EQ(scores({D("x", 7, false, "Cardiopatia")}), (std::vector<std::string>{"ECOG=3", "KDIGO=G3b", "MMSE=1.3", "NYHA=III"}));

  // A preserved fraction is said only beside a heart failure; a biventricular phenotype replaces it.
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", 7)};
  // Written as the measure it is, not as the class the program reads into it.
  EXPECT_EQ(scores({D("x", 7)}), (std::vector<std::string>{"ECOG=3", "FE=55%", "KDIGO=G3b", "MMSE=1.3", "NYHA=III"}));
  // A measure the condition lines already write is not listed again: the fraction, the filtration
  // the KDIGO stage restates, a class by its scale's name.
  EXPECT_EQ(scores({D("x", 7, false, "Cardiopatia (FE 30%; eGFR 40 ml/min)")}), (std::vector<std::string>{"ECOG=3", "MMSE=1.3", "NYHA=III"}));
  // The labels of all entries are searched, not just the main one's, and the scale's name is
  // enough: "NYHA II" in the second label suppresses the stage III of the profile. No label writes
  // a fraction or a filtration, so FE and KDIGO stay.
  EXPECT_EQ(scores({D("x", 7, false, "Cardiopatia ipertensiva"), D("y", 5, false, "Fibrillazione atriale (NYHA II)")}),
            (std::vector<std::string>{"ECOG=3", "FE=55%", "KDIGO=G3b", "MMSE=1.3"}));
  p.CardiacPhenotype = engine::CardiacPhenotype{"biventricular", "disfunzione biventricolare", "", ""};
  EXPECT_EQ(scores({D("x", 7)}).front(), "ECOG=3");
  // Scores are ordered by the name they print, not by their key in the profile: LVEF sorted as FE,
  // ahead of KDIGO, and the phenotype takes that second place.
  EXPECT_EQ(scores({D("x", 7)})[1], "Fenotipo=disfunzione biventricolare");

  // Whole numbers print without decimals, others with one. The choice is made before rounding, so
  // 0.04 becomes "0.0" and not "0".
  const std::pair<double, const char*> values[] = {{3, "3"}, {1.26, "1.3"}, {0.04, "0.0"}, {-2, "-2"}, {100, "100"}};
  for (auto [v, want] : values) EXPECT_EQ(formatScoreValue(v), want) << v;
}

TEST_F(DecorsoCtxTest, FunctionalAssessment) {
  engine::ClinicalProfile p;
  EXPECT_EQ(buildDecorsoCtx({D("x", 6)}, p).StatoFunzionale, "");
  p.FunctionalCDA2 = {"Barthel 40/100", "ADL 3/6"};
  // The items are joined in profile order, with no full stop; composing the section adds it.
  EXPECT_EQ(buildDecorsoCtx({D("x", 6)}, p).StatoFunzionale, "Valutazione funzionale: Barthel 40/100, ADL 3/6");
}

// One prognosis: the decorso's class and phrase are the rule-based builder's sentence, whatever
// the profile; a count of conditions or the age alone is no prognosis.
TEST_F(DecorsoCtxTest, PrognosisIsTheBuildersSentence) {
  struct Case {
    const char* name;
    std::vector<std::string> conds;
    std::map<std::string, engine::ScoreClinico> scores;
    int eta;
    const char* classe;
    const char* testo;
  };
  // The rules rank the conditions, not their order in the profile: dialisi is listed first in the
  // second case, yet the tumour decides the sentence.
  const Case cases[] = {
      {"metastatic", {"neoplasia_metastatica", "neoplasia_attiva"}, {}, 60, "riservata",
       "riservata in relazione alla malattia neoplastica in fase metastatica"},
      {"active tumour before dialysis", {"dialisi", "neoplasia_attiva"}, {}, 60, "riservata",
       "riservata, condizionata dall'evoluzione della patologia oncologica in atto"},
      {"dialysis", {"dialisi"}, {}, 60, "sfavorevole", "sfavorevole per dipendenza dal trattamento dialitico"},
      {"parkinson", {"parkinson"}, {}, 70, "sfavorevole", "sfavorevole per progressione della malattia neurodegenerativa"},
      // Five conditions at 82: the sentence names the one that leads, never how many there are.
      {"82, five conditions", {"a", "b", "c", "d", "e"}, {}, 82, "riservata", "riservata per a in quadro polipatologico cronico"},
      {"nothing", {}, {}, 50, "favorevole con monitoraggio", "favorevole con monitoraggio clinico periodico"},
  };
  for (const auto& c : cases) {
    engine::ClinicalProfile p;
    for (const auto& n : c.conds) p.Condizioni.push_back(Cond(n, n));
    // The dialysis the reports state in course is a therapy of the profile.
    if (std::ranges::find(c.conds, "dialisi") != c.conds.end()) p.Terapie.push_back({.Nome = "dialisi"});
    p.ScoreClinici = c.scores;
    p.Eta = c.eta;
    // The entry is the same in all cases, so a different result can come only from the profile.
    auto [classe, testo] = computePrognosi({D("a", 6)}, p);
    EXPECT_EQ(classe, c.classe) << c.name;
    EXPECT_EQ(testo, c.testo) << c.name;
    // The phrase carries neither the opening word nor the full stop. Putting both back must give
    // the builder's sentence exactly, so a change of wording on one side alone fails here.
    EXPECT_EQ("Prognosi " + testo + ".", engine::BuildPrognosiText(p)) << c.name;
  }
}

// A tumour in remission is no tumour in progress and a resolved acute episode no condition, for
// the composed prognosis as for the rule-based sentence.
TEST_F(DecorsoCtxTest, PrognosisIgnoresWhatIsOver) {
  // A condition can be declared over in two places, its label or its qualitative time; the helper
  // lets a case set either one.
  auto with = [](std::string nome, std::string label, std::string tempo = "") {
    auto c = Cond(std::move(nome), std::move(label));
    c.Modifiers.TempoQualitativo = std::move(tempo);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<engine::ProfiloCondizione> conds;
    int eta;
    const char* classe;
  } cases[] = {
      {"tumour in remission", {with("neoplasia_attiva", "Adenocarcinoma del colon operato, in remissione completa")}, 60,
       "favorevole con monitoraggio"},
      {"tumour in progress", {with("neoplasia_attiva", "Adenocarcinoma del colon")}, 60, "riservata"},
      {"70, six conditions, two resolved",
       {with("a", "A"), with("b", "B"), with("c", "C"), with("d", "D"), with("polmonite", "Polmonite", "risolta"),
        with("fa", "Fibrillazione atriale parossistica", "risolto")},
       70, "riservata"},
      {"70, six conditions", {with("a", "A"), with("b", "B"), with("c", "C"), with("d", "D"), with("e", "E"), with("f", "F")},
       70, "riservata"},
  };
  for (const auto& c : cases) {
    engine::ClinicalProfile p;
    p.Eta = c.eta;
    p.Condizioni = c.conds;
    // Both cases at 70 expect the same class, with or without the two resolved conditions, so the
    // class alone cannot show that these were ignored. The check on the phrase below does that.
    EXPECT_EQ(computePrognosi({D("a", 5)}, p).first, c.classe) << c.name;
    // A resolved condition is never what the prognosis rests on.
    const std::string said = computePrognosi({D("a", 5)}, p).second;
    // The first letters are left off so that both "Polmonite" and "polmonite" would be found.
    EXPECT_FALSE(text::Contains(said, "olmonite") || text::Contains(said, "ibrillazione")) << said;
    const std::string v1 = engine::BuildPrognosiText(p);
    // Selected by the case's name: renaming that case would silently skip the check on the
    // builder's sentence.
    if (std::string_view(c.name).starts_with("tumour in remission")) {
      EXPECT_FALSE(text::Contains(v1, "oncologica")) << v1;
    }
  }
  // A healed condition counts as over, its label as its time.
  EXPECT_TRUE(engine::ConditionIsOver(with("x", "Carcinoma mammario guarito")));
  // The label says nothing of an end here; the time alone decides.
  EXPECT_TRUE(engine::ConditionIsOver(with("x", "Polmonite", "risolta")));
  // Lasting effects of a past event still count as present, and so does a chronic course in the
  // next line.
  EXPECT_FALSE(engine::ConditionIsOver(with("x", "Esiti di ictus ischemico")));
  EXPECT_FALSE(engine::ConditionIsOver(with("x", "Scompenso cardiaco", "cronico")));
}

TEST_F(DecorsoCtxTest, EarlierBuilderPhrase) {
  // Outer blanks, the opening word in any case and the final full stop are removed, and the phrase
  // starts in lower case while BPCO keeps its capitals. A sentence that holds only the class, with
  // no reason after it, gives an empty string.
  const std::pair<const char*, const char*> sentences[] = {
      {"Prognosi riservata per insufficienza d'organo.", "riservata per insufficienza d'organo"},
      {"  PROGNOSI  Sfavorevole per BPCO grave.  ", "sfavorevole per BPCO grave"},
      {"Prognosi riservata.", ""},
      {"prognosi FAVOREVOLE.", ""},
      {"", ""},
  };
  for (auto [sentence, want] : sentences) EXPECT_EQ(v1PrognosiPhrase(sentence), want) << sentence;
}

}  // namespace
}  // namespace breluna::compose
