// The form of a condition label fit for a certificate, and the qualifier printed after it:
// the catalogue's " NAS", bracketed laboratory thresholds and dangling treatment phrases come
// off the label; the qualifier loses what the label already says and what contradicts it.
//
//   cleanLabelForCertificate("Diabete mellito (HbA1c > 7%) trattato con") == "Diabete mellito"
//   std::string q = stripTokensAlreadyInLabel(diagnosiQualifier(...), label);   // "grave"
//   q = StripIncompatibleQualifiers(q, label);
#pragma once
#include <string>
#include <string_view>

namespace breluna::engine {

struct ProfiloCondizione;

// A trailing " NAS" is cut; " - " becomes ", "; every bracketed group holding a comparison sign
// (< > = ≥ ≤) goes with the blanks before it; trailing punctuation and one trailing phrase such as
// " trattato con" or " intervento di" are cut until nothing changes. Never fails; may return "".
std::string cleanLabelForCertificate(std::string_view label);

// Trailing blanks, ",", ";", "." and "-" go; then one dangling treatment phrase at the very end
// (" sottoposto a", " trattata con", " intervento di" …, compared in lower case) is cut and the
// rest trimmed. The same words followed by more text stay.
std::string stripTrailingPrepositionPhrase(std::string_view text);

// The qualifier without its parts (split at ",", "—" and "-") that the label already contains,
// compared in lower case with the label's hyphens read as blanks; kept parts keep their
// separators as written. An empty qualifier or label returns the qualifier unchanged.
std::string stripTokensAlreadyInLabel(std::string_view qualifier, std::string_view label);

// The qualifier without the words that contradict the label by the label-agreement tables
// ("lieve" after "Ipertensione arteriosa"); "" when a several-word contradiction applies ("in
// atto" after "Esiti di ictus"). Unchanged for an empty qualifier or label, or when the tables
// did not load.
std::string StripIncompatibleQualifiers(std::string_view qualifier, std::string_view label);

// The label without the residue of the parent entry it was refined from: a bracketed «(in X)» or
// «(da X)» whose X starts with a capital (the parent's label) goes; «(secondaria a X)» becomes
// « da x», the cause written once (not when the label before it already names it).
// «(in terapia)» and other bracketed words stay.
std::string stripParentLabelResidue(std::string_view label);

// The label in the reports' words: of a catalogue wording that offers two kinds or sites
// («… moderata o grave», «… del bronco o del polmone») the one the condition's reports name
// (its keywords and the phrases it was read from), whole when they name both or neither; a past
// event is not also acute («Pregresso infarto miocardico», not «… pregresso acuto»).
std::string ReportsWording(const ProfiloCondizione& c, std::string label);

// A qualifier that is one grade word («severa», «moderata», «lieve») goes on the disease's own
// noun: before the clause a label closes with («Coxartrosi bilaterale con limitazione
// dell'intrarotazione», «… senza mielopatia»), so that it never reads as the grade of that
// clause's noun. Moves it into the label and empties the qualifier; false, both unchanged, for any
// other qualifier or a label without such a clause.
bool GradeWordOnItsNoun(std::string& label, std::string& qualifier);

}  // namespace breluna::engine
