// The therapy the patient takes now, whole: a course the reports call finished leaves the therapy
// and the texts while the drug they say goes on stays; every drug of a written therapy line
// reaches the therapy with its own dose; a GP's dated therapy table newer than a specialist letter
// is the whole list, at the dose of its newest row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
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
  std::set<std::string> classiCorrenti, classiPregresse;  // the profile's therapy names, current and past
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
      for (const auto& t : p.Terapie) out.classiCorrenti.insert(t.Nome);
      for (const auto& t : p.TerapiePregresse) out.classiPregresse.insert(t.Nome);
    }
    return cache.emplace(folder, std::move(out)).first->second;
  }
  // Whether a current drug's active ingredient holds `drug`.
  static bool Current(const CureInAttoDellaCartella& c, std::string_view drug) {
    return std::ranges::any_of(c.correnti, [&](const auto& kv) { return text::Contains(kv.first, drug); });
  }
  // The drugs a folder ends are neither current nor in the therapy text; those it keeps are both.
  static void ExpectCourses(const char* folder, const CureInAttoDellaCartella& c, const std::vector<const char*>& finiti,
                            const std::vector<const char*>& inCorso) {
    for (const char* drug : finiti) {
      EXPECT_FALSE(Current(c, drug)) << folder << ": " << drug;
      EXPECT_FALSE(text::Contains(c.terapia, drug)) << folder << ": " << drug << " / " << c.terapia;
    }
    for (const char* drug : inCorso) {
      EXPECT_TRUE(Current(c, drug)) << folder << ": " << drug;
      EXPECT_TRUE(text::Contains(c.terapia, drug)) << folder << ": " << drug << " / " << c.terapia;
    }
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
    ExpectCourses(k.folder, c, k.finiti, k.inCorso);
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

// A report that ends a course by its class («ormonoterapia terminata») ends every drug of the
// class, whether an older report listed the drug or the same report still names it in its
// history. Near-miss: a newer report that lists the drug again («Terapia in atto: triptorelina»)
// starts it again.
TEST_F(TerapiaInAttoIntera, AClassEndedAsAWholeEndsItsDrugsUntilANewerListRestartsThem) {
  struct Caso {
    const char* folder;
    std::vector<const char*> finiti, inCorso;
  };
  const std::vector<Caso> casi = {
      {"cure_in_atto/ormonale_finita_in_lettera_successiva", {"leuprorelina", "bicalutamide"}, {"tamsulosina", "ramipril"}},
      {"cure_in_atto/ormonale_finita_poi_ripresa", {}, {"triptorelina", "tamsulosina"}},
  };
  for (const Caso& k : casi) {
    const auto& c = Of(k.folder);
    ExpectCourses(k.folder, c, k.finiti, k.inCorso);
    EXPECT_EQ(c.classiCorrenti.contains("ormonoterapia"), k.finiti.empty()) << k.folder;
    if (!k.finiti.empty()) EXPECT_FALSE(text::Contains(c.testi, "in corso di ormonoterapia")) << k.folder << ": " << c.testi;
  }
}

// The drug a stent or a balloon releases («stent a eluizione di sirolimus», «palloncino medicato
// al paclitaxel») is no therapy: neither an immunosuppressant nor a chemotherapy, current or past.
// Near-miss: the same drug in the transplant's therapy list, and a drug of its own «a rilascio
// prolungato», are current.
TEST_F(TerapiaInAttoIntera, TheDrugOfACoatedDeviceIsNoTherapy) {
  const auto& dispositivi = Of("cure_in_atto/stent_e_palloncino_medicati");
  for (const char* drug : {"sirolimus", "paclitaxel"}) {
    EXPECT_FALSE(Current(dispositivi, drug)) << drug;
    EXPECT_TRUE(std::ranges::find(dispositivi.pregressi, drug) == dispositivi.pregressi.end()) << drug;
  }
  for (const char* cls : {"immunosoppressore", "chemioterapia"}) {
    EXPECT_FALSE(dispositivi.classiCorrenti.contains(cls)) << cls;
    EXPECT_FALSE(dispositivi.classiPregresse.contains(cls)) << cls;
  }
  for (const char* words : {"immunosoppress", "chemioterap"})
    EXPECT_FALSE(text::Contains(dispositivi.testi + dispositivi.terapia, words)) << words << " / " << dispositivi.testi;
  EXPECT_TRUE(Current(dispositivi, "ticagrelor"));

  const auto& trapianto = Of("cure_in_atto/everolimus_antirigetto_e_stent");
  for (const char* drug : {"everolimus", "tacrolimus", "prednisone"}) {
    EXPECT_TRUE(Current(trapianto, drug)) << drug;
    EXPECT_TRUE(text::Contains(trapianto.terapia, drug)) << drug << " / " << trapianto.terapia;
  }
}

// The drugs only an old discharge letter names are no current therapy once a list written years
// later leaves them out, though that list shares only one drug with the letter. Near-miss: the
// same letter a few months before the list keeps them (a specialist lists its own drugs).
TEST_F(TerapiaInAttoIntera, DrugsOfALetterYearsOlderThanTheNewestListRetire) {
  const auto& anni = Of("cure_in_atto/farmaci_di_una_lettera_di_anni_prima");
  for (const char* drug : {"amiodarone", "furosemide", "lansoprazolo"}) {
    EXPECT_FALSE(Current(anni, drug)) << drug;
    EXPECT_FALSE(text::Contains(anni.terapia, drug)) << drug << " / " << anni.terapia;
  }
  for (const char* drug : {"metformina", "sitagliptin", "ramipril"}) EXPECT_TRUE(Current(anni, drug)) << drug;

  const auto& mesi = Of("cure_in_atto/farmaci_di_una_lettera_di_mesi_prima");
  for (const char* drug : {"amiodarone", "furosemide", "metformina", "sitagliptin"}) EXPECT_TRUE(Current(mesi, drug)) << drug;
}

// A chemotherapy written by its regimen's acronym is a chemotherapy with the status its report
// gives: «Prosegue FLOT … oggi il 3° ciclo» under way, «tre cicli di BEP terminati» over (and in
// the history). Near-miss: a regimen only proposed («Si propone FLOT … da iniziare») is none
// under way, and the «TC» of a scan is no regimen.
TEST_F(TerapiaInAttoIntera, ARegimenWrittenByItsAcronymIsAChemotherapyWithItsStatus) {
  struct Caso {
    const char* folder;
    bool corrente, pregressa;  // chemotherapy among the current therapies, among the past ones
  };
  const std::vector<Caso> casi = {
      {"cure_in_atto/schema_per_sigla_in_corso", true, false},
      {"cure_in_atto/schema_per_sigla_concluso", false, true},
      {"cure_in_atto/schema_per_sigla_proposto", false, false},
  };
  for (const Caso& k : casi) {
    const auto& c = Of(k.folder);
    EXPECT_EQ(c.classiCorrenti.contains("chemioterapia"), k.corrente) << k.folder;
    EXPECT_EQ(c.classiPregresse.contains("chemioterapia"), k.pregressa) << k.folder;
    EXPECT_EQ(text::Contains(c.testi, "in corso di chemioterapia"), k.corrente) << k.folder << ": " << c.testi;
  }
}

}  // namespace
}  // namespace breluna::analysis
