// An anti-keyword that names another, benign lesion ("fibroadenoma", "cisti semplice") does not
// veto a cancer keyword when malignancy is written beside it in the same window. Words from
// anti_keyword_altra_lesione.json.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

startup::LoadResult loadAntiAltraLesione(const jsondoc::Source& docs = {});
startup::LoadResult initAntiAltraLesione();

// True when the anti-keyword is a benign-lesion term and the window, with that term blanked
// out, still names a malignancy.
bool antiKeywordDisarmata(std::string_view antiKeyword, std::string_view window);

}  // namespace breluna::engine
