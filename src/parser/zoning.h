// Header, body and footer of a report text.
//
// Two lists of line-anchored markers from zoning_patterns.json: the first header-end marker
// (within the first quarter of the text, at most 1000 bytes) starts the body; the first
// footer-start marker in the last 40% of the text (and after the header) starts the footer.
// The markers are compiled once, at start (ZoningStartup), and only read afterwards.
#pragma once
#include <string_view>

#include "common/jsondoc.h"
#include "parser/document.h"

namespace breluna::parser {

// Loads and compiles the markers from `docs` (the embedded set when empty); a document or marker
// that fails is logged and left out. Only the first call builds them.
void ZoningStartup(const jsondoc::Source& docs = {});

// The zones of a text. A text under 200 bytes, or one where no marker counts, is all body with
// HasBoundaries false. Header + Body + Footer is always the text.
Zones DetectZones(std::string_view text);

}  // namespace breluna::parser
