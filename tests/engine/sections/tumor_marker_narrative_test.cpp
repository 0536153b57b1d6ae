#include "engine/sections/tumor_marker_narrative.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"

namespace breluna::engine {
namespace {

using Labs = std::map<std::string, std::string>;
using Names = std::set<std::string>;

const std::string kFamilyClause =
    ", in contesto di familiarita' oncologica positiva, con indicazione ad approfondimenti diagnostici";

TEST(TumorMarkerNarrative, MarkersAboveTheirBound) {
  struct Case {
    const char* name;
    Labs labs;
    Names present;
    std::string want;
    Names reported;
  } cases[] = {
      {"one marker", {{"CEA", "6"}}, {"neoplasia_attiva"}, "rialzo del marcatore tumorale CEA 6 ng/ml, elevato",
       {"CEA"}},
      {"table order, value text as stored",
       {{"PSA", "12,5"}, {"CA_19_9", "120"}},
       {"neoplasia_attiva"},
       "rialzo dei marcatori tumorali CA 19-9 120 U/ml, elevato, PSA 12,5 ng/ml, elevato",
       {"CA_19_9", "PSA"}},
      {"a figure stored with a decimal point is written with a comma", {{"CEA", "31.5"}}, {"neoplasia_attiva"},
       "rialzo del marcatore tumorale CEA 31,5 ng/ml, elevato", {"CEA"}},
      {"the bound itself is not above it", {{"CA_125", "35"}}, {"neoplasia_attiva"}, "", {}},
      {"no oncologic condition: below twice the bound", {{"CEA", "6"}}, {"diabete_mellito_tipo2"}, "", {}},
      {"no oncologic condition: twice the bound", {{"CEA", "10"}}, {}, "rialzo del marcatore tumorale CEA 10 ng/ml, elevato",
       {"CEA"}},
      {"no oncologic condition: just below twice", {{"CEA", "9,9"}}, {}, "", {}},
      {"family history counts as context and adds its clause",
       {{"CEA", "6"}},
       {"familiarita_oncologica"},
       "rialzo del marcatore tumorale CEA 6 ng/ml, elevato" + kFamilyClause,
       {"CEA"}},
      {"family history without a raised marker", {{"CEA", "3"}}, {"familiarita_oncologica"}, "", {}},
      {"all five, only the raised ones",
       {{"AFP", "25"}, {"CA_125", "80"}, {"CEA", "4"}, {"PSA", "3.9"}, {"CA_19_9", "40"}},
       {"mieloma"},
       "rialzo dei marcatori tumorali CA 19-9 40 U/ml, elevato, CA 125 80 U/ml, elevato, AFP 25 ng/ml, elevato",
       {"CA_19_9", "CA_125", "AFP"}},
      {"a value that is not a number", {{"PSA", "positivo"}}, {"neoplasia_attiva"}, "", {}},
      {"other analytes and names are not markers", {{"psa", "40"}, {"PSA_libero", "40"}}, {"neoplasia_attiva"}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Names reported = {"emoglobina"};  // what the caller already reported stays and changes nothing
    EXPECT_EQ(buildTumorMarkerNarrative(c.labs, c.present, reported), c.want);
    Names want = c.reported;
    want.insert("emoglobina");
    EXPECT_EQ(reported, want);
  }
  // Reporting a marker earlier does not keep it out of the phrase.
  Names reported = {"CEA"};
  EXPECT_EQ(buildTumorMarkerNarrative({{"CEA", "6"}}, {"linfoma"}, reported),
            "rialzo del marcatore tumorale CEA 6 ng/ml, elevato");
}

TEST(TumorMarkerNarrative, FromTheProfile) {
  ClinicalProfile p;
  const Time older = *MakeDate(2026, 1, 12), newer = *MakeDate(2026, 6, 3);
  p.ValoriLab = {{.Nome = "PSA", .Valore = "20", .Data = newer},
                 {.Nome = "CEA", .Valore = "3", .Data = older},
                 {.Nome = "CEA", .Valore = "7", .Data = newer}};
  // Without oncologic context only PSA (at five times its bound) is reported.
  EXPECT_EQ(BuildTumorMarkerNarrativeText(p), "rialzo del marcatore tumorale PSA 20 ng/ml, elevato");

  p.Checkbox = {{"familiarita_oncologica", false}};
  EXPECT_EQ(BuildTumorMarkerNarrativeText(p), "rialzo del marcatore tumorale PSA 20 ng/ml, elevato");
  p.Checkbox = {{"familiarita_oncologica", true}};
  EXPECT_EQ(BuildTumorMarkerNarrativeText(p),
            "rialzo dei marcatori tumorali CEA 7 ng/ml, elevato, PSA 20 ng/ml, elevato" + kFamilyClause);

  p.Checkbox.clear();
  p.Condizioni.push_back({.Nome = "melanoma", .Label = "Melanoma cutaneo"});
  EXPECT_EQ(BuildTumorMarkerNarrativeText(p), "rialzo dei marcatori tumorali CEA 7 ng/ml, elevato, PSA 20 ng/ml, elevato");

  // The patient's own tumour beside a relative's: the rise is that tumour's course, no call to
  // look for one.
  p.Checkbox = {{"familiarita_oncologica", true}};
  EXPECT_EQ(BuildTumorMarkerNarrativeText(p), "rialzo dei marcatori tumorali CEA 7 ng/ml, elevato, PSA 20 ng/ml, elevato");

  // A raised value a newer one in range replaced is no rise now.
  p.ValoriLab[1].Data = newer, p.ValoriLab[2].Data = older;
  EXPECT_EQ(BuildTumorMarkerNarrativeText(p), "rialzo del marcatore tumorale PSA 20 ng/ml, elevato");
}

}  // namespace
}  // namespace breluna::engine
