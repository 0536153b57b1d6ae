// What the certificate says the patient has and takes NOW: a phase an older stay wrote (a
// decompensation treated and gone) is not today's when the newest report writes none; a treatment
// the reports only discuss or choose for later (dialysis the patient leans towards) is not one
// under way, while one still taken (an adjuvant hormone therapy) keeps its tumour in treatment;
// a drug the newest visit replaces is no longer taken.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/folder_profile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

struct StatoAttuale {
  std::string diagnosi, decorso, terapia;  // lower case
  double stimaPct = 0;
  bool q1 = false, q2 = false;
};

class FasiAttuali : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(started_); }

  static const StatoAttuale& Of(const std::string& folder) {
    static std::map<std::string, StatoAttuale> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf("fasi_attuali/" + folder, StepsAt(*MakeDate(2026, 6, 20)));
    EXPECT_TRUE(got.has_value()) << folder;
    StatoAttuale s;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      s.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      s.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      s.terapia = text::ToLower(compose::ComposeTerapiaV2(p).value_or(""));
      s.stimaPct = engine::BuildInvaliditaStima(p).ITPct;
      engine::QuesitiInput in;
      for (const auto& c : p.Condizioni) in.Codici.push_back(c.CodiceICD9);
      in.Referti = p.Referti;
      in.Condizioni = p.Condizioni;
      in.ValoriLab = p.ValoriLab;
      const auto q = engine::CheckQuesiti(in);
      s.q1 = q[0].Suggerito;
      s.q2 = q[1].Suggerito;
    }
    return cache.emplace(folder, std::move(s)).first->second;
  }
  static inline bool started_ = false;
};

// Alzheimer's named only by an older visit «in fase iniziale», then a newer one that finds a severe
// dementia: the type stays, the old phase goes, the newer stage is the label's. Near miss: the
// newest report itself writes the initial phase, which stays.
TEST_F(FasiAttuali, ADementiasTypeStaysAndItsPhaseIsTheNewestReports) {
  const auto& grave = Of("demenza_tipo_poi_stadio_grave");
  EXPECT_TRUE(text::Contains(grave.diagnosi, "alzheimer")) << grave.diagnosi;
  EXPECT_FALSE(text::Contains(grave.diagnosi, "fase iniziale")) << grave.diagnosi;
  EXPECT_FALSE(text::Contains(grave.decorso, "fase iniziale")) << grave.decorso;
  EXPECT_TRUE(text::Contains(grave.diagnosi, "cdr 3")) << grave.diagnosi;

  const auto& iniziale = Of("demenza_tipo_ancora_iniziale");
  EXPECT_TRUE(text::Contains(iniziale.diagnosi, "alzheimer in fase iniziale")) << iniziale.diagnosi;
}

// A stay for a congestive relapse, then a visit that writes only the chronic class: the label
// carries no «(scompensato)»; the same stay followed by a visit that finds the patient
// decompensated again keeps it.
TEST_F(FasiAttuali, ADecompensationIsTodaysOnlyWhenTheNewestReportWritesIt) {
  const auto& stabile = Of("fase_scompenso_poi_stabile");
  EXPECT_TRUE(text::Contains(stabile.diagnosi, "scompenso cardiaco")) << stabile.diagnosi;
  EXPECT_FALSE(text::Contains(stabile.diagnosi, "scompensato")) << stabile.diagnosi;
  EXPECT_FALSE(text::Contains(stabile.decorso, "scompensato")) << stabile.decorso;

  const auto& ancora = Of("fase_scompenso_ancora_congestizio");
  EXPECT_TRUE(text::Contains(ancora.diagnosi, "(scompensato)")) << ancora.diagnosi;
}

// A kidney disease whose patient is told the options and leans towards haemodialysis, with the
// access still to be made, is not on dialysis: no dialysis line, no dialysis voice, no Q2. A
// patient dialysed three times a week since last year is.
TEST_F(FasiAttuali, DialysisOnlyChosenForLaterIsNoDialysis) {
  const auto& scelta = Of("dialisi_solo_discussa");
  EXPECT_FALSE(text::Contains(scelta.diagnosi, "dialisi")) << scelta.diagnosi;
  EXPECT_TRUE(text::Contains(scelta.diagnosi, "nefropatia diabetica (mrc stadio")) << scelta.diagnosi;
  EXPECT_FALSE(text::Contains(scelta.decorso, "dipendenza dal trattamento dialitico")) << scelta.decorso;
  EXPECT_FALSE(scelta.q2);
  EXPECT_LT(scelta.stimaPct, 91.0);

  const auto& inCorso = Of("dialisi_in_corso");
  EXPECT_TRUE(text::Contains(inCorso.diagnosi, "emodialisi")) << inCorso.diagnosi;
  EXPECT_TRUE(inCorso.q2);
  EXPECT_GE(inCorso.stimaPct, 91.0);
}

// A breast tumour free of disease while the adjuvant hormone therapy goes on is a tumour in
// treatment, dated by its diagnosis: not «Anamnesi personale … risolta», and Q1 holds. The same
// tumour whose hormone therapy ended years ago is the patient's history.
TEST_F(FasiAttuali, ATumourFreeOfDiseaseUnderHormoneTherapyIsInTreatment) {
  const auto& inCorso = Of("tumore_in_ormonoterapia");
  EXPECT_FALSE(text::Contains(inCorso.diagnosi, "anamnesi personale")) << inCorso.diagnosi;
  EXPECT_TRUE(text::Contains(inCorso.diagnosi, "mammella")) << inCorso.diagnosi;
  EXPECT_TRUE(text::Contains(inCorso.decorso, "ormonoterapia")) << inCorso.decorso;
  EXPECT_TRUE(inCorso.q1);

  const auto& conclusa = Of("tumore_ormonoterapia_conclusa");
  EXPECT_TRUE(text::Contains(conclusa.diagnosi, "anamnesi personale di tumore maligno della mammella")) << conclusa.diagnosi;
  EXPECT_FALSE(conclusa.q1);
}

// A drug the newest visit replaces («si sostituisce olanzapina con aripiprazolo») is no longer
// taken: the therapy lists the new one and not the old one the older visit gave. Near-miss: the
// same molecule replaced by another form of itself goes on.
TEST_F(FasiAttuali, AReplacedDrugIsNoLongerTaken) {
  const auto& sostituito = Of("farmaco_sostituito");
  EXPECT_FALSE(text::Contains(sostituito.terapia, "olanzapina")) << sostituito.terapia;
  EXPECT_TRUE(text::Contains(sostituito.terapia, "aripiprazolo 10 mg")) << sostituito.terapia;
  EXPECT_TRUE(text::Contains(sostituito.terapia, "litio")) << sostituito.terapia;

  const auto& formulazione = Of("farmaco_cambiata_formulazione");
  EXPECT_TRUE(text::Contains(formulazione.terapia, "litio")) << formulazione.terapia;
  EXPECT_TRUE(text::Contains(formulazione.terapia, "olanzapina")) << formulazione.terapia;
}

}  // namespace
}  // namespace breluna::analysis
