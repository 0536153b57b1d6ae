// Molecular and histological markers of a tumour read from a report's text, for the label of
// the certificate diagnosis (WHO IV, IDH wild-type, MGMT metilato, 1p/19q codeleted, Ki-67 15%),
// from `molecular_markers.json`:
//
//   for (const auto& m : ExtractMolecularMarkers(text))   // at most one per marker, in
//     if (applies(m.Nome, cond)) label += " " + m.LabelPrefix + " " + m.Value;   // marker order
//
// A marker is read only when one of its context words occurs in the text; its patterns are
// tried in order and the first one that matches gives the value (normalised, then formatted); a
// match of a driver's alteration that its clause writes as absent («KRAS G12C non rilevata»,
// «BRAF V600E wild type») is none, and the next match is read instead.
// The caller keeps the markers that apply to its condition (`AppliesTo`). The document is
// optional: without it every text gives no markers.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct molecularMarkerDef {
  std::string Nome;
  std::string LabelPrefix;
  std::vector<std::string> AppliesTo;
  std::vector<std::string> AppliesContext;
  std::vector<std::string> Patterns;
  std::map<std::string, std::string> ValueNormalize;  // lower-case value → normalised value
  std::string ValueFormat;                            // one text placeholder, e.g. "%s%%"
  std::vector<std::shared_ptr<const RE2>> compiled;   // the patterns that compiled, in order
};

struct ExtractedMarker {
  std::string Nome;
  std::string LabelPrefix;
  std::string Value;  // normalised and formatted
  std::string Raw;    // the whole match
};

// Knowledge step 25. A document that does not parse is a document failure (no markers); a
// pattern that does not compile logs "WARN: molecular_markers pattern invalido per %s: %v" and
// is left out, the marker keeping its other patterns.
startup::LoadResult loadMolecularMarkers(const jsondoc::Source& docs = {});

const std::vector<molecularMarkerDef>& molecularMarkers();

// The markers found in the text, at most one per marker, in marker order; empty for an empty
// text or without markers.
std::vector<ExtractedMarker> ExtractMolecularMarkers(std::string_view text);

}  // namespace breluna::engine
