// The flat set of Italian drug names, active ingredients and brand names together, lower case,
// from `farmaci_italiani.json` (generated from the drug table by
// tools/data/gen_farmaci_italiani.py). Parsed at start; no step of the analysis consults it yet.
//
//   bool known = IsFarmacoItaliano("Cardioaspirin");
//
// The document is optional: when it does not parse the set stays empty.
#pragma once
#include <cstddef>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Knowledge step 16: `principi_attivi` and `nomi_commerciali`, both lists of texts.
startup::LoadResult loadFarmaciItaliani(const jsondoc::Source& docs = {});

// Whether the name, trimmed and lower-cased, is an ingredient or a brand of the set.
bool IsFarmacoItaliano(std::string_view name);
std::size_t farmaciItalianiCount();

}  // namespace breluna::engine
