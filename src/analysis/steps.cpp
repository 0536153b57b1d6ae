#include "analysis/steps.h"


#include "analysis/text_generation.h"
#include "common/clock.h"

#include "engine/inps/allegati.h"
#include "engine/inps/documentation_score.h"
#include "engine/inps/experimental_pathologies.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/validator.h"
#include "engine/tagging/enrich_tags.h"
#include "engine/knowledge/referto_authority.h"

namespace breluna::analysis {
namespace {

// The driver asks only whether a code is of a pilot pathology, not which one.
bool IsPatologiaSperimentale(std::string_view code) { return engine::IsPatologiaSperimentale(code).has_value(); }

// The driver gives the attachment step one reference time, the analysis start.
AllegazioneResult BuildAllegatiWithFiltered(const std::vector<engine::RefertoAnnotato>& allegabili,
                                            const std::vector<std::string>& codes,
                                            const std::vector<engine::RefertoAnnotato>& referti,
                                            const std::vector<engine::ProfiloCondizione>& conds,
                                            const std::vector<engine::FilteredCond>& filtered, Time reference) {
  return engine::BuildAllegatiWithFiltered(allegabili, codes, referti, conds, filtered, reference);
}

// The analysis offers no ICD-9-CM database, so the score runs without a code checker.
ScoreResult Score(const ScoreInput& in) { return engine::Engine{}.Score(in); }

// The analysis' texts come from the composer's own entry points.
void composeTexts(EstrazioneResult& e, bool composerV2, std::vector<std::string>& warnings,
                  const engine::ClinicalProfile& profile) {
  generateText(e, composerV2, warnings, profile);
}

}  // namespace

const Steps& RealSteps() {
  static const Steps t = {
      [] { return Now(); },
      parser::Tools{},
      engine::RefertoAuthority,
      CheckCFCoerenza,
      MergeScannedPages,
      engine::EnrichTagsFromDoc,
      {},
      composeTexts,
      IsPatologiaSperimentale,
      BuildAllegatiWithFiltered,
      engine::CheckQuesiti,
      engine::ValidateCertificato,
      Score,
      engine::BuildInvaliditaStima,
      engine::IsCondInvalidanteCertWithProfile,
      engine::GeneraClinicalAlerts,
  };
  return t;
}

Steps StepsAt(Time now) {
  Steps s = RealSteps();
  s.Clock = [now] { return now; };
  return s;
}

}  // namespace breluna::analysis
