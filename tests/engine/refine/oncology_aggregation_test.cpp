/*
 * Checks how tumour conditions are reduced to one entry per tumour: equal labels are merged,
 * generic, repeated or contradicted entries are dropped, and the gravity of a long-past remission
 * is capped. AggregateOncologicProfile takes the list and a reference time, so the tests give it a
 * fixed date. A separate filter looks at the whole profile, with its therapies and scores, to
 * decide whether a generic neoplasia has enough support. The rules are shared state from
 * oncology_aggregation.json; the last test starts the engine with a malformed one and then
 * restores the defaults.
 */
#include "engine/refine/oncology_aggregation.h"

#include <gtest/gtest.h>

#include "engine/refine/condition_list.h"
#include "common/timeutil.h"
#include "engine/log_capture.h"
#include "engine/model/filtered_conds.h"
#include "engine/start_with_document.h"
#include "engine/started_engine.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

using testutil::Cond;
using testutil::Labels;

// Remission age is measured from this date and not from the clock. With the ten-year threshold the
// cut-off falls on 15 June 2016.
const Time kNow = *MakeDate(2026, 6, 15);

using OncologyAggregation = testutil::StartedEngineIn2026;

// Pins the size of the default rule lists, so a change to the document needs a matching change
// here. The threshold of 10 years and the cap of 4 are also what RemoteRemissionCap counts on.
TEST_F(OncologyAggregation, LoadedRules) {
  const auto& r = oncologyAggregationRules();
  EXPECT_EQ(r.genericLabels.size(), 6u);
  EXPECT_EQ(r.genericCodes, (std::vector<std::string>{"199.0", "199.1"}));
  EXPECT_EQ(r.specificLabelMarkers.size(), 33u);
  EXPECT_EQ(r.metastasiLabelPrefixes.size(), 3u);
  EXPECT_EQ(r.anamnesiRedundantPrefixes.size(), 6u);
  EXPECT_EQ(r.remissionThresholdYears, 10);
  EXPECT_EQ(r.remissionGravityCap, 4);
}

TEST_F(OncologyAggregation, LabelPredicates) {
  // Surrounding spaces and case are ignored, but the generic wording must make up the label: the
  // next line adds a site and is no longer generic.
  EXPECT_TRUE(isGenericOncologicLabel("  neoplasia maligna (SEDE non specificata) "));
  EXPECT_FALSE(isGenericOncologicLabel("Neoplasia maligna del colon"));
  EXPECT_TRUE(isSpecificOncologicLabel("Adenocarcinoma sigma"));  // "carcinoma" inside "adenocarcinoma"
  EXPECT_FALSE(isSpecificOncologicLabel("Neoplasia maligna disseminata"));
  // The prefix includes "di", which is why "Esiti carcinoma" on the next line does not count.
  EXPECT_TRUE(isEsitiLabel("Esiti di carcinoma della mammella"));
  EXPECT_FALSE(isEsitiLabel("Esiti carcinoma"));
  // Returns what follows the prefix, trimmed at both ends: the double space and the trailing one
  // are both gone.
  EXPECT_EQ(extractMetastasiSede("Metastasi  epatiche "), "epatiche");
  EXPECT_EQ(extractMetastasiSede("metastasi epatiche"), "");  // prefixes are case-sensitive
  EXPECT_TRUE(isOncologicCondName("neoplasia_colon"));
  EXPECT_TRUE(isOncologicCondName("leucemia_mieloide_cronica"));
  // Names are compared with case. The lower-case "linfoma" is treated as a tumour name in the
  // table of redundant entries below.
  EXPECT_FALSE(isOncologicCondName("Linfoma"));
  // A bare "leucemia" is not enough, although the longer "leucemia_mieloide_cronica" above is
  // accepted.
  EXPECT_FALSE(isOncologicCondName("leucemia"));
}

TEST_F(OncologyAggregation, SameLabelMerge) {
  auto a = Cond("neoplasia_colon", "Carcinoma del colon");
  a.Sorgenti = {"r1.pdf"};
  a.Data = *MakeDate(2024, 5, 1);
  a.Gravity = 7;
  // Differs from the first label only in case and outer spaces, which must not prevent the merge.
  auto b = Cond("neoplasia_colon", " carcinoma del colon ");
  b.Sorgenti = {"r2.pdf"};
  b.Data = *MakeDate(2023, 2, 1);
  b.Gravity = 9;
  auto other = Cond("ipertensione", "Ipertensione arteriosa");
  // The unrelated condition stands between the two, so the result shows that the merged entry
  // keeps the place of the first.
  auto out = AggregateOncologicProfile({a, other, b}, kNow);
  ASSERT_EQ(Labels(out), (std::vector<std::string>{"Carcinoma del colon", "Ipertensione arteriosa"}));
  EXPECT_EQ(out[0].Sorgenti, (std::vector<std::string>{"r1.pdf", "r2.pdf"}));
  // The earlier of the two dates wins, although it comes from the later entry in the list.
  EXPECT_EQ(out[0].Data, *MakeDate(2023, 2, 1));
  EXPECT_EQ(out[0].Gravity, 7);  // nothing else of the later one is taken

  // An active neoplasia takes the name of a later same-label condition.
  out = AggregateOncologicProfile({Cond("neoplasia_attiva", "Melanoma"), Cond("melanoma", "Melanoma")}, kNow);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Nome, "melanoma");
}

// The rows go through the whole aggregation, not through one step each. A generic entry goes only
// when a specific tumour is there to replace it, so it stays when alone. For one site under
// different names the longer label wins: "Carcinoma mammario" has 18 characters, "Neoplasia della
// mammella sinistra" 33. "Carcinoma del colon" and "Neoplasia del colon" both have 19, so the
// earlier stays.
TEST_F(OncologyAggregation, RedundantEntriesDropped) {
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"generic beside specific",
       {Cond("neoplasia_attiva", "Neoplasia maligna (sede non specificata)", "199.1"),
        Cond("neoplasia_colon", "Adenocarcinoma del colon", "153.9")},
       {"Adenocarcinoma del colon"}},
      {"generic alone stays", {Cond("neoplasia_attiva", "Neoplasia maligna (sede non specificata)", "199.1")},
       {"Neoplasia maligna (sede non specificata)"}},
      {"generic code beside a specific tumour",
       {Cond("linfoma", "Linfoma non Hodgkin trattato con chemioterapia", "199.1"),
        Cond("neoplasia_colon", "Adenocarcinoma del colon", "153.9")},
       {"Adenocarcinoma del colon"}},
      {"generic code on the only tumour stays",
       {Cond("linfoma", "Linfoma non Hodgkin trattato con chemioterapia", "199.1")},
       {"Linfoma non Hodgkin trattato con chemioterapia"}},
      {"non-oncologic names are never dropped",
       {Cond("altro", "Neoplasia maligna disseminata"), Cond("neoplasia_colon", "Carcinoma del colon")},
       {"Neoplasia maligna disseminata", "Carcinoma del colon"}},
      {"history beside an active tumour",
       {Cond("neoplasia_anamnesi", "Anamnesi personale di neoplasia maligna"),
        Cond("neoplasia_attiva", "Adenocarcinoma prostatico")},
       {"Adenocarcinoma prostatico"}},
      {"history alone stays", {Cond("neoplasia_anamnesi", "Anamnesi personale di neoplasia maligna")},
       {"Anamnesi personale di neoplasia maligna"}},
      {"same site across names keeps the longer label",
       {Cond("neoplasia_attiva", "Carcinoma mammario"), Cond("neoplasia_mammella", "Neoplasia della mammella sinistra")},
       {"Neoplasia della mammella sinistra"}},
      {"same site, equal length keeps the earlier",
       {Cond("neoplasia_attiva", "Carcinoma del colon"), Cond("neoplasia_colon", "Neoplasia del colon")},
       {"Carcinoma del colon"}},
      {"the moved anchor goes on comparing",
       {Cond("neoplasia_attiva", "Carcinoma renale"), Cond("neoplasia_rene", "Neoplasia maligna del rene destro"),
        Cond("neoplasia_remissione", "Tumore renale")},
       {"Neoplasia maligna del rene destro"}},
      {"same name pairs are left alone",
       {Cond("neoplasia_attiva", "Carcinoma mammario"), Cond("neoplasia_attiva", "Neoplasia della mammella")},
       {"Carcinoma mammario", "Neoplasia della mammella"}},
      {"metastasis restating the primary",
       {Cond("neoplasia_attiva", "Epatocarcinoma"), Cond("neoplasia_metastatica", "Metastasi epatiche")},
       {"Epatocarcinoma"}},
      {"metastasis elsewhere stays",
       {Cond("neoplasia_attiva", "Epatocarcinoma"), Cond("neoplasia_metastatica", "Metastasi ossee")},
       {"Epatocarcinoma", "Metastasi ossee"}},
      {"one condition", {Cond("neoplasia_metastatica", "Metastasi epatiche")}, {"Metastasi epatiche"}},
  };
  for (const auto& c : cases) {
    auto before = Labels(c.in);
    // In the "moved anchor" row the longer second label replaces the first as the one compared
    // against, and then also removes "Tumore renale". Stopping at the first replacement would
    // leave two entries for one kidney. In the metastasis rows "epatiche" names the organ of
    // "Epatocarcinoma" and is dropped, while "ossee" is another site and stays.
    EXPECT_EQ(Labels(AggregateOncologicProfile(c.in, kNow)), c.want) << c.name;
    // The aggregation must work on a copy, because the caller's list is still needed afterwards to
    // see what was removed.
    EXPECT_EQ(Labels(c.in), before) << c.name;
  }
  EXPECT_TRUE(AggregateOncologicProfile({}, kNow).empty());
}

// One entry per tumour: a tumour under way (metastases, progression, ongoing chemotherapy, stage
// IV, or an active mention newer than the remission) is active and its history entry goes; a
// tumour whose remission words nothing contradicts keeps only the history entry.
TEST_F(OncologyAggregation, ActiveOrPastTumourKeepsOneEntry) {
  // Builds a condition with the context text that tells an active tumour from a past one. Without
  // a date, Data stays unset.
  auto with = [](const char* nome, const char* label, const char* contesto, std::optional<Time> data = {}) {
    auto c = Cond(nome, label);
    c.Contesto = contesto;
    if (data) c.Data = *data;
    return c;
  };
  const char* kV10 = "Anamnesi personale di tumore maligno della mammella";
  // The shared history entry, with clear remission words and a date. A mention dated 10 January
  // 2026 is newer and overrules it; the undated bare mentions do not.
  auto remission = with("neoplasia_remissione", kV10, "carcinoma della mammella in remissione completa", MakeDate(2025, 6, 5));
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> in;
    std::vector<std::string> want;
  } cases[] = {
      {"remission with a bare active mention", {remission, with("neoplasia_attiva", "Carcinoma mammario", "carcinoma mammario")},
       {kV10}},
      {"remission beside the site's own entry",
       {remission, with("neoplasia_mammella", "Tumore maligno della mammella", "carcinoma della mammella sinistra operato")},
       {kV10}},
      {"ongoing chemotherapy is active",
       {remission, with("neoplasia_attiva", "Carcinoma mammario", "carcinoma mammario in corso di chemioterapia")},
       {"Carcinoma mammario"}},
      {"metastases keep their own entry",
       {remission, with("neoplasia_attiva", "Carcinoma mammario", "carcinoma mammario"),
        with("neoplasia_metastatica", "Metastasi ossee", "metastasi ossee")},
       {"Carcinoma mammario", "Metastasi ossee"}},
      {"an active mention newer than the remission",
       {remission, with("neoplasia_attiva", "Carcinoma mammario", "carcinoma mammario", MakeDate(2026, 1, 10))},
       {"Carcinoma mammario"}},
      {"a tumour of another organ under way stays beside a lymphoma in remission, and the lymphoma too",
       {with("neoplasia_remissione", "Anamnesi personale di neoplasia: linfoma di Hodgkin", "linfoma di Hodgkin in remissione completa",
             MakeDate(2025, 6, 5)),
        with("neoplasia_attiva", "Adenocarcinoma del colon", "adenocarcinoma del colon sigma")},
       {"Anamnesi personale di neoplasia: linfoma di Hodgkin", "Adenocarcinoma del colon"}},
      {"a past tumour of another organ stays beside a primary with its metastases",
       {remission, with("neoplasia_attiva", "Adenocarcinoma del polmone", "adenocarcinoma del polmone in immunoterapia"),
        with("neoplasia_metastatica", "Metastasi ossee", "metastasi ossee")},
       {kV10, "Adenocarcinoma del polmone", "Metastasi ossee"}},
      {"metastases with no primary take the history's place",
       {remission, with("neoplasia_metastatica", "Metastasi ossee", "metastasi ossee")}, {"Metastasi ossee"}},
      {"a history entry without remission words gives way",
       {with("neoplasia_remissione", kV10, "pregresso carcinoma mammario"),
        with("neoplasia_attiva", "Carcinoma mammario", "carcinoma mammario")},
       {"Carcinoma mammario"}},
  };
  // The organ matters as much as the words: a colon tumour under way says nothing about a lymphoma
  // in remission, so both stay. Metastases are put down to an active primary when there is one,
  // which is why the breast history stays beside the lung tumour. With no primary they count
  // against the past tumour, and its history entry goes.
  for (const auto& c : cases) EXPECT_EQ(Labels(AggregateOncologicProfile(c.in, kNow)), c.want) << c.name;
}

TEST_F(OncologyAggregation, MetastasisDropIsLogged) {
  // Has to exist before the call, whose result is not used: only the log line is checked here.
  testutil::LogLines log;
  AggregateOncologicProfile({Cond("neoplasia_attiva", "Epatocarcinoma"), Cond("neoplasia_metastatica", "Metastasi epatiche")},
                            kNow);
  EXPECT_EQ(log.Count(R"([B9 metastasi self-ref] drop cond "Metastasi epatiche" sede coincide con primaria)"), 1);
}

// The cut-off itself counts as remote: 15 June 2016 is capped, 2017 is not. The cap only lowers,
// so 8 becomes 4 and 3 stays 3. Without a date the age is unknown and the gravity is left alone.
TEST_F(OncologyAggregation, RemoteRemissionCap) {
  struct Case {
    std::optional<Time> data;
    int gravity, want;
  } cases[] = {
      {MakeDate(2015, 6, 15), 8, 4},  // eleven years
      {MakeDate(2016, 6, 15), 8, 4},  // exactly ten: not after the cut-off
      {MakeDate(2017, 6, 15), 8, 8},  // nine
      {std::nullopt, 8, 8},           // undated
      {MakeDate(2010, 1, 1), 3, 3},   // a lower gravity stays
  };
  for (const auto& c : cases) {
    auto r = Cond("neoplasia_remissione", "Esiti di carcinoma della mammella");
    r.Gravity = c.gravity;
    if (c.data) r.Data = *c.data;
    auto out = AggregateOncologicProfile({r}, kNow);
    // The entry itself must survive; only its gravity may change.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Gravity, c.want) << c.gravity;
  }
}

TEST_F(OncologyAggregation, TrackedInTheBuilderTable) {
  ClinicalProfile p;
  // The generic entry has something specific beside it, so exactly one condition is dropped and
  // one stays.
  p.Condizioni = {Cond("neoplasia_attiva", "Neoplasia maligna disseminata", "199.0"),
                  Cond("neoplasia_polmone", "Adenocarcinoma del polmone", "162.9")};
  // The lambda needs no capture, since kNow is a constant at namespace scope.
  runTrackedPass(p, kFilterAggregazioneOncologica,
                 [](const auto& held) { return AggregateOncologicProfile(held, kNow); });
  ASSERT_EQ(p.FilteredConds.size(), 1u);
  EXPECT_EQ(p.FilteredConds[0].Cond.Label, "Neoplasia maligna disseminata");
  EXPECT_EQ(p.FilteredConds[0].FilterName, "aggregazione_oncologica");
}

// The generic neoplasia goes only when the profile has therapies, none of them oncologic, and
// nothing else points to a tumour. A staging score, a specific neoplasia or a metastasis is enough
// to keep it; a score such as BMI is not. An empty therapy list proves nothing, so there it stays.
TEST_F(OncologyAggregation, NeoplasiaNasWithoutSignal) {
  auto generic = Cond("neoplasia_attiva", "Neoplasia maligna (sede non specificata)", "199.1");
  ProfiloTerapia amlodipina{.Nome = "amlodipina"};
  ProfiloTerapia ramipril{.Nome = "Ramipril"};
  ProfiloTerapia chemio{.Nome = "Chemioterapia adiuvante"};
  struct Case {
    const char* name;
    std::vector<ProfiloCondizione> conds;
    std::vector<ProfiloTerapia> terapie;
    std::vector<std::string> scores;
    // Number of conditions left after the filter, not the number dropped.
    size_t want;
  } cases[] = {
      // The generic neoplasia goes; the hypertension stays.
      {"only antihypertensives, no staging", {generic, Cond("ipertensione", "Ipertensione")}, {amlodipina, ramipril}, {}, 1},
      {"no therapies and no laboratory values", {generic}, {}, {}, 1},
      {"oncologic therapy", {generic}, {amlodipina, chemio}, {}, 1},
      {"staging score in lower case", {generic}, {amlodipina}, {"ecog"}, 1},
      {"non-staging score", {generic}, {amlodipina}, {"BMI"}, 0},
      {"specific neoplasia", {generic, Cond("neoplasia_colon", "Carcinoma del colon")}, {amlodipina}, {}, 2},
      {"metastasis", {generic, Cond("neoplasia_metastatica", "Metastasi ossee")}, {amlodipina}, {}, 2},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = c.conds;
    p.Terapie = c.terapie;
    // The scores are added with default values, so the name alone must count as the sign, and
    // "ecog" shows that its case does not matter.
    for (const auto& s : c.scores) p.ScoreClinici[s] = ScoreClinico{};
    EXPECT_EQ(FilterNeoplasiaNASWithoutSignal(p).size(), c.want) << c.name;
  }
}

// A plain TEST without the started-engine fixture, because it has to start the engine itself with
// a broken rule document.
TEST(OncologyAggregationStart, MalformedRulesKeepMergeAndSameSite) {
  {
    testutil::LogLines log;
    // The start succeeds in spite of the cut-off JSON: the problem shows only as a warning in the
    // log, and the rule lists stay empty.
    ASSERT_TRUE(testutil::StartWithDocument("oncology_aggregation.json", "{\"generic_labels\": [").has_value());
    EXPECT_TRUE(log.Any("WARN: oncology_aggregation.json: "));
    EXPECT_TRUE(oncologyAggregationRules().genericLabels.empty());
    // The first two entries differ only in case and merge. "Carcinoma mammario" then loses to the
    // longer label for the same site. Neither step needs the document. The last entry stays
    // because the empty lists leave nothing to mark it as generic.
    auto out = AggregateOncologicProfile({Cond("neoplasia_attiva", "Carcinoma mammario"),
                                          Cond("neoplasia_attiva", "carcinoma mammario"),
                                          Cond("neoplasia_mammella", "Neoplasia della mammella destra"),
                                          Cond("neoplasia_attiva", "Neoplasia maligna disseminata")},
                                         *MakeDate(2026, 6, 15));
    EXPECT_EQ(Labels(out), (std::vector<std::string>{"Neoplasia della mammella destra", "Neoplasia maligna disseminata"}));
  }
  // Loads the default rules again, so that tests run after this one in the same process do not
  // work with empty lists.
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(oncologyAggregationRules().genericLabels.size(), 6u);
}

}  // namespace
}  // namespace breluna::engine
