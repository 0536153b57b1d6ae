// What the reports write decides the entity, its grade and its sites, on small folders of one
// patient each: a folder of mild or partial findings beside a folder of the same words for the
// full finding (the near-miss), and a folder where one illness is written in several ways.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class EntitaEGradoCartelle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    started_ = StartQuietly();
  }
  void SetUp() override { ASSERT_TRUE(started_); }
  static inline bool started_ = false;
};

// The profile of one of this test's folders, read quietly.
auto profileOf(const std::string& folder) {
  auto got = QuietProfileOf("entita_e_grado/" + folder);
  return got;
}

std::vector<std::string> labelsOf(const engine::ClinicalProfile& p) {
  std::vector<std::string> out;
  for (const auto& c : p.Condizioni) out.push_back(c.Label + " [" + c.CodiceICD9 + "]");
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

// Each pattern must match exactly `times` labels (a label is written «Label [code]»); 0 means the
// pattern must match none.
struct Atteso {
  std::string pattern;
  int times;
};

TEST_F(EntitaEGradoCartelle, TheGradeAndTheSitesAsWritten) {
  struct Case {
    std::string folder;
    std::vector<Atteso> attesi;
  } cases[] = {
      // A hemiparesis at 4/5, a mild systolic dysfunction without symptoms, an incomplete left
      // bundle branch block, a first single depressive episode, iron deficiency with the
      // haemoglobin in range, an impaired fasting glucose and a mild leukoaraiosis.
      {"grado_lieve",
       {{"^Emiparesi sinistra da malattia cerebrovascolare", 1},
        {"Emiplegia", 0},
        {"Scompenso|\\[428", 0},
        {"^Blocco di branca sinistra incompleto \\[426.3\\]", 1},
        {"^Disturbo depressivo maggiore, episodio singolo \\[296.20\\]", 1},
        {"ricorrente|Sindrome depressiva|Depressione maggiore, episodio singolo", 0},
        {"Anemia", 0},
        {"^Alterata glicemia a digiuno \\[790.21\\]", 1},
        {"Curva da carico", 0},
        {"Encefalopatia vascolare", 0},
        // A frail old man is frail, not senile; a dysarthria after the stroke is its deficit.
        {"^Fragilità geriatrica \\[797\\]", 1},
        {"enilit", 0},
        {"^Disartria da malattia cerebrovascolare \\[438.19\\]", 1},
        {"Disturbo specifico del linguaggio", 0}}},
      // The same words for the full finding: a hemiplegia at 0/5, a heart failure at 30% now «in
      // compenso emodinamico» after a stay for it, a complete block, a recurrent depression, an
      // anaemia with a low haemoglobin, a chronic vascular encephalopathy, a senility written.
      {"grado_pieno",
       {{"^Emiplegia destra da malattia cerebrovascolare", 1},
        {"Emiparesi", 0},
        {"^Scompenso cardiaco", 1},
        {"scompensato", 0},
        {"^Blocco di branca sinistra \\[426.3\\]", 1},
        {"incompleto", 0},
        {"^Disturbo depressivo maggiore ricorrente", 1},
        {"Sindrome depressiva|episodio singolo", 0},
        {"^Anemia sideropenica", 1},
        {"^Encefalopatia vascolare cronica", 1},
        {"^Senilità \\[797\\]", 1},
        // One report's «senza complicanze» beside another's diabetic nephropathy.
        {"senza complicanze", 0},
        {"^Diabete mellito tipo 2 con nefropatia", 1}}},
      // Knees on both sides and the right hip only: two conditions, the hip not bilateral; a
      // single cerebellar metastasis in the M descriptor is a brain metastasis; bone metastases
      // with no marrow written; an eGFR of 74 with no kidney disease written gives no stage; a
      // diabetes without complications, none written, keeps its words.
      {"sedi_parziali",
       {{"^Gonartrosi", 1},
        {"^Coxartrosi", 1},
        {"Coxartrosi.*bilateral", 0},
        {"^Metastasi ossee \\[198.5\\]", 1},
        {"midollo", 0},
        {"^Metastasi cerebellari \\[198.3\\]", 1},
        {"renale|KDIGO|\\[585", 0},
        {"^Diabete mellito tipo 2 senza complicanze \\[250.00\\]", 1}}},
      // Both hips, bone and marrow metastases with the marrow biopsy written, a stage 4 chronic
      // kidney disease with its secondary hyperparathyroidism.
      {"sedi_estese",
       {{"^Coxartrosi", 1},
        {"^Gonartrosi", 0},
        {"^Metastasi ossee e del midollo osseo \\[198.5\\]", 1},
        {"\\[588.81\\]", 1},
        {"\\[252", 0},
        {"claudicatio|Arteriopatia", 0}}},
      // One recurrent depression named also as a depressive syndrome; a mitral valvulopathy of
      // one echocardiography sentence; a dyslipidaemia written again as a mixed hyperlipidaemia;
      // a chronic respiratory failure on home oxygen.
      {"una_volta",
       {{"depress", 1},
        {"^Valvulopatia", 1},
        {"^Valvulopatia mitralica", 1},
        {"lipidemia", 1},
        {"^Insufficienza respiratoria", 1}}},
      // A perinatal asphyxia with its periventricular leukomalacia and no motor deficit is no
      // cerebral palsy; an osteopenia at a T-score of -2,2 treated with a bisphosphonate stays an
      // osteopenia, the drug naming no osteoporosis; one fragility fracture of D11 the physiatrist
      // and the curante both write is one fracture, not several.
      {"lesioni_lievi_scritte",
       {{"\\[343", 0},
        {"^Osteopenia", 1},
        {"^Osteoporosi", 0},
        {"multipl", 0},
        {"^(Crollo|Frattura)", 1}}},
      // The same words with a congenital hemiplegia written, an osteoporosis at -3,0 and the
      // curante's fracture at L3, another vertebra.
      {"lesioni_gravi_scritte",
       {{"^Paralisi cerebrale infantile \\[343", 1},
        {"^Osteoporosi", 1},
        {"^Osteopenia", 0},
        {"^Fratture vertebrali patologiche multiple", 1}}},
      // An adjustment disorder with a low mood, its mood words and a perimetry's arcuate
      // depression beside it: no depressive syndrome.
      {"umore_adattamento",
       {{"^Disturbo dell'adattamento", 1},
        {"Sindrome depressiva|\\[311", 0}}},
      // A depressive syndrome written by name beside an earlier adjustment disorder stays.
      {"umore_depressione",
       {{"^Sindrome depressiva \\[311\\]", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = profileOf(c.folder);
    ASSERT_TRUE(got.has_value());
    const auto labels = labelsOf(got->profile);
    for (const auto& a : c.attesi) {
      const RE2 re(a.pattern);
      ASSERT_TRUE(re.ok()) << a.pattern;
      const auto n = std::count_if(labels.begin(), labels.end(), [&](const std::string& l) { return RE2::PartialMatch(l, re); });
      EXPECT_EQ(n, a.times) << a.pattern << " in:" << joined(labels);
    }
  }
}

// A respiratory rate in a discharge letter's vital signs stays a vital sign, and the rheumatoid
// factor of the near-miss folder keeps its own name.
TEST_F(EntitaEGradoCartelle, VitalSignsAreNoLaboratoryValues) {
  struct Case {
    std::string folder, name;
    bool present;
  } cases[] = {
      {"grado_lieve", "fattore_reumatoide", false},
      {"grado_lieve", "frequenza_respiratoria", true},
      {"grado_pieno", "fattore_reumatoide", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " / " + c.name);
    auto got = profileOf(c.folder);
    ASSERT_TRUE(got.has_value());
    const auto& v = got->profile.ValoriLab;
    EXPECT_EQ(std::any_of(v.begin(), v.end(), [&](const engine::ProfiloValore& x) { return x.Nome == c.name; }),
              c.present);
  }
}

// A filtration of 74 with no kidney disease written is no KDIGO stage; a written stage 4 chronic
// kidney disease keeps its stage.
TEST_F(EntitaEGradoCartelle, KidneyStageOnlyForAWrittenKidneyDisease) {
  struct Case {
    std::string folder, stage;  // "" : no KDIGO score
  } cases[] = {{"sedi_parziali", ""}, {"sedi_estese", "G4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = profileOf(c.folder);
    ASSERT_TRUE(got.has_value());
    auto it = got->profile.ScoreClinici.find("KDIGO");
    EXPECT_EQ(it == got->profile.ScoreClinici.end() ? "" : it->second.Stadio, c.stage);
  }
}

}  // namespace
}  // namespace breluna::analysis
