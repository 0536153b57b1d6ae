#include "compose/template_input.h"
#include "compose/old_format.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/body_systems.h"
#include "started_composer.h"

namespace breluna::compose {
namespace {

using testutil::Cond;
using testutil::Day;
using testutil::Lab;

engine::TherapyDetail Detail(std::string classe, std::string farmaco) {
  engine::TherapyDetail d;
  d.Classe = std::move(classe);
  d.Farmaco = std::move(farmaco);
  return d;
}

std::vector<std::string> Keys(const TemplateInput& in) {
  std::vector<std::string> out;
  for (const auto& g : in.EntriesPerAnno) out.push_back(g.Anno);
  return out;
}

const DiagnosiEntry* Find(const std::vector<DiagnosiEntry>& v, std::string_view nome) {
  for (const auto& e : v)
    if (e.Nome == nome) return &e;
  return nullptr;
}

class TemplateInputTest : public testutil::StartedComposer {};

TEST_F(TemplateInputTest, DateKeys) {
  const std::pair<Time, const char*> cases[] = {
      {Day(2015, 1, 1), "2015"}, {Day(2018, 3, 1), "03/2018"}, {Day(2020, 5, 12), "12/05/2020"},
      {Day(2020, 1, 12), "12/01/2020"}, {Time{}, ""},
  };
  for (auto [t, want] : cases) EXPECT_EQ(anamnesisDateKey(t), want);
}

TEST_F(TemplateInputTest, TimelineGroupsByDateKeyUndatedFirstThenOldest) {
  engine::ClinicalProfile p;
  // The date of a report that only mentions a condition (the first date) is no onset: such a
  // condition is written undated, in the group that opens the timeline under its own heading.
  p.Condizioni = {Cond("glaucoma", "Glaucoma", 3, Day(2021, 1, 7), Day(2020, 5, 12)),
                  Cond("ipotiroidismo", "Ipotiroidismo"),
                  Cond("gonartrosi", "Gonartrosi", 3, Day(2021, 6, 3), Day(2015, 1, 1)),
                  Cond("familiarita_oncologica", "Familiarità oncologica", 1, Day(2010, 1, 1), Day(2010, 1, 1)),
                  Cond("cataratta", "Cataratta", 3, Day(2022, 2, 2), Day(2020, 5, 12)),
                  Cond("bpco", "BPCO", 5, Day(2019, 4, 4), Day(2018, 3, 1)),
                  Cond("ipertensione", "Ipertensione arteriosa", 3, Day(2023, 9, 14))};
  auto box = Cond("invalidita_civile", "Casella", 1, Day(2009, 1, 1));
  box.CheckboxOnly = true;
  p.Condizioni.push_back(box);
  TemplateInput in = buildTemplateInput(p, true);
  EXPECT_EQ(Keys(in), (std::vector<std::string>{"Data da precisare", "2015", "03/2018", "12/05/2020"}));
  ASSERT_EQ(in.EntriesPerAnno.size(), 4u);
  ASSERT_EQ(in.EntriesPerAnno[3].Conds.size(), 2u);
  EXPECT_EQ(in.EntriesPerAnno[3].Conds[0].Nome, "glaucoma");
  EXPECT_EQ(in.EntriesPerAnno[3].Conds[1].Nome, "cataratta");
  ASSERT_EQ(in.EntriesPerAnno[0].Conds.size(), 2u);
  EXPECT_EQ(in.EntriesPerAnno[0].Conds[0].Label, "Ipotiroidismo");
  EXPECT_EQ(in.EntriesPerAnno[0].Conds[1].Label, "Ipertensione arteriosa");
}

TEST_F(TemplateInputTest, OldFirstDiagnosisOfASpecificTumour) {
  struct Case {
    const char* label;
    int primaDiagnosi;
    const char* key;
  };
  const Case cases[] = {
      {"Carcinoma della mammella", 1990, ""},      // more than 20 years: undated
      {"Neoplasia maligna", 1990, "1990"},         // no site
      {"Carcinoma della mammella", 1995, "1995"},  // exactly 20 years
  };
  for (const auto& c : cases) {
    engine::ClinicalProfile p;
    p.Condizioni = {Cond("carcinoma_mammario", c.label, 8, Day(2015, 1, 1), Day(c.primaDiagnosi, 1, 1))};
    EXPECT_EQ(Keys(buildTemplateInput(p, true)), std::vector<std::string>{c.key}) << c.label << " " << c.primaDiagnosi;
  }
  EXPECT_TRUE(isOncologicCondWithSpecificSite("Adenocarcinoma del Colon-retto"));
  EXPECT_FALSE(isOncologicCondWithSpecificSite("Nodulo tiroideo"));
}

TEST_F(TemplateInputTest, TherapiesHighImpactFirstWithinTheLimit) {
  engine::ClinicalProfile p;
  p.FarmaciDettaglio = {Detail("statina", "Atorvastatina"),   Detail("anticoagulante", "Apixaban"),
                        Detail("ipp", "Pantoprazolo"),         Detail("insulina", "Insulina glargine"),
                        Detail("vitamina_d", "Colecalciferolo"), Detail("antiepilettico", ""),
                        Detail("antiepilettico", "Levetiracetam"), Detail("antibiotico", "Amoxicillina"),
                        Detail("levodopa", "Levodopa")};
  auto drugs = [](const std::vector<TerapiaSummary>& v) {
    std::vector<std::string> out;
    for (const auto& t : v) out.push_back(t.Farmaco);
    return out;
  };
  EXPECT_EQ(drugs(buildTemplateInput(p, true).TerapieAttive),
            (std::vector<std::string>{"Apixaban", "Insulina glargine", "Levetiracetam", "Levodopa", "Atorvastatina",
                                      "Pantoprazolo"}));
  EXPECT_TRUE(buildTemplateInput(p, false).TerapieAttive.empty());

  engine::ClinicalProfile many;
  for (int i = 0; i < 8; ++i) many.FarmaciDettaglio.push_back(Detail("anticoagulante", "F" + std::to_string(i)));
  EXPECT_EQ(drugs(buildTemplateInput(many, true).TerapieAttive),
            (std::vector<std::string>{"F0", "F1", "F2", "F3", "F4", "F5"}));
}

TEST_F(TemplateInputTest, OldFormatCarriesNoTherapyPhrase) {
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("irc", "Insufficienza renale cronica", 6, Day(2020, 1, 1))};
  engine::ProfiloTerapia epo;
  epo.Nome = "Epoietina";
  p.Terapie = {epo};
  // «in trattamento conservativo» only where a report writes it: none here.
  EXPECT_EQ(buildTemplateInput(p, true).EntriesPerAnno.at(0).Conds.at(0).QualifierInline, "in terapia epoietina");
  EXPECT_EQ(buildTemplateInput(p, false).EntriesPerAnno.at(0).Conds.at(0).QualifierInline, "");

  // A correlation the narrative phrase already holds is not said twice.
  p.Condizioni = {Cond("fibrillazione_atriale", "Fibrillazione atriale", 4, Day(2020, 1, 1))};
  epo.Nome = "anticoagulante";
  p.Terapie = {epo};
  EXPECT_EQ(buildTemplateInput(p, true).EntriesPerAnno.at(0).Conds.at(0).QualifierInline, "in terapia anticoagulante");
}

TEST_F(TemplateInputTest, ProceduresWithoutTheGenericNames) {
  engine::ClinicalProfile p;
  for (const char* n : {" Protesi ", "protesi d'anca", "", "Intervento_chirurgico", "colecistectomia", "colecistectomia"}) {
    engine::ProfiloProcedura pr;
    pr.Nome = n;
    p.Procedure.push_back(pr);
  }
  EXPECT_EQ(buildTemplateInput(p, true).ProcedurePregresse,
            (std::vector<std::string>{"protesi d'anca", "colecistectomia", "colecistectomia"}));
}

TEST_F(TemplateInputTest, AggravationOpening) {
  engine::ClinicalProfile p;
  EXPECT_FALSE(buildTemplateInput(p, true).Aggravamento.IsActive);
  p.NarrativeVerbatim = {{"Richiesta di aggravamento delle condizioni.", "lettera.pdf", Day(2025, 1, 10)}};
  auto a = buildTemplateInput(p, true).Aggravamento;
  EXPECT_TRUE(a.IsActive);
  EXPECT_EQ(a.Prefix, "In rivalutazione per aggravamento del precedente riconoscimento.");
  p.NarrativeVerbatim.push_back({"Diabete mellito tipo 2.", "certificato_123_07-03-2019_x.pdf", Day(2019, 3, 7)});
  EXPECT_EQ(buildTemplateInput(p, true).Aggravamento.Prefix,
            "In rivalutazione per aggravamento successivo al precedente riconoscimento del 07/03/2019.");
}

TEST_F(TemplateInputTest, SevereAnaemiaCountsOnlyForTheDiagnosis) {
  for (auto [hb, kept] : {std::pair{"6,5", true}, std::pair{"7.0", false}, std::pair{"n.d.", false}}) {
    engine::ClinicalProfile p;
    p.Condizioni = {Cond("anemia", "Anemia", 3)};
    p.Condizioni[0].CodiceICD9 = "285.9";  // unspecified: no invalidity of its own
    p.ValoriLab = {Lab("Hb", hb, "g/dL")};
    ASSERT_FALSE(engine::IsCondInvalidanteCertWithProfile(p, p.Condizioni[0]));
    EXPECT_EQ(Find(buildDiagnosiEntriesWithFilter(true, p), "anemia") != nullptr, kept) << hb;
    EXPECT_EQ(Find(buildDiagnosiEntriesWithFilter(false, p), "anemia"), nullptr) << hb;
  }
}

TEST_F(TemplateInputTest, RelevanceOnlyForTheDiagnosisEntries) {
  // Hypertension counts for the certificate only beside one of its partner conditions; the
  // decorso's entries skip the relevance test.
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("ipertensione", "Ipertensione arteriosa", 6)};
  p.Condizioni[0].CodiceICD9 = "402.91";
  p.Condizioni[0].Label = "Cardiopatia ipertensiva con scompenso";
  ASSERT_TRUE(engine::IsCondInvalidanteCertWithProfile(p, p.Condizioni[0]));
  EXPECT_EQ(Find(buildDiagnosiEntriesWithFilter(true, p), "ipertensione"), nullptr);
  EXPECT_NE(Find(buildDiagnosiEntriesWithFilter(false, p), "ipertensione"), nullptr);
}

TEST_F(TemplateInputTest, HistoryCodesStandInWhenNothingPasses) {
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("gonartrosi", "Gonartrosi", 2), Cond("ipotiroidismo", "Ipotiroidismo", 2)};
  p.Condizioni[0].CodiceICD9 = " 715.16";
  p.Condizioni[1].CodiceICD9 = "244.9";
  ASSERT_FALSE(engine::IsCondInvalidanteCertWithProfile(p, p.Condizioni[0]));
  ASSERT_FALSE(engine::IsCondInvalidanteCertWithProfile(p, p.Condizioni[1]));
  auto entries = buildDiagnosiEntriesWithFilter(true, p);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Nome, "gonartrosi");
  EXPECT_TRUE(entries[0].IsAnamnesis);
}

TEST_F(TemplateInputTest, EntriesByGravityThenLabelBytes) {
  // Oncological conditions always pass the invalidating test, so the labels decide the order.
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("neoplasia_attiva", "carcinoma polmonare", 8), Cond("linfoma", "Linfoma follicolare", 8),
                  Cond("melanoma", "Melanoma cutaneo", 9)};
  std::vector<std::string> labels;
  for (const auto& e : buildDiagnosiEntriesWithFilter(false, p)) labels.push_back(e.Label);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_TRUE(labels[0].starts_with("Melanoma")) << labels[0];
  EXPECT_TRUE(labels[1].starts_with("Linfoma")) << labels[1];  // upper case sorts before lower case
}

TEST_F(TemplateInputTest, InlineEjectionFraction) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cardiopatia ipertensiva (FE 45%)", "Cardiopatia ipertensiva"},
      {"Cardiopatia ipertensiva (fe 5 %) con ipertrofia", "Cardiopatia ipertensiva con ipertrofia"},
      {"Cardiopatia (FE 1000%)", "Cardiopatia (FE 1000%)"},
      {"Cardiopatia (FE 45)", "Cardiopatia (FE 45)"},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(stripFEInline(in), want) << in;

  // Only without a heart failure, and only in the diagnosis entries: the timeline keeps it.
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("cardiopatia_ipertensiva", "Cardiopatia ipertensiva (FE 45%)", 7, Day(2020, 1, 1))};
  p.Condizioni[0].CodiceICD9 = "402.90";
  TemplateInput in = buildTemplateInput(p, true);
  const DiagnosiEntry* e = Find(in.DiagnosiEntries, "cardiopatia_ipertensiva");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Label.find("FE 45%"), std::string::npos) << e->Label;
  EXPECT_NE(in.EntriesPerAnno.at(0).Conds.at(0).Label.find("(FE 45%)"), std::string::npos);
  p.Condizioni.push_back(Cond("scompenso_cardiaco", "Scompenso cardiaco", 7));
  const auto entries = buildDiagnosiEntriesWithFilter(true, p);
  e = Find(entries, "cardiopatia_ipertensiva");
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->Label.find("FE 45%"), std::string::npos) << e->Label;
}

TEST_F(TemplateInputTest, QualifierAdjectives) {
  for (const char* w : {"cronico", " Cronica ", "MALIGNA", "ingravescente"}) EXPECT_TRUE(isGenderFlippableAdjective(w)) << w;
  for (const char* w : {"cronicamente", "", "stabile"}) EXPECT_FALSE(isGenderFlippableAdjective(w)) << w;
}

// A condition the reports call over is written as such in the anamnesi: no therapy of the cross
// links and no «in trattamento» of the catalogue; a condition still treated keeps them.
TEST_F(TemplateInputTest, AnamnesiStatesWhatIsOver) {
  const std::set<std::string, std::less<>> therapies = {"chemioterapia", "metformina"}, none;
  const engine::LabsByName labs;
  auto with = [](std::string nome, std::string label, std::vector<std::string> qualificatori, std::string tempo = "") {
    auto c = Cond(std::move(nome), std::move(label));
    c.Modifiers.Qualificatori = std::move(qualificatori);
    c.Modifiers.TempoQualitativo = std::move(tempo);
    return c;
  };
  const auto remission = makeCondEntryEnrichedWithLab(
      with("neoplasia_attiva", "Adenocarcinoma del colon", {"remissione"}), none, therapies, labs);
  EXPECT_EQ(remission.QualifierInline, "in remissione");
  const auto resolved =
      makeCondEntryEnrichedWithLab(with("polmonite", "Polmonite basale destra", {}, "risolta"), none, therapies, labs);
  EXPECT_EQ(resolved.QualifierInline, "risolta");
  const auto healed = makeCondEntryEnrichedWithLab(
      with("neoplasia_attiva", "Carcinoma della mammella guarito", {"guarito"}), none, therapies, labs);
  EXPECT_EQ(healed.QualifierInline, "");  // the label says it already
  const auto active =
      makeCondEntryEnrichedWithLab(with("neoplasia_attiva", "Adenocarcinoma del colon", {}), none, therapies, labs);
  EXPECT_FALSE(text::Contains(active.QualifierInline, "remissione")) << active.QualifierInline;
  for (const auto* e : {&remission, &resolved, &healed})
    EXPECT_FALSE(text::Contains(e->QualifierInline, "terapia") || text::Contains(e->QualifierInline, "trattamento"))
        << e->QualifierInline;
}

// A qualifier writes what the label does not: the secondary localisations of a line that names
// the metastases, the oxygen of a line that names it; the same qualifier beside a label that
// does not say it stays, where the reports give it (oxygen only where the sentence names it).
TEST_F(TemplateInputTest, AQualifierIsNotTheLabelAgain) {
  const std::set<std::string, std::less<>> none;
  const engine::LabsByName labs;
  struct Case {
    const char* nome;
    const char* label;
    const char* contesto;
    const char* qualifier;  // words the qualifier holds
    bool written;
  } cases[] = {
      {"neoplasia_metastatica", "Metastasi ossee", "", "localizzazioni secondarie", false},
      {"neoplasia_metastatica", "Neoplasia polmonare in stadio IV", "", "localizzazioni secondarie", true},
      {"insufficienza_respiratoria_cronica", "Insufficienza respiratoria in ossigenoterapia domiciliare",
       "insufficienza respiratoria in ossigenoterapia domiciliare", "ossigenoterapia", false},
      {"insufficienza_respiratoria_cronica", "Insufficienza respiratoria cronica",
       "insufficienza respiratoria cronica, O2 a 2 l/min per 16 ore al giorno", "ossigenoterapia", true},
      {"insufficienza_respiratoria_cronica", "Insufficienza respiratoria cronica",
       "insufficienza respiratoria cronica; non vi e' indicazione a ossigenoterapia", "ossigenoterapia", false},
      {"insufficienza_respiratoria_cronica", "Insufficienza respiratoria cronica", "insufficienza respiratoria cronica lieve",
       "ossigenoterapia", false},
  };
  for (const auto& c : cases) {
    engine::ProfiloCondizione cond = Cond(c.nome, c.label);
    cond.Contesto = c.contesto;
    const auto e = makeCondEntryEnrichedWithLab(cond, none, none, labs);
    EXPECT_EQ(text::Contains(e.QualifierInline, c.qualifier), c.written) << c.label << " | " << e.QualifierInline;
  }
}

// A stage is written once: the stage the reports measured replaces the catalogue's in the label,
// in the diagnosi and the anamnesi alike, and a scale the label writes is not written again.
TEST_F(TemplateInputTest, StageWrittenOnceAndAlikeEverywhere) {
  engine::ClinicalProfile p;
  p.Eta = 70;
  auto ckd = Cond("irc", "Malattia renale cronica stadio III (moderata) (secondaria a Nefropatia diabetica)", 7,
                  Day(2025, 2, 1), Day(2019, 1, 1));
  auto ms = Cond("sclerosi_multipla", "Sclerosi multipla EDSS 3, 5", 7, Day(2025, 2, 1), Day(2016, 1, 1));
  ms.Contesto = "sclerosi multipla recidivante remittente, EDSS 3,5";
  p.Condizioni = {ckd, ms};
  engine::ScoreClinico kdigo;
  kdigo.Nome = "KDIGO";
  kdigo.Valore = 34;
  kdigo.Stadio = "G3b";
  kdigo.Origine = "calcolato_lab";
  p.ScoreClinici["KDIGO"] = kdigo;
  p.ValoriLab = {Lab("egfr", "34", "mL/min/1.73m2")};
  const TemplateInput in = buildTemplateInput(p, true);
  const DiagnosiEntry* d = Find(in.DiagnosiEntries, "irc");
  ASSERT_NE(d, nullptr);
  const std::string written = d->Label + " " + d->QualifierInline;
  EXPECT_TRUE(text::Contains(written, "stadio G3b")) << written;
  EXPECT_FALSE(text::Contains(written, "stadio III")) << written;
  EXPECT_FALSE(text::Contains(written, "(secondaria")) << written;
  std::string anamnesi;
  for (const auto& g : in.EntriesPerAnno)
    for (const auto& c : g.Conds) anamnesi += c.Label + "; ";
  EXPECT_TRUE(text::Contains(anamnesi, "Malattia renale cronica stadio G3b")) << anamnesi;
  const DiagnosiEntry* s = Find(in.DiagnosiEntries, "sclerosi_multipla");
  ASSERT_NE(s, nullptr);
  const std::string sm = s->Label + " " + s->QualifierInline;
  EXPECT_EQ(sm.find("EDSS"), sm.rfind("EDSS")) << sm;
  EXPECT_TRUE(text::Contains(sm, "EDSS 3,5")) << sm;
}

TEST_F(TemplateInputTest, ScaleWrittenTwiceWithOneValueOnce) {
  struct Case {
    const char *label, *want;
  } cases[] = {
      {"BPCO GOLD 3 GOLD III", "BPCO GOLD 3"},
      {"Sclerosi multipla EDSS 2.0 EDSS 2", "Sclerosi multipla EDSS 2.0"},
      // Two values are two findings: nothing is chosen between them here.
      {"Sclerosi multipla EDSS 2.0 EDSS 2.5", "Sclerosi multipla EDSS 2.0 EDSS 2.5"},
      {"BPCO GOLD 3 NYHA III", "BPCO GOLD 3 NYHA III"},
  };
  for (const auto& c : cases) {
    engine::ClinicalProfile p;
    p.Condizioni = {Cond("bpco", c.label, 7)};
    const TemplateInput in = buildTemplateInput(p, true);
    ASSERT_EQ(in.DiagnosiEntries.size(), 1u) << c.label;
    EXPECT_EQ(in.DiagnosiEntries[0].Label, c.want) << c.label;
  }
}

// The condition that weighs most for invalidity leads the conditions of its body system, even
// when the catalogue's gravity puts another of that system first; other systems keep their order.
TEST_F(TemplateInputTest, WeightiestConditionLeadsItsSystem) {
  engine::ClinicalProfile p;
  p.Eta = 76;
  auto nephropathy = Cond("nefropatia_diabetica", "Diabete mellito tipo 2 con nefropatia", 7);
  nephropathy.CodiceICD9 = "250.40";
  auto ckd = Cond("irc", "Malattia renale cronica", 7);
  ckd.CodiceICD9 = "585.4";
  p.Condizioni = {nephropathy, ckd};
  engine::ScoreClinico kdigo;
  kdigo.Nome = "KDIGO";
  kdigo.Valore = 22;
  kdigo.Stadio = "G4";
  kdigo.Origine = "calcolato_lab";
  p.ScoreClinici["KDIGO"] = kdigo;
  const int ckdPct = engine::LookupInpsPctWithProfile(p, p.Condizioni[1]).Pct;
  const int nephPct = engine::LookupInpsPctWithProfile(p, p.Condizioni[0]).Pct;
  ASSERT_GT(ckdPct, nephPct);
  ASSERT_EQ(engine::BodySystemOf("irc"), engine::BodySystemOf("nefropatia_diabetica"));
  std::vector<std::string> names;
  for (const auto& e : buildDiagnosiEntriesWithFilter(true, p)) names.push_back(e.Nome);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.front(), "irc") << ::testing::PrintToString(names);
}


// One NYHA class in every text: the newest dated report's, as it writes it, dated where a figure
// is cited and without the date inside a condition's label; a label carrying an older report's
// class gives way; without a reported class the label stays. Of the classes the value's sentence
// names, the value's own is written.
TEST_F(TemplateInputTest, OneNyhaClassTheNewestReportsDated) {
  auto value = [](std::string v, Time when, std::string verbatim, std::string name = "nyha") {
    auto l = Lab(std::move(name), std::move(v));
    l.Data = when;
    engine::Derivazione d;
    d.FraseVerbatim = std::move(verbatim);
    l.Derivazioni = {d};
    return l;
  };
  engine::ClinicalProfile p;
  p.Eta = 76;
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco sistolico NYHA III", 8, Day(2025, 2, 14), Day(2020, 1, 1))};
  EXPECT_EQ(latestNyhaWritten(p), "");
  EXPECT_TRUE(text::Contains(Find(buildTemplateInput(p, true).DiagnosiEntries, "scompenso_cardiaco")->Label, "NYHA III"));

  p.ValoriLab = {value("2", Day(2025, 3, 18), "scompenso cardiaco cronico in classe NYHA II-III, fibrillazione atriale"),
                 value("3", Day(2025, 2, 14), "dimesso in classe NYHA III")};
  EXPECT_EQ(latestNyhaWritten(p), "NYHA II-III (03/2025)");
  const TemplateInput in = buildTemplateInput(p, true);
  EXPECT_EQ(Find(in.DiagnosiEntries, "scompenso_cardiaco")->Label, "Scompenso cardiaco sistolico NYHA II-III");
  EXPECT_EQ(in.EntriesPerAnno.at(0).Conds.at(0).Label.find("NYHA III"), std::string::npos);
  EXPECT_EQ(in.DecorsoCtx.PrognosiTesto.find("NYHA III"), std::string::npos) << in.DecorsoCtx.PrognosiTesto;
  auto obiettivita = ComposeObiettivitaV2(p);
  ASSERT_TRUE(obiettivita.has_value());
  EXPECT_FALSE(text::Contains(*obiettivita, "NYHA III")) << *obiettivita;

  // The EDSS alike: two values a label writes become the newest dated one.
  p.Condizioni = {Cond("sclerosi_multipla", "Sclerosi multipla EDSS 2.0 EDSS 2.5", 8, Day(2025, 2, 14), Day(2016, 1, 1))};
  p.ValoriLab = {value("2.0", Day(2023, 1, 10), "EDSS 2.0", "edss"), value("2,5", Day(2025, 6, 3), "EDSS 2,5", "edss")};
  EXPECT_EQ(latestEdssWritten(p), "EDSS 2,5 (06/2025)");
  const TemplateInput withMs = buildTemplateInput(p, true);
  const DiagnosiEntry* ms = Find(withMs.DiagnosiEntries, "sclerosi_multipla");
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->Label + "|" + ms->QualifierInline, "Sclerosi multipla EDSS 2,5|");
  p.ValoriLab.clear();
  p.Condizioni.clear();

  // The sentence names the admission's class before the value's own: the value's is written.
  p.ValoriLab = {value("2", Day(2025, 4, 9), "all'ingresso classe NYHA IV, alla dimissione classe NYHA II-III")};
  EXPECT_EQ(latestNyhaWritten(p), "NYHA II-III (04/2025)");
  p.ValoriLab = {value("2", Day(2025, 4, 9), "ingresso in NYHA IV, dimissione in NYHA II–III")};
  EXPECT_EQ(latestNyhaWritten(p), "NYHA II-III (04/2025)");
  p.ValoriLab = {value("3", Day(2025, 4, 9), "in ingresso NYHA IV; dimesso in NYHA III")};
  EXPECT_EQ(latestNyhaWritten(p), "NYHA III (04/2025)");

  // A value whose report writes no class reads as its roman numeral.
  p.ValoriLab = {value("4", Day(2025, 5, 2), "dispnea a riposo")};
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", 8)};
  EXPECT_EQ(latestNyhaWritten(p), "NYHA IV (05/2025)");
}

}  // namespace
}  // namespace breluna::compose
