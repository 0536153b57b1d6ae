// Agreement between a condition's label and its modifiers, read from
// label_number_agreement.json. For now: the visceral conditions that never take a vertebral
// level as their site, which the modifier pruning consults:
//
//   if (labelIsNoVertebralSite(text::ToLower(c.Label))) ...drop "c6", "l4" …
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// True when the label (passed lower-cased) contains an entry of cond_no_vertebral_site; false
// for every label when the document did not load.
bool labelIsNoVertebralSite(std::string_view label);

// Start-up step: reads the document; entries trimmed and lower-cased, empty ones dropped, in
// document order. A document that does not parse leaves the tables empty (the entry logs
// "[label_number_agreement] parse error: %v").
startup::LoadResult loadLabelNumberAgreement();

}  // namespace breluna::engine
