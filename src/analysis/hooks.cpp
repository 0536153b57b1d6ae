#include "analysis/hooks.h"

#include "engine/profile/profile_text.h"
#include "engine/inps/experimental_pathologies.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/tagging/enrich_tags.h"
#include "engine/knowledge/referto_authority.h"

namespace breluna::analysis::hooks {
namespace {

// The driver asks only whether a code is of a pilot pathology, not which one.
bool IsPatologiaSperimentale(std::string_view code) { return engine::IsPatologiaSperimentale(code).has_value(); }

// The stubs of the steps not built yet, in the order the driver calls them; the built steps
// are the engine's own functions, named in the table below.
std::vector<engine::DocParsed> MergeScannedPages(std::vector<engine::DocParsed> docs) { return docs; }
void generateText(EstrazioneResult&, bool, std::vector<std::string>&, const engine::ClinicalProfile&) {}
AllegazioneResult BuildAllegatiWithFiltered(const std::vector<engine::DocParsed>&, const std::vector<std::string>&,
                                            const std::vector<engine::ProfiloCondizione>&,
                                            const std::vector<engine::FilteredCond>&, Time) {
  return {};
}
ValidationResult ValidateCertificato(const CertificatoDraft&) { return {}; }
ScoreResult Score(const ScoreInput&) { return {}; }
void TrackHubEvent(const std::string&, const Json&) {}

Table& current() {
  static Table t = {
      engine::RefertoAuthority,
      engine::CheckCFCoerenza,
      MergeScannedPages,
      engine::EnrichTagsFromDoc,
      engine::FormatProfile,
      generateText,
      IsPatologiaSperimentale,
      BuildAllegatiWithFiltered,
      engine::CheckQuesiti,
      ValidateCertificato,
      Score,
      engine::BuildInvaliditaStima,
      TrackHubEvent,
      engine::IsCondInvalidanteCertWithProfile,
      engine::GeneraClinicalAlerts,
  };
  return t;
}

}  // namespace

const Table& Current() { return current(); }

ScopedTable::ScopedTable(Table t) : previous_(std::move(current())) { current() = std::move(t); }
ScopedTable::~ScopedTable() { current() = std::move(previous_); }

}  // namespace breluna::analysis::hooks
