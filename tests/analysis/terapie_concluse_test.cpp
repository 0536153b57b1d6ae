// A therapy the reports give as over is not written as current: a chemotherapy a later report
// calls completed takes the drugs of its scheme out of the therapy and the words «in corso» out of
// the texts, whatever specialist writes the end; a drug stopped or replaced gives way to the one
// that replaced it. A course still running, a drug only reduced or paused and taken up again,
// stay current.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/vecchio_cert_suggestions.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct CorsoDellaCartella {
  std::string anamnesi, diagnosi, decorso, terapia;  // lower case, as the physician reads them
  std::vector<std::string> classi;                   // the current therapy classes
  bool q1 = false;                                   // the neoplasia question
  std::string neoplasiaInAtto;                       // the old-format box: "SI" or "non_mi_esprimo"
};

class TerapieConcluse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(started_); }

  // The folder tests/analysis/data/terapie_concluse/<folder>, read on the day `oggi`.
  static const CorsoDellaCartella& Of(const std::string& folder, Time oggi = *MakeDate(2026, 6, 20)) {
    static std::map<std::string, CorsoDellaCartella> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf("terapie_concluse/" + folder, StepsAt(oggi));
    EXPECT_TRUE(got.has_value()) << folder;
    CorsoDellaCartella s;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      s.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(p).value_or(""));
      s.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      s.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      s.terapia = text::ToLower(compose::ComposeTerapiaV2(p).value_or(""));
      for (const auto& t : p.Terapie) s.classi.push_back(t.Nome);
      const engine::QuesitiInput in = QuesitiOf(p);
      s.q1 = engine::CheckQuesiti(in)[0].Suggerito;
      s.neoplasiaInAtto = engine::SuggerisciCheckboxes(p).NeoplasticaInAtto.Valore;
    }
    return cache.emplace(folder, std::move(s)).first->second;
  }
  static bool Has(const std::vector<std::string>& v, std::string_view s) { return std::ranges::find(v, s) != v.end(); }
  static inline bool started_ = false;
};

// An adjuvant scheme an oncology visit lists (capecitabine at home, oxaliplatin in day hospital),
// then a cardiology visit a year later that writes the chemotherapy «eseguita fino a maggio»: no
// drug of the scheme is current, no text writes the chemotherapy as under way. A second patient
// whose newest visit ends the course in a sentence of its own («Terminata nel luglio 2025») and
// follows her up «dopo chemioterapia perioperatoria» reads the same.
TEST_F(TerapieConcluse, ACompletedChemotherapyIsNoCurrentTherapy) {
  for (const char* folder : {"chemio_adiuvante_completata", "chemio_terminata_in_follow_up"}) {
    const auto& c = Of(folder);
    EXPECT_FALSE(Has(c.classi, "chemioterapia")) << folder;
    for (const char* drug : {"capecitabina", "oxaliplatino", "docetaxel", "fluorouracile"})
      EXPECT_FALSE(text::Contains(c.terapia, drug)) << folder << ": " << drug << " / " << c.terapia;
    for (const char* words : {"in corso di chemioterapia", "in terapia con capecitabina", "in chemioterapia",
                              "trattamento oncologico in atto", "trattamento chemioterapico in corso"}) {
      EXPECT_FALSE(text::Contains(c.anamnesi, words)) << folder << ": " << c.anamnesi;
      EXPECT_FALSE(text::Contains(c.decorso, words)) << folder << ": " << c.decorso;
    }
  }
  const auto& cuore = Of("chemio_adiuvante_completata");
  EXPECT_TRUE(text::Contains(cuore.terapia, "ramipril 5 mg")) << cuore.terapia;
  EXPECT_TRUE(text::Contains(cuore.terapia, "amlodipina 5 mg")) << cuore.terapia;
  EXPECT_TRUE(text::Contains(cuore.diagnosi, "colon")) << cuore.diagnosi;
}

// Near-miss: the same scheme while it runs («in corso il 6° di 8 cicli», «prosegue XELOX,
// prossimo ciclo il …») is the tumour's current treatment: capecitabine is taken, the decorso
// writes it under way, and the tumour is a neoplasia in progress for the question and the box.
TEST_F(TerapieConcluse, AChemotherapyStillRunningStaysCurrent) {
  const auto& c = Of("chemio_ancora_in_corso", *MakeDate(2025, 3, 20));
  EXPECT_TRUE(Has(c.classi, "chemioterapia"));
  EXPECT_TRUE(text::Contains(c.terapia, "capecitabina 1500 mg")) << c.terapia;
  EXPECT_TRUE(text::Contains(c.decorso, "in corso di chemioterapia")) << c.decorso;
  EXPECT_TRUE(c.q1);
  EXPECT_EQ(c.neoplasiaInAtto, "SI");
}

// An aromatase inhibitor «interrotto … switch a tamoxifene», a bisphosphonate «sospeso nel 2025»,
// a statin the patient «ha assunto fino al 05/2025, poi sostituita con ezetimibe»: the therapy
// gives tamoxifen and ezetimibe, not letrozole, alendronate or atorvastatin; the breast tumour,
// free of disease under tamoxifen, stays in hormone therapy. Near-miss: letrozole paused for a
// week around an operation and resumed, alendronate stopped for two weeks and taken up again, and
// a statin reduced stay current, at the new dose.
TEST_F(TerapieConcluse, AStoppedOrReplacedDrugGivesWayToTheNewOne) {
  const auto& sostituita = Of("ormonoterapia_sostituita");
  for (const char* gone : {"letrozolo", "alendron", "atorvastatina"})
    EXPECT_FALSE(text::Contains(sostituita.terapia, gone)) << gone << " / " << sostituita.terapia;
  for (const char* taken : {"tamoxifene 20 mg", "ezetimibe 10 mg", "colecalciferolo"})
    EXPECT_TRUE(text::Contains(sostituita.terapia, taken)) << taken << " / " << sostituita.terapia;
  EXPECT_TRUE(text::Contains(sostituita.decorso, "in corso di ormonoterapia")) << sostituita.decorso;
  EXPECT_TRUE(sostituita.q1);

  const auto& ripresa = Of("ormonoterapia_sospesa_e_ripresa");
  for (const char* taken : {"letrozolo 2,5 mg", "alendronico 70 mg", "atorvastatina 10 mg", "colecalciferolo"})
    EXPECT_TRUE(text::Contains(ripresa.terapia, taken)) << taken << " / " << ripresa.terapia;
  EXPECT_FALSE(text::Contains(ripresa.terapia, "atorvastatina 20 mg")) << ripresa.terapia;
  EXPECT_TRUE(text::Contains(ripresa.decorso, "in corso di ormonoterapia")) << ripresa.decorso;
}

}  // namespace
}  // namespace breluna::analysis
