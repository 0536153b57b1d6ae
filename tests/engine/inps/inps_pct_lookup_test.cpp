/*
 * Checks how a condition gets its disability percentage from the DM 1992 table and whether it
 * counts as invalidating. Three loaders fill global tables: decree entries with the ICD-9 mapping,
 * the invalidating rules, and the variant overrides. The lookups read them and return a percentage
 * with its source, decree code and reason. Tests build conditions and profiles by hand, some after
 * replacing a document through With, and the fixture reloads the shipped documents after each
 * test. As the tables are shared, a test must load its own before looking up and must not keep
 * pointers into a table across a load.
 */
#include "engine/inps/inps_pct_lookup.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/inps/inps_pct_variant_overrides.h"
#include "engine/knowledge/conditions.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"

namespace breluna::engine {
namespace {

// The label falls back to the name and reads c.Nome, because nome has already been moved from.
// Gravity feeds the gravity table, used when the decree gives no figure, so changing it in a case
// may change the expected percentage.
ProfiloCondizione Cond(std::string nome, std::string codice, int gravity, std::string label = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.CodiceICD9 = std::move(codice);
  c.Gravity = gravity;
  c.Label = label.empty() ? c.Nome : std::move(label);
  return c;
}

// A class can be given as text or as a number: the cases write KDIGO as value 0 with stage G4, and
// ECOG as value 4 without a stage text.
ScoreClinico Score(std::string nome, double valore, std::string stadio) {
  ScoreClinico s;
  s.Nome = std::move(nome);
  s.Valore = valore;
  s.Stadio = std::move(stadio);
  return s;
}

// The shipped documents, loaded as the program starts.
class InpsPctTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  // Runs after each test, even one stopped by a failed ASSERT, so replaced tables do not leak into
  // the next. It reloads these three sets of tables and nothing else: a test that changes other
  // global state, such as conditionInpsPct, has to put it back itself.
  void TearDown() override {
    ASSERT_TRUE(loadInpsPctTables().has_value());
    ASSERT_TRUE(loadInvalidanteRules().has_value());
    ASSERT_TRUE(loadInpsPctVariantOverrides().has_value());
  }
  // Runs a loader with some documents replaced.
  template <class F>
  auto With(std::map<std::string, std::string> docs, F load) {
    // docs is captured by copy, so the source owns its texts. A name that is not in the map gives
    // nullopt, which stands for «not replaced»: a test can break one document while the others are
    // read as shipped.
    const jsondoc::Source src = [docs](std::string_view n) -> std::optional<std::string> {
      if (auto it = docs.find(std::string(n)); it != docs.end()) return it->second;
      return std::nullopt;
    };
    return load(src);
  }
};

TEST_F(InpsPctTest, ShippedDocumentsLoadWithTheirFigures) {
  // The tables were loaded at suite start, before this capture existed; loading them again makes
  // the loaders log their counts where the test can read them.
  testutil::LogLines logs;
  ASSERT_TRUE(loadInpsPctTables().has_value());
  ASSERT_TRUE(loadInvalidanteRules().has_value());
  ASSERT_TRUE(loadInpsPctVariantOverrides().has_value());
  EXPECT_EQ(logs.Count("[inps_pct] DM 1992 caricato: 430 entries, 335 mappings ICD-9, 583 prefix no-DM"), 1);
  EXPECT_EQ(logs.Count("[inps_pct_variant_overrides] loaded: 2 entries"), 1);
  EXPECT_TRUE(inpsPctTablesLoaded);
  // The 3 comes from the shipped rules; the built-in minimum is 4, as the broken-document test
  // shows.
  EXPECT_EQ(invalidanteConfig.FallbackGravityMin, 3);
  EXPECT_EQ(invalidanteConfig.AcuteNonInvalidanti.size(), 10u);
  // The name is trimmed and lower-cased before it is searched, hence the spaces and capitals here.
  EXPECT_TRUE(eAcutaNonInvalidante("  Covid19_Acuto "));
  EXPECT_FALSE(eAcutaNonInvalidante("scompenso_cardiaco"));
}

// Whichever document breaks, the start goes on; a broken DM table leaves every lookup unknown
// and only the oncological names (and the neoplasm chapter) invalidating.
TEST_F(InpsPctTest, BrokenDocuments) {
  {
    testutil::LogLines logs;
    // The text is cut off in the middle. The loader logs the error, returns success and leaves the
    // loaded flag false: the start depends on that success, the lookups on the flag.
    auto r = With({{"dm_1992_table.json", "{\"entries\": ["}}, loadInpsPctTables);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(logs.Any("[inps_pct] dm_1992_table parse error: "));
    EXPECT_TRUE(logs.Any("(lookup disabilitato)"));
    EXPECT_FALSE(inpsPctTablesLoaded);
    for (const auto& c : {Cond("scompenso_cardiaco", "428.0", 7), Cond("fibrillazione_atriale", "427.31", 4, "FA permanente")}) {
      InpsPctResult got = LookupInpsPctWithProfile({}, c);
      // -1 says that no figure could be found. It has to stay distinct from 0, which says that the
      // decree gives nothing for the condition.
      EXPECT_EQ(got.Pct, -1);
      EXPECT_EQ(got.Source, "unknown");
      EXPECT_EQ(got.Motivo, "tabelle non caricate");
      EXPECT_FALSE(IsCondInvalidanteCertWithProfile({}, c)) << c.Nome;
      EXPECT_FALSE(IsCondInvalidanteCert(c)) << c.Nome;
    }
    // Neither of these two needs a table: one is a neoplasm by name, the other a code in the
    // neoplasm chapter. 428.0 counts only through the decree mapping, so without the tables it
    // turns false.
    EXPECT_TRUE(IsCondInvalidanteCert(Cond("neoplasia_attiva", "", 0)));
    EXPECT_TRUE(IsCondInvalidanteCertByICD9("174.9"));
    EXPECT_FALSE(IsCondInvalidanteCertByICD9("428.0"));
  }
  {
    testutil::LogLines logs;
    // The mappings must be an object, so a list is a parse error. A sound decree table alone is
    // not enough to set the loaded flag: both documents have to be read.
    auto r = With({{"icd9_to_dm_1992.json", "{\"mappings\": []}"}}, loadInpsPctTables);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(logs.Any("[inps_pct] icd9_to_dm_1992 parse error: "));
    EXPECT_TRUE(logs.Any("(mapping disabilitato)"));
    EXPECT_FALSE(inpsPctTablesLoaded);
  }
  {
    // A repeated code is a data error: the later voice would mask the earlier one unseen.
    testutil::LogLines logs;
    // The repeated 6441 refuses the whole table, the sound 6442 included: the flag stays false and
    // the lookup below answers «unknown».
    auto r = With({{"dm_1992_table.json", R"({"entries": [{"cod_dm": "6441", "pct_min": 21, "pct_max": 30},
                                                         {"cod_dm": "6442", "pct_min": 41, "pct_max": 50},
                                                         {"cod_dm": "6441", "pct_fissa": 25}]})"}},
                  loadInpsPctTables);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(logs.Count("[inps_pct] dm_1992_table parse error: entries: codice 6441 ripetuto (lookup disabilitato)"), 1);
    EXPECT_FALSE(inpsPctTablesLoaded);
    EXPECT_EQ(LookupInpsPctWithProfile({}, Cond("scompenso_cardiaco", "428.0", 7)).Source, "unknown");
  }
  {
    // A value that is not a mapping is skipped, so are a mistyped row and a broken no-DM list.
    testutil::LogLines logs;
    // Of the five keys one mapping is left, 428. The two text values are passed over, 250 is
    // refused for its numeric cod_dm, and the no-DM list, a string where a list is due, counts 0
    // prefixes.
    auto r = With({{"dm_1992_table.json", R"({"entries": [{"cod_dm": "6441", "pct_fissa": 25}]})"},
                   {"icd9_to_dm_1992.json", R"({"mappings": {
                       "_doc": "x", "_default_no_dm_entry": {"icd9_prefixes": "401"},
                       "428": {"dm_codes": [{"cod_dm": "6441", "pct_fissa": null}]},
                       "414": "not a mapping", "250": {"dm_codes": [{"cod_dm": 9309}]}}})"}},
                  loadInpsPctTables);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(logs.Count("[inps_pct] DM 1992 caricato: 1 entries, 1 mappings ICD-9, 0 prefix no-DM"), 1);
    // The same voice carries two figures: 25 in the decree entry and 0 in the mapping, where a
    // null pct_fissa reads as 0 and is not filled from the entry.
    EXPECT_EQ(dm1992Entries.at("6441").PctFissa, 25);
    ASSERT_NE(lookupICD9Mapping("428"), nullptr);
    EXPECT_EQ(lookupICD9Mapping("428")->DMCodes.at(0).PctFissa, 0);
  }
  {
    // After a document that does not parse, the built-in values hold: minimum 4 and no acute
    // illness.
    auto r = With({{"invalidante_rules.json", "{\"fallback_gravity_min\": "}}, loadInvalidanteRules);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(invalidanteConfig.FallbackGravityMin, 4);
    EXPECT_TRUE(invalidanteConfig.AcuteNonInvalidanti.empty());
    // The keys are judged one by one: the refused 0 leaves the minimum at 4, while the acute list
    // of the same document is used, trimmed, lower-cased and without its blank name.
    r = With({{"invalidante_rules.json", R"({"fallback_gravity_min": 0, "acute_non_invalidanti": [" Influenza ", ""]})"}},
             loadInvalidanteRules);
    EXPECT_EQ(invalidanteConfig.FallbackGravityMin, 4) << "0 does not replace the built-in minimum";
    EXPECT_EQ(invalidanteConfig.AcuteNonInvalidanti, (std::set<std::string>{"influenza"}));
  }
  {
    testutil::LogLines logs;
    // A full start first, so that the overrides are filled: the empty list checked below is then
    // the effect of the broken document and not a leftover.
    ASSERT_TRUE(startup::Run().has_value());
    auto bad = With({{"inps_pct_variant_overrides.json", "{\"overrides\": 3}"}}, startup::Run);
    ASSERT_TRUE(bad.has_value()) << "an optional document";
    EXPECT_TRUE(logs.Any("[inps_pct_variant_overrides] parse error: overrides: attesa una lista"));
    EXPECT_TRUE(variantPctOverrides.empty());
    auto rows = With({{"inps_pct_variant_overrides.json",
                       R"({"overrides": [{"cond_nome": " X ", "label_kw": "", "pct": 10},
                                         {"cond_nome": " Fibrillazione_Atriale ", "label_kw": " Permanente ", "pct": 30, "motivo": "m"}]})"}},
                     loadInpsPctVariantOverrides);
    ASSERT_TRUE(rows.has_value());
    // The row without a keyword is dropped, since an empty keyword would be found in every label.
    // The other row is stored trimmed and lower-cased, the form in which labels are compared.
    ASSERT_EQ(variantPctOverrides.size(), 1u);
    EXPECT_EQ(variantPctOverrides[0].CondNome, "fibrillazione_atriale");
    EXPECT_EQ(variantPctOverrides[0].LabelKw, "permanente");
  }
}

TEST_F(InpsPctTest, NoDMListAndMappingResolution) {
  // The point matters: 401.1 is on the list and 4011 is not. A listed code does not bring in its
  // shorter form either: 427.31 is there, 427.3 is not.
  struct Case {
    std::string code;
    bool noDM;
  } noDM[] = {
      {"401", true},  {"401.1", true}, {"401.9", true}, {"4011", false}, {"427.31", true}, {"427.3", false},
      {"486", true},  {"272.4", true}, {"692.81", true}, {"733.14", true}, {"V10.46", true}, {"", false},
      {"428.0", false},
  };
  for (const auto& c : noDM) EXPECT_EQ(isNoDMEntryCode(c.code), c.noDM) << c.code;

  // want is the address of a row in the loaded table, so equality proves that the lookup found
  // that very row and not one with equal contents. The addresses belong to the tables loaded now
  // and are not used after the reload below.
  struct Map {
    std::string code;
    const DM1992Mapping* want;
  } maps[] = {
      {"428.0", &icd9ToDM1992.at("428")},
      {"585.3", &icd9ToDM1992.at("585")},
      {"428", &icd9ToDM1992.at("428")},
      {"496_brittle", &icd9ToDM1992.at("496_brittle")},
      {"xyz", nullptr},
  };
  for (const auto& m : maps) EXPECT_EQ(lookupICD9Mapping(m.code), m.want) << m.code;

  // A code with two points tries itself, then each shorter form.
  auto r = With({{"icd9_to_dm_1992.json", R"({"mappings": {"996": {"cond_nome_hint": "a"},
                                                           "996.4": {"cond_nome_hint": "b"}}})"}},
                loadInpsPctTables);
  ASSERT_TRUE(r.has_value());
  // 996.4.1 is no key, but without its last part it is 996.4, which gives b. 996.5.1 goes through
  // 996.5, also no key, down to 996 and gives a.
  EXPECT_EQ(lookupICD9Mapping("996.4.1")->CondNomeHint, "b");
  EXPECT_EQ(lookupICD9Mapping("996.5.1")->CondNomeHint, "a");
  EXPECT_EQ(lookupICD9Mapping(".5"), nullptr);
}

TEST_F(InpsPctTest, NumbersOfStageTexts) {
  // A comma reads as a decimal point, and a full stop that ends the text is not part of the
  // number: «EDSS 6.5.» gives 6.5. A text without a number gives 0, so the result alone does not
  // tell it from a written 0.
  struct Case {
    std::string text;
    double want;
  } cases[] = {
      {"CDR 0.5", 0.5},
      {"CDR 0,5", 0.5},
      {"GOLD 2 (2023)", 2},  // the first number only, not every digit of the text
      {"ECOG PS 2 (derivato da KPS 70%)", 2},
      {"EDSS 6.5.", 6.5},
      {"PS 2.", 2},
      {"nessuno", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(extractFirstFloat(c.text), c.want) << c.text;
  // One decimal, cut and not rounded, and left out when it is zero: 2.96 gives 2.9, 3.04 gives 3.
  EXPECT_EQ(formatPctLocal(2.96), "2.9");
  EXPECT_EQ(formatPctLocal(3.04), "3");
  EXPECT_EQ(formatPctLocal(70), "70");
}

// The decree code chosen by stage, from the scores or the condition's stage modifier. Chronic
// kidney disease takes the voices of its stage, never those of glomerulonephritis or of the
// nephrotic syndrome, and G3b, which has no voice, the gravity table; a stage written with its
// scale ("CDR 2", "stadio G3b") is read by the scale, not taken for the first voice.
TEST_F(InpsPctTest, DecreeCodeByStage) {
  const std::string dm = "dm_1992_lookup", fallback = "fallback_gravity";
  // Where a voice fits the stage, its figure counts: NYHA 3 picks 6443 at 71, NYHA IV picks 6444
  // at 100. Where none fits, gravity decides: KDIGO G3b with gravity 6 gives 30 and no code,
  // although G3a of the same disease takes 6462 at 21. Dialysis, written in the stage or in the
  // label, moves G4 and G5 from 9207 at 71 to 9203 at 91.
  struct Case {
    std::string what;
    ProfiloCondizione cond;
    // A score is found by its key or by the Nome inside it, ignoring case: the one filed under
    // «zz» is still read as NYHA, and the key «kdigo» works as well.
    std::map<std::string, ScoreClinico> scores;
    // The stage as the reports write it, used by cases that have no score. It may be a scale with
    // its class (KDIGO G4), the class alone (I) or the name of a voice (complicato grave).
    std::string stadio;
    std::string wantCod;
    int wantPct;
    std::string wantSource;
  } cases[] = {
      {"NYHA score", Cond("scompenso_cardiaco", "428.0", 7), {{"NYHA", Score("NYHA", 3, "Classe III")}}, "", "6443", 71, dm},
      {"NYHA by Nome", Cond("scompenso_cardiaco", "428.0", 7), {{"zz", Score("nyha", 4, " IV ")}}, "", "6444", 100, dm},
      {"modifier nyha ii", Cond("scompenso_cardiaco", "428.0", 7), {}, "nyha ii", "6442", 41, dm},
      {"one-letter modifier", Cond("scompenso_cardiaco", "428.0", 7), {}, "I", "6441", 21, dm},
      {"KDIGO G3a", Cond("irc", "585.9", 6), {{"KDIGO", Score("KDIGO", 0, "G3a")}}, "", "6462", 21, dm},
      {"KDIGO G3b has no voice", Cond("irc", "585.9", 6), {{"KDIGO", Score("KDIGO", 0, "G3b")}}, "", "", 30, fallback},
      {"KDIGO G4", Cond("irc", "585.4", 6), {{"KDIGO", Score("KDIGO", 0, "G4")}}, "", "9207", 71, dm},
      {"KDIGO G5 without dialysis", Cond("irc", "585.5", 6), {{"KDIGO", Score("KDIGO", 0, "G5")}}, "", "9207", 71, dm},
      {"KDIGO G5D", Cond("irc", "585.9", 6), {{"kdigo", Score("KDIGO", 0, "G5D")}}, "", "9203", 91, dm},
      // On dialysis, whatever the eGFR stage says: the dialysis voice.
      {"G5 on dialysis", Cond("irc", "585.6", 6, "Malattia renale cronica stadio V con dialisi"),
       {{"KDIGO", Score("KDIGO", 0, "G5")}}, "", "9203", 91, dm},
      {"G4 label in dialysis", Cond("irc", "585.4", 6, "Malattia renale cronica in emodialisi"), {}, "KDIGO G4", "9203", 91, dm},
      {"CKD without a stage", Cond("irc", "585.9", 6), {}, "", "6462", 21, dm},
      {"modifier stadio G3b", Cond("irc", "585.3", 6), {}, "stadio G3b", "", 30, fallback},
      {"modifier KDIGO G4", Cond("irc", "585.4", 6), {}, "KDIGO G4", "9207", 71, dm},
      {"hypertensive CKD by its stage", Cond("irc", "403.90", 6), {{"KDIGO", Score("KDIGO", 0, "G3a")}}, "", "6462", 21, dm},
      {"Karnofsky only", Cond("neoplasia_attiva", "199.1", 8), {{"Karnofsky", Score("Karnofsky", 70, "")}}, "", "9323", 70, dm},
      {"derived ECOG", Cond("neoplasia_attiva", "199.1", 8),
       {{"ECOG", Score("ECOG", 2, "PS 2 (derivato da KPS 70%)")}}, "", "9323", 70, dm},
      {"ECOG 4", Cond("neoplasia_attiva", "199.1", 8), {{"ECOG", Score("ECOG", 4, "")}}, "", "9325", 100, dm},
      {"COPD has no voice of its own", Cond("bpco", "496", 5), {{"GOLD", Score("GOLD", 3, "")}}, "", "", 30, fallback},
      {"emphysema", Cond("enfisema_polmonare", "492.8", 5), {}, "", "6457", 65, dm},
      {"CDR 2", Cond("demenza", "290.0", 8), {{"CDR", Score("CDR", 2, "")}}, "", "1003", 100, dm},
      {"modifier CDR 2", Cond("alzheimer", "331.0", 8), {}, "CDR 2", "1003", 100, dm},
      {"modifier CDR 1", Cond("alzheimer", "331.0", 8), {}, "CDR 1", "1002", 61, dm},
      {"Crohn without a class", Cond("morbo_crohn", "555.9", 5), {}, "", "6458", 15, dm},
      {"Crohn class II", Cond("morbo_crohn", "555.9", 5), {}, "classe II", "6459", 21, dm},
      // A diabetes coded and found without complications is class I, not the microangiopathic
      // class III; a written stage still names its voice.
      {"no scale, no modifier, no complication", Cond("diabete_tipo2", "250.00", 4), {}, "", "9307", 10, dm},
      {"a complication code", Cond("diabete_tipo2", "250.60", 4), {}, "", "9309", 41, dm},
      {"modifier names a label", Cond("diabete_tipo2", "250.00", 4), {}, "complicato grave", "9311", 91, dm},
  };
  // A non-const reference, because the stage is written into the condition here; Cond has no
  // parameter for it.
  for (auto& c : cases) {
    ClinicalProfile p;
    p.ScoreClinici = c.scores;
    c.cond.Modifiers.Stadio = c.stadio;
    // The isolated lookup does not weigh the other conditions of the profile; the profile is
    // passed for its clinical scores.
    InpsPctResult r = lookupInpsPctIsolated(p, c.cond);
    EXPECT_EQ(r.CodDM, c.wantCod) << c.what;
    EXPECT_EQ(r.Pct, c.wantPct) << c.what;
    EXPECT_EQ(r.Source, c.wantSource) << c.what;
    // The expected flag is read from the decree table, so a change of a voice's provenance needs
    // no edit here. The code is tested first because at() throws on a missing key, which a
    // fallback case without a code would hit.
    EXPECT_EQ(r.DaVerificare, !c.wantCod.empty() && dm1992Entries.at(c.wantCod).DaVerificare) << c.what;
  }
  ClinicalProfile g3b;
  // The stage decides here, not the value 38. The reason names the missing stage and the code,
  // which sets this fallback apart from one with no mapping at all.
  g3b.ScoreClinici["KDIGO"] = Score("KDIGO", 38, "G3b");
  EXPECT_EQ(lookupInpsPctIsolated(g3b, Cond("irc", "585.3", 6)).Motivo,
            "DM 1992: nessuna voce per lo stadio moderato (ICD-9 585.3) — fallback gravity-based");
  EXPECT_EQ(scaleStadioForCond({}, Cond("scompenso_cardiaco", "428.0", 7)), "");
  ClinicalProfile p;
  // Without a stage text the answer is made of the scale's name and number, cut to one decimal:
  // 2.96 becomes 2.9, so rounding cannot lift it to class 3.
  p.ScoreClinici["NYHA"] = Score("NYHA", 2.96, "");
  EXPECT_EQ(scaleStadioForCond(p, Cond("scompenso_cardiaco", "428.0", 7)), "NYHA 2.9");
  EXPECT_EQ(scaleStadioForCond(p, Cond("ipertensione", "401.9", 3)), "") << "no scale for the name";
}

TEST_F(InpsPctTest, LookupSteps) {
  // The certificate among the sources takes the condition past the no-DM list: with code 427.31
  // and gravity 4 it ends at 15 from the gravity table, while the same condition without the
  // certificate ends at 0.
  ProfiloCondizione rare = Cond("fibrillazione_atriale", "427.31", 4, "Fibrillazione atriale parossistica");
  rare.Derivazioni.push_back(Derivazione{.File = "cert.pdf", .TipoReferto = "Certificato Malattia Rara"});
  ProfiloCondizione ictus = Cond("ictus", "434.91", 7);
  ClinicalProfile withIrc;
  withIrc.Condizioni = {Cond("ipertensione", "401.9", 3), Cond("irc", "585.9", 6)};
  ClinicalProfile withHF;
  withHF.Condizioni = {Cond("scompenso_cardiaco", "428.0", 7, "Scompenso cardiaco cronico"),
                       Cond("tachiaritmia_x", "427.31", 2)};
  // Beside heart failure, which has a decree voice and lies in the same body system, this
  // condition takes 11 as a concurrent one. The same code alone would stop at the no-DM list with
  // 0, so the concurrent step has to come before that list.
  ProfiloCondizione fa2 = Cond("fibrillazione_atriale", "427.31", 2, "Fibrillazione atriale parossistica");

  // The gravity table gives 5 for gravity 2, 15 for 3 and 4, 30 for 5 and 6, 50 for 7 and 8, 70
  // for 9 and 10, and no figure (-1) for 0. A no-DM code such as 724.2 gives 0 at gravity 4, but
  // at 5 the gravity table takes over with 30. Essential hypertension stays at 0 even with gravity
  // 6, and so does an icd9_explicit_ condition that has no mapping.
  struct Case {
    std::string what;
    ClinicalProfile profile;
    ProfiloCondizione cond;
    int pct;
    // A code does not prove that the figure is the decree's. For 335.20 the lookup finds voice
    // 7301 but no functional stage, so it reports the code and takes 70 from gravity 10; at
    // gravity 0 there is no such figure, and the voice's own 0 is returned as a decree result.
    std::string source, cod, motivo;  // motivo "" = not checked
  } cases[] = {
      {"override beats the no-DM list", {}, Cond("fibrillazione_atriale", "427.31", 4, "FA PERMANENTE"), 30,
       "conditions_explicit", "", "FA permanente (DM 1992): sintomatica cronica con limitazione attività"},
      {"second override row", {}, Cond("fibrillazione_atriale", "427.31", 4, "fa cronica"), 30, "conditions_explicit", "",
       "FA cronica (DM 1992): equivalente a permanente"},
      {"no-DM list", {}, Cond("fibrillazione_atriale", " 427.31 ", 4, "Fibrillazione atriale parossistica"), 0,
       "no_dm_entry", "", "ICD-9 427.31 non e' invalidante in DM 5/2/1992 (lista no_dm_entry)"},
      {"rare-disease certificate goes on", {}, rare, 15, "fallback_gravity", "",
       "fallback gravity-based (no DM mapping per ICD-9 427.31)"},
      // An essential hypertension is never an item of its own, whatever lies beside it: alone, beside
      // the kidney it damaged, beside a heart in the same body system, with a high gravity, without
      // a code. The damage is graded by its voice.
      {"hypertension alone", {}, Cond("ipertensione", "401.9", 3), 0, "no_dm_entry", "",
       "ipertensione essenziale: nessuna voce propria nel DM 1992; si gradua il danno d'organo che ha prodotto, con "
       "la sua voce"},
      {"hypertension with irc", withIrc, Cond("ipertensione", "401.9", 3), 0, "no_dm_entry", "", ""},
      {"hypertension gravity 1 with irc", withIrc, Cond("ipertensione", "401.9", 1), 0, "no_dm_entry", "", ""},
      {"hypertension beside heart failure", withHF, Cond("ipertensione", " 401.1 ", 4), 0, "no_dm_entry", "", ""},
      {"hypertension of gravity 6", {}, Cond("ipertensione", "401.0", 6), 0, "no_dm_entry", "", ""},
      {"hypertension without a code", withIrc, Cond("ipertensione", "", 5), 0, "no_dm_entry", "", ""},
      {"concurrent with heart failure", withHF, fa2, 11, "concurrent_apparato", "",
       "DM 1992 art. 2: concorrente con Scompenso cardiaco cronico (stesso apparato cardiovascolare)"},
      {"gravity 2", {}, Cond("x_sconosciuta", "", 2), 5, "fallback_gravity", "",
       "fallback gravity-based (no DM mapping per ICD-9 )"},
      {"gravity 3", {}, Cond("x_sconosciuta", "", 3), 15, "fallback_gravity", "", ""},
      {"gravity 4", {}, Cond("x_sconosciuta", "999.99", 4), 15, "fallback_gravity", "", ""},
      {"gravity 6", {}, Cond("x_sconosciuta", "", 6), 30, "fallback_gravity", "", ""},
      {"gravity 8", {}, Cond("x_sconosciuta", "", 8), 50, "fallback_gravity", "", ""},
      {"gravity 9", {}, Cond("x_sconosciuta", "", 9), 70, "fallback_gravity", "", ""},
      {"gravity 0 without mapping", {}, Cond("x_sconosciuta", "", 0), -1, "unknown", "", "nessun lookup disponibile"},
      {"no-DM text, gravity 4", {}, Cond("lombalgia_cronica", "724.2", 4), 0, "no_dm_entry", "", ""},
      {"no-DM text, gravity 5", {}, Cond("lombalgia_cronica", "724.2", 5), 30, "fallback_gravity", "",
       "DM 1992 no entry per ICD-9 724.2 ma cond registrata con gravity 5 — fallback gravity-based"},
      {"scale required, gravity 10", {}, Cond("sla", "335.20", 10), 70, "fallback_gravity", "7301",
       "DM 1992 cod 7301 richiede scala clinica (stadio_funzionale_required) non disponibile — fallback gravity-based"},
      {"scale required, gravity 0", {}, Cond("sla", "335.20", 0), 0, "dm_1992_lookup", "7301",
       "DM 1992 cod 7301 (stadio_funzionale_required)"},
      {"empty stage label", {}, Cond("protesi_articolare", "V43.65", 3), 15, "fallback_gravity", "7221",
       "DM 1992 cod 7221 senza pct_fissa esplicita nel decreto — fallback gravity-based"},
      {"ad-hoc code with a required label", {}, Cond("icd9_explicit_33520", "335.20", 10), 0, "dm_1992_lookup", "7301", ""},
      {"ad-hoc code without mapping", {}, Cond("icd9_explicit_4803", "480.3", 6), 0, "no_dm_entry", "",
       "cond ad-hoc (icd9_explicit_*) senza mapping DM 1992 — non invalidante"},
      {"covid19 480.3", {}, Cond("covid19_acuto", "480.3", 7), 50, "fallback_gravity", "", ""},
      {"multiple sclerosis", {}, Cond("sclerosi_multipla", "340", 7), 51, "dm_1992_lookup", "7344",
       "DM 1992 cod 7344 (default)"},
      // An amputation's level takes the decree's own voice, not a gravity fallback.
      {"above-knee amputation", {}, Cond("amputazione", "V49.76", 8), 65, "dm_1992_lookup", "7408", ""},
      {"below-knee amputation", {}, Cond("amputazione", "V49.75", 8), 60, "dm_1992_lookup", "7409", ""},
      // A code finds its nearest ancestor with a row, digit by digit: a bipolar disorder coded by
      // its depressive or manic episode takes the bipolar voices (graded by the functioning its
      // reports write; without it, the gravity table rather than the mildest voice); a major
      // depression of a single episode takes the depression voices, as a recurrent one does.
      {"bipolar by its depressive episode", {}, Cond("disturbo_bipolare", "296.52", 6), 30, "fallback_gravity", "2201",
       "DM 1992 cod 2201 richiede scala clinica (funzionamento_required) non disponibile — fallback gravity-based"},
      {"bipolar by its manic episode", {}, Cond("disturbo_bipolare", "296.44", 6), 30, "fallback_gravity", "2201", ""},
      {"major depression of a single episode", {}, Cond("depressione_maggiore", "296.22", 4), 30, "dm_1992_lookup",
       "2206", ""},
      // A mental insufficiency takes the depth its label writes, whatever its code; without one a
      // mental retardation waits for it on the gravity table instead of its mildest voice, and a
      // Down syndrome keeps its medium voice. A major depression whose label writes no grade keeps
      // its mildest voice; its label's «grave» takes the severe one.
      {"mild retardation by its code's label", {}, Cond("ritardo_mentale", "317", 7, "Ritardo mentale lieve"), 41,
       "dm_1992_lookup", "1007", ""},
      {"profound retardation by its label", {}, Cond("ritardo_mentale", "318.2", 9, "Ritardo mentale profondo"), 100,
       "dm_1992_lookup", "1005", ""},
      {"retardation without a grade", {}, Cond("ritardo_mentale", "319", 7, "Ritardo mentale"), 50, "fallback_gravity",
       "1007", "DM 1992 cod 1007 richiede scala clinica (grado_required) non disponibile — fallback gravity-based"},
      {"Down syndrome without a grade", {}, Cond("sindrome_down", "758.0", 8, "Sindrome di Down"), 61, "dm_1992_lookup",
       "1006", ""},
      {"recurrent depression without a grade", {}, Cond("depressione_maggiore", "296.30", 6), 30, "dm_1992_lookup", "2206",
       ""},
      {"recurrent depression written severe", {},
       Cond("depressione_maggiore", "296.30", 6, "Disturbo depressivo maggiore ricorrente, episodio attuale grave"), 71,
       "dm_1992_lookup", "2209", ""},
  };
  for (const auto& c : cases) {
    InpsPctResult r = LookupInpsPctWithProfile(c.profile, c.cond);
    EXPECT_EQ(r.Pct, c.pct) << c.what;
    EXPECT_EQ(r.Source, c.source) << c.what;
    EXPECT_EQ(r.CodDM, c.cod) << c.what;
    if (!c.motivo.empty()) {
      EXPECT_EQ(r.Motivo, c.motivo) << c.what;
    }
  }
  // The anchor search uses the isolated lookup: a condition only concurrent anchors nothing.
  EXPECT_EQ(findConcurrentInvalidanteAnchor(withHF, fa2), "Scompenso cardiaco cronico");
  ClinicalProfile onlyConcurrent;
  // None of the three can anchor fa2: hypertension has no voice of its own, fa2 cannot support
  // itself, and the kidney disease, which has a voice, belongs to another body system.
  onlyConcurrent.Condizioni = {Cond("ipertensione", "401.9", 3), fa2, Cond("irc", "585.9", 6)};
  EXPECT_EQ(findConcurrentInvalidanteAnchor(onlyConcurrent, fa2), "");
  ProfiloCondizione checkboxHF = Cond("scompenso_cardiaco", "428.0", 7);
  // The flag makes the difference: the same code and gravity anchor fa2 in the profile above, but
  // a condition known from a checkbox alone does not.
  checkboxHF.CheckboxOnly = true;
  ClinicalProfile checkbox;
  checkbox.Condizioni = {checkboxHF};
  EXPECT_EQ(findConcurrentInvalidanteAnchor(checkbox, fa2), "");
  // Even with heart failure in the profile, the stroke is graded by its own voice and not as a
  // concurrent condition.
  EXPECT_EQ(lookupInpsPctIsolated(withHF, ictus).Source, "dm_1992_lookup");
}

// A curated catalogue percentage counts whatever its value, but the no-DM list comes first.
TEST_F(InpsPctTest, CuratedPercentage) {
  // This map is global and TearDown does not reload it, so it is copied, changed and put back
  // before the first check. The lookups have to run in between.
  auto saved = conditionInpsPct;
  conditionInpsPct["curata_x"] = 5;
  // Code 401.9 stops at the no-DM list before the curated 5 is reached; the next lookup has no
  // code to stop it and returns the 5.
  InpsPctResult withCode = LookupInpsPctWithProfile({}, Cond("curata_x", "401.9", 2));
  InpsPctResult noCode = LookupInpsPctWithProfile({}, Cond("curata_x", "", 2));
  // The gravity table also gives 5 for gravity 2, and that does not count as invalidating; here it
  // is the curated source that makes the condition count.
  bool inval = IsCondInvalidanteCertWithProfile({}, Cond("curata_x", "", 2));
  conditionInpsPct = saved;
  EXPECT_EQ(withCode.Source, "no_dm_entry");
  EXPECT_EQ(noCode.Source, "conditions_explicit");
  EXPECT_EQ(noCode.Pct, 5);
  EXPECT_EQ(noCode.Motivo, "valore curato in conditions.json (_inps_pct_riferimento)");
  EXPECT_TRUE(inval);
}

TEST_F(InpsPctTest, InvalidatingTests) {
  ClinicalProfile withIrc;
  withIrc.Condizioni = {Cond("ipertensione", "401.9", 3), Cond("irc", "585.9", 6)};
  struct Case {
    std::string what;
    ClinicalProfile profile;
    ProfiloCondizione cond;
    // The two answers differ where neighbours or the name's prefix matter. Hypertension counts
    // beside kidney disease, although its own percentage is 0, but not when the profile is out of
    // sight. The mmg_ prefix rules a condition out in the first answer, while the second still
    // accepts mmg_gonalgia at gravity 7. On the gravity table the limit is the shipped minimum: 2
    // fails, 3 passes.
    bool withProfile, profileLess;
  } cases[] = {
      {"oncological name without code", {}, Cond("neoplasia_attiva", "", 0), true, true},
      {"oncological list", {}, Cond("mesotelioma", "V10.46", 1), true, true},
      {"hypertension alone", {}, Cond("ipertensione", "401.9", 3), false, false},
      {"hypertension with irc", withIrc, Cond("ipertensione", "401.9", 3), true, false},
      {"mmg_ hypertension with irc", withIrc, Cond("mmg_ipertensione", "401.9", 3), false, false},
      // A self-limiting acute illness leaves no impairment, with or without its profile.
      {"acute on the gravity table", {}, Cond("covid19_acuto", "480.3", 7), false, false},
      {"mmg_ on the gravity table", {}, Cond("mmg_gonalgia", "", 7), false, true},
      {"gravity under the minimum", {}, Cond("x_sconosciuta", "", 2), false, false},
      {"gravity at the minimum", {}, Cond("x_sconosciuta", "", 3), true, true},
      {"decree code above 10", {}, Cond("scompenso_cardiaco", "428.0", 7), true, true},
      {"override", {}, Cond("fibrillazione_atriale", "427.31", 4, "FA permanente"), true, true},
      {"no-DM", {}, Cond("fibrillazione_atriale", "427.31", 4), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCondInvalidanteCertWithProfile(c.profile, c.cond), c.withProfile) << c.what;
    EXPECT_EQ(IsCondInvalidanteCert(c.cond), c.profileLess) << c.what;
  }
  // The neoplasm chapter runs from 140 up to 209 with its decimals: 209.71 is in, 210 is out.
  // Outside it the decree mapping decides, as for 428.0. 14 is too short for a category, and 7221
  // is a decree code, not an ICD-9 one.
  struct Code {
    std::string code;
    bool want;
  } codes[] = {
      {"185", true}, {" 140.1 ", true}, {"209.71", true}, {"210", false}, {"V10.46", false}, {"", false},
      {"428.0", true}, {"401.9", false}, {"14", false}, {"7221", false},
  };
  for (const auto& c : codes) EXPECT_EQ(IsCondInvalidanteCertByICD9(c.code), c.want) << c.code;
}

// A percentage drawn from a voice not yet verified says so, in the record and in what the
// inspection prints; the percentage itself is the same either way. A voice that states no
// provenance, or a code the table lacks, counts as unverified.
// The hemiplegia entry takes the voice of the entity its label names and of the side's dominance
// its code gives: a hemiparesis is never the voice of the plegia, nor a plegia a mild paresis.
TEST_F(InpsPctTest, HemiplegiaVoiceByEntityAndDominance) {
  // qualif holds grade words kept apart from the label: «moderata» reaches the lookup this way and
  // not through the label's text.
  auto hemi = [](std::string code, std::string label, std::vector<std::string> qualif = {}) {
    ProfiloCondizione c = Cond("emiplegia", std::move(code), 8, std::move(label));
    c.Modifiers.Qualificatori = std::move(qualif);
    return c;
  };
  // A paresis starts at 7301 on the dominant side and at 7304 on the other, where a moderate one
  // moves to 7305 and a severe one to 7306. A plegia takes 7303 or 7306 by side. 342.90 does not
  // say which side is affected, and its severe paresis is graded with the non-dominant voices.
  struct Case {
    ProfiloCondizione cond;
    const char* cod;
  } cases[] = {
      {hemi("342.91", "Emiparesi destra (emisfero dominante)"), "7301"},
      {hemi("342.92", "Emiparesi sinistra (emisfero non dominante)"), "7304"},
      {hemi("438.22", "Emiparesi sinistra da malattia cerebrovascolare", {"moderata"}), "7305"},
      {hemi("342.90", "Emiparesi grave"), "7306"},
      {hemi("438.21", "Emiplegia destra da malattia cerebrovascolare (emisfero dominante)"), "7303"},
      {hemi("342.92", "Emiplegia sinistra (emisfero non dominante)"), "7306"},
  };
  for (const auto& c : cases) {
    InpsPctResult r = lookupInpsPctIsolated({}, c.cond);
    EXPECT_EQ(r.CodDM, c.cod) << c.cond.Label;
    // The expected figure is the lower end of the voice's range, read from the loaded table, so a
    // case states only the code.
    EXPECT_EQ(r.Pct, *dm1992Entries.at(c.cod).PctMin) << c.cond.Label;
  }
}

// A stroke's deficits are graded as the stay left them: the grade or strength an admission wrote
// («al ricovero afasia globale») gives way to the one written at discharge or at a later visit, and
// a strength behind a limb's abbreviation («arto sup. sn 1/5») is read.
TEST_F(InpsPctTest, StrokeDeficitsGradedAsTheStayLeftThem) {
  // Each phrase becomes a source of its own under the same keyword, in the order of the list. The
  // keyword is copied rather than moved in the loop, because the next phrase needs it again.
  auto cond = [](std::string nome, std::string code, std::string label, std::vector<std::string> frasi,
                 std::string keyword) {
    ProfiloCondizione c = Cond(std::move(nome), std::move(code), 8, std::move(label));
    for (auto& f : frasi) c.Derivazioni.push_back(Derivazione{.File = "lettera.pdf", .Keyword = keyword, .FraseVerbatim = f});
    return c;
  };
  // Mild aphasia is 3001, moderate 3002, global 3004. The admission mark may stand before the
  // grade («Al ricovero») or after it («all'ingresso»). With nothing but an admission phrase there
  // is no later grade to prefer, so global stands; a global aphasia six months later is no
  // admission grade and stands too.
  struct Case {
    const char* what;
    ProfiloCondizione c;
    // For the limbs, 1/5 leads to 7306, while a discharge strength of 4/5 replaces the admission's
    // 1/5 and leads to 7301. The point in «sup.» must not end the sentence, or the 1/5 behind it
    // is lost; the point after «mano» must end it, or the 3/5 of the reflexes would be taken for a
    // strength.
    const char* cod;
  } cases[] = {
      {"admission global, discharge moderate",
       cond("afasia", "438.11", "Afasia da malattia cerebrovascolare",
            {"Al ricovero obiettivamente emiplegia sinistra con afasia globale e disartria.",
             "In dimissione residua afasia di entita' moderata, comprende ordini semplici."},
            "afasia"),
       "3002"},
      {"global written after its admission mark",
       cond("afasia", "438.11", "Afasia da malattia cerebrovascolare",
            {"Afasia globale all'ingresso in reparto.", "Oggi afasia lieve di tipo anomico."}, "afasia"),
       "3001"},
      {"only an admission grade is written",
       cond("afasia", "438.11", "Afasia da malattia cerebrovascolare",
            {"All'arrivo in pronto soccorso afasia globale, NIHSS 18."}, "afasia"),
       "3004"},
      {"near-miss: global at the follow-up visit",
       cond("afasia", "438.11", "Afasia da malattia cerebrovascolare",
            {"All'ingresso afasia motoria.", "Al controllo a sei mesi persiste afasia globale."}, "afasia"),
       "3004"},
      {"strength behind limb abbreviations",
       cond("emiplegia", "438.22", "Emiparesi sinistra da malattia cerebrovascolare",
            {"Emiparesi sinistra spastica (forza arto sup. sn 1/5, arto inf. sn 3/5)."}, "emiparesi"),
       "7306"},
      {"admission strength gives way to the discharge one",
       cond("emiplegia", "438.21", "Emiparesi destra da malattia cerebrovascolare (emisfero dominante)",
            {"All'ingresso emiparesi destra con forza 1/5 all'arto superiore.",
             "Alla dimissione emiparesi destra con forza 4/5 ai due arti."},
            "emiparesi"),
       "7301"},
      {"near-miss: a sentence end is not an abbreviation",
       cond("emiplegia", "438.22", "Emiparesi sinistra da malattia cerebrovascolare",
            {"Emiparesi sinistra con deficit prevalente alla mano. Trofismo conservato, riflessi 3/5 vivaci."},
            "emiparesi"),
       "7304"},
  };
  for (const auto& c : cases) {
    InpsPctResult r = lookupInpsPctIsolated({}, c.c);
    EXPECT_EQ(r.CodDM, c.cod) << c.what;
  }
}

// A side effect of a treatment at grade 1 is a minor item; a higher grade, a grade 1 that is no
// toxicity (a histological grade, a kidney stage, a finding with no treatment as its cause) is not.
TEST_F(InpsPctTest, GradeOneSideEffect) {
  // keyword is the word under which the condition was found in contesto; it tells in which
  // sentence the cause has to stand. Label and gravity are the same in all cases, so neither can
  // explain a difference between them.
  auto cond = [](std::string nome, std::string code, std::string stadio, std::string contesto,
                 std::string keyword = "neuropatia") {
    ProfiloCondizione c = Cond(std::move(nome), std::move(code), 4, "Polineuropatia periferica");
    c.Modifiers.Stadio = std::move(stadio);
    c.Contesto = std::move(contesto);
    c.Derivazioni.push_back(Derivazione{.File = "visita.pdf", .Keyword = std::move(keyword)});
    return c;
  };
  // Grade and cause are both needed. G1, «grado 1» and «grado I» are the same grade. The cause may
  // stand in the condition's sentence (docetaxel, immunoterapia, chemioterapici) or in the code:
  // 357.6 needs no context. «Tossicita': assente» belongs to the sentence before the hypertension,
  // and «in terapia» names no cause. For a neoplasm or a kidney disease G1 is not read as a
  // toxicity grade, even with a toxicity word in the same sentence.
  struct Case {
    const char* what;
    ProfiloCondizione c;
    bool want;
  } cases[] = {
      {"toxicity list", cond("polineuropatia", "356.9", "G1", "Tossicita' del docetaxel: neuropatia distale G1"), true},
      {"immunotherapy as the cause",
       cond("ipotiroidismo", "244.9", "grado 1", "Ipotiroidismo di grado 1 da immunoterapia con pembrolizumab",
            "ipotiroidismo"),
       true},
      {"toxicity named in another sentence",
       cond("ipertensione", "401.9", "grado 1", "Tossicita': assente. Ipertensione arteriosa di grado 1 in terapia.",
            "ipertensione arteriosa"),
       false},
      {"grade spelled out", cond("polineuropatia", "356.9", "grado I", "Neuropatia da chemioterapici di grado I"), true},
      {"drug-induced code alone", cond("polineuropatia_specifica", "357.6", "grado 1", ""), true},
      {"grade 2", cond("polineuropatia", "356.9", "G2", "Tossicita' neurologica G2 da oxaliplatino"), false},
      {"no treatment named", cond("polineuropatia", "356.9", "G1", "Polineuropatia sensitiva G1 in diabete"), false},
      {"histological grade", cond("neoplasia_mammella", "174.9", "G1", "Tossicita' ematologica assente, carcinoma G1"),
       false},
      {"kidney stage", cond("irc", "585.1", "G1", "Nefrotossicita' da cisplatino, malattia renale G1"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGradeOneSideEffect(c.c), c.want) << c.what;
}

TEST_F(InpsPctTest, UnverifiedVoicesAreFlagged) {
  // The small table holds three kinds of provenance: verified with its source, to be verified, and
  // not stated. 6444 appears in the mapping but not in the table, and the load still succeeds.
  auto r = With({{"dm_1992_table.json", R"({"entries": [
                     {"cod_dm": "6441", "pct_min": 21, "pct_max": 30, "provenienza": "verificata", "fonte_verifica": "copia A"},
                     {"cod_dm": "6442", "pct_min": 41, "pct_max": 50, "provenienza": "da_verificare"},
                     {"cod_dm": "6443", "pct_min": 71, "pct_max": 80},
                     {"cod_dm": "7301", "pct_min": 0, "pct_max": 100, "provenienza": "da_verificare"}]})"},
                 {"icd9_to_dm_1992.json", R"({"mappings": {
                     "428": {"dm_codes": [{"cod_dm": "6441", "pct_fissa": 21, "stadio_match": "NYHA_I"},
                                          {"cod_dm": "6442", "pct_fissa": 41, "stadio_match": "NYHA_II"},
                                          {"cod_dm": "6443", "pct_fissa": 71, "stadio_match": "NYHA_III"},
                                          {"cod_dm": "6444", "pct_fissa": 100, "stadio_match": "NYHA_IV"}]},
                     "335.20": {"dm_codes": [{"cod_dm": "7301", "pct_fissa": 0, "stadio_match": "stadio_funzionale_required"}]}}})"}},
                loadInpsPctTables);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(inpsPctTablesLoaded);
  EXPECT_FALSE(dm1992Entries.at("6441").DaVerificare);
  EXPECT_EQ(dm1992Entries.at("6441").FonteVerifica, "copia A");
  struct Case {
    const char* what;
    ProfiloCondizione cond;
    std::string stadio;
    std::string wantCod;
    int wantPct;
    std::string wantSource;
    // The flag speaks of the figure, not of the code: 335.20 finds 7301, a voice to verify, but
    // its 50 comes from gravity 7, so the flag stays false.
    bool wantFlag;
  } cases[] = {
      {"verified voice", Cond("scompenso_cardiaco", "428.0", 7), "NYHA I", "6441", 21, "dm_1992_lookup", false},
      {"voice to verify", Cond("scompenso_cardiaco", "428.0", 7), "NYHA II", "6442", 41, "dm_1992_lookup", true},
      {"voice without provenance", Cond("scompenso_cardiaco", "428.0", 7), "NYHA III", "6443", 71, "dm_1992_lookup", true},
      {"code missing from the table", Cond("scompenso_cardiaco", "428.0", 7), "NYHA IV", "6444", 100, "dm_1992_lookup", true},
      // The gravity table gives this figure, not the voice.
      {"gravity fallback beside a voice to verify", Cond("sla", "335.20", 7), "", "7301", 50, "fallback_gravity", false},
      {"no voice at all", Cond("mal_di_testa", "", 3), "", "", 15, "fallback_gravity", false},
  };
  for (auto& c : cases) {
    c.cond.Modifiers.Stadio = c.stadio;
    InpsPctResult got = LookupInpsPctWithProfile({}, c.cond);
    EXPECT_EQ(got.CodDM, c.wantCod) << c.what;
    EXPECT_EQ(got.Pct, c.wantPct) << c.what;
    EXPECT_EQ(got.Source, c.wantSource) << c.what;
    EXPECT_EQ(got.DaVerificare, c.wantFlag) << c.what;
    Json printed = ToJson(got);
    EXPECT_EQ(printed["pct"], c.wantPct) << c.what;
    EXPECT_EQ(printed["cod_dm"], c.wantCod) << c.what;
    // The JSON has the two extra keys only when the flag is set; otherwise they are absent, not
    // false or blank. value() with a default makes a missing key fail the check instead of
    // throwing.
    if (c.wantFlag) {
      EXPECT_EQ(printed.value("da_verificare", false), true) << c.what;
      EXPECT_EQ(printed.value("nota", ""), "percentuale da verificare sulla tabella del DM 5/2/1992") << c.what;
    } else {
      EXPECT_FALSE(printed.contains("da_verificare")) << c.what;
      EXPECT_FALSE(printed.contains("nota")) << c.what;
    }
  }
}

// A provenance the program cannot read is an error of the table, not a silent "verified".
TEST_F(InpsPctTest, MalformedProvenanceBreaksTheTable) {
  // Code and figure are valid in each table, so the provenance is the one thing that can be
  // refused: «verificata» without a source, a word that is not a known state, a value that is not
  // text. Leaving the key out is accepted and flags the voice; writing it wrongly refuses the
  // table.
  const char* tables[] = {
      R"({"entries": [{"cod_dm": "6441", "pct_fissa": 25, "provenienza": "verificata"}]})",
      R"({"entries": [{"cod_dm": "6441", "pct_fissa": 25, "provenienza": "verificata", "fonte_verifica": ""}]})",
      R"({"entries": [{"cod_dm": "6441", "pct_fissa": 25, "provenienza": "forse"}]})",
      R"({"entries": [{"cod_dm": "6441", "pct_fissa": 25, "provenienza": true}]})",
  };
  for (const char* t : tables) {
    testutil::LogLines logs;
    // The loader reports success even now, since a broken table must not stop the start; the
    // failure shows in the log line and in the loaded flag.
    ASSERT_TRUE(With({{"dm_1992_table.json", t}}, loadInpsPctTables).has_value());
    EXPECT_TRUE(logs.Any("[inps_pct] dm_1992_table parse error: ")) << t;
    EXPECT_FALSE(inpsPctTablesLoaded) << t;
  }
}

}  // namespace
}  // namespace breluna::engine
