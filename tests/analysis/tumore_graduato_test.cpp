// A cancer as its reports grade it. The figures that grade a tumour (stage group, TNM, grade,
// receptors, a driver mutation, the performance status) reach the diagnosi and the decorso as
// written; every distant site the scans name reaches them, in whatever form the report gives it
// («al surrene destro», «lesione encefalica … di natura ripetitiva»); a tumour the decree's table
// has no voice of its own for (a breast, a kidney) is estimated by the oncology voices, and a
// patient in ECOG 0 who cares for herself is not a case of the 2007 decree merely because a
// cancer is present. Near misses in similar words: a node-negative «pN0», an adrenal adenoma «di
// natura benigna», a sister's staged cancer, a negative «ALK e ROS1», a prostate cancer cured
// years ago.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct TumoreGraduatoLetto {
  std::string diagnosi, decorso;  // lower case
  // The oncology items the estimate counts with a percentage.
  struct Voce {
    std::string label;
    int pct = 0;
    bool fallback = false;
  };
  std::vector<Voce> oncologiche;
  bool q1 = false, q2 = false;
};

class TumoreGraduato : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { partitoGraduato_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(partitoGraduato_); }

  static const TumoreGraduatoLetto& Letto(const std::string& folder) {
    static std::map<std::string, TumoreGraduatoLetto> letti;
    if (auto it = letti.find(folder); it != letti.end()) return it->second;
    auto got = QuietProfileOf("tumore_graduato/" + folder, StepsAt(*MakeDate(2026, 6, 30)));
    EXPECT_TRUE(got.has_value()) << folder;
    TumoreGraduatoLetto l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      for (const auto& m : engine::BuildInvaliditaStima(p).Minorazioni) {
        const std::string label = text::ToLower(m.Label);
        const bool oncologic = text::Contains(label, "tumore") || text::Contains(label, "metasta") ||
                               text::Contains(label, "neoplasia") || text::Contains(label, "carcinoma");
        if (m.IPPct > 0 && oncologic) l.oncologiche.push_back({label, static_cast<int>(m.IPPct), m.Fallback});
      }
      const engine::QuesitiInput in = QuesitiOf(p);
      const auto q = engine::CheckQuesiti(in);
      l.q1 = q[0].Suggerito;
      l.q2 = q[1].Suggerito;
    }
    return letti.emplace(folder, std::move(l)).first->second;
  }
  static inline bool partitoGraduato_ = false;
};

// What the diagnosi and the decorso must both write, and what neither may.
TEST_F(TumoreGraduato, FiguresThatGradeTheTumourAreWrittenAsTheReportsWriteThem) {
  struct Case {
    const char* folder;
    std::vector<const char*> written;
    std::vector<const char*> never;
  } cases[] = {
      // Lung adenocarcinoma staged «cT3 N3 M1c, stadio IVB», «EGFR mutato (del19)», «ALK e ROS1
      // negativi» on the biopsy: the negative drivers are no finding.
      {"polmone_egfr_diffuso", {"stadio ivb", "tnm ct3 n3 m1c", "egfr mutato"}, {"alk", "ros1", "tnm t3"}},
      // Breast carcinoma «pT1c pN0 M0, stadio IA, G3, RE 70%, RPg 15%, HER2 positivo, Ki67 40%»;
      // the sister's «stadio IIIC» and the node-negative pN0 say nothing of this patient's spread.
      {"mammella_adiuvante_pn0",
       {"stadio ia", "tnm pt1c pn0", "g3", "her2 positivo", "re 70%", "rp 15%", "ki-67 40%"},
       {"iiic", "metasta", "stadio g3", "secondari"}},
      // Kidney carcinoma «grado ISUP 3».
      {"rene_secondarismi_sparsi", {"isup 3"}, {"fuhrman"}},
      // Near miss: a prostate cancer operated in 2014, «pT2c pN0», free of disease since: its
      // node-negative figure is no metastasis.
      {"prostata_guarita_da_anni", {"pt2c pn0"}, {"metasta", "secondari"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const TumoreGraduatoLetto& l = Letto(c.folder);
    ASSERT_FALSE(l.diagnosi.empty());
    for (const std::string* t : {&l.diagnosi, &l.decorso}) {
      for (const char* w : c.written) EXPECT_TRUE(text::Contains(*t, w)) << w << " | " << *t;
      for (const char* w : c.never) EXPECT_FALSE(text::Contains(*t, w)) << w << " | " << *t;
    }
  }
  // The performance status of a tumour named by its organ reaches the decorso, ECOG 0 included.
  for (const char* folder : {"mammella_adiuvante_pn0", "polmone_egfr_diffuso", "rene_secondarismi_sparsi"})
    EXPECT_TRUE(text::Contains(Letto(folder).decorso, "ecog")) << folder << " | " << Letto(folder).decorso;
}

// Every distant site a scan names reaches the texts, however the report words it.
TEST_F(TumoreGraduato, EveryMetastaticSiteReachesTheTexts) {
  struct Case {
    const char* folder;
    std::vector<const char*> sites;  // words of the metastases' line
  } cases[] = {
      {"polmone_egfr_diffuso", {"epatiche", "pleuriche", "surrenaliche"}},
      {"rene_secondarismi_sparsi", {"cerebrali", "linfonodi intratoracici", "polmonari", "surrenaliche"}},
      // «localizzazioni secondarie epatiche e al surrene destro», «formazione solida … di natura
      // secondaria», «lesione encefalica di 14 mm con edema perilesionale, di natura ripetitiva».
      {"retto_secondarismi_nuovi", {"epatiche", "surrenaliche", "cerebrali"}},
      // Near miss: «nodulo di 13 mm …, riferibile ad adenoma, di natura benigna» at the left
      // adrenal of a breast cancer restaged free of spread.
      {"mammella_adiuvante_pn0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const TumoreGraduatoLetto& l = Letto(c.folder);
    for (const std::string* t : {&l.diagnosi, &l.decorso}) {
      EXPECT_EQ(text::Contains(*t, "metastasi"), !c.sites.empty()) << *t;
      for (const char* site : c.sites) EXPECT_TRUE(text::Contains(*t, site)) << site << " | " << *t;
      if (c.sites.empty()) EXPECT_FALSE(text::Contains(*t, "surrenal")) << *t;
    }
  }
}

// The estimate grades every tumour under way by the oncology voices, and the 2007 decree's
// question waits for the spread or a performance status that says the patient depends on others.
TEST_F(TumoreGraduato, TumourWithoutItsOwnVoiceIsEstimatedByPhase) {
  struct Case {
    const char* folder;
    int pct;  // the one oncology item counted; 0 when none
    bool q1, q2;
  } cases[] = {
      // Breast carcinoma stage IA under adjuvant chemotherapy, ECOG 0, walking and caring for
      // herself: the voice of a favourable prognosis with modest impairment; no 2007 item.
      {"mammella_adiuvante_pn0", 11, true, false},
      // Kidney carcinoma spread to lungs, adrenal, nodes and brain: the unfavourable voice.
      {"rene_secondarismi_sparsi", 100, true, true},
      {"polmone_egfr_diffuso", 100, true, true},
      // Near miss: cured for more than ten years, no therapy: no voice, no question.
      {"prostata_guarita_da_anni", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const TumoreGraduatoLetto& l = Letto(c.folder);
    if (c.pct == 0) {
      EXPECT_TRUE(l.oncologiche.empty());
    } else {
      ASSERT_EQ(l.oncologiche.size(), 1u);
      EXPECT_EQ(l.oncologiche[0].pct, c.pct) << l.oncologiche[0].label;
      EXPECT_FALSE(l.oncologiche[0].fallback) << l.oncologiche[0].label;
    }
    EXPECT_EQ(l.q1, c.q1);
    EXPECT_EQ(l.q2, c.q2);
  }
}

}  // namespace
}  // namespace breluna::analysis
