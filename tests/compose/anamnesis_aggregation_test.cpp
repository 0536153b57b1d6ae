/*
 * Checks how conditions followed up by the same specialty are folded into one "In ambito ..."
 * entry, first within one date key by aggregateConds, then across years by
 * aggregateCrossYearConds, which takes the output of the first step as its input. Both read
 * settings shared by the whole process: loadAnamnesisAggregation() fills them from the shipped
 * document, the overload with a source fills them from a replacement, and anamnesisAggregation()
 * shows the result. A test that needs other settings must therefore load them before it
 * aggregates.
 */
#include "compose/anamnesis_aggregation.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/with_document.h"
#include "started_composer.h"

namespace breluna::compose {
namespace {

using testutil::StartedComposer;

CondEntry E(std::string nome, std::string label, std::string qual = "") { return {nome, label, qual}; }

// Keeps the order of the entries, so a comparison with its result checks position as well as
// content.
std::vector<std::string> Labels(const std::vector<CondEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.Label);
  return out;
}

class AnamnesisAggregationTest : public StartedComposer {
 protected:
  // Some tests leave a replacement document in the shared settings; without this reload the tests
  // that run after them would aggregate by its rules.
  void TearDown() override { loadAnamnesisAggregation(); }  // the shipped document again
};

TEST_F(AnamnesisAggregationTest, ShippedDocumentLoadsWithItsValues) {
  const auto& c = anamnesisAggregation();
  EXPECT_EQ(c.MinCondsForAggregation, 2);
  EXPECT_EQ(c.SpecialtyPrefixPattern, "in follow-up ");
  // An exact count: adding a specialty to the shipped document or removing one means changing it
  // here too.
  EXPECT_EQ(c.SpecialtyNameMap.size(), 21u);
  EXPECT_FALSE(c.SpecialtyNameMap.contains("_doc"));
  EXPECT_TRUE(c.CrossYear.Enabled);
  EXPECT_EQ(c.CrossYear.MinCondsCrossYear, 3);
  EXPECT_EQ(c.CrossYear.MinDistinctYears, 2);
  EXPECT_EQ(c.CrossYear.Placement, "end");
}

TEST_F(AnamnesisAggregationTest, WithinOneDateKey) {
  struct Case {
    const char* name;
    std::vector<CondEntry> in;
    std::vector<std::string> labels;  // expected, in order
    std::string firstQualifier;
  };
  // In the first case "in follow-up cardiologico" and "In follow-up cardiologico " give the same
  // key, and two conditions reach the minimum of 2, so they merge and the entry stands ahead of
  // Glaucoma. In the last case the urological conditions come first in the input, yet cardiologico
  // comes out first, because merged entries follow the key and not the input.
  const Case cases[] = {
      {"same specialty, case and blanks ignored",
       {E("a", "Scompenso cardiaco", "in follow-up cardiologico"), E("x", "Glaucoma"),
        E("b", "Fibrillazione atriale", "In follow-up cardiologico ")},
       {"In ambito cardiologico: scompenso cardiaco, fibrillazione atriale", "Glaucoma"},
       ""},
      {"two specialties of one each",
       {E("a", "Scompenso", "in follow-up cardiologico"), E("b", "Epilessia", "in follow-up neurologico")},
       {"Scompenso", "Epilessia"},
       "in follow-up cardiologico"},
      {"follow-up phrase is not the whole qualifier",
       {E("a", "Scompenso", "in follow-up cardiologico, in terapia"), E("b", "FA", "in follow-up cardiologico")},
       {"Scompenso", "FA"},
       "in follow-up cardiologico, in terapia"},
      {"specialty not in the map",
       {E("a", "Sarcopenia", "in follow-up geriatrico"), E("b", "Cadute", "in follow-up geriatrico")},
       {"Sarcopenia", "Cadute"},
       "in follow-up geriatrico"},
      {"two aggregated specialties in key order",
       {E("a", "Ipertrofia prostatica", "in follow-up urologico"), E("b", "Scompenso", "in follow-up cardiologico"),
        E("c", "Calcolosi renale", "in follow-up urologico"), E("d", "FA", "in follow-up cardiologico")},
       {"In ambito cardiologico: scompenso, FA", "In ambito urologico: ipertrofia prostatica, calcolosi renale"},
       ""},
  };
  for (const auto& c : cases) {
    auto got = aggregateConds(c.in);
    EXPECT_EQ(Labels(got), c.labels) << c.name;
    // A merged entry has an empty qualifier, since the specialty has moved into its label; an
    // entry left alone keeps its own text. front() relies on each case giving at least one entry.
    EXPECT_EQ(got.front().QualifierInline, c.firstQualifier) << c.name;
  }
}

TEST_F(AnamnesisAggregationTest, AggregatedEntriesAreNamedBySpecialty) {
  auto got = aggregateConds({E("a", "Scompenso", "in follow-up cardiologico"), E("b", "FA", "in follow-up cardiologico")});
  ASSERT_EQ(got.size(), 1u);
  // The name is built from the specialty key, not from the label. Merging across years uses the
  // prefix _aggregated_cross_ instead, so the two kinds can be told apart.
  EXPECT_EQ(got[0].Nome, "_aggregated_cardiologico");
}

TEST_F(AnamnesisAggregationTest, LabelsInsideAPhrase) {
  // A comma inside a label becomes " - " because commas already separate the conditions in the
  // merged phrase. The first letter is lowered as a whole UTF-8 character, as "È" to "è" shows,
  // while BPCO keeps its capitals.
  const std::pair<const char*, const char*> cases[] = {
      {"BPCO", "BPCO"},
      {"Scompenso cardiaco, classe II", "scompenso cardiaco - classe II"},
      {"IRC stadio 3", "iRC stadio 3"},
      {"  Èrnia iatale ", "èrnia iatale"},
      {"A", "A"},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(sanitizeAggregatedLabel(in), want) << in;
}

TEST_F(AnamnesisAggregationTest, YearOfADateKey) {
  // The year is what follows the last slash, without blanks, and must be four digits: " 03/ 2018 "
  // gives 2018, while "06" and "20x6" give an empty string, meaning no year.
  const std::pair<const char*, const char*> cases[] = {
      {"2006", "2006"}, {"01/2006", "2006"}, {"02/01/2006", "2006"}, {" 03/ 2018 ", "2018"}, {"", ""}, {"06", ""}, {"20x6", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(extractYearFromAnnoKey(in), want) << in;
}

TEST_F(AnamnesisAggregationTest, AcrossYears) {
  const std::string fu = "in follow-up cardiologico";
  // Three conditions of one specialty in two years; the undated key of the conditions without
  // date stays where it was and the aggregated entry comes after it.
  std::vector<EntriesAnno> groups = {{"2020", {E("a", "Scompenso cardiaco", fu)}},
                                     {"03/2024", {E("b", "Valvulopatia", fu), E("g", "Glaucoma")}},
                                     {"2024", {E("c", "Fibrillazione atriale", fu)}},
                                     {"", {E("u", "Gonartrosi")}}};
  // The keys 03/2024 and 2024 are the same year, so three conditions over two distinct years just
  // meet both minimums. Keys 2020 and 2024 lose their only condition and disappear, while 03/2024
  // stays for Glaucoma: two old groups and one new make three.
  auto got = aggregateCrossYearConds(groups);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Anno, "03/2024");
  EXPECT_EQ(Labels(got[0].Conds), std::vector<std::string>{"Glaucoma"});
  EXPECT_EQ(got[1].Anno, "");
  EXPECT_EQ(Labels(got[1].Conds), std::vector<std::string>{"Gonartrosi"});
  // The new group has an empty key as well, but it is not joined to the undated group that was
  // already there.
  EXPECT_EQ(got[2].Anno, "");
  ASSERT_EQ(got[2].Conds.size(), 1u);
  EXPECT_EQ(got[2].Conds[0].Nome, "_aggregated_cross_cardiologico");
  // Years ascend. Within 2024 fibrillazione precedes valvulopatia although its group comes later
  // in the input, so conditions of the same year do not keep input order.
  EXPECT_EQ(got[2].Conds[0].Label,
            "In ambito cardiologico: scompenso cardiaco (2020), fibrillazione atriale (2024), valvulopatia (2024)");
  EXPECT_EQ(got[2].Conds[0].QualifierInline, "");

  // One distinct year only: unchanged.
  std::vector<EntriesAnno> oneYear = {{"2024", {E("a", "A x", fu)}}, {"03/2024", {E("b", "B x", fu)}},
                                      {"05/06/2024", {E("c", "C x", fu)}}};
  // Three conditions would be enough, but all three key formats reduce to 2024, and one distinct
  // year is below the minimum of two.
  EXPECT_EQ(aggregateCrossYearConds(oneYear).size(), 3u);

  // Entries already aggregated within a key are no candidates: two left, below three.
  std::vector<EntriesAnno> withinFirst = {{"2006", aggregateConds({E("a", "A x", fu), E("b", "B x", fu)})},
                                          {"2010", {E("c", "C x", fu)}},
                                          {"2012", {E("d", "D x", fu)}}};
  auto kept = aggregateCrossYearConds(withinFirst);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].Conds[0].Nome, "_aggregated_cardiologico");
}

TEST_F(AnamnesisAggregationTest, DocumentDefaultsAndPlacement) {
  const std::string fu = "in follow-up cardiologico";
  // One condition per year, all of one specialty: a merge empties all three keys and leaves a
  // single undated group, while no merge leaves three dated ones.
  std::vector<EntriesAnno> groups = {{"2020", {E("a", "A x", fu)}}, {"2021", {E("b", "B x", fu)}}, {"2022", {E("c", "C x", fu)}}};
  struct Case {
    const char* name;
    const char* doc;
    size_t groups;   // after the cross-year step
    bool undatedFirst;
  };
  // The third document satisfies the count of 3 and still merges nothing, because a missing
  // "enabled" counts as false. The fourth fails on the count alone, three conditions against four.
  const Case cases[] = {
      {"min 1 reads as 3, placement missing reads as end",
       R"({"specialty_name_map": {"cardiologico": "cardiologico"}, "cross_year_aggregation": {"enabled": true, "min_conds_cross_year": 1}})",
       1, true},
      {"placement start",
       R"({"specialty_name_map": {"cardiologico": "cardiologico"}, "cross_year_aggregation": {"enabled": true, "placement": "start"}})",
       1, true},
      {"enabled missing: off",
       R"({"specialty_name_map": {"cardiologico": "cardiologico"}, "cross_year_aggregation": {"min_conds_cross_year": 3}})", 3,
       false},
      {"four conditions needed", 
       R"({"specialty_name_map": {"cardiologico": "cardiologico"}, "cross_year_aggregation": {"enabled": true, "min_conds_cross_year": 4}})",
       3, false},
  };
  for (const auto& c : cases) {
    // The load has to happen inside the callback, where the replacement document is at hand. The
    // settings it fills outlast the callback, so the aggregation can follow outside it.
    testutil::WithDocument("anamnesis_aggregation.json", c.doc, [](const jsondoc::Source& docs) { loadAnamnesisAggregation(docs); });
    auto got = aggregateCrossYearConds(groups);
    EXPECT_EQ(got.size(), c.groups) << c.name;
    EXPECT_EQ(got.front().Anno.empty(), c.undatedFirst) << c.name;
  }
  // Placement decides where the new key goes when dated keys remain.
  std::vector<EntriesAnno> mixed = groups;
  // Glaucoma has no follow-up qualifier, so the 2023 key survives the merge and gives the new
  // group something to stand before.
  mixed.push_back({"2023", {E("g", "Glaucoma")}});
  testutil::WithDocument("anamnesis_aggregation.json",
                         R"({"specialty_name_map": {"cardiologico": ""}, "cross_year_aggregation": {"enabled": true, "placement": "start"}})",
                         [](const jsondoc::Source& docs) { loadAnamnesisAggregation(docs); });
  auto start = aggregateCrossYearConds(mixed);
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0].Conds[0].Label, "In ambito cardiologico: a x (2020), b x (2021), c x (2022)");  // empty name: the key
  EXPECT_EQ(start[1].Anno, "2023");
}

TEST_F(AnamnesisAggregationTest, MalformedDocumentTurnsBothOff) {
  const std::string fu = "in follow-up cardiologico";
  // Three ways to be unusable: text that is not JSON, a word where a number belongs, and an array
  // in place of an object.
  for (const char* doc : {"{not json", R"({"min_conds_for_aggregation": "due"})", "[1, 2]"}) {
    // Declared ahead of the load so that the warning the load writes is captured.
    testutil::LogLines log;
    testutil::WithDocument("anamnesis_aggregation.json", doc, [](const jsondoc::Source& docs) { loadAnamnesisAggregation(docs); });
    EXPECT_TRUE(log.Any("WARN: anamnesis_aggregation.json: ")) << doc;
    // Here 0 means off, not "merge from zero up": the two matching conditions below stay separate,
    // though the shipped minimum of 2 would merge them.
    EXPECT_EQ(anamnesisAggregation().MinCondsForAggregation, 0) << doc;
    EXPECT_FALSE(anamnesisAggregation().CrossYear.Enabled) << doc;
    std::vector<CondEntry> key = {E("a", "Scompenso", fu), E("b", "FA", fu)};
    EXPECT_EQ(aggregateConds(key).size(), 2u) << doc;
    // Three conditions in three years, which the shipped settings would merge into one group.
    std::vector<EntriesAnno> years = {{"2020", {E("a", "A", fu)}}, {"2021", {E("b", "B", fu)}}, {"2022", {E("c", "C", fu)}}};
    EXPECT_EQ(aggregateCrossYearConds(years).size(), 3u) << doc;
  }
}

}  // namespace
}  // namespace breluna::compose
