// The dictionary of Italian first names and surnames (`nomi_italiani.json`), with which excerpt
// extraction recognises a physician's signature at the end of an excerpt and strips it:
//
//   IsNomeItaliano(" Giuseppe ")   // true
//   IsCognomeItaliano("De Luca")   // true when the two-word surname is an entry; "De" alone only
//                                  // when "de" is itself an entry
//
// Entries are stored lower-cased; a word is tested trimmed and lower-cased. Filled once by the
// catalogue loading step and only read afterwards. The document is optional: when it does not
// parse both sets stay empty and every test answers false.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Parses `nomi_italiani.json` (`nomi`, `cognomi`: lists of texts) and replaces both sets. A
// malformed document, or a list that is not a list of texts, is a document failure and leaves
// both sets empty.
startup::LoadResult loadNomiItaliani(const jsondoc::Source& docs = {});

// Whether the word, trimmed and lower-cased, is a first name / a surname of the dictionary.
// The empty word is never a name.
bool IsNomeItaliano(std::string_view word);
bool IsCognomeItaliano(std::string_view word);

}  // namespace breluna::engine
