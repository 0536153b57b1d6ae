// Structural line breaks: whether a line break in a report separates structure (a heading, a
// list item, a labelled field, a date) rather than wrapping a sentence. The expressions come
// from confini_struttura.json, compiled once at start-up.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

startup::LoadResult loadConfiniStruttura(const jsondoc::Source& docs = {});
startup::LoadResult initConfiniStruttura();

// a: offset of a line break; b: where the next line's content starts. False when the test is
// off (no next-line expressions) or either line is blank.
bool confineStrutturale(std::string_view text, size_t a, size_t b);
// A line with no lower-case letter and at least the configured number of letters.
bool tuttoMaiuscolo(std::string_view line);
// The offset of the next newline at or after `from`, or the text's length.
size_t fineRigaDi(std::string_view text, size_t from);

}  // namespace breluna::engine
