// Blank or pre-printed forms (lists of diseases to tick, empty "stadio ( )" fields, headings of
// disease categories) would yield every printed disease as a condition and every drug as a
// therapy. The tagger passes its finished tags through filterFormTemplateTags, which drops the
// condition and therapy tags of a document that looks like such a form.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/tags.h"

namespace breluna::engine {

// Whether the text is a form template, and its score (at least 50 for a template).
std::pair<bool, int> detectFormTemplate(std::string_view text);
// The tags unchanged, or, on a form template, without its "condizione" and "terapia" tags.
std::vector<ClinicalTag> filterFormTemplateTags(std::vector<ClinicalTag> tags, std::string_view text);

}  // namespace breluna::engine
