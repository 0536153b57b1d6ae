// Compacts the anamnesi timeline by specialty follow-up, adding nothing: within one date key, two
// or more conditions followed by the same specialty («in follow-up cardiologico») become one
// entry «In ambito cardiologico: a, b»; across years, three or more conditions of one specialty
// spread over at least two years become one undated entry «In ambito cardiologico: a (2020),
// b (2024), c (2024)» and leave their years.
//
//   for (auto& g : groups) g.Conds = aggregateConds(g.Conds);
//   groups = aggregateCrossYearConds(groups);
//
// The rules come from anamnesis_aggregation.json, read once by loadAnamnesisAggregation when the
// composer starts; a document that does not parse logs "WARN: anamnesis_aggregation.json: %v"
// and leaves both aggregations off. Afterwards the configuration is only read, so concurrent
// analyses may aggregate at the same time. Both functions build new lists.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "compose/template_input.h"

namespace breluna::compose {

struct crossYearConfig {
  bool Enabled = false;  // absent means off
  int MinCondsCrossYear = 0;
  int MinDistinctYears = 0;
  std::string DateFormatYearOnly;  // read, not used: the phrases are fixed in code
  std::string LabelWithDateTmpl;   // read, not used
  std::string PhraseTemplate;      // read, not used
  std::string Placement;           // "start": before every date key; anything else: after
};

struct anamnesisAggregationConfig {
  int MinCondsForAggregation = 0;
  std::string SpecialtyPrefixPattern;
  std::string AggregationTemplate;  // read, not used
  std::map<std::string, std::string> SpecialtyNameMap;  // specialty key -> printed name
  crossYearConfig CrossYear;
};

// Reads the document into the configuration, with the defaults (2 entries, "in follow-up ",
// 3 entries across years, 2 years, placement "end"); the all-zero configuration when the
// document does not parse.
void loadAnamnesisAggregation(const jsondoc::Source& docs = {});
const anamnesisAggregationConfig& anamnesisAggregation();

// The entries of one date key, the aggregated specialties first (by key), then the others in
// their order. Unchanged when no specialty reaches the minimum.
std::vector<CondEntry> aggregateConds(const std::vector<CondEntry>& conds);

// The date keys without the entries aggregated across years (keys left empty disappear) and one
// undated key per aggregated specialty, after them or, with placement "start", before them.
// Unchanged when nothing is aggregated.
std::vector<EntriesAnno> aggregateCrossYearConds(const std::vector<EntriesAnno>& groups);

// The specialty key of a qualifier that is exactly the prefix and a known specialty (case and
// surrounding blanks ignored); "" otherwise.
std::string extractSpecialtySuffix(std::string_view qualifierInline);
// The label as it reads inside an aggregated phrase: trimmed, first character lower-cased when
// the label holds a lower-case letter (acronyms keep their capitals), ", " turned into " - ".
std::string sanitizeAggregatedLabel(std::string_view label);
// The four-digit year that ends a date key ("03/2018" -> "2018"); "" when there is none.
std::string extractYearFromAnnoKey(std::string_view anno);

}  // namespace breluna::compose
