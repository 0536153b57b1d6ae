// The current therapy is the newest complete list's: a drug of an older discharge list that a newer
// discharge list leaves out goes to the history, while a prose mention or a specialist's list of
// its own drug retires nothing. A drug's dose is the newest report's that writes one, and the
// therapy line names that report as its source; a newer report naming the drug without a dose
// keeps the older dose and its report.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/profile_to_viewmodel.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct ListaDellaCartella {
  std::string terapia;                         // the certificate's therapy line, lower case
  std::string tuttiITesti;                     // anamnesis and course texts, lower case
  // Current drug (active ingredient) -> each therapy line of the list that holds it: its dose
  // and the source the line names.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> righe;
  std::vector<std::string> pregressi;          // the drugs of the history
};

class ListaTerapiaRecente : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(started_); }

  static const ListaDellaCartella& Of(const std::string& folder) {
    static std::map<std::string, ListaDellaCartella> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 10)));
    EXPECT_TRUE(got.has_value()) << folder;
    ListaDellaCartella out;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      out.terapia = text::ToLower(compose::ComposeTerapiaV2(p).value_or(""));
      out.tuttiITesti = text::ToLower(compose::ComposeAnamnesiV2(p).value_or("") + " | " +
                                      compose::ComposeDecorsoV2(p).value_or(""));
      Patient view = profileToViewModel(p);
      for (const auto& t : view.Terapie)
        for (const auto& f : t.Farmaci) out.righe[f.P].emplace_back(f.Dose, t.Fonte);
      for (const auto& t : view.TerapiePregresse)
        for (const auto& f : t.Farmaci) out.pregressi.push_back(f.P);
    }
    return cache.emplace(folder, std::move(out)).first->second;
  }
  static bool Has(const std::vector<std::string>& v, std::string_view s) { return std::ranges::find(v, s) != v.end(); }
  static inline bool started_ = false;
};

// A hypnotic of the older discharge list is missing from the newer one: no current therapy in the
// therapy line, the therapy list or the texts, only in the history. The diuretic the newer list
// writes at another dose stays, at the newer dose; the drugs both lists hold stay.
TEST_F(ListaTerapiaRecente, ADrugTheNewerDischargeListLeavesOutIsNoLongerCurrent) {
  const auto& c = Of("dimissione_recente_senza_benzodiazepina");
  EXPECT_FALSE(text::Contains(c.terapia, "lormetazepam")) << c.terapia;
  EXPECT_FALSE(c.righe.contains("lormetazepam"));
  EXPECT_FALSE(text::Contains(c.tuttiITesti, "lormetazepam")) << c.tuttiITesti;
  EXPECT_FALSE(text::Contains(c.tuttiITesti, "benzodiazepin")) << c.tuttiITesti;
  EXPECT_TRUE(Has(c.pregressi, "lormetazepam"));
  EXPECT_TRUE(text::Contains(c.terapia, "furosemide 50 mg")) << c.terapia;
  EXPECT_FALSE(text::Contains(c.terapia, "25 mg 1 cp al mattino")) << c.terapia;
  for (const char* drug : {"ramipril 2,5 mg", "pantoprazolo 20 mg", "spironolattone 25 mg"})
    EXPECT_TRUE(text::Contains(c.terapia, drug)) << drug << " / " << c.terapia;
}

// Near-miss: after the discharge list, a psychiatric visit names lithium in prose and an
// endocrinologist's «Terapia consigliata» names only levothyroxine. Neither is the patient's whole
// therapy: the benzodiazepine of the discharge list stays current. Levothyroxine takes the newer
// dose on every line of the therapy list, though the two reports file it under two class names.
TEST_F(ListaTerapiaRecente, AProseMentionOrASpecialistsOwnDrugRetiresNothing) {
  const auto& c = Of("litio_nominato_in_prosa");
  EXPECT_TRUE(text::Contains(c.terapia, "delorazepam 1 mg")) << c.terapia;
  EXPECT_TRUE(text::Contains(c.terapia, "litio")) << c.terapia;
  EXPECT_TRUE(text::Contains(c.terapia, "levotiroxina 75 mcg")) << c.terapia;
  EXPECT_FALSE(text::Contains(c.terapia, "50 mcg")) << c.terapia;
  EXPECT_FALSE(Has(c.pregressi, "delorazepam"));
  ASSERT_TRUE(c.righe.contains("levotiroxina"));
  for (const auto& [dose, fonte] : c.righe.at("levotiroxina")) {
    EXPECT_EQ(dose, "75 mcg");
    EXPECT_EQ(fonte, "visita_endocrinologica_2026-03-03.rtf");
  }
}

// Near-miss of the whole list: a pneumologist's «Terapia in atto» of three inhaled and oral drugs,
// two of them also on the older discharge list, is the pneumologist's own therapy. It retires
// neither the cardiac drugs a cardiologist named since nor the discharge letter's antacid.
TEST_F(ListaTerapiaRecente, ASpecialistsListSharingItsOwnDrugsRetiresNoOtherDrug) {
  const auto& c = Of("lista_dello_pneumologo_dopo_il_cardiologo");
  for (const char* drug : {"ramipril 5 mg", "atorvastatina 40 mg", "acido acetilsalicilico 100 mg",
                           "bisoprololo 1,25 mg", "lansoprazolo 15 mg", "roflumilast 500 mcg", "tiotropio"}) {
    EXPECT_TRUE(text::Contains(c.terapia, drug)) << drug << " / " << c.terapia;
  }
  for (const char* drug : {"ramipril", "bisoprololo", "lansoprazolo"}) EXPECT_FALSE(Has(c.pregressi, drug)) << drug;
}

// The dose of a basal insulin is the newest visit's, and the therapy line names that visit. When
// the newer report names the insulin without a dose, the older dose stays with the older report
// as its source; no dose is made up.
TEST_F(ListaTerapiaRecente, TheDoseAndItsSourceAreTheNewestReportThatWritesOne) {
  struct Caso {
    const char* folder;
    const char* dose;
    const char* fonte;
  };
  for (const Caso& k : {Caso{"degludec_dose_nuova", "18 UI", "visita_diabetologica_2026-04-09.rtf"},
                        Caso{"degludec_senza_dose_nuova", "14 UI", "visita_diabetologica_2025-11-04.rtf"}}) {
    const auto& c = Of(k.folder);
    ASSERT_TRUE(c.righe.contains("insulina degludec")) << k.folder;
    for (const auto& [dose, fonte] : c.righe.at("insulina degludec")) {
      EXPECT_EQ(dose, k.dose) << k.folder;
      EXPECT_EQ(fonte, k.fonte) << k.folder;
    }
    EXPECT_TRUE(text::Contains(c.terapia, text::ToLower(std::string("insulina degludec ") + k.dose))) << c.terapia;
  }
  EXPECT_FALSE(text::Contains(Of("degludec_dose_nuova").terapia, "14 ui"));
}

}  // namespace
}  // namespace breluna::analysis
