/*
 * Checks the settings that decide whether a condition is reported as active or as history, which
 * laboratory values are anomalous, and to which specialty or body system a laboratory name
 * belongs. loadComposeConfig fills shared tables, and the lookup functions under test read them on
 * each call. Tests either use the shipped document or load a short one through LoadWith and then
 * call the same functions again. Results that depend on age are measured against kToday, with the
 * clock fixed by the base fixture.
 */
#include "engine/knowledge/compose_config.h"

#include <gtest/gtest.h>

#include <map>

#include "common/jsondoc.h"
#include "common/timeutil.h"
#include "engine/knowledge/body_system_export.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/conditions.h"
#include "engine/refine/anamnesis_classification.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

// The shipped configuration, with the clock on 15 June 2026; tests that load another document
// reload the shipped one afterwards.
class ComposeConfigTest : public testutil::StartedEngineIn2026 {
 protected:
  void TearDown() override { ASSERT_TRUE(loadComposeConfig().has_value()); }
  // Returns the result instead of asserting on it, since several tests expect a failure. The text
  // replaces the entire document, so a test must write out each member it depends on.
  startup::LoadResult LoadWith(std::string doc) {
    return testutil::WithDocument("compose_config.json", std::move(doc), loadComposeConfig);
  }
};

// Builds a profile with just the fields a case needs. Both dates and the ICD-9 code stay unset,
// which is what the "no date" cases rely on.
ProfiloCondizione Cond(std::string nome, std::string label = "", std::string tempo = "",
                       std::vector<std::string> qualif = {}) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Modifiers.TempoQualitativo = std::move(tempo);
  c.Modifiers.Qualificatori = std::move(qualif);
  return c;
}

TEST_F(ComposeConfigTest, ActiveOrHistory) {
  // The two dates lie on either side of the shipped window of 12 months, counted back from 15 June
  // 2026.
  const Time threeMonthsAgo = *MakeDate(2026, 3, 15);
  const Time fourteenMonthsAgo = *MakeDate(2025, 4, 15);
  // Sets exactly one of the two dates: the last mention by default, or the condition's own date
  // when asData is true. The profile is taken by value, so the cases do not affect one another.
  auto mentioned = [](ProfiloCondizione c, Time last, bool asData = false) {
    (asData ? c.Data : c.DataUltimaMenzione) = last;
    return c;
  };
  // The rows show which signal outranks which. Gonartrosis with "lieve" is history even at gravity
  // 9, yet adding "cronica" makes it active at gravity 2; "tia" is history at gravity 8 unless its
  // time says it is in progress. Gravity and dates count only where no such signal decides, as for
  // "ernia_discale": gravity 6 reaches the threshold and is active, while gravity 4 needs a date
  // within the window.
  struct Case {
    const char* what;
    ProfiloCondizione c;
    int gravity;
    bool history;
  } cases[] = {
      {"history time with a trailing blank", Cond("ipertensione", "", "Pregressa "), 9, true},
      {"outcome of a malignancy, any condition", Cond("ipertensione", "Esiti di carcinoma mammario"), 9, true},
      {"outcome of a malignancy by the name", Cond("linfoma", "Esiti di malattia linfoproliferativa"), 9, true},
      {"outcome of a fracture is not decided there", Cond("esiti_frattura", "Esiti di frattura"), 7, false},
      {"active qualifier before the mild one", Cond("gonartrosi_coxartrosi", "", "", {"cronica", "lieve"}), 2, false},
      {"acute event in progress", Cond("tia", "", "in atto"), 8, false},
      {"acute event", Cond("tia"), 8, true},
      {"acute qualifier", Cond("pancreatite", "", "", {" Acuta"}), 8, true},
      {"acute qualifier, recent", Cond("pancreatite", "", "recente", {"acuta"}), 8, false},
      {"mild, exception, default active", Cond("demenza", "", "", {"lieve"}), 3, false},
      {"mild", Cond("gonartrosi_coxartrosi", "", "", {"lieve"}), 9, true},
      {"active time", Cond("gonartrosi_coxartrosi", "", "in corso"), 2, false},
      {"default active", Cond("psoriasi"), 1, false},
      {"gravity 4, mentioned 3 months ago", mentioned(Cond("ernia_discale"), threeMonthsAgo), 4, false},
      {"gravity 4, mentioned 14 months ago", mentioned(Cond("ernia_discale"), fourteenMonthsAgo), 4, true},
      {"gravity 4, first dated 3 months ago", mentioned(Cond("ernia_discale"), threeMonthsAgo, true), 4, false},
      {"gravity 4, no date", Cond("ernia_discale"), 4, true},
      {"gravity 6, no date", Cond("ernia_discale"), 6, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAnamnesisCond(c.c, c.gravity, kToday), c.history) << c.what;
}

TEST_F(ComposeConfigTest, RecencyWindowDefaults) {
  const ProfiloCondizione c = Cond("ernia_discale");
  EXPECT_EQ(recencyWindowMonths(c, anamnesisClassification()), 12);
  struct Case {
    const char* section;
    // The four numbers are the values after loading, not those written in the document. A negative
    // period switches the window off and becomes 0, except that a negative resolvable period takes
    // over a positive active one, as in the second row. A period of 0 or an absent one becomes 12
    // for active and 6 for resolvable, and a negative gravity threshold becomes 6.
    int active, resolvable, window, threshold;
  } cases[] = {
      {R"({"recency_months_active": -1, "recency_months_resolvable": -1})", 0, 0, 0, 6},
      {R"({"recency_months_active": 9, "recency_months_resolvable": -1})", 9, 9, 9, 6},
      {R"({"recency_months_active": 0, "recency_months_resolvable": 0, "gravity_threshold_active": -2})", 12, 6, 12, 6},
      {R"({"gravity_threshold_active": 4, "chronic_no_recency_decay": false})", 12, 6, 12, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.section);
    ASSERT_TRUE(LoadWith(std::string(R"({"anamnesis_classification": )") + k.section + "}").has_value());
    const auto& cfg = anamnesisClassification();
    EXPECT_EQ(cfg.RecencyMonthsActive, k.active);
    EXPECT_EQ(cfg.RecencyMonthsResolvable, k.resolvable);
    // The window equals the active period in all four rows, because this condition does not count
    // as resolvable.
    EXPECT_EQ(recencyWindowMonths(c, cfg), k.window);
    EXPECT_EQ(cfg.GravityThresholdActive, k.threshold);
  }
  // Without a window a dated mention no longer keeps a low-gravity condition active.
  ASSERT_TRUE(LoadWith(R"({"anamnesis_classification": {"recency_months_active": -1}})").has_value());
  ProfiloCondizione recent = c;
  recent.DataUltimaMenzione = *MakeDate(2026, 6, 1);
  // The mention is only two weeks old, but with a window of 0 no date can help, and gravity 4 is
  // below the threshold of 6.
  EXPECT_TRUE(IsAnamnesisCond(recent, 4, kToday));
}

// A condition whose percentage comes from the DM 1992 table or the catalogue counts for the
// certificate however old its last mention: no recency window.
TEST_F(ComposeConfigTest, RecencyWindowOffForTabledConditions) {
  ProfiloCondizione tabled = Cond("scompenso_cardiaco");
  tabled.CodiceICD9 = "428.0";
  const std::string source = LookupInpsPctWithProfile(ClinicalProfile{}, tabled).Source;
  // Confirms first that the percentage really comes from the table or the catalogue; otherwise a
  // change in the lookup would show up below as a puzzling error in the window.
  ASSERT_TRUE(source == "dm_1992_lookup" || source == "conditions_explicit") << source;
  // -1 and 0 are opposites here: -1 means that age does not matter, whereas 0 means that no
  // mention is recent enough.
  EXPECT_EQ(recencyWindowMonths(tabled, anamnesisClassification()), -1);
  ProfiloCondizione old = tabled;
  old.DataUltimaMenzione = *MakeDate(2019, 1, 10);
  // The last mention is more than seven years old and gravity 4 is below the threshold, yet the
  // condition stays active.
  EXPECT_FALSE(IsAnamnesisCond(old, 4, kToday));
}

// The course class of the chronic-state models: a resolvable condition gets the shorter window,
// a cyclic one none unless chronic conditions decay.
TEST_F(ComposeConfigTest, RecencyWindowByCourseClass) {
  ASSERT_TRUE(LoadWith(R"({"anamnesis_classification": {"recency_months_active": 12, "recency_months_resolvable": 4}})")
                  .has_value());
  // Pneumonia takes the resolvable period of 4 months instead of the active 12.
  EXPECT_EQ(recencyWindowMonths(Cond("polmonite"), anamnesisClassification()), 4);
  EXPECT_EQ(recencyWindowMonths(Cond("asma"), anamnesisClassification()), -1);
  ASSERT_TRUE(LoadWith(R"({"anamnesis_classification": {"recency_months_active": 12, "chronic_no_recency_decay": false}})")
                  .has_value());
  // Once chronic conditions are allowed to decay, asthma goes from no limit to the active period
  // of 12 months.
  EXPECT_EQ(recencyWindowMonths(Cond("asma"), anamnesisClassification()), 12);
}

TEST_F(ComposeConfigTest, DocumentFailures) {
  // Not parsing: built-in classification, no laboratory selection.
  auto r = LoadWith("{\"anamnesis_classification\": ");
  ASSERT_FALSE(r.has_value());
  // The two kinds of failure are kept apart: Document for text that does not parse, Stop for a
  // section that parses but does not decode.
  EXPECT_EQ(r.error().kind, startup::LoadFailure::Kind::Document);
  const auto& cfg = anamnesisClassification();
  EXPECT_EQ(cfg.GravityThresholdActive, 6);
  // The built-in classification keeps a plain 0, while a 0 read from a decoded section is raised
  // to 12.
  EXPECT_EQ(cfg.RecencyMonthsActive, 0);
  EXPECT_TRUE(cfg.condDefaultActiveSet.empty());
  EXPECT_TRUE(composeConfigRaw().empty());
  // The shipped document makes "tia" history even at gravity 8. With the list of acute conditions
  // empty, gravity 6 alone reaches the threshold and it counts as active.
  EXPECT_FALSE(IsAnamnesisCond(Cond("tia"), 6, kToday)) << "only the gravity decides";
  EXPECT_TRUE(IsAnamnesisCond(Cond("ipertensione"), 5, kToday));
  EXPECT_FALSE(LabIsAnomalous("eGFR", "20").first);
  EXPECT_FALSE(IsLabUniversalCore("emoglobina"));
  EXPECT_EQ(LabApparato("troponina"), "") << "no specialty holds it; the fixed table has no row";

  // A classification that does not decode stops the start.
  for (const char* bad : {R"({"anamnesis_classification": {"gravity_threshold_active": "sei"}})",
                          R"({"anamnesis_classification": {"tempo_active": "in atto"}})",
                          R"({"anamnesis_classification": ["in atto"]})"}) {
    auto stop = LoadWith(bad);
    ASSERT_FALSE(stop.has_value()) << bad;
    EXPECT_EQ(stop.error().kind, startup::LoadFailure::Kind::Stop);
    EXPECT_TRUE(stop.error().error.message.starts_with("compose_config.json anamnesis_classification: "))
        << stop.error().error.message;
    // The error must carry the underlying decoding error as its cause, beside the prefix that
    // names the document and section.
    EXPECT_TRUE(stop.error().error.cause) << bad;
  }

  // Laboratory members that do not decode keep what did.
  ASSERT_TRUE(LoadWith(R"({"lab_universal_core": "emoglobina",
      "specialty_labs": {"cardiologia": {"lab": ["BNP", 7, "eGFR"]}, "neurologia": "mmse"},
      "lab_problem_thresholds": {"eGFR": {"op": "<", "value": "60", "text": "x"},
                                 "HbA1c": {"op": ">=", "value": 7, "text": "y"},
                                 "sodio": {"op": "<", "value": 135, "text": "iponatriemia"}}})")
                  .has_value());
  // The list was given as a single string, so it is ignored and no laboratory name belongs to the
  // core.
  EXPECT_FALSE(IsLabUniversalCore("emoglobina"));
  // The number 7 in the list is skipped and its neighbours are kept, so "eGFR" is still found,
  // whatever its capitals.
  EXPECT_TRUE(IsLabSpecialtyRelevant("egfr", "cardiologia"));
  EXPECT_FALSE(IsLabSpecialtyRelevant("mmse", "neurologia"));
  EXPECT_FALSE(LabIsAnomalous("eGFR", "20").first) << "value 0: nothing is below it";
  EXPECT_FALSE(LabIsAnomalous("HbA1c", "9").first) << "an operator of two characters";
  // The third threshold is well formed and still works beside the two unusable ones: 130 is below
  // 135.
  EXPECT_EQ(LabIsAnomalous("sodio", "130"), std::make_pair(true, std::string("iponatriemia")));
}

TEST_F(ComposeConfigTest, LaboratorySelection) {
  // The values show how a result is read: a decimal comma counts as a point and a unit after the
  // number is ignored, so "45,5 ml/min" is 45.5. Text that starts with a comparison sign, has two
  // points or is empty gives no number and so no anomaly. Limits are strict: haemoglobin 9.8 is
  // flagged and 10 is not.
  struct Anomaly {
    const char* lab;
    const char* value;
    bool anomalous;
    const char* text;
  } anomalies[] = {
      {"egfr", "45", true, "insufficienza renale"},
      {"eGFR", "45,5 ml/min", true, "insufficienza renale"},
      {"eGFR", "<60", false, ""},
      {"emoglobina", "10", false, ""},
      {"Emoglobina", " 9,8 g/dL", true, "anemia"},
      {"HbA1c", "7.1%", true, "HbA1c elevata"},
      {"creatinina", "1.2.3", false, ""},
      {"creatinina", "", false, ""},
      {"ALT", "300", false, ""},
  };
  for (const auto& a : anomalies)
    EXPECT_EQ(LabIsAnomalous(a.lab, a.value), std::make_pair(a.anomalous, std::string(a.text))) << a.lab << " " << a.value;

  struct System {
    const char* lab;
    const char* system;
  } systems[] = {{"creatinina", "renale"},    {"eGFR", "renale"},     {"potassio", "renale"},
                 {"emoglobina", "ematologico"}, {"piastrine", "ematologico"}, {"colesterolo_LDL", "endocrino"},
                 {"BNP", "cardiovascolare"}, {"troponina", "cardiovascolare"}, {"ALT", "epatico"},
                 {"TSH", "endocrino"},          {"FEV1", "respiratorio"}, {"CEA", "oncologico"}};
  // "troponina" gets its system here but none when the document fails to parse, since it comes
  // from the specialty lists and not from the fixed table.
  for (const auto& s : systems) EXPECT_EQ(LabApparato(s.lab), s.system) << s.lab;

  // The laboratory name is trimmed and compared without regard to case, unlike the specialty on
  // the next line.
  EXPECT_TRUE(IsLabSpecialtyRelevant(" Creatinina", "cardiologia"));
  EXPECT_FALSE(IsLabSpecialtyRelevant("creatinina", "Cardiologia")) << "the specialty is taken as written";
  EXPECT_FALSE(IsLabSpecialtyRelevant("creatinina", ""));
  EXPECT_FALSE(IsLabSpecialtyRelevant("emoglobina", "cardiologia"));
  EXPECT_FALSE(IsLabSpecialtyRelevant("eGFR", "oncologia")) << "a molecular marker must not read as eGFR";
  EXPECT_TRUE(IsLabUniversalCore("pcr "));
  EXPECT_FALSE(IsLabUniversalCore("ALT"));
}

TEST_F(ComposeConfigTest, SmallLists) {
  // The functions run while the table is being built, so the shipped configuration must already be
  // loaded at that point. Codes match by prefix after trimming: "733.00" begins with "733.0" and
  // matches, while "733.1" does not.
  struct Case {
    bool got, want;
    const char* what;
  } cases[] = {
      {IsLowImpactTherapy("vitamina_d"), true, "vitamina_d"},
      {IsLowImpactTherapy(" Statina"), true, "Statina"},
      {IsLowImpactTherapy("insulina"), false, "insulina"},
      {IsAnamnesiFallbackNoDMCodice(" 805.2"), true, "805.2"},
      {IsAnamnesiFallbackNoDMCodice("722.10"), true, "722.10"},
      {IsAnamnesiFallbackNoDMCodice("V49.84"), true, "V49.84"},
      {IsAnamnesiFallbackNoDMCodice("v49.84"), false, "prefixes keep their case"},
      {IsAnamnesiFallbackNoDMCodice("733.00"), true, "733.00"},
      {IsAnamnesiFallbackNoDMCodice("733.1"), false, "733.1"},
      {IsAnamnesiFallbackNoDMCodice("  "), false, "empty"},
      {IsNonLateralizableCondition(" Ipertensione"), true, "ipertensione"},
      {IsNonLateralizableCondition("gonartrosi_coxartrosi"), false, "gonartrosi"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // A longer prefix comes before a shorter one, so the more specific entry is tried first.
  EXPECT_EQ(anamnesisClassification().noDMPrefixes.front(), "733.0") << "longest first";
}

// The compiled members name catalogue conditions and laboratory names; the transcribed ones
// keep their sizes.
TEST_F(ComposeConfigTest, ShippedDocument) {
  EXPECT_EQ(composeConfigRaw().size(), 18u);
  const auto& cfg = anamnesisClassification();
  EXPECT_EQ(cfg.CondDefaultActive.size(), 39u);
  EXPECT_EQ(cfg.NonLateralizableConditions.size(), 40u);
  EXPECT_EQ(cfg.CondDefaultAnamnesisAcute.size(), 12u);
  EXPECT_EQ(cfg.AnamnesiFallbackNoDMICD9Prefixes.size(), 30u);
  EXPECT_EQ(cfg.MaxTherapiesInAnamnesis, 6);
  // The setting is an optional, so that a document saying false can be told from one that does not
  // mention it.
  EXPECT_EQ(cfg.ChronicNoRecencyDecay, std::optional<bool>(true));

  const auto& labs = labSelection();
  EXPECT_EQ(labs.CondSpecialtyMap.size(), 62u);
  std::set<std::string> keys;
  for (const auto& [cond, specialty] : labs.CondSpecialtyMap) {
    // A name missing from the catalogue's code table would never match a profile, so a misspelt
    // condition is caught here.
    EXPECT_TRUE(conditionCodes.contains(cond)) << cond;
    keys.insert(specialty);
  }
  // Eleven specialties are used by conditions, but only nine have laboratory groups below;
  // "epatologia" and "psichiatria" have none.
  EXPECT_EQ(keys, (std::set<std::string>{"cardiologia", "diabetologia", "ematologia", "endocrinologia", "epatologia",
                                         "nefrologia", "neurologia", "oncologia", "pneumologia", "psichiatria",
                                         "reumatologia"}));
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& [specialty, gs] : labs.SpecialtyLabs)
    for (const auto& [group, names] : gs) {
      groups[specialty].push_back(group);
      EXPECT_FALSE(names.empty()) << specialty << "/" << group;
    }
  // The group names are compared as lists, so their order inside a specialty counts too: "score"
  // must come before "procedure".
  EXPECT_EQ(groups, (std::map<std::string, std::vector<std::string>>{
                        {"cardiologia", {"emodinamici", "lab", "procedure"}},
                        {"neurologia", {"score", "procedure"}},
                        {"oncologia", {"lab_core", "tumor_markers", "molecular", "procedure"}},
                        {"pneumologia", {"vitals", "spirometria", "ega", "procedure"}},
                        {"endocrinologia", {"tiroide", "osso", "overlap"}},
                        {"reumatologia", {"flogosi", "autoimmune"}},
                        {"nefrologia", {"renale", "extra"}},
                        {"diabetologia", {"glicemico", "lipidi", "renale"}},
                        {"ematologia", {"emocromo", "extra"}}}));
  EXPECT_EQ(labs.LabUniversalCore.size(), 7u);
  EXPECT_EQ(labs.LabProblemThresholds.size(), 22u);
  for (const auto& [lab, t] : labs.LabProblemThresholds) {
    // Only the one-character operators are evaluated, so a ">=" in the shipped document would
    // silently switch its threshold off.
    EXPECT_TRUE(t.Op == "<" || t.Op == ">") << lab;
    EXPECT_FALSE(t.Text.empty()) << lab;
  }
}

}  // namespace
}  // namespace breluna::engine
