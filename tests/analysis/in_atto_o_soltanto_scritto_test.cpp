// What the patient has now, as against what a report only proposes, excludes or tells of the
// past: a device or a treatment proposed, on a waiting list or still to start is no device the
// patient carries and no therapy he takes; a psychiatric diagnosis excluded is none, an adjustment
// disorder is no major depression and a single episode in remission stays single; a targeted or
// immune therapy is no chemotherapy, lithium no antipsychotic, a radiosurgery done no current
// radiotherapy. Each folder has its near miss, which keeps what it says.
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
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct Letto {
  std::string diagnosi, decorso, terapia;  // lower case
  std::vector<std::string> classi;         // current therapy classes
  std::map<std::string, std::pair<std::string, std::string>> condizioni;  // name -> code, lower-case label
  bool q2 = false;                                                        // the gravity question
};

class InAttoOSoltantoScritto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(started_); }

  static const Letto& Of(const std::string& folder) {
    static std::map<std::string, Letto> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 12, 1)));
    EXPECT_TRUE(got.has_value()) << folder;
    Letto l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      l.terapia = text::ToLower(compose::ComposeTerapiaV2(p).value_or(""));
      for (const auto& t : p.Terapie) l.classi.push_back(t.Nome);
      for (const auto& c : p.Condizioni) l.condizioni[c.Nome] = {c.CodiceICD9, text::ToLower(c.Label)};
      const engine::QuesitiInput in = QuesitiOf(p);
      for (const auto& q : engine::CheckQuesiti(in))
        if (q.Codice == "Q2") l.q2 = q.Suggerito;
    }
    return cache.emplace(folder, std::move(l)).first->second;
  }
  static bool Has(const std::vector<std::string>& v, std::string_view s) { return std::ranges::find(v, s) != v.end(); }
  static inline bool started_ = false;
};

// A vagus nerve stimulator «proposta, in attesa di impianto» and a night ventilation «proposta, da
// avviare» are neither carried: no stimulator in the epilepsy's line, no ventilator dependence and
// no gravity question; a hip prosthesis on the waiting list is no prosthesis and a painkiller
// «da iniziare» no current therapy. Near misses: a stimulator carried since 2019 whose generator
// is «proposta» for replacement, and a ventilation the patient is on every night («In NIV
// notturna … in ventilazione non invasiva notturna domiciliare»).
TEST_F(InAttoOSoltantoScritto, AProposedDeviceOrTreatmentIsNotCarried) {
  struct Case {
    const char* folder;
    std::vector<const char*> decorsoHas, absent;  // absent: from the decorso, the diagnosi and the therapy
    const char* condizione;                       // a condition the profile must hold ("" for none)
    const char* senzaCondizione;                  // one it must not hold ("" for none)
    bool q2;
  } cases[] = {
      {"epilessia_candidata_stimolatore", {"3 crisi al mese"}, {"stimolatore", "vns"}, "epilessia", "", false},
      {"epilessia_generatore_da_sostituire", {"portatore di stimolatore vagale (vns)"}, {}, "epilessia", "", false},
      {"bpco_ventilazione_in_valutazione", {}, {"ventilatore", "ventilazione"}, "bpco", "supporto_respiratorio", false},
      {"bpco_ventilazione_notturna", {}, {}, "supporto_respiratorio", "", true},
      {"coxartrosi_protesi_in_attesa", {"coxartrosi"}, {"protesi", "tapentadolo"}, "", "protesi_articolare", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto& l = Of(std::string("non_ancora_in_atto/") + c.folder);
    for (const char* want : c.decorsoHas) EXPECT_TRUE(text::Contains(l.decorso, want)) << want << " / " << l.decorso;
    for (const char* unwanted : c.absent)
      for (const std::string* t : {&l.decorso, &l.diagnosi, &l.terapia})
        EXPECT_FALSE(text::Contains(*t, unwanted)) << unwanted << " / " << *t;
    if (*c.condizione) { EXPECT_TRUE(l.condizioni.contains(c.condizione)) << c.condizione; }
    if (*c.senzaCondizione) { EXPECT_FALSE(l.condizioni.contains(c.senzaCondizione)) << c.senzaCondizione; }
    EXPECT_EQ(l.q2, c.q2);
  }
}

// The episode the diagnosis calls current («episodio attuale», «in atto») is the one the label
// names, never a past one; a major depression the psychiatrist excludes beside an adjustment
// disorder «con umore depresso» is no major depression; «episodio … singolo, in remissione
// parziale» is a single episode, not a recurrent disorder. Near miss: a recurrent depression
// with its episode «in atto» stays recurrent.
TEST_F(InAttoOSoltantoScritto, TheCurrentEpisodeIsTheOneTheReportCallsCurrent) {
  struct Case {
    const char* folder;
    const char* condizione;
    const char* codice;  // the code's leading digits
    std::vector<const char*> labelHas, labelLacks;
    const char* senzaCondizione;
  } cases[] = {
      {"bipolare_episodio_attuale_ipomaniacale", "disturbo_bipolare", "296.", {"tipo i"}, {"depressivo", "maniacale"}, ""},
      {"depressione_esclusa_adattamento", "depressione", "309.0", {"adattamento"}, {"maggiore"}, "depressione_maggiore"},
      {"depressione_singola_remissione_parziale", "depressione_maggiore", "296.2", {"episodio singolo"}, {"ricorrente"}, ""},
      {"depressione_ricorrente_in_atto", "depressione_maggiore", "296.3", {"ricorrente"}, {"singolo"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto& l = Of(std::string("episodio_psichico/") + c.folder);
    ASSERT_TRUE(l.condizioni.contains(c.condizione)) << c.condizione;
    const auto& [codice, label] = l.condizioni.at(c.condizione);
    EXPECT_TRUE(codice.starts_with(c.codice)) << codice;
    for (const char* want : c.labelHas) EXPECT_TRUE(text::Contains(label, want)) << want << " / " << label;
    for (const char* unwanted : c.labelLacks) EXPECT_FALSE(text::Contains(label, unwanted)) << unwanted << " / " << label;
    if (*c.senzaCondizione) { EXPECT_FALSE(l.condizioni.contains(c.senzaCondizione)) << c.senzaCondizione; }
  }
}

// A drug tried and stopped, listed among the earlier lines or the failed ones, or given for days
// to treat a relapse is no current therapy, while the drug the same report gives «in atto» is;
// an optic neuritis told as the relapse of a multiple sclerosis is that sclerosis, not a second
// disease; a depression of years ago, its antidepressant stopped, is no current illness beside a
// schizophrenia or a bipolar disorder, whose psychotic decompensation now is the episode the
// decorso names. The seizure count and the last seizure are stated however
// the report words them, and a stimulator only proposed is not carried. Near misses: a depression
// under treatment now beside a schizophrenia stays and a decompensation of years ago is none now,
// and a progressive sclerosis keeps its form.
TEST_F(InAttoOSoltantoScritto, ATriedDrugOrAPastEpisodeIsNoCurrentItem) {
  struct Case {
    const char* folder;
    std::vector<const char*> terapiaHas, terapiaLacks, decorsoHas, decorsoLacks, condizioni, senzaCondizioni;
  } cases[] = {
      {"epilessia_farmaci_provati",
       {"lacosamide"},
       {"levetiracetam", "topiramato", "carbamazepina"},
       {"2-3 crisi al mese", "ultima crisi 28/04/2026"},
       {"stimolatore", "vns"},
       {"epilessia"},
       {}},
      {"epilessia_linee_precedenti",
       {"lacosamide"},
       {"levetiracetam", "lamotrigina", "topiramato", "oxcarbazepina", "perampanel"},
       {"1 crisi al mese", "ultima crisi 02/09/2026"},
       {"stimolatore", "vns"},
       {"epilessia"},
       {}},
      {"epilessia_ultima_crisi_raccontata",
       {"lacosamide", "levetiracetam"},
       {"lamotrigina", "carbamazepina"},
       {"2 crisi al mese", "ultima crisi 21/07/2026"},
       {"12/03/2026", "stimolatore", "vns"},
       {"epilessia"},
       {}},
      {"sclerosi_poussee_recidivante",
       {},
       {"metilprednisolone"},
       {"edss 3,5", "recidivante-remittente"},
       {"progressiv", "neurite"},
       {"sclerosi_multipla"},
       {"atrofia_ottica"}},
      {"sclerosi_secondaria_progressiva", {}, {}, {"edss 6,5", "secondariamente progressiva"}, {"recidivante"}, {"sclerosi_multipla"}, {}},
      {"bipolare_depressione_remota",
       {"litio"},
       {"paroxetina"},
       {"episodio maniacale"},
       {"depress"},
       {"disturbo_bipolare"},
       {"depressione", "depressione_maggiore"}},
      {"schizofrenia_depressione_di_anni_fa",
       {"aripiprazolo"},
       {"escitalopram"},
       {"schizofrenia", "scompenso psicotico in atto"},
       {"depress"},
       {"schizofrenia"},
       {"depressione", "depressione_maggiore"}},
      {"schizofrenia_con_depressione_in_cura",
       {"sertralina", "paliperidone"},
       {},
       {"depressivo"},
       {"scompenso"},
       {"schizofrenia", "depressione_maggiore"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto& l = Of(std::string("terapie_ed_episodi/") + c.folder);
    for (const char* want : c.terapiaHas) EXPECT_TRUE(text::Contains(l.terapia, want)) << want << " / " << l.terapia;
    for (const char* unwanted : c.terapiaLacks) EXPECT_FALSE(text::Contains(l.terapia, unwanted)) << unwanted << " / " << l.terapia;
    for (const char* want : c.decorsoHas) EXPECT_TRUE(text::Contains(l.decorso, want)) << want << " / " << l.decorso;
    for (const char* unwanted : c.decorsoLacks)
      for (const std::string* t : {&l.decorso, &l.diagnosi}) EXPECT_FALSE(text::Contains(*t, unwanted)) << unwanted << " / " << *t;
    for (const char* k : c.condizioni) EXPECT_TRUE(l.condizioni.contains(k)) << k;
    for (const char* k : c.senzaCondizioni) EXPECT_FALSE(l.condizioni.contains(k)) << k;
  }
}

// A kinase inhibitor (abemaciclib, alectinib) is targeted therapy and an anti-PD-1 antibody
// (cemiplimab) immunotherapy: neither is a chemotherapy in the therapy classes or the texts.
// Lithium is a mood stabiliser, no antipsychotic or antidepressant; a radiosurgery «eseguita …,
// completata» is past, no current radiotherapy. Near miss: carboplatin and paclitaxel under way
// are a chemotherapy in progress.
TEST_F(InAttoOSoltantoScritto, ATherapyIsNamedByItsOwnClass) {
  struct Case {
    const char* folder;
    std::vector<const char*> classi, senzaClassi;
    std::vector<const char*> decorsoHas, absent;  // absent: from the decorso and the diagnosi
  } cases[] = {
      {"mammella_ciclina_e_letrozolo", {"target_therapy", "ormonoterapia"}, {"chemioterapia"}, {}, {"chemioterap"}},
      {"polmone_inibitore_alk",
       {"target_therapy"},
       {"chemioterapia"},
       {"in corso di terapia a bersaglio molecolare"},
       {"chemioterap"}},
      {"cute_anti_pd1", {"immunoterapia"}, {"chemioterapia", "target_therapy"}, {}, {"chemioterap"}},
      {"metastasi_cerebrale_radiochirurgia_eseguita",
       {"stabilizzante_umore", "target_therapy"},
       {"antipsicotico", "antidepressivo", "radioterapia", "chemioterapia"},
       {},
       {"radio", "antipsicotic", "chemioterap"}},
      {"polmone_chemio_in_corso", {"chemioterapia"}, {}, {"in corso di chemioterapia"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto& l = Of(std::string("classi_di_farmaco/") + c.folder);
    for (const char* k : c.classi) EXPECT_TRUE(Has(l.classi, k)) << k;
    for (const char* k : c.senzaClassi) EXPECT_FALSE(Has(l.classi, k)) << k;
    for (const char* want : c.decorsoHas) EXPECT_TRUE(text::Contains(l.decorso, want)) << want << " / " << l.decorso;
    for (const char* unwanted : c.absent)
      for (const std::string* t : {&l.decorso, &l.diagnosi})
        EXPECT_FALSE(text::Contains(*t, unwanted)) << unwanted << " / " << *t;
  }
}

}  // namespace
}  // namespace breluna::analysis
