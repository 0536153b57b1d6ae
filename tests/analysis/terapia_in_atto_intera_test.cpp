// The therapy the patient takes now, whole: a course the reports call finished leaves the therapy
// and the texts while the drug they say goes on stays; every drug of a written therapy line
// reaches the therapy with its own dose; a GP's dated therapy table newer than a specialist letter
// is the whole list, at the dose of its newest row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "analysis/profile_to_viewmodel.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct CureInAttoDellaCartella {
  std::string terapia;  // the certificate's therapy line, lower case
  std::string testi;    // anamnesis and course texts, lower case
  std::map<std::string, std::string> correnti;  // current drug (active ingredient) -> its dose
  std::vector<std::string> pregressi;           // the drugs of the history
};

class TerapiaInAttoIntera : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(started_); }

  // The folder tests/analysis/data/<folder>, read on 10 June 2026.
  static const CureInAttoDellaCartella& Of(const std::string& folder) {
    static std::map<std::string, CureInAttoDellaCartella> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 10)));
    EXPECT_TRUE(got.has_value()) << folder;
    CureInAttoDellaCartella out;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      out.terapia = text::ToLower(compose::ComposeTerapiaV2(p).value_or(""));
      out.testi = text::ToLower(compose::ComposeAnamnesiV2(p).value_or("") + " | " + compose::ComposeDecorsoV2(p).value_or(""));
      Patient view = profileToViewModel(p);
      for (const auto& t : view.Terapie)
        for (const auto& f : t.Farmaci) out.correnti[text::ToLower(f.P)] = text::ToLower(f.Dose);
      for (const auto& t : view.TerapiePregresse)
        for (const auto& f : t.Farmaci) out.pregressi.push_back(text::ToLower(f.P));
    }
    return cache.emplace(folder, std::move(out)).first->second;
  }
  // Whether a current drug's active ingredient holds `drug`.
  static bool Current(const CureInAttoDellaCartella& c, std::string_view drug) {
    return std::ranges::any_of(c.correnti, [&](const auto& kv) { return text::Contains(kv.first, drug); });
  }
  static inline bool started_ = false;
};

// A course the newer report calls over (a taxane «portato a termine», FOLFOX «terminati», the
// radiotherapy «ultimata») is no current drug and no text writes it under way, while the drug the
// same report says goes on («prosegue trastuzumab e pertuzumab», «continua pemetrexed di
// mantenimento») is current. Near-misses: «completati 4 dei 6 cicli previsti» is a course under
// way; of a combination where one drug was «interrotto dopo il 4° ciclo», only that one retires.
TEST_F(TerapiaInAttoIntera, AFinishedCourseRetiresAndTheOneThatGoesOnStays) {
  struct Caso {
    const char* folder;
    std::vector<const char*> finiti, inCorso;
    bool chemioInCorso;  // whether the texts write a chemotherapy under way
  };
  const std::vector<Caso> casi = {
      {"cure_in_atto/taxano_finito_anti_her2_prosegue", {"docetaxel"}, {"trastuzumab", "pertuzumab", "letrozolo"}, false},
      {"cure_in_atto/chemio_e_radio_ultimate", {"oxaliplatino", "fluorouracile", "folinico"}, {"metformina", "atorvastatina"}, false},
      {"cure_in_atto/cicli_a_meta", {}, {"carboplatino", "paclitaxel", "enoxaparina"}, true},
      {"cure_in_atto/platino_sospeso_pemetrexed_prosegue", {"cisplatino"}, {"pemetrexed", "tiotropio"}, true},
  };
  for (const Caso& k : casi) {
    const auto& c = Of(k.folder);
    for (const char* drug : k.finiti) {
      EXPECT_FALSE(Current(c, drug)) << k.folder << ": " << drug;
      EXPECT_FALSE(text::Contains(c.terapia, drug)) << k.folder << ": " << drug << " / " << c.terapia;
    }
    for (const char* drug : k.inCorso) {
      EXPECT_TRUE(Current(c, drug)) << k.folder << ": " << drug;
      EXPECT_TRUE(text::Contains(c.terapia, drug)) << k.folder << ": " << drug << " / " << c.terapia;
    }
    EXPECT_EQ(text::Contains(c.testi, "in corso di chemioterapia"), k.chemioInCorso) << k.folder << ": " << c.testi;
    if (!k.chemioInCorso)
      for (const char* words : {"in trattamento con chemioterapia", "in corso di radioterapia", "in chemioterapia"})
        EXPECT_FALSE(text::Contains(c.testi, words)) << k.folder << ": " << c.testi;
  }
}

// The newer visit's «Terapia:» line gives the dose taken now, though its anamnesis names the same
// drug first without one («diabete mellito tipo 2 in metformina»).
TEST_F(TerapiaInAttoIntera, TheDoseIsTheNewerLinesEvenWhenProseNamesTheDrugFirst) {
  const auto& c = Of("cure_in_atto/chemio_e_radio_ultimate");
  EXPECT_TRUE(text::Contains(c.terapia, "metformina 1000 mg")) << c.terapia;
  EXPECT_FALSE(text::Contains(c.terapia, "500 mg")) << c.terapia;
  EXPECT_TRUE(text::Contains(c.terapia, "atorvastatina 20 mg")) << c.terapia;
}

// Every drug of one «Terapia in atto:» line reaches the therapy with its own dose: a fixed
// combination written with slashes and its paired strengths, a bisphosphonate once a month, an
// inhaled combination, an injection every four weeks, a drug «la sera», drops. Near-miss: the
// antibiotic of the allergy line and the anti-inflammatory the visit advises against stay out.
TEST_F(TerapiaInAttoIntera, EveryDrugOfATherapyLineIsReadWhole) {
  const auto& c = Of("terapia_riga_intera/visita_geriatrica");
  for (const char* drug : {"idroclorotiazide 20/12,5 mg", "bisoprololo 2,5 mg", "ibandron", "150 mg 1 cp ogni mese",
                           "formoterolo 100/6 mcg", "cianocobalamina 1000 mcg", "ogni 4 settimane", "quetiapina 25 mg la sera",
                           "colecalciferolo 10 gtt"})
    EXPECT_TRUE(text::Contains(c.terapia, drug)) << drug << " / " << c.terapia;
  EXPECT_FALSE(text::Contains(c.terapia, "12,5 mg 1 cp al mattino; olmesartan")) << c.terapia;
  EXPECT_FALSE(text::Contains(c.terapia, "10 g ")) << c.terapia;
  for (const char* out : {"amoxicillina", "clavulanico", "ketoprofene"}) {
    EXPECT_FALSE(text::Contains(c.terapia, out)) << out << " / " << c.terapia;
    EXPECT_FALSE(Current(c, out)) << out;
  }
}

// A GP's dated therapy table printed after a cardiology letter is the whole list: the letter's
// ivabradine, absent from the table, goes to the history; the statin takes the dose of the
// table's newest row (20 mg after 40 mg). Near-miss: the same table printed before the letter
// retires nothing, and the letter's newer 40 mg stays.
TEST_F(TerapiaInAttoIntera, ANewerGpTableIsTheWholeListAtItsNewestRow) {
  const auto& nuova = Of("terapia_tabella_del_curante/tabella_piu_recente");
  EXPECT_FALSE(Current(nuova, "ivabradina")) << nuova.terapia;
  EXPECT_FALSE(text::Contains(nuova.terapia, "ivabradina")) << nuova.terapia;
  EXPECT_TRUE(std::ranges::find(nuova.pregressi, "ivabradina") != nuova.pregressi.end());
  ASSERT_TRUE(nuova.correnti.contains("atorvastatina"));
  EXPECT_EQ(nuova.correnti.at("atorvastatina"), "20mg");
  for (const char* drug : {"bisoprololo", "ramipril", "acido acetilsalicilico"})
    EXPECT_TRUE(text::Contains(nuova.terapia, drug)) << drug << " / " << nuova.terapia;

  const auto& vecchia = Of("terapia_tabella_del_curante/lettera_piu_recente");
  EXPECT_TRUE(Current(vecchia, "ivabradina")) << vecchia.terapia;
  EXPECT_TRUE(text::Contains(vecchia.terapia, "ivabradina 5 mg")) << vecchia.terapia;
  ASSERT_TRUE(vecchia.correnti.contains("atorvastatina"));
  EXPECT_EQ(vecchia.correnti.at("atorvastatina"), "40 mg");
}

}  // namespace
}  // namespace breluna::analysis
