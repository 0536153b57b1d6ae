// The names the page shows for therapies: a therapy class in words («ipp» → «Inibitori di pompa
// protonica») and an active ingredient as a physician writes it («sacubitril_valsartan» →
// «sacubitril/valsartan», «insulina_glargine» → «insulina glargine»). The engine keeps classes and
// ingredients as keys; the page never shows a key.
//
//   tc.Classe = TherapyClassWords(t.Classe);    // "Betabloccanti"
//   drug.P = MoleculeWritten(f.PrincipioAttivo);  // "beclometasone/formoterolo/glicopirronio"
//
// Pure functions over read-only tables; they never fail. An empty key gives an empty text.
#pragma once
#include <string>
#include <string_view>

namespace breluna::analysis {

// The class's heading in words; a class the table does not know is its key with blanks for "_"
// and a capital first letter («nuova_classe» → «Nuova classe»).
std::string TherapyClassWords(std::string_view key);

// An ingredient key as written: a combination as the drug table writes it with its slashes; a
// therapy class standing in for a drug as the class's words (an ingredient of the same name, as
// «metformina», stays the ingredient); any other key with blanks for "_"
// (the letters as they are). Text that is no key (it holds a blank or a capital) is returned as it is.
std::string MoleculeWritten(std::string_view key);

}  // namespace breluna::analysis
