#include "analysis/hooks.h"

#include "engine/refine/oncology_primary.h"

namespace breluna::analysis::hooks {
namespace {

// The stubs, in the order the driver calls them.
double RefertoAuthority(std::string_view) { return 1; }  // the default weight of an empty table
CFCoerenzaResult CheckCFCoerenza(const std::vector<DocInput>&) { return {}; }
std::vector<engine::DocParsed> MergeScannedPages(std::vector<engine::DocParsed> docs) { return docs; }
std::vector<engine::ClinicalTag> EnrichTagsFromDoc(const engine::DocParsed&) { return {}; }
void SetDemographicsFromCF(engine::ClinicalProfile&, const std::string&, const std::vector<std::string>&) {}
void AddMillewinExportToProfile(engine::ClinicalProfile&, const parser::MillewinExport&) {}
void ProfilePass(engine::ClinicalProfile&) {}  // each of the eleven passes
std::optional<engine::CoverageScore> ComputeCoverageScore(const std::vector<engine::DocParsed>&) { return std::nullopt; }
std::optional<engine::AnagraficaEstratta> ExtractAnagrafica(const std::string&, const std::vector<engine::DocParsed>&) {
  return std::nullopt;
}
std::optional<engine::Mess1750Evaluation> EvaluateMess1750(const engine::ClinicalProfile&) { return std::nullopt; }
ProvinciaRouting DeterminaProvinciaSperimentale(const std::optional<engine::AnagraficaEstratta>&) { return {}; }
std::vector<engine::FinalitaSuggestion> SuggerisciFinalitaRilascio(const engine::ClinicalProfile&) { return {}; }
engine::AccompagnamentoSuggestion SuggerisciAccompagnamento(const engine::ClinicalProfile&) { return {}; }
std::optional<engine::DisabilitaIntellettivaSuggestion> SuggerisciDisabilitaIntellettiva(const engine::ClinicalProfile&) {
  return std::nullopt;
}
engine::CheckboxSuggestions SuggerisciCheckboxes(const engine::ClinicalProfile&) { return {}; }
std::pair<int, bool> CalcolaEtaDaCF(const std::string&) { return {0, false}; }
CFAnagrafici DecodeCFAnagrafici(const std::string&) { return {}; }
std::string FormatProfile(const engine::ClinicalProfile&) { return ""; }
void generateText(EstrazioneResult&, bool, std::vector<std::string>&, const engine::ClinicalProfile&) {}
bool IsPatologiaSperimentale(std::string_view) { return false; }
AllegazioneResult BuildAllegatiWithFiltered(const std::vector<engine::DocParsed>&, const std::vector<std::string>&,
                                            const std::vector<engine::ProfiloCondizione>&,
                                            const std::vector<engine::FilteredCond>&, Time) {
  return {};
}
std::vector<Quesito> CheckQuesiti(const QuesitiInput&) { return {}; }
ValidationResult ValidateCertificato(const CertificatoDraft&) { return {}; }
ScoreResult Score(const ScoreInput&) { return {}; }
InvaliditaStimaResult BuildInvaliditaStima(const engine::ClinicalProfile&) { return {}; }
void TrackHubEvent(const std::string&, const Json&) {}
bool IsCondInvalidanteCertWithProfile(const engine::ClinicalProfile&, const engine::ProfiloCondizione&) { return false; }

Table& current() {
  static Table t = {
      RefertoAuthority,
      CheckCFCoerenza,
      MergeScannedPages,
      EnrichTagsFromDoc,
      SetDemographicsFromCF,
      AddMillewinExportToProfile,
      ProfilePass,  // ApplyTherapyClassMutex
      ProfilePass,  // ApplyKDIGOToIRCLabel
      ProfilePass,  // ApplyIMASubtypeToLabel
      ProfilePass,  // CollectAnamnesisEvents
      ProfilePass,  // CollectEsameObiettivo
      ProfilePass,  // ResolveExcludedDiagnoses
      ProfilePass,  // ResolveTemporalResolved
      ProfilePass,  // ResolveCardiacFE
      engine::EnsurePrimaryWhenMetastasisPresent,
      ProfilePass,  // ApplyCardineCheck
      ProfilePass,  // PruneModifiersByClosestLeftKw
      ComputeCoverageScore,
      ExtractAnagrafica,
      EvaluateMess1750,
      DeterminaProvinciaSperimentale,
      SuggerisciFinalitaRilascio,
      SuggerisciAccompagnamento,
      SuggerisciDisabilitaIntellettiva,
      SuggerisciCheckboxes,
      CalcolaEtaDaCF,
      DecodeCFAnagrafici,
      FormatProfile,
      generateText,
      IsPatologiaSperimentale,
      BuildAllegatiWithFiltered,
      CheckQuesiti,
      ValidateCertificato,
      Score,
      BuildInvaliditaStima,
      TrackHubEvent,
      IsCondInvalidanteCertWithProfile,
      engine::GeneraClinicalAlerts,
  };
  return t;
}

}  // namespace

const Table& Current() { return current(); }

ScopedTable::ScopedTable(Table t) : previous_(std::move(current())) { current() = std::move(t); }
ScopedTable::~ScopedTable() { current() = std::move(previous_); }

}  // namespace breluna::analysis::hooks
