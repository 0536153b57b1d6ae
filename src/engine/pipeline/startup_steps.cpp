/*
 * Lays out the engine's start as data: two tables whose rows tie a module to its entry point, the
 * document it reads, what a failure means and the message to give. Run hands both tables, the
 * knowledge list and the document source to RunStages; nothing here opens a document or handles an
 * error itself. The first table's entries leave each module with its fixed sets ready and its
 * loadable tables empty, and the second table's loaders then fill them, so the stages cannot be
 * swapped. The rows stay the same for the life of the program, and a repeated start renews only
 * the modules' own state.
 */
#include "engine/pipeline/startup_steps.h"

#include "engine/knowledge/accredited_sources.h"
#include "engine/sections/aggravamento.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/finish/demographics.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/knowledge/fiscal_code.h"
#include "engine/model/profilo_clinico.h"
#include "engine/knowledge/anamnesis_positive_context.h"
#include "engine/knowledge/anti_keyword_altra_lesione.h"
#include "engine/tagging/anti_sections.h"
#include "engine/knowledge/body_system_export.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/clause_scoping.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/encoding_repair.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/condition_cross_links.h"
#include "engine/sections/condition_score_map.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/confini_struttura.h"
#include "engine/knowledge/data_prima_diagnosi.h"
#include "engine/refine/confidence.h"
#include "engine/refine/dm_strength.h"
#include "engine/refine/ranking_demote.h"
#include "engine/knowledge/referto_authority.h"
#include "engine/refine/complication_routing.h"
#include "engine/refine/dedup_parent_child_codes.h"
#include "engine/refine/aggregator_dedup.h"
#include "engine/refine/etiology_chain_dedup.h"
#include "engine/refine/fe_recency_resolver.h"
#include "engine/refine/ima_subtype.h"
#include "engine/refine/irc_kdigo_override.h"
#include "engine/refine/multi_site_collapse.h"
#include "engine/refine/oncology_markers.h"
#include "engine/refine/oncology_primary.h"
#include "engine/knowledge/icd9_disambiguator.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/inps/grave_icd9_dm2007.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/inps_pct_variant_overrides.h"
#include "engine/inps/experimental_pathologies.h"
#include "engine/inps/province_italiane.h"
#include "engine/inps/province_sperimentali.h"
#include "engine/inps/vecchio_cert_suggestions.h"
#include "engine/inps/verify_neoplasia.h"
#include "engine/inps/mess1750_evaluator.h"
#include "engine/tagging/enrich_tags.h"
#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/extract_imaging.h"
#include "engine/tagging/extract_visita.h"
#include "engine/tagging/lifestyle_extractor.h"
#include "engine/tagging/farmaci_atc.h"
#include "engine/tagging/icd9_inline_context.h"
#include "engine/knowledge/keyword_non_seguita_da.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/lab_matrix_guard.h"
#include "engine/tagging/lab_name_aliases.h"
#include "engine/tagging/lab_qualitative.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/tagging/metatag_lab.h"
#include "engine/pipeline/knowledge_steps.h"
#include "engine/profile/label_enrichment.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/refine/diagnosis_exclusion.h"
#include "engine/refine/hallucination_guardrail.h"
#include "engine/refine/historical_events.h"
#include "engine/refine/recent_lab_active.h"
#include "engine/refine/concept_graph.h"
#include "engine/refine/documentation_depth.h"
#include "engine/refine/drug_corroboration.h"
#include "engine/knowledge/drug_suspension.h"
#include "engine/refine/narrative_chronic.h"
#include "engine/refine/qualificatori_etichetta.h"
#include "engine/refine/severe_hallucination.h"
#include "engine/refine/branche_apparato.h"
#include "engine/refine/resolved_temporal.h"
#include "engine/knowledge/medical_plural_expander.h"
#include "engine/knowledge/medical_taxonomy.h"
#include "engine/tagging/modifiers.h"
#include "engine/tagging/moduli_questionario.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/tagging/ordernote_hypothesis.h"
#include "engine/tagging/organo_estraneo.h"
#include "engine/knowledge/sezioni_assertive.h"
#include "engine/knowledge/soglia_riferimento.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/knowledge/ortografia_accenti.h"
#include "engine/knowledge/ortografia_sigle.h"
#include "engine/knowledge/ortografia_trattino.h"
#include "engine/knowledge/parser_vocabulary.h"
#include "engine/refine/label_code_agreement.h"
#include "engine/refine/staging_label_sync.h"
#include "engine/refine/score_to_cond_stadio.h"
#include "engine/scores/cardiac_phenotype.h"
#include "engine/scores/cardine_check.h"
#include "engine/profile/gp_record_merge.h"
#include "engine/scores/severity_qualifiers.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/sections/context_qualifiers.h"
#include "engine/sections/esame_obiettivo.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/stadio_casing.h"
#include "engine/tagging/tnm_parser.h"
#include "engine/knowledge/unita_grafia.h"
#include "engine/knowledge/section_pii.h"
#include "engine/knowledge/window_config.h"

namespace breluna::engine {
namespace startup {
namespace {

// The engine cannot work without a Core row's document, so a failure there stops the start. These
// rows carry both a document and a message, and the message's single %v or %w is the place for the
// loader's error. Choose this rule when an empty table would change results silently. The negation
// patterns show why: isCitationYear answers false for every year when it has no markers, so the
// year of a cited work would pass for a date of the patient's history. The short names exist only
// to keep the table rows readable, and the unnamed namespace keeps them local.
constexpr auto Core = OnFailure::Core;
// The step words its own failure, which is why Own rows have an empty message column, even those
// that name a document. initAnamnesisDates shows the pattern: when its year expression does not
// compile it returns StopStart with an error holding the module's name, the pattern and the
// reason, and when all is well it returns the size of its one table. A loader moved from Own to
// another rule needs a message written in its row, and one moved to Own has to build that text
// itself.
constexpr auto Own = OnFailure::Own;
// The start goes on without an Optional row's document and the message becomes a warning line.
// Some messages end by telling the reader what is lost, such as "(graph disabled)" for the concept
// graph or "(rules disabled)" for the drug rules. The rule suits a refinement whose code still
// gives a usable answer with an empty table; a table that others take for granted belongs under
// Core.
constexpr auto Optional = OnFailure::Optional;
// As tolerant as Optional but silent, so the message in an Ignored row is not logged. Its rows are
// the drug-name filter and the two documents of lab_unit_reconcile. When one of these seems to
// have no effect, check the document itself, because the log gives no hint that it failed to
// parse.
constexpr auto Ignored = OnFailure::Ignored;

}  // namespace

// Stage 1: every module that declares module-level values, in the byte order of the modules'
// file names. A module's entry (re)builds its fixed sets and compiled expressions and empties
// the tables its loaders fill later.
const std::vector<Step>& Stage1Steps() {
  // The columns are position, module, document, failure rule, message and entry point. Document
  // and message are empty in this whole stage because its entries read no document, and the rule
  // is Own because each reports its own trouble. The first number equals the row's place, so a row
  // put between 30 and 31 takes 31 and label_enrichment and all below it move up by one. Byte
  // order puts an underscore before the small letters: "lab_unit_reconcile" comes ahead of
  // "label_enrichment", since at the fourth character '_' is 0x5F and 'e' is 0x65.
  static const std::vector<Step> steps = {
      {0, "accredited_sources", "", Own, "", initAccreditedSources},
      {1, "aggravamento", "", Own, "", initAggravamento},
      {2, "anagrafica_extractor", "", Own, "", initAnagraficaExtractor},
      {3, "anamnesis_dates", "", Own, "", initAnamnesisDates},
      {4, "anti_sections", "", Own, "", initAntiSections},
      {5, "body_system_export", "", Own, "", initBodySystemExport},
      {6, "certificato", "", Own, "", initCertificato},
      {7, "certificato_anamnesi", "", Own, "", initCertificatoAnamnesi},
      {8, "certificato_decorso", "", Own, "", initCertificatoDecorso},
      {9, "certificato_diagnosi", "", Own, "", initCertificatoDiagnosi},
      {10, "cfcheck", "", Own, "", initCfcheck},
      {11, "conditions", "", Own, "", initConditions},
      {12, "confidence", "", Own, "", initConfidence},
      {13, "context_qualifiers", "", Own, "", initContextQualifiers},
      {14, "esame_obiettivo", "", Own, "", initEsameObiettivo},
      {15, "etiology_chain_dedup", "", Own, "", initEtiologyChainDedup},
      {16, "experimental_pathologies", "", Own, "", initExperimentalPathologies},
      {17, "extract_analisi", "", Own, "", initExtractAnalisi},
      {18, "extract_dimissione", "", Own, "", initExtractDimissione},
      {19, "extract_imaging", "", Own, "", initExtractImaging},
      {20, "extract_visita", "", Own, "", initExtractVisita},
      {21, "fe_recency_resolver", "", Own, "", initFERecencyResolver},
      {22, "form_detector", "", Own, "", kPending},
      {23, "hallucination_guardrail", "", Own, "", initHallucinationGuardrail},
      {24, "historical_events", "", Own, "", initHistoricalEvents},
      {25, "icd9_inline_context", "", Own, "", initICD9InlineContext},
      {26, "icd9_labels", "", Own, "", initICD9Labels},
      {27, "ima_subtype", "", Own, "", initIMASubtype},
      {28, "inps_pct_lookup", "", Own, "", kPending},
      {29, "irc_kdigo_override", "", Own, "", initIRCKDIGOOverride},
      {30, "lab_unit_reconcile", "", Own, "", initLabUnitReconcile},
      {31, "label_enrichment", "", Own, "", initLabelEnrichment},
      {32, "medical_plural_expander", "", Own, "", initMedicalPluralExpander},
      {33, "mess1750_evaluator", "", Own, "", initMess1750Evaluator},
      {34, "metatag", "", Own, "", initMetatag},
      {35, "millewin_integration", "", Own, "", initMillewinIntegration},
      {36, "modifiers", "", Own, "", initModifiers},
      {37, "moduli_questionario", "", Own, "", initModuliQuestionario},
      {38, "ortografia_accenti", "", Own, "", initOrtografiaAccenti},
      {39, "ortografia_sigle", "", Own, "", initOrtografiaSigle},
      {40, "ortografia_trattino", "", Own, "", initOrtografiaTrattino},
      {41, "profilo_clinico", "", Own, "", initDemographics},
      {42, "province_sperimentali", "", Own, "", initProvinceSperimentali},
      {43, "score_requirements", "", Own, "", kPending},
      {44, "score_to_cond_stadio", "", Own, "", initScoreToCondStadio},
      {45, "soglia_riferimento", "", Own, "", initSogliaRiferimento},
      {46, "stadio_casing", "", Own, "", initStadioCasing},
      {47, "staging_label_sync", "", Own, "", initStagingLabelSync},
      {48, "tnm_parser", "", Own, "", initTNMParser},
      {49, "types", "", Own, "", initTypes},
      {50, "vecchio_cert_suggestions", "", Own, "", initVecchioCertSuggestions},
      {51, "verify_neoplasia", "", Own, "", initVerifyNeoplasia},
  };
  // A reference to a function-local static: the rows are built on the first call, which C++ makes
  // safe even when two threads arrive together, and later calls return the same vector. Callers
  // may keep the reference or pointers to rows while the program runs, but cannot alter them
  // through it. The list holds no result of a run, so nothing in it needs resetting between two
  // starts.
  return steps;
}

// Stage 2: the module start-up steps, in the same file order. A module with two steps has two
// entries. Steps whose documents and messages are already fixed carry them, so that wiring the
// loader is all that is left.
const std::vector<Step>& Stage2Steps() {
  // The number again equals the row's place, counted from 0 separately from stage 1. Row 12
  // differs from its neighbours: it names no document, because RunKnowledgeLoading stands for a
  // whole loading sequence of its own. Rows 0 to 11 are listed ahead of it, so a loader that needs
  // the catalogue already in place cannot go among them. A module with two documents has adjacent
  // rows: drug_corroboration takes drug_suspension.json at 19 and drug_corroboration.json at 20,
  // each with its own message, so a failure in one can be told from a failure in the other.
  static const std::vector<Step> steps = {
      {0, "aggregator_dedup", "aggregator_dedup.json", Optional, "[aggregator_dedup] parse error: %v", loadAggregatorDedupGroups},
      {1, "anamnesis_positive_context", "anamnesis_positive_markers.json", Core, "anamnesis_positive_markers.json: %v", loadAnamnesisPositiveConfig},
      {2, "anti_keyword_altra_lesione", "anti_keyword_altra_lesione.json", Core, "anti_keyword_altra_lesione.json: %v", loadAntiAltraLesione},
      {3, "body_systems", "body_systems.json", Core, "body_systems.json: %v", loadBodySystems},
      {4, "cardiac_phenotype", "cardiac_phenotype.json", Optional, "[cardiac_phenotype] parse error: %v", loadCardiacPhenotype},
      {5, "cardine_check", "cardine_per_archetipo.json", Optional, "[cardine_per_archetipo] parse error: %v", loadCardinePerArchetipo},
      {6, "clause_scoping", "clause_scoping_config.json", Core, "clause_scoping_config.json: %v", loadClauseScopingConfig},
      {7, "clinical_display", "clinical_display.json", Core, "clinical_display.json: %v", loadClinicalDisplay},
      {8, "complication_routing", "complication_routing.json", Optional,
       "WARN: errore parsing complication_routing.json: %v", loadComplicationRouting},
      {9, "concept_graph", "concept_graph.json", Optional, "[concept_graph] parse error: %v (graph disabled)", loadConceptGraph},
      {10, "condition_cross_links", "condition_cross_links.json", Core, "condition_cross_links.json: %v", loadConditionCrossLinks},
      {11, "condition_score_map", "condition_score_map.json", Core, "condition_score_map.json: %v", loadConditionScoreMap},
      {12, "conditions", "", Own, "", RunKnowledgeLoading},
      {13, "confini_struttura", "confini_struttura.json", Core, "confini_struttura.json: %v", loadConfiniStruttura},
      {14, "data_prima_diagnosi", "", Own, "", initDataPrimaDiagnosi},
      {15, "dedup_parent_child_codes", "nos_sibling_codes.json", Optional,
       "[nos_sibling_dedup] parse error: %v", loadNOSSiblingCodes},
      {16, "diagnosis_exclusion_resolver", "diagnosis_exclusion.json", Optional,
       "[diagnosis_exclusion] parse error: %v", loadDiagnosisExclusion},
      {17, "dm_strength", "dm_strength.json", Optional, "[dm_strength] parse error: %v (cap dinamico disabilitato)", loadDMStrength},
      // Five weights that do not sum to 100 stop the start with their own message.
      {18, "documentation_depth", "documentation_depth.json", Core, "[documentation_depth] parse JSON: %v", loadDocumentationDepth},
      {19, "drug_corroboration", "drug_suspension.json", Optional, "[drug_suspension] parse error: %v (post-filter disabilitato)",
       loadDrugSuspension},
      {20, "drug_corroboration", "drug_corroboration.json", Optional, "[drug_corroboration] parse error: %v (rules disabled)",
       loadDrugCorroboration},
      // A broken filter is ignored without a log line: no phrase is refused on its account.
      {21, "enrich_tags", "filtro_nomi_farmaco.json", Ignored, "filtro_nomi_farmaco.json: %v", loadFiltroNomiFarmaco},
      {22, "esame_obiettivo", "esame_obiettivo_sezioni.json", Core, "esame_obiettivo_sezioni.json: %v", loadEsameObiettivoSezioni},
      {23, "farmaci_atc", "farmaci_atc.json", Core, "farmaci_atc.json: %v", loadFarmaciATC},
      {24, "fe_recency_resolver", "fe_recency.json", Optional, "[fe_recency] parse error: %v", loadFERecency},
      {25, "formula_leucocitaria", "formula_leucocitaria.json", Core, "formula_leucocitaria.json: %v", loadFormulaLeucocitaria},
      {26, "functional_extractors", "functional_extractors.json", Optional, "[functional_extractors] parse error: %v",
       loadFunctionalExtractors},
      {27, "grave_icd9_dm2007", "grave_icd9_dm2007.json", Core, "grave_icd9_dm2007.json: %v", loadGraveICD9DM2007},
      {28, "icd9_disambiguator", "icd9_disambiguator_rules.json", Optional,
       "WARN: errore parsing icd9_disambiguator_rules.json: %v", loadICD9DisambiguatorRules},
      {29, "icd9_inline_context", "icd9_inline_context.json", Core, "icd9_inline_context.json: %w", loadICD9InlineContext},
      {30, "inps_pct_lookup", "invalidante_rules.json", Own, "", loadInvalidanteRules},
      {31, "inps_pct_lookup", "dm_1992_table.json", Own, "", loadInpsPctTables},
      {32, "inps_pct_variant_overrides", "inps_pct_variant_overrides.json", Optional,
       "[inps_pct_variant_overrides] parse error: %v", loadInpsPctVariantOverrides},
      {33, "keyword_non_seguita_da", "keyword_non_seguita_da.json", Core, "keyword_non_seguita_da.json: %v", loadKeywordNonSeguitaDa},
      {34, "lab_matrix_guard", "lab_matrix_guard.json", Core, "lab_matrix_guard.json: %v", loadLabMatrixGuard},
      {35, "lab_name_aliases", "lab_name_aliases.json", Core, "lab_name_aliases.json: %v", loadLabNameAliases},
      {36, "lab_qualitative", "lab_qualitative.json", Core, "lab_qualitative.json: %v", loadLabQualitative},
      // A broken document is ignored without a log line; its tables stay empty.
      {37, "lab_unit_reconcile", "lab_unit_conversions.json", Ignored, "lab_unit_conversions.json: %v", loadLabUnitConversions},
      {38, "lab_unit_reconcile", "lab_anti_prefix.json", Ignored, "lab_anti_prefix.json: %v", loadLabAntiPrefix},
      {39, "label_number_agreement_loader", "label_number_agreement.json", Optional,
       "[label_number_agreement] parse error: %v", loadLabelNumberAgreement},
      {40, "lifestyle_extractor", "lifestyle_keywords.json", Own, "", loadLifestyleKeywords},
      {41, "medical_taxonomy", "medical_taxonomy.json", Core, "medical_taxonomy.json: %v", loadMedicalTaxonomy},
      {42, "millewin_integration", "therapy_class_mutex.json", Optional, "WARN: therapy_class_mutex.json: %v", loadTherapyClassMutex},
      {43, "moduli_questionario", "form_answers.json", Core, "form_answers.json: %w", loadFormAnswers},
      {44, "multi_site_collapse", "multi_site_collapse.json", Optional, "[multi_site_collapse] parse error: %v", loadMultiSiteCollapse},
      {45, "negation_patterns", "negation_patterns.json", Core, "negation_patterns.json: %v", loadNegationPatterns},
      {46, "obiettivita_signs", "obiettivita_signs.json", Core, "obiettivita_signs.json: %v", loadObiettivitaSigns},
      {47, "oncology_markers", "oncology_markers.json", Core, "oncology_markers.json: %v", loadOncologyMarkers},
      {48, "oncology_primary", "oncology_primary.json", Optional, "[oncology_primary] parse error: %v", loadOncologyPrimary},
      {49, "ordernote_hypothesis", "ordernote_corroboration.json", Core, "ordernote_corroboration.json: %v", loadOrderNoteCorroboration},
      {50, "organo_estraneo", "organo_estraneo.json", Core, "organo_estraneo.json: %v", loadOrganoEstraneo},
      {51, "ortografia_accenti", "ortografia_accenti.json", Own, "", loadOrtografiaAccenti},
      {52, "ortografia_sigle", "ortografia_sigle.json", Own, "", loadOrtografiaSigle},
      {53, "ortografia_trattino", "ortografia_trattino.json", Own, "", loadOrtografiaTrattino},
      {54, "parser_vocabulary", "parser_vocabulary.json", Core, "parser_vocabulary.json: %v", loadParserVocabulary},
      {55, "province_italiane", "province_italiane.json", Core, "province_italiane.json: %v", loadProvinceItaliane},
      {56, "province_sperimentali", "province_sperimentali.json", Core, "province_sperimentali.json: %v",
       loadProvinceSperimentali},
      // A group that is not a list of texts stops the start naming the group.
      {57, "qualificatori_etichetta", "qualificatori_etichetta.json", Core, "qualificatori_etichetta.json: %v", loadQualificatoriEtichetta},
      {58, "raccordo_etichetta_icd", "label_icd_sync.json", Optional, "[raccordo_etichetta_icd] parse error: %v", loadLabelIcdSync},
      {59, "ranking_demote", "ranking_demote.json", Optional, "[ranking_demote] parse error: %v", loadRankingDemote},
      {60, "recent_lab_active", "clinical_thresholds.json", Optional, "[clinical_thresholds] parse error: %v",
       loadClinicalThresholds},
      {61, "referto_authority", "referto_authority.json", Optional, "[referto_authority] parse error: %v", loadRefertoAuthority},
      {62, "resolved_temporal_resolver", "resolved_temporal.json", Optional, "[resolved_temporal] parse error: %v",
       loadResolvedTemporal},
      {63, "severe_hallucination", "severe_hallucination.json", Optional, "[severe_hallucination] parse error: %v", loadSevereHallucination},
      {64, "severity_qualifiers", "severity_qualifiers.json", Core, "severity_qualifiers.json: %w", loadSeverityQualifiers},
      {65, "sezioni_assertive", "sezioni_assertive.json", Core, "sezioni_assertive.json: %v", loadSezioniAssertive},
      {66, "specialita_apparato", "branche_apparato.json", Core, "branche_apparato.json: %w", loadSpecialitaApparato},
      {67, "stadio_casing", "stadio_casing_acronyms.json", Optional, "[stadio_casing] parse error: %v", loadStadioCasingAcronyms},
      {68, "staging_label_sync", "staging_label_sync.json", Optional, "[staging_label_sync] parse error: %v", loadStagingLabelSync},
      {69, "storia_terapeutica", "narrative_chronic.json", Optional, "[narrative_chronic] parse error: %v", loadNarrativeChronic},
      // An "equivalenti" entry that is not a list stops the start with its own message.
      {70, "unita_grafia", "normalizza_unita.json", Core, "normalizza_unita.json: %v", loadNormalizzaUnita},
      {71, "window_config", "window_config.json", Core, "window_config.json: %v", loadWindowConfig},
  };
  // The module column decides the order and need not match the document's name:
  // specialita_apparato reads branche_apparato.json, and storia_terapeutica reads
  // narrative_chronic.json. To find who loads a document, search the document column rather than
  // the module names. A new loader goes where its module sorts, with the rows after it renumbered.
  // If its table can be filled again by a later start, the module also needs a stage 1 entry or a
  // loader that clears the table first, or the entries of one run could remain in the next.
  return steps;
}

// The order of the arguments carries the meaning: the first two parameters receive lists of the
// same type, so swapping them would still compile, yet the loaders would then fill tables that the
// module entries empty afterwards. lab_unit_reconcile, for example, would read its two documents
// at rows 37 and 38 and then be reset by its stage 1 entry at row 30. The same `docs` serves the
// whole start, so a test that replaces one document does it through that source and not by editing
// a row. The Status goes back to the caller unchanged, and the caller has to look at it before
// using the engine.
Status Run(const jsondoc::Source& docs) { return RunStages(Stage1Steps(), Stage2Steps(), KnowledgeSteps(), docs); }

}  // namespace startup
}  // namespace breluna::engine
