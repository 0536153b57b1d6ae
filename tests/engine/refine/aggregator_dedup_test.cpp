#include "engine/refine/aggregator_dedup.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using testutil::Labels;

class AggregatorDedup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadAggregatorDedupGroups().has_value()); }
};

TEST_F(AggregatorDedup, ShippedTablesAndTheirLogLine) {
  testutil::LogLines log;
  ASSERT_TRUE(loadAggregatorDedupGroups().has_value());
  EXPECT_EQ(log.Count("[aggregator_dedup] loaded: 30 cross_family_dedup, 2 generic_dedup, 54 anatomic_alias, 13 same_anatomy_families"), 1);
}

TEST_F(AggregatorDedup, MalformedDocumentEmptiesTheTablesAndThePassDropsNothing) {
  auto r = testutil::WithDocument("aggregator_dedup.json", R"({"cross_family_dedup": ["osteopenia"]})",
                                  loadAggregatorDedupGroups);
  EXPECT_FALSE(r.has_value());
  std::vector<ProfiloCondizione> in = {Cond("osteopenia", "Osteopenia"), Cond("osteoporosi", "Osteoporosi")};
  EXPECT_EQ(ApplyAggregatorDedup(in).size(), 2u);
  ASSERT_TRUE(loadAggregatorDedupGroups().has_value());
}

TEST_F(AggregatorDedup, WhatStays) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"osteopenia goes when osteoporosis is present",
       {Cond("osteopenia", "Osteopenia"), Cond("Osteoporosi", "Osteoporosi")}, {"Osteoporosi"}},
      {"osteopenia alone stays", {Cond("osteopenia", "Osteopenia")}, {"Osteopenia"}},
      {"a symptom its disease explains goes: the oedema of heart failure",
       {Cond("edema_periferico", "Edema periferico"), Cond("scompenso_cardiaco", "Scompenso cardiaco")},
       {"Scompenso cardiaco"}},
      {"the oedema alone stays", {Cond("edema_periferico", "Edema periferico")}, {"Edema periferico"}},
      {"the psychotic symptoms of a bipolar disorder are the disorder's",
       {Cond("psicosi", "Psicosi"), Cond("disturbo_bipolare", "Disturbo bipolare di tipo I")}, {"Disturbo bipolare di tipo I"}},
      {"a psychosis with no mood disorder stays", {Cond("psicosi", "Psicosi")}, {"Psicosi"}},
      // A stroke is never subsumed: not by its after-effects, not by a vascular encephalopathy.
      {"the stroke and its after-effects stay beside a vascular encephalopathy",
       {Cond("ictus", "Ictus"), Cond("postumi_ictus", "Esiti di ictus ischemico"), Cond("encefalopatia_vascolare", "Encefalopatia vascolare")},
       {"Ictus", "Esiti di ictus ischemico", "Encefalopatia vascolare"}},
      {"femoral neck and pertrochanteric: the two-decimal code",
       {Cond("frattura_femore_collo", "Frattura del collo del femore", "820.8"),
        Cond("frattura_pertrocanterica", "Frattura pertrocanterica", "820.21")},
       {"Frattura pertrocanterica"}},
      {"821 and 820 are one femur group",
       {Cond("a", "Frattura diafisaria del femore", "821.00"), Cond("b", "Frattura del femore", "820.8")},
       {"Frattura diafisaria del femore"}},
      {"hemiplegia and hemiparesis after stroke",
       {Cond("emiplegia", "Emiplegia", "342.9"), Cond("postumi", "Emiparesi (postumi cerebrovascolari)", "438.20")},
       {"Emiparesi (postumi cerebrovascolari)"}},
      {"equal specificity: the smaller code",
       {Cond("a", "Frattura di tibia", "823.80"), Cond("b", "Frattura della tibia", "823.00")}, {"Frattura della tibia"}},
      {"equal codes: the smaller label",
       {Cond("a", "Frattura tibia sinistra", "823.00"), Cond("b", "Frattura tibia", "823.00")}, {"Frattura tibia"}},
      {"humerus and 733: different families",
       {Cond("a", "Frattura dell'omero", "812.20"), Cond("b", "Frattura patologica omero", "733.11")},
       {"Frattura dell'omero", "Frattura patologica omero"}},
      {"a site word inside a longer word still names the site",
       {Cond("a", "Frattura ileopubica", "808.2"), Cond("b", "Frattura del bacino", "808.8")}, {"Frattura ileopubica"}},
      {"no code: never grouped",
       {Cond("a", "Frattura di tibia"), Cond("b", "Frattura della tibia", "823.00")},
       {"Frattura di tibia", "Frattura della tibia"}},
  };
  for (const auto& c : cases) {
    auto held = c.in;
    EXPECT_EQ(Labels(ApplyAggregatorDedup(held)), c.want) << c.name;
    EXPECT_EQ(Labels(held), Labels(c.in)) << c.name << ": the input is not modified";
  }
}

// One illness written twice is one condition: the generic valvulopathy beside the mitral one of
// the same sentence, the depressive syndrome beside the major depression, the respiratory failure
// on home oxygen beside the chronic one. A generic label already resolved to another site (an
// aortic valvulopathy, a hypertensive retinopathy) is another condition and stays.
TEST(AggregatorDedupWithCatalogue, OneIllnessOnce) {
  ASSERT_TRUE(startup::Run().has_value());
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"generic and mitral",
       {Cond("valvulopatia", "Valvulopatia cardiaca", "424.90"), Cond("valvulopatia_mitralica", "Valvulopatia mitralica", "424.0")},
       {"Valvulopatia mitralica"}},
      {"aortic and mitral",
       {Cond("valvulopatia", "Valvulopatia aortica", "424.1"), Cond("valvulopatia_mitralica", "Valvulopatia mitralica", "424.0")},
       {"Valvulopatia aortica", "Valvulopatia mitralica"}},
      {"the generic alone", {Cond("valvulopatia", "Valvulopatia cardiaca", "424.90")}, {"Valvulopatia cardiaca"}},
      {"a retinopathy of no kind beside the diabetic one",
       {Cond("retinopatia", "Retinopatia", "362.10"), Cond("retinopatia_diabetica", "Retinopatia diabetica proliferante", "362.02")},
       {"Retinopatia diabetica proliferante"}},
      {"a hypertensive retinopathy beside the diabetic one",
       {Cond("retinopatia", "Retinopatia ipertensiva", "362.11"), Cond("retinopatia_diabetica", "Retinopatia diabetica proliferante", "362.02")},
       {"Retinopatia ipertensiva", "Retinopatia diabetica proliferante"}},
      {"depressive syndrome and major depression",
       {Cond("depressione", "Sindrome depressiva", "311"), Cond("depressione_maggiore", "Disturbo depressivo maggiore ricorrente", "296.30")},
       {"Disturbo depressivo maggiore ricorrente"}},
      {"home oxygen and chronic respiratory failure",
       {Cond("ossigenoterapia_domiciliare", "Insufficienza respiratoria in ossigenoterapia domiciliare a lungo termine", "V46.2"),
        Cond("insufficienza_respiratoria_cronica", "Insufficienza respiratoria cronica", "518.83")},
       {"Insufficienza respiratoria cronica"}},
      // The optic neuritis or the myelitis of a relapse is the multiple sclerosis it belongs to;
      // without the sclerosis each is a disease of its own.
      {"optic neuritis of a multiple sclerosis",
       {Cond("sclerosi_multipla", "Sclerosi multipla recidivante-remittente", "340"), Cond("atrofia_ottica", "Neurite ottica", "377.30")},
       {"Sclerosi multipla recidivante-remittente"}},
      {"myelitis of a multiple sclerosis",
       {Cond("mielite", "Mielite trasversa", "341.20"), Cond("sclerosi_multipla", "Sclerosi multipla", "340")}, {"Sclerosi multipla"}},
      {"optic neuritis and myelitis without a sclerosis",
       {Cond("atrofia_ottica", "Neurite ottica", "377.30"), Cond("mielite", "Mielite trasversa", "341.20")},
       {"Neurite ottica", "Mielite trasversa"}},
      {"home oxygen alone",
       {Cond("ossigenoterapia_domiciliare", "Insufficienza respiratoria in ossigenoterapia domiciliare a lungo termine", "V46.2")},
       {"Insufficienza respiratoria in ossigenoterapia domiciliare a lungo termine"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Labels(ApplyAggregatorDedup(c.in)), c.want) << c.name;
}

// A fracture the reports say was treated appears once, as its outcome; one still awaiting its
// treatment, or of the other side or another bone, stays beside an outcome.
TEST_F(AggregatorDedup, TreatedFractureGivesWayToItsOutcome) {
  auto fracture = [](std::string context, std::string lato = "") {
    ProfiloCondizione c = Cond("frattura_femore", "Frattura del collo del femore", "820.8");
    c.Contesto = std::move(context);
    c.Modifiers.Lato = std::move(lato);
    return c;
  };
  auto outcome = [](std::string label, std::string lato = "") {
    ProfiloCondizione c = Cond("esiti_frattura", std::move(label), "905.3");
    c.Modifiers.Lato = std::move(lato);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"treated with a prosthesis",
       {fracture("frattura del collo del femore nel 2020 trattata con endoprotesi"), outcome("Esiti di frattura del femore")},
       {"Esiti di frattura del femore"}},
      {"awaiting the synthesis",
       {fracture("frattura del collo del femore, in attesa di osteosintesi"), outcome("Esiti di frattura del femore")},
       {"Frattura del collo del femore", "Esiti di frattura del femore"}},
      {"other side", {fracture("trattata con endoprotesi", "dx"), outcome("Esiti di frattura del femore", "sn")},
       {"Frattura del collo del femore", "Esiti di frattura del femore"}},
      {"another bone", {fracture("trattata con endoprotesi"), outcome("Esiti di frattura dell'omero")},
       {"Frattura del collo del femore", "Esiti di frattura dell'omero"}},
      {"no outcome", {fracture("trattata con endoprotesi")}, {"Frattura del collo del femore"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Labels(ApplyAggregatorDedup(c.in)), c.want) << c.name;

  // An outcome labelled by a wider region stands for the fracture only when it was read from the
  // same phrase of the same report.
  const std::string sentence = "Pregressa frattura del femore destro nel 2019 trattata con endoprotesi. Ipertensione.";
  auto mention = [&](std::string file, std::string keyword) {
    Derivazione d;
    d.File = std::move(file);
    d.Keyword = std::move(keyword);
    d.FraseVerbatim = sentence;
    return d;
  };
  ProfiloCondizione f = fracture(sentence);
  f.Derivazioni = {mention("lettera.pdf", "frattura del femore")};
  ProfiloCondizione e = outcome("Esiti di frattura dell'arto inferiore");
  e.Derivazioni = {mention("lettera.pdf", "pregressa frattura")};
  EXPECT_EQ(Labels(ApplyAggregatorDedup({f, e})), std::vector<std::string>{"Esiti di frattura dell'arto inferiore"});
  e.Derivazioni = {mention("visita.pdf", "pregressa frattura")};
  EXPECT_EQ(Labels(ApplyAggregatorDedup({f, e})),
            (std::vector<std::string>{"Frattura del collo del femore", "Esiti di frattura dell'arto inferiore"}));
}

// One fracture read twice is one item. An outcome named only by its treatment («trattata con
// osteosintesi», told in the fracture's report) takes the fracture's bone and side when the report
// writes them; an outcome read from the very keyword of a fracture neither treated nor past is that
// fracture. Near misses: a fracture whose label the report does not write («collo») gives no bone,
// and a «pregressa» fracture keeps its outcome.
TEST_F(AggregatorDedup, OneFractureReadTwiceIsOneItem) {
  auto read = [](std::string nome, std::string label, std::string code, std::string keyword, std::string context) {
    ProfiloCondizione c = Cond(std::move(nome), std::move(label), std::move(code));
    Derivazione d;
    d.File = "dimissione.pdf";
    d.Keyword = std::move(keyword);
    d.FraseVerbatim = context;
    c.Derivazioni = {d};
    c.Contesto = std::move(context);
    return c;
  };
  const std::string nailed = "Diagnosi: frattura pertrocanterica del femore sinistro. Osteosintesi con chiodo endomidollare.";
  ProfiloCondizione f = read("frattura_femore", "Frattura pertrocanterica del femore", "820.21", "frattura pertrocanterica", nailed);
  f.Modifiers.Lato = "sn";
  ProfiloCondizione e = read("esiti_frattura", "Esiti di frattura trattata con osteosintesi", "905.4", "chiodo endomidollare", nailed);
  auto out = ApplyAggregatorDedup({f, e});
  ASSERT_EQ(Labels(out), std::vector<std::string>{"Esiti di frattura pertrocanterica del femore"});
  EXPECT_EQ(out[0].Modifiers.Lato, "sn");
  f.Label = "Frattura del collo del femore";
  EXPECT_EQ(Labels(ApplyAggregatorDedup({f, e})).size(), 2u) << "the report writes no «collo»";

  const std::string acute = "Diagnosi: frattura pertrocanterica del femore sinistro scomposta.";
  f = read("frattura_femore", "Frattura pertrocanterica del femore", "820.21", "frattura pertrocanterica", acute);
  e = read("esiti_frattura", "Esiti di frattura del collo del femore", "905.3", "frattura pertrocanterica", acute);
  EXPECT_EQ(Labels(ApplyAggregatorDedup({f, e})), std::vector<std::string>{"Frattura pertrocanterica del femore"});
  const std::string past = "Pregressa frattura pertrocanterica del femore sinistro.";
  f = read("frattura_femore", "Frattura pertrocanterica del femore", "820.21", "frattura pertrocanterica", past);
  e = read("esiti_frattura", "Esiti di frattura del collo del femore", "905.3", "frattura pertrocanterica", past);
  EXPECT_EQ(Labels(ApplyAggregatorDedup({f, e})).size(), 2u) << "a past fracture keeps its outcome";
}

TEST_F(AggregatorDedup, KeysSpecificityAndLogLines) {
  EXPECT_EQ(anatomicKey("Frattura del COLLO DEL FEMORE"), "femore");
  EXPECT_EQ(anatomicKey("Crolli vertebrali dorsali"), "vertebra");
  EXPECT_EQ(anatomicKey("Frattura della vertebra lombare L2"), "vertebra_lombare");
  EXPECT_EQ(anatomicKey("Diabete mellito"), "");
  EXPECT_EQ(icd9SpecificityScore("820.21"), 2);
  EXPECT_EQ(icd9SpecificityScore("820"), 0);
  EXPECT_EQ(icd9SpecificityScore("V10.3"), 1);

  testutil::LogLines log;
  ClinicalProfile p;
  p.Condizioni = {Cond("frattura_femore_collo", "Frattura del collo del femore", "820.8"),
                  Cond("frattura_pertrocanterica", "Frattura pertrocanterica", "820.21"),
                  Cond("osteopenia", "Osteopenia", "733.90"), Cond("osteoporosi", "Osteoporosi", "733.00")};
  runTrackedPass(p, kFilterAggregatorDedup, [](const auto& held) { return ApplyAggregatorDedup(held); });
  ASSERT_EQ(p.FilteredConds.size(), 2u);
  EXPECT_EQ(p.FilteredConds[0].Cond.CodiceICD9, "820.8");
  EXPECT_EQ(p.FilteredConds[1].Cond.Nome, "osteopenia");
  EXPECT_EQ(p.FilteredConds[0].Reason, "Sussunta da cond con codice ICD-9 piu' specifico");
  EXPECT_EQ(log.Count("[aggregator_dedup] DROP \"osteopenia\" — master \"osteoporosi\" presente (cross-family dedup)"), 1);
  EXPECT_EQ(log.Count("[aggregator_dedup] DROP \"Frattura del collo del femore\" ICD=\"820.8\" — meno specifico di "
                      "\"Frattura pertrocanterica\" ICD=\"820.21\" (gruppo {_anat_femore femore})"),
            1);
}

}  // namespace
}  // namespace breluna::engine
