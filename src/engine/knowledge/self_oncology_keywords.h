// The variant keywords that name a tumour by themselves ("glioblastoma", "melanoma" …): the
// variant resolver accepts them for an active neoplasm without an oncology word nearby.
//
// The set belongs to the oncology-markers document (`self_oncology_keywords`); its start-up step
// fills it with setSelfOncologyKeywords, and readers only ask isSelfOncologyKeyword. Until that
// step has run the set is empty and no keyword is self-oncologic.
#pragma once
#include <set>
#include <string>
#include <string_view>

namespace breluna::engine {

// Looked up with the lower-cased variant keyword; false for a keyword the set does not hold.
bool isSelfOncologyKeyword(std::string_view lowerKeyword);

// Replaces the set (entries as given). Called once at start-up.
void setSelfOncologyKeywords(std::set<std::string, std::less<>> keywords);

}  // namespace breluna::engine
