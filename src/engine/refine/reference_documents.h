// Reference documents checked at start and kept for review: the clinical concept graph, the
// documentation-depth weights, the drug-suspension phrases, the drug-corroboration rules, the
// narrative templates of chronic conditions, the rejection reasons of a condition, the label
// qualifiers and the severe-hallucination classes of codes. No analysis step reads them yet;
// what they change today is the start itself: a bad documentation-depth, rejection-reason or
// label-qualifier document stops it, the others log a line and leave their table empty.
//
//   loadConceptGraph(); loadDocumentationDepth(); ...   // each once, by its start-up entry
//   const DocDepthConfig& d = documentationDepth();     // read-only afterwards
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

// --- Concept graph (concept_graph.json) ---------------------------------------------------
struct Concept {
  std::string Doc;
  std::vector<std::string> EquivalentTo;  // condition names clinically identical
  std::vector<std::string> RelatedTo;
  std::string ImpliesDomain;              // a functional domain word
  std::string UsuallyMaps;                // the usual ICD-9-CM code
  std::vector<std::string> AcceptableAltFamily;
  std::string Fonte;
  std::string ReviewStatus;
};
struct familyEquivalentCluster {
  std::string Doc;
  std::vector<std::string> Families;  // three-digit code families
};
struct familyEquivalentsRaw {
  std::string Doc;
  std::string Schema;
  std::vector<std::string> ConsumedBy;
  std::map<std::string, familyEquivalentCluster> Clusters;
};
struct aliasesRaw {
  std::string Doc;
  std::string Consumer;
  std::map<std::string, std::string> Map;  // alternative name -> catalogue condition name
};
struct conceptGraphFile {
  std::string Doc;
  Json Schema;
  std::map<std::string, Concept> Concepts;
  familyEquivalentsRaw FamilyEquivalentsSection;
  Json Pending;
  aliasesRaw Aliases;
};
// The tables built from the graph.
struct ConceptGraphTables {
  std::map<std::string, Concept> concepts;
  std::map<std::string, std::vector<std::string>> equivalentReverse;  // name -> concepts listing it
  std::map<std::string, std::vector<std::string>> altFamilyReverse;   // family key -> concepts
  std::map<std::string, std::vector<std::string>> clusters;           // cluster -> families
  std::map<std::string, std::string> familyCluster;                   // family key -> cluster
  std::map<std::string, std::string> aliases;
};
// A document that does not parse logs "[concept_graph] parse error: %v (graph disabled)" and
// leaves every table empty.
startup::LoadResult loadConceptGraph();
const ConceptGraphTables& conceptGraph();
// The family of a code: upper-cased and trimmed, cut before its first "." unless the point
// opens the text (" 290.40 " -> "290", ".5" -> ".5").
std::string normalizeFamilyKey(std::string_view code);

// --- Documentation depth (documentation_depth.json) ---------------------------------------
struct DocDepthWeights {
  int NReferti = 0, NDiagnostici = 0, NCDA2Strutturati = 0, DiversitaSorgenti = 0, SpanTemporaleMesi = 0;
};
struct DocDepthThreshold {
  int MinPerFullScore = 0;
  int MinMinimoAccettabile = 0;
};
struct DocDepthThresholds {
  DocDepthThreshold NReferti, NDiagnostici, NCDA2Strutturati, DiversitaSorgenti, SpanTemporaleMesi;
};
struct DocDepthBand {
  int MinScore = 0, MaxScore = 0;
  std::string Label, Description;
};
struct DocDepthBands {
  DocDepthBand Minima, Media, Ricca;
};
struct DocDepthDiagnosticTypes {
  std::vector<std::string> Patterns;  // report-type words
};
struct DocDepthPolicy {
  int MaxNonDMOverride = 0;
  std::string ConfidenceCap, UIBadge;
};
struct DocDepthConfig {
  DocDepthWeights Weights;
  DocDepthThresholds Thresholds;
  DocDepthBands Bands;
  DocDepthDiagnosticTypes DiagnosticTypes;
  std::map<std::string, DocDepthPolicy> Policy;  // band name -> policy
};
// A document that does not parse stops the start ("[documentation_depth] parse JSON: %v", the
// entry's message); five weights that do not sum to 100 stop it with "[documentation_depth]
// pesi devono sommare a 100, got %d". Logs the sum and the two band limits when loaded.
startup::LoadResult loadDocumentationDepth();
const DocDepthConfig& documentationDepth();

// --- Drug suspension (drug_suspension.json) -----------------------------------------------
struct drugSuspensionConfig {
  int WindowCharsBefore = 0, WindowCharsAfter = 0;
  std::vector<std::string> SuspensionVerbsBefore;    // "sospendere", "interrompere" ...
  std::vector<std::string> SuspensionKeywordsAfter;  // "sospeso", "in sospensione" ...
};
// An empty document leaves an empty record; one that does not parse logs "[drug_suspension]
// parse error: %v (post-filter disabilitato)". A window of 0 or less becomes 80 before, 40 after.
startup::LoadResult loadDrugSuspension();
const drugSuspensionConfig& drugSuspension();

// --- Drug corroboration (drug_corroboration.json) -----------------------------------------
struct DrugCorroborationRule {
  std::string Doc;
  std::vector<std::string> DrugKeywords, ATCCodes, ExpectedConditions;
  std::string ReviewPriority;  // "high", "medium", "low"
  std::string Message;
};
struct drugCorroborationFile {
  std::string Doc, ReviewStatus, DataBozza, Fonte;
  std::vector<DrugCorroborationRule> Rules;
};
// A document that does not parse logs "[drug_corroboration] parse error: %v (rules disabled)"
// and keeps no rule; otherwise logs "[drug_corroboration] loaded: %d rules".
startup::LoadResult loadDrugCorroboration();
const std::vector<DrugCorroborationRule>& drugCorroborationRules();

// --- Narrative templates of chronic conditions (narrative_chronic.json) -------------------
struct narrativeChronicEntry {
  std::string Condition, ClasseTerapeutica, ClasseAlternativa, TemplateBreve, TemplateStoria;
};
struct narrativeChronicConfig {
  std::vector<narrativeChronicEntry> NarrativeChronic;
};
// A document that does not parse logs "[narrative_chronic] parse error: %v" and keeps no table;
// a later entry of the same condition replaces an earlier one.
startup::LoadResult loadNarrativeChronic();
const std::map<std::string, narrativeChronicEntry>& narrativeChronic();

// --- Rejection reasons (rejection_reasons.json) -------------------------------------------
struct RejectionReason {
  std::string ID, Label;
};
struct rejectionReasonsConfig {
  std::vector<RejectionReason> Reasons;
};
// Core: a document that does not parse stops the start ("rejection_reasons.json: %w").
startup::LoadResult loadRejectionReasons();
const rejectionReasonsConfig& rejectionReasons();

// --- Label qualifiers (qualificatori_etichetta.json) --------------------------------------
// Core: a document that does not parse stops the start ("qualificatori_etichetta.json: %v"); a
// group that is not a list of texts stops it naming the group ("qualificatori_etichetta.json,
// gruppo %q: %v"). Logs "[qualificatori_etichetta] loaded: %d token in %d gruppi", the groups
// counted with the commentary keys.
startup::LoadResult loadQualificatoriEtichetta();
const std::set<std::string>& qualificatoriEtichetta();  // trimmed, lower-cased, never empty

// --- Severe-hallucination taxonomy (severe_hallucination.json) ----------------------------
using HallucinationSeverity = std::string;  // "severe", "moderate", "mild"
struct severityRange {
  std::string Code;  // a code or a range such as "140-208"
  HallucinationSeverity Class;
};
// An empty document leaves an empty list; one that does not parse logs "[severe_hallucination]
// parse error: %v". The examples of "severe", "moderate" and "mild", in this order, each in
// document order, trimmed, blank ones left out.
startup::LoadResult loadSevereHallucination();
const std::vector<severityRange>& severeHallucinationRanges();

}  // namespace breluna::engine
