#include "engine/pipeline/knowledge_steps.h"

#include "engine/knowledge/abbreviazione_k.h"
#include "engine/knowledge/accredited_sources.h"
#include "engine/tagging/anti_sections.h"
#include "engine/knowledge/cda2_authority.h"
#include "engine/knowledge/comuni_acronimi.h"
#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/relevance_tables.h"

#include "engine/knowledge/conditions.h"
#include "engine/knowledge/text_filters.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/knowledge/uncertainty_phrases.h"
#include "engine/knowledge/frattura_qualificatori.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/knowledge/medical_plural_expander.h"
#include "engine/knowledge/nomi_italiani.h"
#include "engine/knowledge/ortografia_accenti.h"
#include "engine/knowledge/ortografia_sigle.h"
#include "engine/knowledge/ortografia_trattino.h"
#include "engine/inps/experimental_pathologies.h"
#include "engine/refine/confidence.h"
#include "engine/refine/historical_events.h"
#include "engine/refine/oncology_aggregation.h"
#include "engine/refine/oncology_staging.h"
#include "engine/tagging/modifiers.h"
#include "engine/refine/progression_families.h"
#include "engine/refine/rejection_reasons.h"
#include "engine/profile/therapy_aggregation.h"
#include "engine/knowledge/alert_rules.h"
#include "engine/knowledge/diagnosis_exclusions.h"
#include "engine/knowledge/diagnosis_qualifiers.h"
#include "engine/knowledge/farmaci_italiani.h"
#include "engine/knowledge/hedging_rules.h"
#include "engine/knowledge/implicit_coverage.h"
#include "engine/knowledge/molecular_markers.h"
#include "engine/knowledge/score_conversions.h"
#include "engine/knowledge/score_definitions.h"
#include "engine/sections/anamnesis_qualifiers.h"
#include "engine/sections/context_qualifiers.h"

namespace breluna::engine {
namespace startup {

// Every entry reads at most one document. `text_filters.json` feeds two entries (21: pattern
// categories, 29: verbatim sections); each reads its own keys and words its own line. The
// orthography expanders (44 to 46) load their tables themselves when still empty; the entries
// of steps 43 to 49 that carry no document word their own messages.
const std::vector<Step>& KnowledgeSteps() {
  constexpr auto Core = OnFailure::Core;
  constexpr auto Optional = OnFailure::Optional;
  constexpr auto Own = OnFailure::Own;
  static const std::vector<Step> steps = {
      {1, "loadConditions", "conditions.json", Core, "conditions.json: %v", loadConditions},
      {2, "loadLabInference", "lab_inference.json", Core, "lab_inference.json: %v", loadLabInference},
      {3, "loadTherapyKeywords", "therapy_keywords.json", Core, "therapy_keywords.json: %v", loadTherapyKeywords},
      {4, "loadProcedureKeywords", "procedure_keywords.json", Core, "procedure_keywords.json: %v", loadProcedureKeywords},
      {5, "loadSelectionRates", "selection_rates.json", Optional, "WARN: selection_rates.json: %v", loadSelectionRates},
      {6, "loadSubsumptionRules", "subsumption_rules.json", Core, "subsumption_rules.json: %v", loadSubsumptionRules},
      {7, "loadHedgingRules", "hedging_rules.json", Core, "hedging_rules.json: %v", loadHedgingRules},
      {8, "loadLabRanges", "lab_ranges.json", Core, "lab_ranges.json: %v", loadLabRanges},
      {9, "loadLabSynonyms", "lab_synonyms.json", Core, "lab_synonyms.json: %v", loadLabSynonyms},
      {10, "loadATCMapping", "atc_mapping.json", Core, "atc_mapping.json: %v", loadATCMapping},
      {11, "loadFSELabMapping", "fse_lab_mapping.json", Core, "fse_lab_mapping.json: %v", loadFSELabMapping},
      {12, "loadDiagnosisSynonyms", "diagnosis_synonyms.json", Core, "diagnosis_synonyms.json: %v", loadDiagnosisSynonyms},
      {13, "loadDiagnosisExclusions", "diagnosis_exclusions.json", Core, "diagnosis_exclusions.json: %v", loadDiagnosisExclusions},
      {14, "loadAlertRules", "alert_rules.json", Core, "alert_rules.json: %v", loadAlertRules},
      {15, "loadScoreDefinitions", "score_definitions.json", Core, "score_definitions.json: %v", loadScoreDefinitions},
      {16, "loadFarmaciItaliani", "farmaci_italiani.json", Optional, "WARN: farmaci_italiani.json: %v", loadFarmaciItaliani},
      {17, "loadNomiItaliani", "nomi_italiani.json", Optional, "WARN: nomi_italiani.json: %v", loadNomiItaliani},
      {18, "loadComuniItaliani", "comuni_italiani.json", Optional, "WARN: comuni_italiani.json: %v", loadComuniItaliani},
      {19, "loadAcronimiMedici", "acronimi_medici.json", Optional, "WARN: acronimi_medici.json: %v", loadAcronimiMedici},
      // A malformed anamnesis_classification section stops the start on its own
      // ("compose_config.json anamnesis_classification: %w", reported with StopStart).
      {20, "loadComposeConfig", "compose_config.json", Optional, "WARN: compose_config.json: %v", loadComposeConfig},
      {21, "loadTextFilters", "text_filters.json", Optional, "WARN: text_filters.json: %v", loadTextFilters},
      {22, "loadLabAliases", "lab_aliases.json", Optional, "WARN: lab_aliases.json: %v", loadLabAliases},
      {23, "loadScoreConversions", "score_conversions.json", Optional, "WARN: score_conversions.json: %v", loadScoreConversions},
      {24, "loadDiagnosisQualifiers", "diagnosis_qualifiers.json", Optional, "WARN: diagnosis_qualifiers.json: %v", loadDiagnosisQualifiers},
      // A bad pattern is logged by the loader: "WARN: molecular_markers pattern invalido per %s: %v".
      {25, "loadMolecularMarkers", "molecular_markers.json", Optional, "WARN: molecular_markers.json: %v", loadMolecularMarkers},
      {26, "loadImplicitCoverage", "implicit_coverage.json", Optional, "WARN: implicit_coverage.json: %v", loadImplicitCoverage},
      {27, "loadUncertaintyPhrases", "uncertainty_phrases.json", Optional, "WARN: uncertainty_phrases.json: %v", loadUncertaintyPhrases},
      {28, "loadInpsRelevance", "inps_relevance.json", Optional, "WARN: inps_relevance.json: %v", loadInpsRelevance},
      // A verbatim pattern that does not compile stops the start (StopStart).
      {29, "loadVerbatimFilters", "text_filters.json", Optional, "WARN: verbatim sections in text_filters.json: %v", loadVerbatimFilters},
      {30, "loadClinicalMutex", "clinical_mutex.json", Optional, "WARN: clinical_mutex.json: %v", loadClinicalMutex},
      {31, "loadAnamnesisQualifiers", "anamnesis_qualifiers.json", Optional, "WARN: anamnesis_qualifiers.json: %v", loadAnamnesisQualifiers},
      {32, "loadClinicalDescriptors", "clinical_descriptors.json", Optional, "WARN: clinical_descriptors.json: %v", loadClinicalDescriptors},
      {33, "loadExperimentalPathologies", "experimental_pathologies.json", Optional, "WARN: experimental_pathologies.json: %v (uso registry hardcoded)", loadExperimentalPathologies},
      {34, "loadOncologyStaging", "oncology_staging.json", Optional, "WARN: oncology_staging.json: %v", loadOncologyStaging},
      {35, "loadOncologyAggregation", "oncology_aggregation.json", Optional, "WARN: oncology_aggregation.json: %v", loadOncologyAggregation},
      {36, "loadContextQualifiers", "context_qualifiers.json", Optional, "WARN: context_qualifiers.json: %v", loadContextQualifiers},
      {37, "loadAntiSections", "anti_sections.json", Core, "anti_sections.json: %w", loadAntiSections},
      // The two content checks on the weights stop the start with their own messages.
      {38, "loadCDA2Authority", "cda2_authority.json", Core, "cda2_authority.json: %w", loadCDA2Authority},
      // The content check stops the start with its own message.
      {39, "loadConfidenceConfig", "confidence_config.json", Core, "confidence_config.json: %w", loadConfidenceConfig},
      {40, "loadICD9Labels", kICD9LabelsDocument, Own, "", loadICD9Labels},
      {41, "loadHistoricalEvents", "historical_events.json", Core, "historical_events.json: %w", loadHistoricalEvents},
      {42, "enrichFromAccreditedSources", "", Own, "", enrichFromAccreditedSources},
      {43, "loadMedicalPluralExpander", "medical_plural.json", Optional, "[medical_plural_expander] parse error: %v", loadMedicalPluralExpander},
      {44, "espandiOrtografiaAccenti", "ortografia_accenti.json", Own, "", espandiOrtografiaAccenti},
      {45, "espandiOrtografiaTrattino", "ortografia_trattino.json", Own, "", espandiOrtografiaTrattino},
      {46, "espandiOrtografiaSigle", "ortografia_sigle.json", Own, "", espandiOrtografiaSigle},
      {47, "espandiAbbreviazioneK", "", Own, "", espandiAbbreviazioneK},
      {48, "expandFractureQualifiers", "frattura_qualificatori.json", Own, "", expandFractureQualifiers},
      // Uses the plural table of step 43.
      {49, "expandKeywordsToPlural", "", Own, "", expandKeywordsToPlural},
      {50, "loadProgressionFamilies", "progression_families.json", Optional, "[progression_families] parse error: %v", loadProgressionFamilies},
      {51, "loadTherapyCorrelations", "therapy_condition_correlation.json", Core, "therapy_condition_correlation.json: %w", loadTherapyCorrelations},
      {52, "loadRejectionReasons", "rejection_reasons.json", Core, "rejection_reasons.json: %w", loadRejectionReasons},
  };
  return steps;
}

}  // namespace startup

startup::LoadResult RunKnowledgeLoading(const jsondoc::Source& docs) {
  return RunKnowledgeLoadingOf(startup::KnowledgeSteps(), docs);
}

startup::LoadResult RunKnowledgeLoadingOf(const std::vector<startup::Step>& steps, const jsondoc::Source& docs) {
  auto& trace = startup::CurrentKnowledgeTrace();
  if (auto s = startup::RunSteps(steps, trace, docs); !s)
    return startup::StopStart(s.error());
  // The tables are those of the entries, each reported on its own entry.
  return startup::TableSizes{};
}

}  // namespace breluna::engine
