/*
 * Checks how the structured CDA2 entries of a parsed document (laboratory rows, drugs, diagnoses,
 * exemptions) turn into clinical tags. Most cases fill a document from Doc(), run it through
 * TagDocument and pick one category with Of, while the name and scale tables call their mapping
 * functions directly. The start-up steps run once before the cases, which then share what was
 * loaded. Where an expected value depends on the loaded catalogues, the case looks it up at run
 * time.
 */
#include "engine/tagging/metatag_cda2.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/fonti_accreditate.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/condition_prefix_index.h"
#include "engine/tagging/metatag.h"
#include "tags_of.h"

namespace breluna::engine {
namespace {

class CDA2TagsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  // The text stays empty, so tags come from the structured lists a case fills in. The date, 10 May
  // 2024, differs from the dates given to single entries, which shows which of the two a tag took.
  static DocParsed Doc() {
    DocParsed d;
    d.NomeFile = "referto.xml";
    d.TipoReferto = "Referto di laboratorio";
    d.DataDocumento = *MakeDate(2024, 5, 10);
    return d;
  }
  // Callers index the result by position, so they also depend on the order of tags within a
  // category.
  static std::vector<ClinicalTag> Of(const std::vector<ClinicalTag>& tags, std::string_view cat) {
    return testutil::TagsOf(tags, cat);
  }
};

TEST_F(CDA2TagsTest, DisplayNames) {
  struct Case {
    std::string display, want;
  };
  // Blanks around the name, letter case and a bracketed qualifier do not matter, but a trailing #
  // or % does: the two neutrophil rows must give different names.
  Case cases[] = {
      {"Neutrofili #", "neutrofili_n"},
      {"Neutrofili %", "neutrofili"},
      {" CREATININA ", "creatinina"},
      {"Creatinina (siero)", "creatinina"},
      {"TSH reflex", "TSH"},
      {"(creatinina)", ""},  // a bracket at the start gives no name before it
      {"Sconosciuto", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mapCDA2DisplayName(c.display), c.want) << c.display;
  // Pins the size of the prefix table, so adding or removing a category means changing this number
  // too.
  EXPECT_EQ(cda2CodePrefixes().size(), 73u);
}

TEST_F(CDA2TagsTest, ObservationsOutOfRangeAndOncePerName) {
  DocParsed d = Doc();
  // The fields run name, code, value, unit, flag. The six rows give two lab tags, two out-of-range
  // tags and one functional tag; the flag "n" on 5000 does not count as out of range.
  d.CDA2Labs = {
      {"Creatinina", "", "1,4", "mg/dL", "H", "", ""},
      {"Creatinina", "", "1,1", "mg/dL", "", "", ""},        // the name is taken
      {"Analita ignoto", "", "7", "U", "L", "", ""},         // out of range, not mapped
      {"Glicemia", "", "5000", "mg/dL", "n", "", ""},        // refused by the normaliser
      {"Glucosio", "", "98", "mg/dL", "", "", ""},           // so this one gives the value
      {"Indice di Barthel", "", "45", "", "H", "", ""},
  };
  auto tags = TagDocument(d);
  auto labs = Of(tags, "lab");
  ASSERT_EQ(labs.size(), 2u);
  EXPECT_EQ(labs[0].Nome, "creatinina");
  // The decimal comma becomes a point. Comparing only the first characters leaves any further
  // digits open.
  EXPECT_EQ(labs[0].Valore.substr(0, 3), "1.4");
  EXPECT_EQ(labs[0].Interp, "H");
  EXPECT_EQ(labs[0].TipoSorgente, "analisi");
  EXPECT_EQ(labs[1].Nome, "glicemia");
  // Glicemia and Glucosio share one name, and a refused value must not take it, or 98 would be
  // lost.
  EXPECT_EQ(labs[1].Valore.substr(0, 2), "98");

  // These tags keep the name and value as written, comma included, and need no mapping. The
  // Barthel row is flagged H too, yet must appear only as a functional scale.
  auto out = Of(tags, "lab_fuori_range");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Nome, "Creatinina");
  EXPECT_EQ(out[0].Valore, "1,4");
  EXPECT_EQ(out[1].Nome, "Analita ignoto");
  EXPECT_EQ(out[1].Interp, "L");

  auto fn = Of(tags, "functional_cda2");
  ASSERT_EQ(fn.size(), 1u);
  EXPECT_EQ(fn[0].Nome, "Barthel");
  EXPECT_EQ(fn[0].Contesto, "Barthel: 45/100");
}

TEST_F(CDA2TagsTest, BodyFluidReportKeepsOnlyFunctionalScales) {
  DocParsed d = Doc();
  // In the previous test the same creatinine row gives both kinds of laboratory tag, so their
  // absence here comes from this sentence.
  d.Testo = "Esame del liquido di paracentesi";
  // The name "Scala" identifies no scale, so the second row can match only by its code, blanks
  // trimmed.
  d.CDA2Labs = {{"Creatinina", "", "1,4", "mg/dL", "H", "", ""}, {"Scala", " 72133-2 ", "4,5", "", "", "", ""}};
  auto tags = TagDocument(d);
  EXPECT_TRUE(Of(tags, "lab").empty());
  EXPECT_TRUE(Of(tags, "lab_fuori_range").empty());
  auto fn = Of(tags, "functional_cda2");
  ASSERT_EQ(fn.size(), 1u);
  EXPECT_EQ(fn[0].Nome, "ADL");
  EXPECT_EQ(fn[0].Valore, "4.5");
  EXPECT_EQ(fn[0].Contesto, "ADL: 4.5/6");
}

TEST_F(CDA2TagsTest, FunctionalScales) {
  struct Case {
    std::string name, code, value, label, text;
  };
  // Overlapping names fix the precedence: Barthel wins over MMSE when both are written, and "IADL"
  // must not be taken for the "ADL" it contains.
  Case cases[] = {
      {"Indice di Barthel", "", "", "", ""},             // no value, no match
      {"x", " 72133-2 ", "4,5", "ADL", "ADL: 4.5/6"},
      {"Barthel e MMSE", "", "60", "Barthel", "Barthel: 60/100"},
      {"Mini Mental State", "", "24", "MMSE", "MMSE: 24/30"},
      {"Scala IADL (Lawton)", "", "5", "IADL", "IADL: 5/8"},
      {"adl katz", "", "4", "ADL", "ADL: 4/6"},
      {"Emoglobina", "72133-20", "12", "", ""},          // codes compare whole
  };
  for (const auto& c : cases) {
    auto m = matchCDA2Functional(c.name, c.code, c.value);
    EXPECT_EQ(m.Matched, !c.label.empty()) << c.name;
    EXPECT_EQ(m.Label, c.label) << c.name;
    EXPECT_EQ(m.Text, c.text) << c.name;
  }
}

TEST_F(CDA2TagsTest, Drugs) {
  DocParsed d = Doc();
  d.CDA2Drugs = {
      {"CARDIOASPIRIN 100 mg", "012345678", "B01AC06", " Acido Acetilsalicilico "},
      {"Prodotto ignoto", "", "Z99ZZ99", ""},  // no class, no name: nothing
  };
  auto tags = Of(TagDocument(d), "terapia");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Nome, "antiaggregante");
  // Valore keeps the ingredient exactly as received, blanks included; the trimmed lower-case form
  // is in Therapy.
  EXPECT_EQ(tags[0].Valore, " Acido Acetilsalicilico ");
  EXPECT_EQ(tags[0].Contesto, "CARDIOASPIRIN 100 mg");
  ASSERT_TRUE(tags[0].Therapy);
  EXPECT_EQ(tags[0].Therapy->PrincipioAttivo, "acido acetilsalicilico");
  EXPECT_EQ(tags[0].Therapy->NomeCommerciale, "CARDIOASPIRIN 100 mg");
  EXPECT_EQ(tags[0].Therapy->AICCode, "012345678");
  // The drug row has no date of its own, so the first mention takes the document's.
  EXPECT_EQ(tags[0].Therapy->DataPrimaMenzione, d.DataDocumento);
}

TEST_F(CDA2TagsTest, DiagnosisWithItsStructuredElement) {
  ASSERT_TRUE(codeToCondition.contains("428.0"));
  DocParsed d = Doc();
  d.CDA2Diagnoses = {{"428.0", "Scompenso cardiaco", "", *MakeDate(2021, 1, 2), {}}};
  auto tags = Of(TagDocument(d), "condizione");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Nome, codeToCondition.at("428.0"));
  EXPECT_EQ(tags[0].Valore, "428.0");
  // The entry names no section, so this default stands in; the next test shows a given section
  // being kept.
  EXPECT_EQ(tags[0].Sezione, "CDA2_Diagnoses");
  // The entry's own date wins over the document's.
  EXPECT_EQ(tags[0].Data, *MakeDate(2021, 1, 2));
  ASSERT_TRUE(tags[0].Provenance);
  const auto& p = *tags[0].Provenance;
  ASSERT_EQ(p.Primary.size(), 1u);
  // The input holds no XML: the element is built from the entry's fields, and an empty one is
  // still printed as an attribute.
  EXPECT_EQ(p.Primary[0].VerbatimRaw, R"(<diagnosis code="428.0" displayName="Scompenso cardiaco" source=""/>)");
  EXPECT_EQ(p.Primary[0].Kind, "cda2_node");
  EXPECT_EQ(p.Primary[0].CodeSystem, "ICD9CM");
  EXPECT_EQ(p.Primary[0].SourceType, "cda2_structured");
  EXPECT_EQ(p.SectionKind, "CDA2_Diagnoses");
  EXPECT_EQ(p.SectionConf, 1);
}

TEST_F(CDA2TagsTest, DiagnosisCodesOutsideTheCatalogue) {
  const auto& byPrefix = condNamePerPrefisso();
  // A category that one condition owns but that is not among the categories read by prefix.
  auto other = std::find_if(byPrefix.begin(), byPrefix.end(),
                            [](const auto& e) { return !cda2CodePrefixes().contains(e.first); });
  ASSERT_NE(other, byPrefix.end());
  std::string otherCode = other->first + ".99";
  // A V code with an official label that no catalogue condition claims.
  std::string vCode;
  // The first candidate that has a label and no catalogue condition is used, so the test survives
  // the catalogue claiming some of them.
  for (const char* c : {"V45.81", "V45.89", "V45.11", "V43.3", "V42.0", "V10.3", "V58.61"})
    if (!codeToCondition.contains(c) && !ICD9OfficialLabel(c).empty()) {
      vCode = c;
      break;
    }
  ASSERT_FALSE(vCode.empty());
  // For example, V45.81 gives icd9_explicit_v45_81.
  std::string vName = "icd9_explicit_" + text::ReplaceAll(text::ToLower(vCode), ".", "_");
  for (std::string c : {std::string("250.99"), otherCode, std::string("999.999")})
    ASSERT_FALSE(codeToCondition.contains(c)) << c;
  ASSERT_TRUE(ICD9OfficialLabel("999.999").empty());
  DocParsed d = Doc();
  // One code for each outcome: read by category, outside the listed categories, read by label, and
  // unknown, which gives no tag.
  d.CDA2Diagnoses = {{"250.99", "", "", {}, {}}, {otherCode, "", "", {}, {}}, {vCode, "", "Anamnesi", {}, {}},
                     {"999.999", "", "", {}, {}}};
  auto tags = Of(TagDocument(d), "condizione");
  std::vector<std::string> names;
  for (const auto& t : tags) names.push_back(t.Nome);
  // Built in the order of the input, because the whole vectors are compared.
  std::vector<std::string> want;
  if (auto it = byPrefix.find("250"); it != byPrefix.end()) want.push_back(it->second);
  // Outside the listed categories a code is never read by its category, only by its label.
  if (std::string l = ICD9OfficialLabel(otherCode); !l.empty())
    want.push_back("icd9_explicit_" + text::ReplaceAll(text::ToLower(otherCode), ".", "_"));
  want.push_back(vName);
  EXPECT_EQ(names, want);
  // The V code is the last tag because 999.999 after it yields none.
  const ClinicalTag& v45 = tags.back();
  EXPECT_EQ(v45.Sezione, "Anamnesi");
  // The official description, shown as a sentence rather than in its capitals.
  EXPECT_EQ(v45.Contesto, officialLabelSentenceCase(ICD9OfficialLabel(vCode)));
  // The first letter is skipped since a sentence starts with a capital anyway; the rest must hold
  // some lower-case letter.
  EXPECT_NE(v45.Contesto.substr(1), text::ToUpper(v45.Contesto.substr(1)));
  EXPECT_EQ(v45.TipoReferto, "Referto di laboratorio");
  // Unlike the 428.0 tag, this one has no provenance, so code reading the field must test it
  // first.
  EXPECT_FALSE(v45.Provenance);
}

TEST_F(CDA2TagsTest, Exemptions) {
  const auto& byCode = fonti_accreditate::Load().ExemptionByCode;
  ASSERT_FALSE(byCode.empty());
  const auto& [key, entry] = *byCode.begin();
  // The added suffix checks that a subcode finds its parent's entry, while the tag keeps the full
  // code.
  std::string code = key + ".1";
  DocParsed d = Doc();
  d.Testo = "Esenzioni del paziente.";  // a document with exemptions alone gives nothing
  // The unknown code and the empty code must both be dropped.
  d.CDA2Exemptions = {{code, "", *MakeDate(2019, 3, 1), {}}, {"C01", "Ignota", {}, {}}, {"", "Vuota", {}, {}}};
  auto tags = Of(TagDocument(d), "condizione");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Nome, entry.MapsToCondition);
  EXPECT_EQ(tags[0].Valore, code);
  EXPECT_EQ(tags[0].Sezione, "CDA2_Esenzioni_SSN");
  EXPECT_EQ(tags[0].Data, *MakeDate(2019, 3, 1));
  EXPECT_EQ(tags[0].Contesto, "Esenzione SSN " + code + " — " + entry.Voce);
  ASSERT_TRUE(tags[0].Provenance);
  // The context borrows the catalogue's wording, but the verbatim text holds only what the
  // document gave: here the code, the dash and an empty description.
  EXPECT_EQ(tags[0].Provenance->Primary[0].VerbatimRaw, code + " — ");
  EXPECT_EQ(tags[0].Provenance->Primary[0].Display, "");
  EXPECT_EQ(tags[0].Provenance->Primary[0].Kind, "admin_code");
}

}  // namespace
}  // namespace breluna::engine
