#include "engine/pipeline/profile_passes.h"
#include "engine/profile/condition_codes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "common/text.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/profile/relabel_rules.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

class ConditionCodesTest : public testutil::StartedEngineIn2026 {
 protected:
  static Time DaysAgo(int days) { return kToday - std::chrono::hours(24 * days); }
  // A condition as the tag pass leaves it: its catalogue code and label unless given.
  static ProfiloCondizione Cond(std::string nome, std::optional<int> age = std::nullopt, std::string code = "",
                                std::string label = "") {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    if (auto it = conditionCodes.find(c.Nome); it != conditionCodes.end()) {
      c.CodiceICD9 = it->second.Codice;
      c.Label = it->second.Label;
    }
    if (!code.empty()) c.CodiceICD9 = std::move(code);
    if (!label.empty()) c.Label = std::move(label);
    if (age) c.Data = DaysAgo(*age);
    c.Sorgenti = {"referto.pdf"};
    return c;
  }
  static ProfileWork Work(std::vector<ProfiloCondizione> conds) {
    ProfileWork w;
    w.now = kToday;
    for (auto& c : conds) w.conditions[c.Nome] = std::move(c);
    return w;
  }
  static ClinicalTag Tag(std::string cat, std::string nome, std::string contesto) {
    ClinicalTag t;
    t.Categoria = std::move(cat);
    t.Nome = std::move(nome);
    t.Contesto = std::move(contesto);
    t.Sorgente = "referto.pdf";
    return t;
  }
};

// The built-in rewrites, each on the conditions around it: what is left of the rewritten name.
TEST_F(ConditionCodesTest, BuiltinRewritesByAgeAndCompany) {
  struct Case {
    const char* what;
    std::vector<ProfiloCondizione> conds;
    const char* name;
    std::optional<std::pair<std::string, std::string>> want;  // label, code; nullopt: removed
  } cases[] = {
      {"pneumonia half a year old beside COPD", {Cond("polmonite", 181, "486", "Polmonite"), Cond("bpco")},
       "polmonite", std::pair{"Esiti di polmonite", "518.89"}},
      {"pneumonia exactly 180 days old", {Cond("polmonite", 180, "486", "Polmonite"), Cond("bpco")},
       "polmonite", std::pair{"Polmonite", "486"}},
      {"undated pneumonia", {Cond("polmonite", std::nullopt, "486", "Polmonite"), Cond("bpco")},
       "polmonite", std::pair{"Polmonite", "486"}},
      {"old pneumonia, healthy lungs", {Cond("polmonite", 400, "486", "Polmonite")},
       "polmonite", std::pair{"Anamnesi di polmonite", "486"}},
      {"thrombosis of another family, any age", {Cond("trombosi_venosa", 3000, "451.11", "Tromboflebite")},
       "trombosi_venosa", std::pair{"Tromboflebite", "451.11"}},
      // Whether an old thrombosis is its sequelae is the relabel rules' to say: they know whether it is still treated.
      {"deep-vein thrombosis three months old", {Cond("trombosi_venosa", 91, "453.40", "TVP")},
       "trombosi_venosa", std::pair{"TVP", "453.40"}},
      {"old stroke beside its sequelae", {Cond("ictus", 366, "434.91", "Ictus"), Cond("postumi_ictus")}, "ictus",
       std::nullopt},
      {"old stroke alone", {Cond("ictus", 366, "434.91", "Ictus")}, "ictus",
       std::pair{"Esiti di ictus ischemico", "438.89"}},
      {"old haemorrhagic stroke alone", {Cond("ictus", 800, "431", "Emorragia cerebrale")}, "ictus",
       std::pair{"Esiti di ictus emorragico", "438.89"}},
      {"stroke within the year", {Cond("ictus", 365, "434.91", "Ictus"), Cond("postumi_ictus")}, "ictus",
       std::pair{"Ictus", "434.91"}},
      // One event written as the stroke and again, later, as what it left: one entry.
      {"recent stroke and its after-effects written after it", {Cond("ictus", 200, "434.11", "Ictus"), Cond("postumi_ictus", 90)},
       "ictus", std::nullopt},
      // After-effects written years before a recent stroke are an earlier stroke's: two events.
      {"recent stroke beside an earlier stroke's after-effects",
       {Cond("ictus", 200, "434.11", "Ictus"), Cond("postumi_ictus", 2000)}, "ictus", std::pair{"Ictus", "434.11"}},
      {"old embolism with pulmonary hypertension",
       {Cond("embolia_polmonare", 181, "415.19", "EP"), Cond("ipertensione_polmonare")}, "embolia_polmonare",
       std::pair{"Esiti di embolia polmonare (ipertensione polmonare cronica post-embolica)", "416.2"}},
      {"old embolism alone", {Cond("embolia_polmonare", 181, "415.19", "EP")}, "embolia_polmonare",
       std::pair{"Anamnesi di embolia polmonare", "415.19"}},
      {"old haemorrhage beside stroke sequelae", {Cond("emorragia_cerebrale", 400, "431", "EC"), Cond("postumi_ictus")},
       "emorragia_cerebrale", std::nullopt},
      {"old haemorrhage alone", {Cond("emorragia_cerebrale", 400, "431", "EC")}, "emorragia_cerebrale",
       std::pair{"Esiti di emorragia cerebrale", "438.89"}},
      {"idiopathic fibrosis in lupus", {Cond("fibrosi_polmonare", 10, "516.31", "Fibrosi polmonare idiopatica"), Cond("les")},
       "fibrosi_polmonare", std::pair{"Pneumopatia interstiziale secondaria (autoimmune)", "515"}},
      {"idiopathic fibrosis alone", {Cond("fibrosi_polmonare", 10, "516.31", "Fibrosi polmonare idiopatica")},
       "fibrosi_polmonare", std::pair{"Fibrosi polmonare idiopatica", "516.31"}},
      {"unspecified anaemia in thalassaemia major", {Cond("anemia", 1, "285.9", "Anemia"), Cond("talassemia_major")},
       "anemia", std::nullopt},
      {"a specific anaemia stays", {Cond("anemia", 1, "285.1", "Anemia"), Cond("talassemia_major")}, "anemia",
       std::pair{"Anemia", "285.1"}},
  };
  for (auto& c : cases) {
    ProfileWork w = Work(c.conds);
    applyBuiltinRewrites(w);
    auto it = w.conditions.find(c.name);
    if (!c.want) {
      EXPECT_EQ(it, w.conditions.end()) << c.what;
      continue;
    }
    ASSERT_NE(it, w.conditions.end()) << c.what;
    EXPECT_EQ(it->second.Label, c.want->first) << c.what;
    EXPECT_EQ(it->second.CodiceICD9, c.want->second) << c.what;
  }
}

// The stroke's age is counted from the analysis date the builder is given, not from the clock:
// a report re-read a year later must say what it said then. The after-effects entry that takes
// the stroke's place keeps the date of the event.
TEST_F(ConditionCodesTest, StrokeAgeFromTheAnalysisDate) {
  ProfileWork w = Work({Cond("ictus", 400, "434.91", "Ictus")});
  w.now = DaysAgo(100);
  applyBuiltinRewrites(w);
  EXPECT_EQ(w.conditions.at("ictus").Label, "Ictus");
  w.now = kToday;
  applyBuiltinRewrites(w);
  EXPECT_EQ(w.conditions.at("ictus").Label, "Esiti di ictus ischemico");

  ProfileWork s = Work({Cond("ictus", 500, "434.91", "Ictus"), Cond("postumi_ictus", 30)});
  applyBuiltinRewrites(s);
  ASSERT_TRUE(s.conditions.contains("postumi_ictus"));
  EXPECT_FALSE(s.conditions.contains("ictus"));
  EXPECT_EQ(s.conditions.at("postumi_ictus").Data, DaysAgo(500));
}

// The after-effects entry that takes a recent stroke's place carries the scales the event was
// graded by and its side; a scale it already writes is not written twice.
TEST_F(ConditionCodesTest, OneStrokeKeepsItsScales) {
  ProfiloCondizione stroke = Cond("ictus", 120, "434.11", "Embolia cerebrale con infarto");
  stroke.Modifiers.Stadio = "mRS 3, NIHSS 11";
  stroke.Modifiers.Lato = "sn";
  ProfiloCondizione esiti = Cond("postumi_ictus", 40);
  esiti.Modifiers.Stadio = "mRS 3";
  ProfileWork w = Work({stroke, esiti});
  applyBuiltinRewrites(w);
  ASSERT_FALSE(w.conditions.contains("ictus"));
  const ProfiloCondizione& kept = w.conditions.at("postumi_ictus");
  EXPECT_EQ(kept.Modifiers.Stadio, "mRS 3, NIHSS 11");
  EXPECT_EQ(kept.Modifiers.Lato, "sn");
  EXPECT_EQ(kept.Data, DaysAgo(120));
}

// Once the stroke is over (its after-effects entry, or the stroke itself older than a year), the
// hemiplegia and the aphasia are coded as its after-effects, the hemiplegia with its own side;
// during the acute year they keep their own codes.
TEST_F(ConditionCodesTest, HemiplegiaAndAphasiaAreAfterEffectsOfAnOldStroke) {
  auto hemi = [](std::string code, std::string lato) {
    ProfiloCondizione c = Cond("emiplegia", 20, std::move(code), "Emiplegia");
    c.Modifiers.Lato = std::move(lato);
    return c;
  };
  struct Case {
    const char* what;
    std::vector<ProfiloCondizione> conds;
    std::pair<std::string, std::string> emiplegia, afasia;  // label, code
  } cases[] = {
      {"after-effects entry, right side", {Cond("postumi_ictus", 30), hemi("342.91", "dx"), Cond("afasia", 30)},
       {"Emiplegia destra da malattia cerebrovascolare (emisfero dominante)", "438.21"},
       {"Afasia da malattia cerebrovascolare", "438.11"}},
      {"old stroke, left side from the modifier", {Cond("ictus", 400, "434.91", "Ictus"), hemi("342.90", "sn"), Cond("afasia", 30)},
       {"Emiplegia sinistra da malattia cerebrovascolare (emisfero non dominante)", "438.22"},
       {"Afasia da malattia cerebrovascolare", "438.11"}},
      {"no side written", {Cond("postumi_ictus", 30), hemi("342.90", ""), Cond("afasia", 30)},
       {"Emiplegia da malattia cerebrovascolare", "438.20"}, {"Afasia da malattia cerebrovascolare", "438.11"}},
      {"stroke within the year", {Cond("ictus", 100, "434.91", "Ictus"), hemi("342.91", "dx"), Cond("afasia", 30)},
       {"Emiplegia", "342.91"}, {"Afasia", "784.3"}},
  };
  for (auto& c : cases) {
    ProfileWork w = Work(c.conds);
    applyBuiltinRewrites(w);
    const auto& h = w.conditions.at("emiplegia");
    const auto& a = w.conditions.at("afasia");
    EXPECT_EQ(std::pair(h.Label, h.CodiceICD9), c.emiplegia) << c.what;
    EXPECT_EQ(std::pair(a.Label, a.CodiceICD9), c.afasia) << c.what;
  }
}

// Reports that write only the paresis get a label and a weight of the paresis; a plegia written
// anywhere in its mentions keeps the catalogue's label and gravity.
TEST_F(ConditionCodesTest, HemiparesisIsNamedAndWeighedAsWritten) {
  struct Case {
    const char *valore, *contesto, *label;
    int gravity;  // 0: the catalogue's, no override
  } cases[] = {
      {"emideficit motorio", "emideficit motorio destro, forza 3/5 al braccio", "Emiparesi destra (emisfero dominante)", 6},
      {"emiparesi", "emiparesi sinistra lieve, cammina senza ausili", "Emiparesi destra (emisfero dominante)", 6},
      {"emiplegia", "emiplegia destra con arto superiore plegico", "Emiplegia destra (emisfero dominante)", 0},
      {"emiparesi", "emiparesi destra, in acuto emiplegia completa", "Emiplegia destra (emisfero dominante)", 0},
  };
  for (const auto& c : cases) {
    ProfileWork w = Work({Cond("emiplegia", 30, "342.91", "Emiplegia destra (emisfero dominante)")});
    ClinicalTag t = Tag("condizione", "emiplegia", c.contesto);
    t.Valore = c.valore;
    w.tags = {t};
    applyBuiltinRewrites(w);
    EXPECT_EQ(w.conditions.at("emiplegia").Label, c.label) << c.contesto;
    EXPECT_EQ(w.gravityOverrides.contains("emiplegia") ? w.gravityOverrides.at("emiplegia") : 0, c.gravity) << c.contesto;
  }
}

// So too for both legs or all four limbs: a paraparesis or tetraparesis is named and weighed as
// the paresis it is, the estimate takes the decree's paresis voice and the picture does not say
// the patient cannot walk; a plegia, or a spinal lesion, keeps the catalogue's.
TEST_F(ConditionCodesTest, ParaparesisIsNamedAndWeighedAsWritten) {
  struct Case {
    std::vector<std::string> valori;
    const char* label;
    int gravity;
    const char* codDM;
  } cases[] = {
      {{"paraparesi spastica"}, "Paraparesi", 6, "7311"},
      {{"tetraparesi", "tetraparesi spastica"}, "Tetraparesi", 6, "7314"},
      {{"paraparesi", "paraplegia"}, "Paraplegia", 0, "7308"},
      {{"lesione midollare"}, "Paraplegia", 0, "7308"},
  };
  for (const auto& c : cases) {
    const char* base = std::string(c.label).starts_with("Tetra") ? "Tetraplegia" : "Paraplegia";
    ProfileWork w = Work({Cond("paraplegia_tetraplegia", 30, base == std::string("Tetraplegia") ? "344.0" : "344.1", base)});
    for (const auto& v : c.valori) {
      ClinicalTag t = Tag("condizione", "paraplegia_tetraplegia", "Esame neurologico: " + v + " agli arti inferiori.");
      t.Valore = v;
      w.tags.push_back(t);
    }
    applyBuiltinRewrites(w);
    const ProfiloCondizione& got = w.conditions.at("paraplegia_tetraplegia");
    EXPECT_EQ(got.Label, c.label) << c.valori[0];
    EXPECT_EQ(w.gravityOverrides.contains(got.Nome) ? w.gravityOverrides.at(got.Nome) : 0, c.gravity) << c.valori[0];
    EXPECT_EQ(NamesParesisOnly(got), c.gravity != 0) << c.valori[0];
    EXPECT_EQ(LookupInpsPctWithProfile({}, got).CodDM, c.codDM) << c.valori[0];
  }
}

TEST_F(ConditionCodesTest, StomaClosureInAnyTagRemovesBothStomas) {
  for (const char* cat : {"condizione", "terapia", "lab"}) {
    ProfileWork w = Work({Cond("ileostomia_portatore"), Cond("colostomia_portatore"), Cond("ipertensione")});
    w.tags = {Tag("condizione", "ipertensione", "Ipertensione arteriosa"),
              Tag(cat, "x", "Nel 2024 intervento di CHIUSURA DELLA STOMIA con buon esito")};
    applyBuiltinRewrites(w);
    EXPECT_FALSE(w.conditions.contains("ileostomia_portatore")) << cat;
    EXPECT_FALSE(w.conditions.contains("colostomia_portatore")) << cat;
    EXPECT_TRUE(w.conditions.contains("ipertensione")) << cat;
  }
  ProfileWork w = Work({Cond("ileostomia_portatore")});
  w.tags = {Tag("condizione", "ileostomia_portatore", "portatore di ileostomia, chiusura programmata")};
  applyBuiltinRewrites(w);
  EXPECT_TRUE(w.conditions.contains("ileostomia_portatore"));
}

// Dialysis first makes kidney disease stage V; the relabel rule then adds the dialysis itself.
TEST_F(ConditionCodesTest, DialysisRewriteThenRelabelRule) {
  ProfileWork w = Work({Cond("irc", std::nullopt, "585.9", "Insufficienza renale cronica")});
  ProfiloTerapia t;
  t.Nome = "emodialisi trisettimanale";
  w.profile.Terapie = {t};
  applyBuiltinRewrites(w);
  EXPECT_EQ(w.conditions.at("irc").Label, "Malattia renale cronica stadio V (G5)");
  EXPECT_EQ(w.conditions.at("irc").CodiceICD9, "585.5");
  applyRelabelRules(w.conditions, w.profile.Terapie, w.profile.Procedure, kToday);
  EXPECT_EQ(w.conditions.at("irc").Label, "Malattia renale cronica stadio V con dialisi");
  EXPECT_EQ(w.conditions.at("irc").CodiceICD9, "585.6");
}

TEST_F(ConditionCodesTest, MutualExclusionsAndTheType1Markers) {
  struct Case {
    const char* type1Context;
    const char* gone;
  } cases[] = {
      {"diabete mellito tipo 1 in terapia con microinfusore", "diabete_tipo2"},
      {"Diabete tipo 1, sensore CGM", "diabete_tipo2"},
      {"dosaggio peptide C < 0,5", "diabete_tipo2"},
      {"diabete mellito tipo 1", "diabete_tipo1"},
  };
  for (const auto& c : cases) {
    ProfileWork w = Work({Cond("diabete_tipo2"), Cond("diabete_tipo1")});
    w.conditions.at("diabete_tipo1").Contesto = c.type1Context;
    applyMutexExclusions(w.conditions);
    EXPECT_EQ(w.conditions.size(), 1u) << c.type1Context;
    EXPECT_FALSE(w.conditions.contains(c.gone)) << c.type1Context;
  }
  ProfileWork w = Work({Cond("neoplasia_attiva"), Cond("tumore_benigno_mammella"), Cond("ipotiroidismo")});
  applyMutexExclusions(w.conditions);
  EXPECT_FALSE(w.conditions.contains("tumore_benigno_mammella"));
  EXPECT_TRUE(w.conditions.contains("neoplasia_attiva"));
  EXPECT_TRUE(w.conditions.contains("ipotiroidismo"));  // its winner is absent
}

// A type 2 diabetes read only from words that name no type («diabete mellito», «paziente
// diabetico») yields to a type 1 the reports write; one written as type 2 still prevails.
TEST_F(ConditionCodesTest, OnlyAWrittenType2OutweighsAType1) {
  struct Case {
    std::vector<const char*> type2Keywords;
    const char* kept;
  } cases[] = {
      {{"diabete mellito"}, "diabete_tipo1"},
      {{"diabete", "paziente diabetica"}, "diabete_tipo1"},
      {{"diabete mellito", "DM2"}, "diabete_tipo2"},
      {{"diabete mellito non insulino-dipendente"}, "diabete_tipo2"},
      {{"diabete tipo II"}, "diabete_tipo2"},
      {{"diabete mellito in terapia con ipoglicemizzanti orali"}, "diabete_tipo2"},
  };
  for (const auto& c : cases) {
    ProfileWork w = Work({Cond("diabete_tipo2"), Cond("diabete_tipo1")});
    for (const char* k : c.type2Keywords) {
      Derivazione d;
      d.Keyword = k;
      w.conditions.at("diabete_tipo2").Derivazioni.push_back(d);
    }
    w.conditions.at("diabete_tipo1").Contesto = "diabete mellito tipo 1 dall'infanzia";
    applyMutexExclusions(w.conditions);
    ASSERT_EQ(w.conditions.size(), 1u) << c.type2Keywords.front();
    EXPECT_TRUE(w.conditions.contains(c.kept)) << c.type2Keywords.back();
  }
}

// Beside a type 1 diabetes a complication coded for type 2 takes the type 1 code and label;
// beside a type 2 (on insulin or not), or beside both, nothing moves, and a code of another
// family never does.
TEST_F(ConditionCodesTest, ComplicationsFollowTheType1Diabetes) {
  struct Case {
    const char* what;
    std::vector<const char*> diabetes;
    const char* nome;
    const char* code;
    const char* wantCode;
    const char* wantLabel;
  } cases[] = {
      {"nephropathy of a type 1", {"diabete_tipo1"}, "nefropatia_diabetica", "250.40", "250.41",
       "Diabete mellito tipo 1 con nefropatia"},
      {"uncontrolled, no type in its label", {"diabete_tipo1"}, "crisi_iperglicemica", "250.02", "250.03", ""},
      {"already type 1", {"diabete_tipo1"}, "nefropatia_diabetica", "250.41", "250.41", ""},
      {"another family", {"diabete_tipo1"}, "retinopatia_diabetica", "362.03", "362.03", ""},
      {"type 2", {"diabete_tipo2"}, "nefropatia_diabetica", "250.40", "250.40", "Diabete mellito tipo 2 con nefropatia"},
      {"both types", {"diabete_tipo1", "diabete_tipo2"}, "nefropatia_diabetica", "250.40", "250.40", ""},
  };
  for (const auto& c : cases) {
    std::vector<ProfiloCondizione> conds;
    for (const char* d : c.diabetes) conds.push_back(Cond(d));
    conds.push_back(Cond(c.nome, std::nullopt, c.code));
    const std::string before = conds.back().Label;
    ProfileWork w = Work(conds);
    labelDiabetesComplications(w.conditions);
    const ProfiloCondizione& got = w.conditions.at(c.nome);
    EXPECT_EQ(got.CodiceICD9, c.wantCode) << c.what;
    EXPECT_EQ(got.Label, *c.wantLabel ? std::string(c.wantLabel) : before) << c.what;
  }
  // A label of its own with the type written in roman numerals is rewritten when the catalogue
  // has no label for the new code.
  ProfileWork w = Work({Cond("diabete_tipo1"), Cond("crisi_iperglicemica", std::nullopt, "250.02", "Diabete tipo II scompensato")});
  labelDiabetesComplications(w.conditions);
  EXPECT_EQ(w.conditions.at("crisi_iperglicemica").Label, "Diabete tipo 1 scompensato");
}

TEST_F(ConditionCodesTest, Type2DiabetesLabelListsComplicationsInFixedOrder) {
  struct Case {
    std::vector<std::string> present;
    std::string code;
    std::string want;
  } cases[] = {
      {{"nefropatia_diabetica", "polineuropatia_diabetica"}, "250.00",
       "Diabete mellito tipo II con complicanze neurologiche, renali"},
      {{"nefropatia_diabetica", "retinopatia_diabetica", "polineuropatia_diabetica"}, "250.00",
       "Diabete mellito tipo II con complicanze oculari, neurologiche, renali"},
      {{"retinopatia_diabetica"}, "250.00", "Diabete mellito tipo II con complicanze oculari"},
      {{"nefropatia_diabetica"}, "250.40", "Diabete"},
      {{}, "250.00", "Diabete"},
  };
  for (const auto& c : cases) {
    std::vector<ProfiloCondizione> conds = {Cond("diabete_tipo2", std::nullopt, c.code, "Diabete")};
    for (const auto& n : c.present) conds.push_back(Cond(n));
    ProfileWork w = Work(conds);
    labelDiabetesComplications(w.conditions);
    EXPECT_EQ(w.conditions.at("diabete_tipo2").Label, c.want);
    EXPECT_EQ(w.conditions.at("diabete_tipo2").CodiceICD9, c.code);
  }
}

TEST_F(ConditionCodesTest, LaboratoryOverridesOnlyForPresentConditions) {
  ProfileWork w = Work({Cond("irc", std::nullopt, "585.9", "Insufficienza renale cronica")});
  ProfiloValore egfr;
  egfr.Nome = "eGFR";
  egfr.Valore = "25,4";
  w.profile.ValoriLab = {egfr};
  applyLabInferredCodes(w);
  EXPECT_EQ(w.conditions.at("irc").CodiceICD9, "585.4");
  EXPECT_EQ(w.conditions.at("irc").Label, "Malattia renale cronica stadio IV");

  ProfileWork none = Work({Cond("ipertensione")});
  none.profile.ValoriLab = {egfr};
  applyLabInferredCodes(none);
  EXPECT_EQ(none.conditions.size(), 1u);
}


// Satellites at their step, on a parent as the earlier steps leave it and the tags that name
// its other sites.
TEST_F(ConditionCodesTest, SatellitesOnePerFurtherSite) {
  struct Case {
    const char* what;
    ProfiloCondizione parent;
    std::vector<std::string> contexts;  // one condition tag each
    std::vector<std::pair<std::string, std::string>> want;  // satellite label, code; by key order
  } cases[] = {
      {"breast and lung carcinoma", Cond("neoplasia_attiva", 30, "174.9", "Carcinoma mammario"),
       {"carcinoma mammario sinistro operato; carcinoma polmonare in chemioterapia"},
       {{"Tumore maligno del bronco o del polmone", "162.9"}}},
      {"a second label of the same organ", Cond("neoplasia_attiva", 30, "162.9", "Carcinoma polmonare"),
       {"carcinoma polmonare del lobo superiore"}, {}},
      // The satellite takes the code of its own site, not the one the whole context gives.
      {"colon beside a lung primary", Cond("neoplasia_attiva", 30, "162.9", "Tumore maligno del bronco o del polmone"),
       {"adenocarcinoma del colon e carcinoma del polmone"}, {{"Tumore maligno del colon", "153.9"}}},
      {"two sites of a prosthesis", Cond("protesi_articolare", 30, "V43.60"),
       {"protesi d'anca e protesi di ginocchio"},
       {{"Portatore di protesi d'anca", "V43.64"}, {"Portatore di protesi di ginocchio", "V43.65"}}},
      {"two labels with one code", Cond("protesi_articolare", 30, "V43.60"),
       {"protesi biarticolare destra", "protesi d'anca sinistra"}, {{"Portatore di endoprotesi d'anca", "V43.64"}}},
  };
  for (auto& c : cases) {
    ProfileWork w = Work({c.parent});
    w.conditions.at(c.parent.Nome).Derivazioni = {Derivazione{.File = "referto.pdf", .Keyword = "protesi"}};
    for (const auto& ctx : c.contexts) {
      w.tags.push_back(Tag("condizione", c.parent.Nome, ctx));
      w.tags.back().Valore = c.parent.Nome == "protesi_articolare" ? "protesi" : "carcinoma";
    }
    addSatellites(w);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [key, s] : w.conditions) {
      if (key == c.parent.Nome) continue;
      got.emplace_back(s.Label, s.CodiceICD9);
      EXPECT_EQ(key, c.parent.Nome + "_satellite_" + text::ReplaceAll(text::ToLower(s.Label), " ", "_")) << c.what;
      EXPECT_EQ(s.Nome, c.parent.Nome) << c.what;
      EXPECT_EQ(s.Data, c.parent.Data) << c.what;
      EXPECT_EQ(s.Sorgenti, c.parent.Sorgenti) << c.what;
      ASSERT_EQ(s.Derivazioni.size(), 1u) << c.what;
      EXPECT_EQ(s.Derivazioni[0].Regole, std::vector<std::string>{"satellite:" + s.Label}) << c.what;
      EXPECT_EQ(s.Gravity, 1) << c.what;
    }
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_TRUE(w.conditions.at(c.parent.Nome).Derivazioni[0].Regole.empty()) << c.what;
  }
}

class ConditionCodesProfileTest : public ConditionCodesTest {
 protected:
  static ClinicalTag CondTag(std::string nome, std::string keyword, std::string contesto, std::string sezione = "",
                             std::string file = "lettera.pdf") {
    ClinicalTag t = Tag("condizione", std::move(nome), std::move(contesto));
    t.Valore = std::move(keyword);
    t.Sezione = std::move(sezione);
    t.Sorgente = std::move(file);
    return t;
  }
  static const ProfiloCondizione* Find(const ClinicalProfile& p, std::string_view nome) {
    for (const auto& c : p.Condizioni)
      if (c.Nome == nome) return &c;
    return nullptr;
  }
  static bool HasRule(const ProfiloCondizione& c, std::string_view prefix) {
    for (const auto& d : c.Derivazioni)
      for (const auto& r : d.Regole)
        if (r.starts_with(prefix)) return true;
    return false;
  }
};

TEST_F(ConditionCodesProfileTest, VariantBeatsStructuredCodeWhichNeedsAnOfficialLabel) {
  // The report's wording gives a variant: the structured code written beside it does not count.
  ClinicalProfile p = BuildProfile({CondTag("ipertensione", "401.1", "401.1", "LDO-Diagnosi-Dimissione"),
                                    CondTag("ipertensione", "ipertensione", "ipertensione arteriosa maligna")}, kToday);
  const ProfiloCondizione* c = Find(p, "ipertensione");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CodiceICD9, "401.0");
  for (const auto& d : c->Derivazioni) {
    EXPECT_FALSE(d.Verbatim);
    EXPECT_EQ(d.Regole.back(), "variant:ipertensione/" + c->Label);
  }

  struct Case {
    std::vector<std::string> structured;
    std::string code;
    bool recoded;
  } cases[] = {
      {{"250.02"}, "250.02", true},
      {{" 250.02 ", "250.02"}, "250.02", true},  // one code, written twice
      {{"250.99"}, "250.00", false},            // no official label
      {{"250.02", "250.03"}, "250.00", false},  // two codes: no choice
      {{"diabete"}, "250.00", false},           // not a code
  };
  for (const auto& cs : cases) {
    std::vector<ClinicalTag> tags = {CondTag("diabete_tipo2", "diabete mellito tipo 2", "diabete mellito tipo 2")};
    for (const auto& code : cs.structured) tags.push_back(CondTag("diabete_tipo2", code, "", "PSS-Problemi"));
    ClinicalProfile q = BuildProfile(tags, kToday);
    const ProfiloCondizione* d = Find(q, "diabete_tipo2");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CodiceICD9, cs.code) << cs.structured.front();
    EXPECT_EQ(d->Label == officialLabelSentenceCase(ICD9OfficialLabel(cs.code)), cs.recoded) << cs.structured.front();
    // The official description reaches the label as a sentence, its type numeral kept.
    if (cs.recoded) EXPECT_TRUE(d->Label.starts_with("Diabete mellito,tipo II o non specificato,scompensato")) << d->Label;
    EXPECT_EQ(HasRule(*d, "cda2:codice strutturato " + cs.code), cs.recoded) << cs.structured.front();
  }
}

TEST_F(ConditionCodesProfileTest, HistoryOnlyAndSuggestedFlags) {
  ClinicalTag lab = CondTag("steatosi_epatica", "steatosi", "steatosi epatica");
  lab.TipoSorgente = "analisi";
  ClinicalTag inferred = CondTag("anemia", "anemia", "Hb 9", "", "[inferito da laboratorio]");
  ClinicalProfile p = BuildProfile({
      CondTag("ipertensione", "ipertensione", "ipertensione", "anamnesi"),
      CondTag("obesita", "obesita", "obesita", "anamnesi"),
      CondTag("obesita", "obesita", "obesita"),  // recorded under "corpo"
      CondTag("fibrillazione_atriale", "fibrillazione atriale", "fibrillazione atriale", "anamnesi_remota"),
      lab,
      inferred,
      CondTag("protesi_articolare", "protesi", "protesi d'anca e protesi di ginocchio", "anamnesi"),
  }, kToday);
  struct Want {
    const char* label;  // a satellite is found by its label
    bool soloAnamnesi, suggerito;
  } wants[] = {
      {"ipertensione", true, false},        {"obesita", false, false},
      {"fibrillazione_atriale", false, false}, {"steatosi_epatica", false, true},
      {"anemia", false, true},
  };
  for (const auto& w : wants) {
    const ProfiloCondizione* c = Find(p, w.label);
    ASSERT_NE(c, nullptr) << w.label;
    EXPECT_EQ(c->SoloAnamnesi, w.soloAnamnesi) << w.label;
    EXPECT_EQ(c->Suggerito, w.suggerito) << w.label;
  }
  int satellites = 0;
  for (const auto& c : p.Condizioni) {
    if (c.Nome != "protesi_articolare") continue;
    bool satellite = HasRule(c, "satellite:");
    satellites += satellite;
    EXPECT_EQ(c.SoloAnamnesi, !satellite) << c.Label;
  }
  EXPECT_GE(satellites, 1);

  // A satellite of a parent inferred from the laboratory is suggested through its first source.
  ClinicalProfile q = BuildProfile({CondTag("protesi_articolare", "protesi", "protesi d'anca e protesi di ginocchio", "",
                                            "[inferito da ortopedia]")}, kToday);
  for (const auto& c : q.Condizioni) EXPECT_TRUE(c.Suggerito) << c.Label;
}

// Rewrites, exclusions and relabel rules record nothing themselves: the builder's final
// reconciliation lists what they removed, and a replaced name, under "SCONOSCIUTO".
TEST_F(ConditionCodesProfileTest, RemovedNamesAreReconciledAsUnknownLosses) {
  ClinicalTag ictus = CondTag("ictus", "ictus", "ictus ischemico");
  ictus.Data = DaysAgo(400);
  ClinicalTag ima = CondTag("infarto_miocardico", "infarto", "infarto miocardico");
  ima.Data = DaysAgo(800);
  ClinicalTag type1 = CondTag("diabete_tipo1", "diabete tipo 1", "diabete tipo 1 con microinfusore");
  ClinicalProfile p = BuildProfile({ictus, CondTag("postumi_ictus", "esiti di ictus", "esiti di ictus"), ima, type1,
                                    CondTag("diabete_tipo2", "diabete tipo 2", "diabete tipo 2")}, kToday);
  std::vector<std::string> lost;
  for (const auto& f : p.FilteredConds)
    if (f.FilterName == "SCONOSCIUTO") lost.push_back(f.Cond.Nome);
  EXPECT_EQ(lost, (std::vector<std::string>{"diabete_tipo2", "ictus", "infarto_miocardico"}));
  ASSERT_NE(Find(p, "pregresso_ima"), nullptr);
  EXPECT_EQ(Find(p, "pregresso_ima")->CodiceICD9, "412");
}

}  // namespace
}  // namespace breluna::engine
