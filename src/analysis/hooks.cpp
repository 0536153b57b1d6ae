#include "analysis/hooks.h"

#include "engine/profile/anamnesis_dates.h"
#include "engine/profile/causal_chains.h"
#include "engine/refine/oncology_primary.h"
#include "engine/profile/modifier_pruning.h"
#include "engine/profile/profile_text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/profile/demographics.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/tagging/enrich_tags.h"
#include "engine/knowledge/referto_authority.h"
#include "engine/refine/coverage_score.h"
#include "engine/refine/diagnosis_exclusion.h"
#include "engine/refine/resolved_temporal.h"
#include "engine/refine/fe_recency_resolver.h"
#include "engine/refine/ima_subtype.h"
#include "engine/refine/irc_kdigo_override.h"

namespace breluna::analysis::hooks {
namespace {

// The stubs of the steps not built yet, in the order the driver calls them; the built steps
// are the engine's own functions, named in the table below.
std::vector<engine::DocParsed> MergeScannedPages(std::vector<engine::DocParsed> docs) { return docs; }
void AddMillewinExportToProfile(engine::ClinicalProfile&, const parser::MillewinExport&) {}
void ProfilePass(engine::ClinicalProfile&) {}  // each of the passes not built yet
std::optional<engine::Mess1750Evaluation> EvaluateMess1750(const engine::ClinicalProfile&) { return std::nullopt; }
ProvinciaRouting DeterminaProvinciaSperimentale(const std::optional<engine::AnagraficaEstratta>&) { return {}; }
std::vector<engine::FinalitaSuggestion> SuggerisciFinalitaRilascio(const engine::ClinicalProfile&) { return {}; }
engine::AccompagnamentoSuggestion SuggerisciAccompagnamento(const engine::ClinicalProfile&) { return {}; }
std::optional<engine::DisabilitaIntellettivaSuggestion> SuggerisciDisabilitaIntellettiva(const engine::ClinicalProfile&) {
  return std::nullopt;
}
engine::CheckboxSuggestions SuggerisciCheckboxes(const engine::ClinicalProfile&) { return {}; }
void generateText(EstrazioneResult&, bool, std::vector<std::string>&, const engine::ClinicalProfile&) {}
bool IsPatologiaSperimentale(std::string_view) { return false; }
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
      engine::SetDemographicsFromCF,
      AddMillewinExportToProfile,
      ProfilePass,  // ApplyTherapyClassMutex
      [](engine::ClinicalProfile& p) { engine::ApplyKDIGOToIRCLabel(&p); },
      [](engine::ClinicalProfile& p) { engine::ApplyIMASubtypeToLabel(&p); },
      engine::CollectAnamnesisEvents,
      ProfilePass,  // CollectEsameObiettivo
      engine::ResolveExcludedDiagnoses,
      engine::ResolveTemporalResolved,
      [](engine::ClinicalProfile& p) { engine::ResolveCardiacFE(&p); },
      engine::EnsurePrimaryWhenMetastasisPresent,
      ProfilePass,  // ApplyCardineCheck
      engine::PruneModifiersByClosestLeftKw,
      [](const std::vector<engine::DocParsed>& docs) -> std::optional<engine::CoverageScore> {
        return engine::ComputeCoverageScore(docs);
      },
      engine::ExtractAnagrafica,
      EvaluateMess1750,
      DeterminaProvinciaSperimentale,
      SuggerisciFinalitaRilascio,
      SuggerisciAccompagnamento,
      SuggerisciDisabilitaIntellettiva,
      SuggerisciCheckboxes,
      engine::CalcolaEtaDaCF,
      engine::DecodeCFAnagrafici,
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
