// Negation guards of the condition matcher: what ends a sentence, and whether a keyword
// occurrence is negated before, in or after its sentence. Pure functions over the negation
// vocabulary loaded at start-up.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

// A sentence barrier lies in [from, to): ";" or "?", a full stop that ends a sentence (letter or
// digit before it, blank after it, then a newline, digit or capital, or only blanks to the end),
// or a blank line. Offsets are clamped to the text.
bool hasSentenceBarrier(std::string_view text, long from, long to);


// The first offset at or after from where a negating phrase occurs starting a word: no word
// character right before it, so «possibile escludere» is not found inside «impossibile
// escludere». A phrase that opens with a blank or a sign is found anywhere. npos when none.
size_t findPhraseAtWordStart(std::string_view s, std::string_view phrase, size_t from = 0);
// Some non-empty phrase of phrases occurs in s starting a word (findPhraseAtWordStart).
bool containsPhraseAtWordStart(std::string_view s, const std::vector<std::string>& phrases);

// The text whose letter case the sentence tests read: `source` when it is not empty and has the
// byte length of `lower`, else `lower`.
std::string_view testoMaiuscole(std::string_view lower, std::string_view source);

// The byte at offset ends a sentence: "!", "?", ";", a "." that ends no abbreviation, or a newline
// that starts a blank line or is not a wrapped line (a line ending in "," or ":" or in a
// continuation word such as "di", or followed by a lower-case letter, goes on). False out of range.
bool isSentenceTerminator(std::string_view text, size_t offset);

// The part of the segment after its rightmost list-item separator (" - ", ", presenza di " …);
// the whole segment when it has none.
std::string_view dopoUltimaVoceDiElenco(std::string_view segment);

// The up to 25 bytes before s end with a cannot-exclude phrase ("non si può ", "non del tutto "):
// an exclusion written there is itself negated.
bool esclusioneNegata(std::string_view text, size_t s);

// Negated from the left: a prevention phrase, a short negator ending exactly at p (also across
// interposed qualifiers such as "significativo"), a coordinating "ne" after a negator, or a
// negating phrase in the 80 bytes before p, with no sentence barrier in between.
bool hasNegationPrefix(std::string_view lower, size_t p, std::string_view source = {});

// A sentence-scope negating verb ("nega ", "non riferisce ") stands between the start of the
// keyword's sentence and p, after the last list-item separator.
bool hasNegationInSentence(std::string_view lower, size_t p, std::string_view source = {});

// Negated from the right (e is the keyword end): a checklist "no", a questionnaire answer, or a
// post-phrase ("assente", "nella norma") before the sentence ends, within 300 bytes, unless the
// phrase is about another object ("negativo per metastasi"). In a problem list the row that
// closes with its state after a dash ends the search: the next row's state is not the mention's.
bool hasPostNegation(std::string_view lower, size_t e, std::string_view source = {});

// The state a problem-list row closes with, when it says the condition healed: the keyword ends
// at e and its row, on the same line, closes behind a dash with «risolto», «risolta», «guarito» or
// «guarita» («K colon – 2012 – guarito»). "" for any other state («– attivo») or none. rowEnd,
// when given, receives where the state word ends.
std::string ListRowHealedState(std::string_view lower, size_t e, size_t* rowEnd = nullptr);

// Whether a finding named at `at` of the cased text stands in a row of a dated problem list: a
// date or a year opens its stretch, free of any preposition, with no stop between («04/2018
// Fibrillazione atriale», «2015 Ipotiroidismo (tiroidite di Hashimoto)»; not «dal 2018
// fibrillazione atriale»).
bool RigaApertaDaUnaData(std::string_view cased, size_t at);

// A checklist answer "no" (or "n") right after the keyword ending at e, in an indented line or
// after another checklist answer or an anamnesis heading. Reads the text in its own case.
bool hasChecklistTabularNegation(std::string_view text, size_t e);

}  // namespace breluna::engine
