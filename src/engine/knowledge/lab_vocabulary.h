// The engine's laboratory vocabulary: reference and plausibility ranges of every analyte it
// knows, alternative analyte names, and the names that regional health-record (FSE) reports give
// their analytes. Five knowledge loaders fill the tables once at start-up; afterwards they are
// only read, without locks.
//
//   if (const LabRangeEntry* r = labRangeOf("creatinina")) unit = r->Unita;
//   std::string internal = fseLabNames.contains(label) ? fseLabNames.at(label) : "";
//
// Internal analyte names are case-sensitive ("eGFR", "HbA1c", "saturazione_O2").
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/knowledge/startup.h"
#include "engine/knowledge/keyword_index.h"

namespace breluna::engine {

// The ranges of one analyte, in its reference unit.
struct LabRangeEntry {
  double RefMin = 0;  // normal range: outside it a value is pathological
  double RefMax = 0;  // 900 and above stand for an open upper bound
  double AbsMin = 0;  // physical limits: outside them a value is a reading artefact
  double AbsMax = 0;
  std::string Unita;          // "mg/dL", "%", "classe"; empty for scores
  bool NonLabDisplay = false; // not a laboratory result for display (BMI, ANA, peso, altezza)
};

extern std::map<std::string, LabRangeEntry> labRanges;                 // analyte -> ranges
extern std::map<std::string, std::pair<double, double>> labNormalRange;    // analyte -> {RefMin, RefMax}
extern std::map<std::string, std::pair<double, double>> labPlausibleRange; // analyte -> {AbsMin, AbsMax}
// Alternative name -> internal name, as written (its "_comment" is loaded too, never looked up).
extern std::map<std::string, std::string> labSynonyms;
// Variant name (trimmed, lower-cased, blanks as "_") -> canonical lower-case name.
extern std::map<std::string, std::string> labAliases;
// FSE analyte name in lower case -> internal name.
extern std::map<std::string, std::string> fseLabNames;

// The FSE labels indexed for one scan per text; keyword number i is the i-th label of
// fseLabNames in key order. Rebuilt by loadFSELabMapping.
const KeywordIndex& fseLabIndex();

// The ranges of an analyte, or nullptr when the table has none.
const LabRangeEntry* labRangeOf(std::string_view name);

// Knowledge steps 8, 9, 22 and 11. Each empties its tables first. A document that does not parse
// (or is not a JSON object) is a document failure; in lab_ranges.json, lab_aliases.json and
// fse_lab_mapping.json a member whose value does not decode is skipped without a message, while
// lab_synonyms.json is read as written and any non-text value fails the document.
startup::LoadResult loadLabRanges(const jsondoc::Source& docs = {});
startup::LoadResult loadLabSynonyms(const jsondoc::Source& docs = {});
startup::LoadResult loadLabAliases(const jsondoc::Source& docs = {});
startup::LoadResult loadFSELabMapping(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
