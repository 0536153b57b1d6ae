// The report sections in which the physician asserts a diagnosis (sezioni_assertive.json).
//
// A keyword whose catalogue rule asks for corroborating context is accepted without it when it
// stands in one of these sections (the matcher's required-context step; acronyms and strict
// rules excepted).
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Start-up step: parses sezioni_assertive.json; the names are trimmed and lower-cased into a
// set. A document that does not parse is a document failure ("sezioni_assertive.json: %v").
startup::LoadResult loadSezioniAssertive(const jsondoc::Source& docs = {});

// The configuration's `enabled` flag (false before loading).
bool sezioniAssertiveAbilitate();
// The section name (as the tagger names its spans) is one of the configured sections.
bool isSezioneAssertiva(std::string_view nome);

}  // namespace breluna::engine
