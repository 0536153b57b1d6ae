// The clinical concept graph (concept_graph.json): concepts with their equivalent names and
// acceptable code families, the clusters of equivalent families and the name aliases.
// Checked at start and kept for review; no analysis step reads it yet.
// Optional: a bad one is logged and leaves its tables empty.
//
//   loadConceptGraph();                          // once, by its start-up entry
//   const ConceptGraphTables& g = conceptGraph(); // read-only afterwards
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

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
startup::LoadResult loadConceptGraph(const jsondoc::Source& docs = {});
const ConceptGraphTables& conceptGraph();
// The family of a code: upper-cased and trimmed, cut before its first "." unless the point
// opens the text (" 290.40 " -> "290", ".5" -> ".5").
std::string normalizeFamilyKey(std::string_view code);

}  // namespace breluna::engine
