#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyze_full.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "engine/tagging/functional_extractors.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// What stands now and since when, on small folders where an old report, a care or a therapy, or
// the report's own date could pass for the patient's present or for an onset.
class NewestReportWordsTest : public QuietFolderTest {
 protected:
  static FullAnalysis analyseFolder(std::string_view name) { return QuietAnalysisOf(name); }
};

const engine::ProfiloCondizione* newestReportCondition(const engine::ClinicalProfile& p, std::string_view nome) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == nome) return &c;
  return nullptr;
}

// A geriatric assessment of 2018, a physiatric visit of 11/2024 and a neurological visit of
// 09/2025: the walking distance, the ADL and the Barthel of seven years before are no status of
// today, in the functional status or in the decorso, and the old ADL is at most quoted with its
// date. Near misses: the IADL of ten months before stands, dated, and the stairs the newest
// visit writes as the old one did are kept, with the newest date.
TEST_F(NewestReportWordsTest, FiguresOfAReportYearsOlderAreNoStatus) {
  FullAnalysis a = analyseFolder("autonomia_di_anni_prima");
  ASSERT_TRUE(a.profile);
  const std::string status = engine::FormatFunctionalStatus(engine::ExtractFunctionalStatus(*a.profile));
  for (const char* want : {"deambula con quadripode (09/2025)", "autonomia di marcia circa 30 metri (09/2025)",
                           "sale le scale con appoggio al corrimano (09/2025)", "Barthel 50/100 (09/2025)",
                           "IADL 3/8 (11/2024)"})
    EXPECT_TRUE(text::Contains(status, want)) << want << " in " << status;
  for (const char* old : {"400", "ADL 6/6", "Barthel 95", "IADL 7/8", "10/2018"})
    EXPECT_FALSE(text::Contains(status, old)) << old << " in " << status;

  const std::string& decorso = a.texts.Decorso;
  EXPECT_TRUE(text::Contains(decorso, "Barthel 50/100")) << decorso;
  for (const char* old : {"400 metri", "ADL 6/6", "Barthel 95", "IADL 7/8"})
    EXPECT_FALSE(text::Contains(decorso, old)) << old << " in " << decorso;

  // The scales as written quote an old value only with the date it was taken.
  for (const std::string& f : engine::ExtractFunctionalVerbatim(*a.profile))
    if (text::Contains(f, "ADL 6/6") || text::Contains(f, "IADL 7/8") || text::Contains(f, "Barthel 95"))
      EXPECT_TRUE(text::Contains(f, "rilevato 10/2018")) << f;
}

// Each condition's first diagnosis is the year written for its onset, its diagnosis or, for a
// tumour, its operation; never the year a care or a therapy began, nor the day of the report
// that names it. Near misses: an onset followed by «da allora in terapia», a tumour diagnosed in
// the very year of its report, and a stroke whose month and year the report writes keep them.
TEST_F(NewestReportWordsTest, OnsetYearsAreNeitherCareNorReportYears) {
  struct Case {
    const char* folder;
    const char* nome;
    int year;  // 0: no year
  } cases[] = {
      {"esordio_e_inizio_delle_cure", "diabete_tipo2", 2007},
      {"esordio_e_inizio_delle_cure", "ipotiroidismo", 0},
      {"esordio_e_inizio_delle_cure", "bpco", 0},
      {"esordio_e_inizio_delle_cure", "gotta", 2012},
      {"esordio_con_terapia_da_allora", "diabete_tipo2", 2013},
      {"esordio_con_terapia_da_allora", "ipertensione", 0},
      {"tumori_con_anno_proprio", "neoplasia_attiva", 2014},
      {"tumori_con_anno_proprio", "anamnesi_neoplasia_tiroide", 0},
      {"tumore_dell_anno_del_referto", "mieloma", 2025},
      {"autonomia_di_anni_prima", "cardiopatia_ischemica", 0},
      {"autonomia_di_anni_prima", "emiplegia", 2025},
  };
  std::string loaded;
  FullAnalysis a;
  for (const auto& c : cases) {
    if (loaded != c.folder) a = analyseFolder(c.folder), loaded = c.folder;
    ASSERT_TRUE(a.profile) << c.folder;
    const engine::ProfiloCondizione* cond = newestReportCondition(*a.profile, c.nome);
    ASSERT_NE(cond, nullptr) << c.folder << " " << c.nome;
    EXPECT_EQ(IsZero(cond->DataPrimaDiagnosi) ? 0 : ToLocal(cond->DataPrimaDiagnosi).year, c.year)
        << c.folder << " " << c.nome;
  }
}

// The anamnesi tells the years the same way: the diabetes from its «noto dal», the lung disease
// and the thyroid without the years their care and therapy began.
TEST_F(NewestReportWordsTest, AnamnesiLeavesCareYearsOut) {
  FullAnalysis a = analyseFolder("esordio_e_inizio_delle_cure");
  const std::string& anamnesi = a.texts.Anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "2007: Diabete mellito tipo 2")) << anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "2012: Gotta")) << anamnesi;
  for (const char* care : {"2016:", "2018:", "2019:", "2021:", "2022:", "2025:"})
    EXPECT_FALSE(text::Contains(anamnesi, care)) << care << " in " << anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "Broncopneumopatia cronica ostruttiva")) << anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "Ipotiroidismo")) << anamnesi;
}

// A multiple sclerosis whose 2017 MRI, in its own report and summarised in a 2025 letter, was
// active in a relapsing form, and which the 2025 letter calls secondarily progressive with no new
// lesions: neither the activity nor the relapsing form is the current one, in the diagnosi, the
// decorso or the prognosis. Near miss: a newest visit and MRI that write new enhancing lesions and
// a relapsing-remitting form, after an older visit that saw the disease stable, keep both.
TEST_F(NewestReportWordsTest, FormAndActivityAreTheNewestReports) {
  struct Case {
    const char* folder;
    const char* wantForm;
    const char* otherForm;
    bool active;
  } cases[] = {
      {"forma_della_malattia_oggi", "secondariamente progressiva", "recidivante", false},
      {"forma_attiva_nel_referto_nuovo", "recidivante-remittente", "progressiva", true},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyseFolder(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const std::string decorso = text::ToLower(a.texts.Decorso), diagnosi = text::ToLower(a.texts.Diagnosi);
    EXPECT_TRUE(text::Contains(decorso, c.wantForm)) << c.folder << ": " << decorso;
    EXPECT_FALSE(text::Contains(decorso, c.otherForm)) << c.folder << ": " << decorso;
    // The activity follows the disease's line, written after its EDSS.
    static const RE2 activeLine(R"(sclerosi multipla edss \d,\d attiva)");
    EXPECT_EQ(RE2::PartialMatch(diagnosi, activeLine), c.active) << c.folder << ": " << diagnosi;
    EXPECT_EQ(RE2::PartialMatch(decorso, activeLine), c.active) << c.folder << ": " << decorso;
  }
}

}  // namespace
}  // namespace breluna::analysis
