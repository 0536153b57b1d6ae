#include <gtest/gtest.h>

#include "common/text.h"
#include "compose/composer.h"
#include "compose/decorso_ctx.h"
#include "compose/old_format.h"
#include "compose/template_input.h"
#include "engine/profile/label_enrichment.h"
#include "engine/sections/condition_cross_links.h"
#include "started_composer.h"

namespace breluna::compose {
namespace {

using testutil::Cond;
using testutil::Lab;

class WordingTest : public testutil::StartedComposer {};

DiagnosiEntry Diag(std::string nome, std::string label, int gravity = 6, bool anamnesis = false) {
  return {std::move(nome), std::move(label), "", gravity, anamnesis};
}

engine::ProfiloCondizione Said(std::string nome, std::string label, std::string phrase) {
  auto c = Cond(std::move(nome), std::move(label));
  c.Derivazioni.push_back({.FraseVerbatim = std::move(phrase)});
  return c;
}

// A clause list split at its commas keeps every decimal comma inside its number.
TEST_F(WordingTest, ExaminationClausesKeepDecimals) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"FVC 2,41 L, DLCO 48%", {"FVC 2,41 L", "DLCO 48%"}},
      {"sodio 138, cloro 101", {"sodio 138", "cloro 101"}},  // near miss: a list comma before a digit
      {"temperatura 37,2 °C, polso ritmico", {"temperatura 37,2 °C", "polso ritmico"}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(splitClausoleEO(in), want) << in;
}

// A score reads as a finding: its value with the class it means; a code stage stays as written;
// a class in words without its value is not written at all.
TEST_F(WordingTest, ScoreWrittenAsFinding) {
  auto S = [](double v, std::string stadio) { return engine::ScoreClinico{.Valore = v, .Stadio = std::move(stadio)}; };
  const std::tuple<const char*, engine::ScoreClinico, const char*> cases[] = {
      {"BMI", S(41.7, "Obesita' III"), "41,7 (obesità di III classe)"},
      {"IADL", S(3, "Dipendenza moderata"), "3/8 (dipendenza moderata)"},
      {"T-score", S(-2.8, "Osteoporosi"), "-2,8 (osteoporosi)"},
      {"KDIGO", S(27, "G4"), "G4"},
      {"NYHA", S(2, "Classe II"), "Classe II"},
      {"LVEF", S(38, "HFmrEF"), "HFmrEF"},
      {"Tinetti", S(0, "Alto rischio"), ""},
  };
  for (const auto& [key, score, want] : cases) EXPECT_EQ(scoreAsFinding(key, score), want) << key;
}

// One spelling of the accented vowels, and the euphonic «ed», «in <therapy word>».
TEST_F(WordingTest, SpellingAndSmallWords) {
  EXPECT_EQ(certificateAccents("Cecità e disabilità; È stabile, perché più"), "Cecita' e disabilita'; E' stabile, perche' piu'");
  EXPECT_EQ(certificateAccents("gravita' gia' nota"), "gravita' gia' nota");
  EXPECT_EQ(andBefore("epatopatia cronica"), " ed ");
  EXPECT_EQ(andBefore("Esiti di frattura"), " ed ");
  EXPECT_EQ(andBefore("anemia"), " e ");
  EXPECT_EQ(engine::inTherapyPhrase("radioterapia"), "in radioterapia");
  EXPECT_EQ(engine::inTherapyPhrase("dialisi"), "in dialisi");
  EXPECT_EQ(engine::inTherapyPhrase("anticoagulante"), "in terapia anticoagulante");
  EXPECT_EQ(engine::inTherapyPhrase("antiaggregante piastrinico"), "in terapia antiaggregante piastrinica");
}

// A side or a qualifier agrees with the noun it belongs to.
TEST_F(WordingTest, SideAndQualifierAgree) {
  const std::tuple<const char*, const char*, const char*> sides[] = {
      {"sinistra", "Lussazione della spalla", "sinistra"},
      {"sinistra", "Distacco di retina del bulbo oculare", "sinistro"},
      {"destra", "Ematoma intraparenchimale", "destro"},
      {"destra", "Esiti di frattura del malleolo", "destro"},
      {"sinistra", "Frattura dell'omero prossimale", "sinistro"},
      {"destra", "Paralisi del nervo facciale", "destro"},
      {"destra", "Neoplasia del rene", "destro"},
      {"destra", "Gotta dell'alluce", "destro"},
      {"sinistra", "Flemmone della mano", "sinistra"},
      {"sinistra", "Placca della carotide", "sinistra"},
      {"bilaterale", "Gonartrosi", "bilaterale"},
      // A gloss in brackets is no noun of the label.
      {"sinistra", "Acufene (tinnitus)", "sinistro"},
      {"destra", "Ernia (ernia inguinale indiretta)", "destra"},
  };
  for (const auto& [side, label, want] : sides) EXPECT_EQ(engine::sideAgreeingWithLabel(side, label), want) << label;
  EXPECT_EQ(engine::normalizeQualifierGender("secondaria", "Dolore toracico cronico"), "secondario");
  EXPECT_EQ(engine::normalizeQualifierGender("secondario", "Ipertensione endocranica"), "secondaria");
  EXPECT_EQ(engine::italianGenderOf("posteriore"), "");
}

// The reports' words where the catalogue's are clumsy: of two alternatives the one the reports
// name; a past event not also acute; a malignant tumour by its histotype. Unsure, it stays.
TEST_F(WordingTest, ReportsWordsForClumsyLabels) {
  const std::tuple<engine::ProfiloCondizione, const char*> cases[] = {
      {Said("x", "Tumore maligno della trachea o del polmone", "carcinoma squamoso del polmone sinistro"),
       "Tumore maligno del polmone"},
      {Said("x", "Artrosi cervicale o dorsale", "artrosi del rachide cervicale"), "Artrosi cervicale"},
      // Near misses: both named, or neither.
      {Said("x", "Artrosi cervicale o dorsale", "artrosi cervicale e dorsale diffusa"), "Artrosi cervicale o dorsale"},
      {Said("x", "Tumore maligno della trachea o del polmone", "neoplasia toracica"),
       "Tumore maligno della trachea o del polmone"},
      // An elided article is no alternative: the acronym after it stays with the label, and a
      // typographic apostrophe elides as the plain one does. Near miss: an elided article before
      // a word the reports name still chooses that word.
      {Said("x", "Rialzo della bilirubina o dell'ALP", "bilirubina totale 2,1 mg/dl"), "Rialzo della bilirubina o dell'ALP"},
      {Said("x", "Infezione della vescica o dell’uretra", "cistite, vescica iperattiva"), "Infezione della vescica"},
      {Said("x", "Lesione dell’anca o del ginocchio", "gonalgia, ginocchio destro"), "Lesione del ginocchio"},
      {Said("x", "Dolore all'anca o alla spalla", "dolore alla spalla destra"), "Dolore all'anca o alla spalla"},
      {Said("x", "Lussazione della spalla o dell'anca", "lussazione recidivante dell'anca"), "Lussazione dell'anca"},
      {Said("x", "Ictus cerebrale pregresso acuto", "ictus nel 2011"), "Pregresso ictus cerebrale"},
      {Said("x", "Infarto miocardico acuto", "IMA in corso"), "Infarto miocardico acuto"},
  };
  for (const auto& [cond, want] : cases) EXPECT_EQ(reportsWording(cond, cond.Label), want) << cond.Label;

  std::string label = "Tumore maligno del pancreas", q = "in terapia — carcinoma duttale";
  histotypeIntoLabel(label, q);
  EXPECT_EQ(label, "Carcinoma duttale del pancreas");
  EXPECT_EQ(q, "in terapia");
  label = "Tumore maligno del pancreas", q = "stadio III";
  histotypeIntoLabel(label, q);
  EXPECT_EQ(label, "Tumore maligno del pancreas");
}

// A percentage beside a diagnosis is named by what it measures, or goes.
TEST_F(WordingTest, NoBarePercentage) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"Cardiomiopatia dilatativa (scompensata) 25%", true, "Cardiomiopatia dilatativa (scompensata) FE 25%"},
      {"Cardiomiopatia dilatativa, FE 25%", true, "Cardiomiopatia dilatativa, FE 25%"},
      {"Stenosi carotidea interna 60%", false, "Stenosi carotidea interna 60%"},
      {"Diabete mellito tipo 2 (HbA1c 9,1%)", false, "Diabete mellito tipo 2 (HbA1c 9,1%)"},
      {"Artrite reumatoide (40%)", false, "Artrite reumatoide"},
  };
  for (const auto& [in, cardiac, want] : cases) EXPECT_EQ(noBarePercentage(in, cardiac), want) << in;
}

// «In comorbidità con» joins diseases: a disease's manifestations are written with it, whether
// it leads the sentence or not; an unrelated condition stays a comorbidity.
TEST_F(WordingTest, OneDiseasesPartsStayWithIt) {
  engine::ClinicalProfile p;
  DecorsoCtx ctx = buildDecorsoCtx({Diag("diabete_tipo2", "Diabete mellito tipo 2", 7), Diag("retinopatia_diabetica", "Retinopatia diabetica"),
                                    Diag("bpco", "BPCO"), Diag("polineuropatia_diabetica", "Polineuropatia diabetica")},
                                   p);
  EXPECT_EQ(ctx.CondPrincipale.Label, "Diabete mellito tipo 2 con retinopatia diabetica e polineuropatia diabetica");
  ASSERT_EQ(ctx.Comorbidita.size(), 1u);
  EXPECT_EQ(ctx.Comorbidita[0].Nome, "bpco");

  // The deficit leads by gravity: the stroke it comes from takes the lead and carries it.
  ctx = buildDecorsoCtx({Diag("emiplegia", "Emiplegia sinistra", 9), Diag("esiti_ictus", "Esiti di ictus emorragico", 8),
                         Diag("ipertensione", "Ipertensione arteriosa")},
                        p);
  EXPECT_EQ(ctx.CondPrincipale.Nome, "esiti_ictus");
  EXPECT_TRUE(text::Contains(ctx.CondPrincipale.Label, "emiplegia sinistra")) << ctx.CondPrincipale.Label;
  ASSERT_EQ(ctx.Comorbidita.size(), 1u);
  EXPECT_EQ(ctx.Comorbidita[0].Nome, "ipertensione");

  // A comorbid diabetes takes its nephropathy as the pair; the kidney label does not say again whose it is.
  ctx = buildDecorsoCtx({Diag("scompenso_cardiaco", "Scompenso cardiaco", 8), Diag("diabete_tipo2", "Diabete mellito tipo 2"),
                         Diag("irc", "Malattia renale cronica da diabete mellito tipo 2")},
                        p);
  ASSERT_EQ(ctx.Comorbidita.size(), 1u);
  EXPECT_EQ(ctx.Comorbidita[0].Label, "Diabete mellito tipo 2 complicato da nefropatia diabetica");

  // Near miss: a hemiparesis without a stroke among the conditions stays what it is.
  ctx = buildDecorsoCtx({Diag("emiparesi", "Emiparesi destra", 8), Diag("artrosi", "Artrosi diffusa")}, p);
  EXPECT_EQ(ctx.CondPrincipale.Label, "Emiparesi destra");
  ASSERT_EQ(ctx.Comorbidita.size(), 1u);
}

// The severity word follows the grading the reports record before the catalogue's gravity.
TEST_F(WordingTest, SeverityWordFollowsTheGrading) {
  auto ctxOf = [](engine::ProfiloCondizione c, std::vector<engine::ProfiloValore> labs = {}) {
    engine::ClinicalProfile p;
    p.Condizioni = {c};
    p.ValoriLab = std::move(labs);
    return buildDecorsoCtx({Diag(c.Nome, c.Label, 6)}, p).QuadroClinico;
  };
  auto staged = [](const char* nome, const char* label, const char* stadio) {
    auto c = Cond(nome, label, 6);
    c.Modifiers.Stadio = stadio;
    return c;
  };
  EXPECT_EQ(ctxOf(staged("scompenso_cardiaco", "Scompenso cardiaco", "NYHA IV")), "quadro clinico severo");
  EXPECT_EQ(ctxOf(staged("sclerosi_multipla", "Sclerosi multipla", "EDSS 7,5")), "quadro clinico severo");
  EXPECT_EQ(ctxOf(Cond("demenza", "Demenza", 6), {Lab("barthel", "30")}), "quadro clinico severo");
  // Near misses: lower grades and a better Barthel keep the catalogue's word.
  EXPECT_EQ(ctxOf(staged("scompenso_cardiaco", "Scompenso cardiaco", "NYHA II")), "quadro clinico di media gravita'");
  EXPECT_EQ(ctxOf(staged("sclerosi_multipla", "Sclerosi multipla", "EDSS 4,0")), "quadro clinico di media gravita'");
  EXPECT_EQ(ctxOf(Cond("demenza", "Demenza", 6), {Lab("barthel", "75")}), "quadro clinico di media gravita'");
}

// The figures that grade a condition come from the profile's records and are written once.
TEST_F(WordingTest, ConditionFiguresFromTheRecords) {
  engine::ClinicalProfile p;
  p.ValoriLab = {Lab("HbA1c", "9.2", "%"), Lab("PaO2", "54", "mmHg")};
  p.Terapie.push_back({.Nome = "chemioterapia"});
  std::set<std::string> written;
  EXPECT_EQ(conditionFigures(Cond("diabete_tipo2", "Diabete mellito tipo 2"), "Diabete mellito tipo 2", p, written), "HbA1c 9,2%");
  // Written once: a second diabetic condition does not repeat it.
  EXPECT_EQ(conditionFigures(Cond("nefropatia_diabetica", "Nefropatia diabetica"), "Nefropatia diabetica", p, written), "");
  EXPECT_EQ(conditionFigures(Cond("bpco", "BPCO"), "BPCO", p, written), "PaO2 54 mmHg");
  EXPECT_EQ(conditionFigures(Cond("neoplasia_attiva", "Carcinoma della mammella"), "Carcinoma della mammella", p, written),
            "in corso di chemioterapia");
  // A tumour the reports call over has no therapy in course.
  written.clear();
  auto over = Cond("neoplasia_attiva", "Carcinoma della mammella");
  over.Modifiers.TempoQualitativo = "in remissione";
  EXPECT_EQ(conditionFigures(over, over.Label, p, written), "");
  // A stage the label already writes is not added.
  auto staged = Cond("bpco", "BPCO");
  staged.Modifiers.Stadio = "GOLD 3";
  written = {"pao2"};
  EXPECT_EQ(conditionFigures(staged, "BPCO GOLD 3", p, written), "");
  EXPECT_EQ(conditionFigures(staged, "BPCO", p, written), "GOLD 3");

  // The walk's lowest saturation takes «al» or «all'» as the figure is read («novantuno», «ottantacinque»).
  for (const auto& [low, said] : {std::pair{"91", "al 91%"}, std::pair{"85", "all'85%"}, std::pair{"11", "all'11%"}}) {
    engine::ClinicalProfile walk;
    walk.ValoriLab = {Lab("6mwt", "240", "m"), Lab("6mwt_spo2_min", low, "%")};
    std::set<std::string> once;
    EXPECT_EQ(conditionFigures(Cond("scompenso_cardiaco", "Scompenso cardiaco"), "Scompenso cardiaco", walk, once),
              std::string("test del cammino 240 m con desaturazione ") + said);
  }
}

}  // namespace
}  // namespace breluna::compose
