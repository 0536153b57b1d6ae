// What grades each condition, as the decorso, the functional status, the questions and the
// estimate read it from small folders: the dependence and the care the reports write (from the
// newest report that writes them), an epilepsy's seizures, resistance and stimulator, and the
// severity word that follows the grades the reports give.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/run_analysis.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/quesiti.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/functional_status.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class GradiNelDecorso : public QuietFolderTest {
 protected:
  struct Letto {
    std::shared_ptr<engine::ClinicalProfile> profilo;
    std::vector<Quesito> quesiti;
    std::string decorso, statoFunzionale;
  };
  static Letto leggiCartella(std::string_view folder) {
    AnalysisResult r = runAnalysis(
        Config{}, nullptr, AnalysisRequest{.Dir = testutil::SourceDir() + "/tests/analysis/data/" + std::string(folder)},
        Today());
    Letto out;
    out.profilo = r.Profilo;
    out.quesiti = r.Quesiti;
    if (!r.Profilo) {
      ADD_FAILURE() << folder << ": no profile";
      return out;
    }
    // The decorso as the application writes it.
    out.decorso = QuietAnalysisOf(folder, Today()).texts.Decorso;
    out.statoFunzionale = engine::assessFunctionalStatus(*r.Profilo);
    return out;
  }
  static bool proposto(const Letto& l, std::string_view codice) {
    for (const auto& q : l.quesiti)
      if (q.Codice == codice) return q.Suggerito;
    ADD_FAILURE() << "no " << codice;
    return false;
  }
  // The day every analysis of this suite runs on.
  static Steps Today() { return StepsAt(*MakeDate(2026, 6, 15)); }
};

// The dependence the reports write in words, the transfers, the bed, the continuous care and who
// gives it are the functional status, from the newest report: a dementia confined to bed (an older
// visit's «dipendente in 4 ADL su 6» is no longer the patient's), a lymphoma with a depression
// whose psychiatrist writes the basic activities done by the husband, who assists her continuously
// (the haematologist's older help with the shopping gives way). The dementia's dependence is the
// gravity question's, and the bed the transport question's. Near miss: a Parkinson's disease
// autonomous in the basic activities and the transfers, with the wife's help only with the
// drugs, and a rehabilitation whose admission Barthel the discharge one replaced: no dependence,
// no severe picture.
TEST_F(GradiNelDecorso, DependenceAndCareAreTheNewestReportsWords) {
  struct Case {
    const char* folder;
    std::vector<const char*> stated, absent;
    bool gravita, trasporto, severo;
  } cases[] = {
      {"autonomia_demenza_allettata",
       {"allettamento (04/2026)", "ADL 0/6 (04/2026)", "non autonomia nei trasferimenti (04/2026)",
        "necessita di assistenza continua (04/2026)", "assistenza del figlio (04/2026)"},
       {"4 ADL su 6", "aiuto per il bagno", "Non autosufficiente nelle attività"},
       true, true, true},
      {"autonomia_linfoma_e_depressione",
       {"non autonomia nelle attività della vita quotidiana (03/2026)", "necessita di assistenza continua (03/2026)"},
       {"sorella", "spesa", "IADL"},
       true, false, true},
      {"autonomia_adl_di_base_conservata",
       {"Barthel 85 (02/2026)"},
       {"Barthel 30", "non autonomia", "dipendenza", "trasferimenti", "moglie", "assistenza"},
       false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto l = leggiCartella(c.folder);
    for (const char* want : c.stated) EXPECT_TRUE(text::Contains(l.statoFunzionale, want)) << want << " in " << l.statoFunzionale;
    for (const char* unwanted : c.absent) {
      EXPECT_FALSE(text::Contains(l.statoFunzionale, unwanted)) << unwanted << " in " << l.statoFunzionale;
      EXPECT_FALSE(text::Contains(l.decorso, unwanted)) << unwanted << " in " << l.decorso;
    }
    // The decorso states what the functional status decided, each finding once.
    for (const char* want : c.stated) {
      const std::string finding(want, std::string_view(want).find(" ("));
      EXPECT_TRUE(text::Contains(text::ReplaceAll(l.decorso, "attivita'", "attività"), finding)) << finding << " in " << l.decorso;
    }
    EXPECT_EQ(proposto(l, "Q2"), c.gravita);
    EXPECT_EQ(proposto(l, "Q3"), c.trasporto);
    EXPECT_EQ(text::Contains(l.decorso, "quadro clinico severo"), c.severo) << l.decorso;
  }
}

// An epilepsy's line carries what grades it as the newest report writes it: the seizure type,
// the count per month, the last seizure, the focus and its side, the drugs it resisted and the
// vagus nerve stimulator; the estimate takes the monthly voice of a focal epilepsy. Near miss: an
// epilepsy «non crisi da 3 anni» is seizure-free (its voice, and no seizure count in the line),
// a stimulator proposed years ago and never fitted, or proposed today and not yet chosen, is no
// device, and «non farmacoresistente» no resistance.
TEST_F(GradiNelDecorso, EpilepsyLineCarriesSeizuresResistanceAndDevice) {
  struct Case {
    const char* folder;
    std::vector<const char*> stated, absent;
    const char* codDm;
  } cases[] = {
      {"epilessia_farmacoresistente_con_vns",
       {"crisi focali con alterazione della consapevolezza", "3-4 crisi al mese", "ultima crisi 09/04/2026",
        "focus temporale sinistro", "resistente a 4 farmaci", "stimolatore vagale"},
       {"6-8"},
       "2004"},
      {"epilessia_libera_vns_solo_proposta",
       {},
       {"stimolatore", "VNS", "resistent", "crisi al mese", "crisi mensili"},
       "2008"},
      // A stimulation proposed in the visit that counts the seizures, the patient still deciding.
      {"epilessia_stimolazione_vagale_in_sospeso", {"4 crisi al mese"}, {"stimolatore", "VNS"}, "2004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto l = leggiCartella(c.folder);
    ASSERT_TRUE(l.profilo);
    const std::string decorso = l.decorso;
    ASSERT_TRUE(text::Contains(text::ToLower(decorso), "epilessia")) << decorso;
    for (const char* want : c.stated) EXPECT_TRUE(text::Contains(decorso, want)) << want << " in " << decorso;
    for (const char* unwanted : c.absent) EXPECT_FALSE(text::Contains(decorso, unwanted)) << unwanted << " in " << decorso;
    const engine::InvaliditaCondizione r = engine::WithCertificateFacts(*l.profilo, [&](const engine::ClinicalProfile& p) {
      for (const auto& cond : p.Condizioni)
        if (cond.Nome == "epilessia") return engine::InvaliditaDi(engine::FactsOf(p), cond);
      return engine::InvaliditaCondizione{};
    });
    EXPECT_EQ(r.CodDM, c.codDm);
  }
}

// The severity word follows the grade the reports give: a stroke's outcome at a modified Rankin
// of 4 is a severe picture whatever the catalogue says of the stroke, a dementia confined to bed
// is one, and a dementia at CDR 3 is called severe in its prognosis, not «moderata-severa». Near miss: the same outcome at Rankin 2,
// walking without aids, stays below severe.
TEST_F(GradiNelDecorso, SeverityWordFollowsTheReportsGrade) {
  struct Case {
    const char* folder;
    bool severo;
    const char* want;  // words the decorso must hold besides, "" for none
  } cases[] = {
      {"gravita_rankin_quattro", true, "mRS 4"},
      {"autonomia_demenza_allettata", true, ""},
      {"gravita_demenza_cdr_tre", true, "demenza severa (CDR 3"},
      {"gravita_rankin_due", false, "mRS 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letto l = leggiCartella(c.folder);
    EXPECT_EQ(text::Contains(l.decorso, "quadro clinico severo"), c.severo) << l.decorso;
    if (!c.severo) EXPECT_FALSE(text::Contains(l.decorso, "severo")) << l.decorso;
    if (*c.want) EXPECT_TRUE(text::Contains(l.decorso, c.want)) << l.decorso;
    EXPECT_FALSE(text::Contains(l.decorso, "moderata-severa")) << l.decorso;
  }
}

}  // namespace
}  // namespace breluna::analysis
