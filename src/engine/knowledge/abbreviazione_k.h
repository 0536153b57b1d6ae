// The abbreviation "k" for a tumour before its site: "carcinoma mammario" is also written
// "k mammario". Adds, for every keyword that begins with a tumour name, the keyword "k <site>".
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// "k " + site for a keyword that begins with one of the tumour prefixes ("adenocarcinoma ",
// "carcinoma ", "neoplasia maligna ", "neoplasia ", "tumore maligno ", "tumore ", "ca ", tried
// in this order); only the first prefix that fits counts. "" when no prefix fits or the site,
// trimmed, has 3 bytes or fewer.
std::string formaK(std::string_view keyword);

// Adds the "k" form of every keyword of every condition; a new keyword takes the required
// context of its source. Logs the number added when there are any.
startup::LoadResult espandiAbbreviazioneK();

}  // namespace breluna::engine
