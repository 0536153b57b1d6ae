// Oncology staging markers: the stage and prognostic markers of a tumour (Rai, Binet, ISS, Ann
// Arbor, FIGO, TNM, Gleason, HER2 …) found in a condition's context text, for the diagnosis line
// of the certificate. One context sentence often names several conditions, so a value counts
// only when the closest condition keyword in its clause belongs to the condition described.
//
//   auto found = ExtractOncologyStagingScoped(c.Contesto, c.Nome, kwIndex, ownerPos);
//   std::string suffix = FormatOncologyStagingSuffix(found);   // "Binet B, Rai III"
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "engine/knowledge/clause_scoping.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct oncologyStagingMarker {
  std::string nome;
  std::string labelPrefix;
  std::vector<std::string> appliesTo;
  std::vector<std::string> appliesContext;
  std::vector<std::string> patterns;
  std::map<std::string, std::string> valueNormalize;
  std::map<std::string, std::string> valueMapRegex;
  // A value only a tumour without distant spread has («stadio IIIB», «M0»); empty for markers
  // that a spread leaves true (grade, receptors, Gleason …).
  std::string beforeSpread;
  // The marker names a finding of the disease («sintomi B») rather than a stage or a grade: a
  // report may deny it, and a denied one qualifies nothing. A stage is never read as denied, since
  // the words before it deny something else («non a piccole cellule», «non metastatico»).
  bool finding = false;
  std::shared_ptr<const RE2> compiledBeforeSpread;
  // Compiled at load: the patterns that compile, in order; the value-map entries, longest
  // pattern text first (equal lengths in byte order).
  std::vector<std::shared_ptr<const RE2>> compiled;
  std::vector<std::pair<std::shared_ptr<const RE2>, std::string>> compiledValueMap;
};

// One marker found: its name, its label prefix and the display value.
struct OncologyStagingResult {
  std::string Nome;
  std::string LabelPrefix;
  std::string Value;
  bool operator==(const OncologyStagingResult&) const = default;
};

// The loaded markers in document order; empty until loaded or when the document does not parse.
const std::vector<oncologyStagingMarker>& oncologyStagingMarkers();

// Knowledge step: parses oncology_staging.json and compiles its patterns. A pattern that does
// not compile is logged and left out; the others stay.
startup::LoadResult loadOncologyStaging(const jsondoc::Source& docs = {});

// True when the marker lists no context words or the lower-cased context holds one of them.
bool markerContextMatches(std::string_view lowerContext, const oncologyStagingMarker& m);
// The display form of a raw value (trimmed, lower-cased, looked up); the value as captured
// when the marker has no entry for it.
std::string normalizeStagingValue(std::string_view value, const oncologyStagingMarker& m);

// The staging markers that apply to `condName` found in `context`, at most one per marker,
// sorted by marker name. With a keyword index and an owner position of 0 or more, a match whose
// closest keyword in its clause belongs to another condition is not counted. Empty context, or
// a name no marker applies to: an empty list.
std::vector<OncologyStagingResult> ExtractOncologyStagingScoped(std::string_view context, std::string_view condName,
                                                                const std::vector<kwOwner>& kwIndex, int ownerPos);
// The same with the keyword index asked of `buildIndex` only when a match needs its owner, and
// then once: a whole profile's index costs far more than the search, and most contexts hold no
// staging value of their condition.
std::vector<OncologyStagingResult> ExtractOncologyStagingScopedLazy(std::string_view context, std::string_view condName,
                                                                    const std::function<std::vector<kwOwner>()>& buildIndex,
                                                                    int ownerPos);

// The results without the values written before a spread the profile knows: once metastases are
// found, «stadio IIIB» or «pT3 pN1 M0» is the staging of the first surgery, not the disease now.
std::vector<OncologyStagingResult> WithoutStagingBeforeSpread(std::vector<OncologyStagingResult> results);

// "prefix value" items joined with ", "; an empty prefix leaves the item's leading blank.
std::string FormatOncologyStagingSuffix(const std::vector<OncologyStagingResult>& results);

}  // namespace breluna::engine
