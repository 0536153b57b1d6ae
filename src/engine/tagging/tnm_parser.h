// Tumour staging read from a report's text (TNM expressions such as "pT2 N0 M0").
//
// The document tagger reads it once per document and hands it to the condition matcher, which
// reads only the found and localised flags: a localised tumour rules out the metastatic
// condition. The full reader (T, N, M parts, kind, stage) is not built yet; until it is,
// parseTNM finds nothing, so the matcher's localised-tumour test never fires on real text.
#pragma once
#include <string_view>

namespace breluna::engine {

struct TNMRecord {
  bool Found = false;      // a tumour-stage expression was found
  bool Localised = false;  // localised disease (a localised-disease phrase, or both N0 and M0)
};

// Never fails; a text without a stage expression gives a record whose Found flag is false.
TNMRecord parseTNM(std::string_view lower);

}  // namespace breluna::engine
