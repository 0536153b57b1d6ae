// Filters that keep certificate texts neutral: evaluative adjectives ("significativa",
// "importante") and instructions copied from reports to the patient ("si consiglia di …",
// "controllo tra 6 mesi") do not belong in an INPS certificate.
//
// The word and phrase lists are the text filters' (text_filters.json, read at start-up); nothing
// here loads a document. Without that record every list is empty: the clinical filter then only
// tidies the spaces and the dispositive filter gives its input back as it was. Pure functions,
// safe to call from any number of analyses at once.
//
//   std::string testo = ApplyClinicalTextFilter(ApplyDispositiveFilter(bozza));
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

// The text without every case-insensitive whole-word occurrence of each non-empty entry, taken
// in list order. Word boundaries are ASCII ones (letters, digits and "_" of the ASCII range are
// word characters; so "importante" stays inside "importantemente", and an accented letter next
// to an entry counts as a boundary). An entry that is not valid UTF-8 cannot be matched as a
// word and is removed wherever its lower-case form occurs as written. An occurrence right after
// an apostrophe (an elided article) goes with the blanks after it when the next word opens with a
// vowel or an h, so the article joins that word; before any other word it stays, never leaving a
// dangling «un' ». Afterwards, also with an empty list: runs of spaces become one, " ," " ." " ;"
// close up, white space is trimmed.
std::string stripWordList(std::string_view text, const std::vector<std::string>& words);

// The evaluative adjectives removed from anamnesi, decorso and diagnosi; empty when the text
// filters did not load.
const std::vector<std::string>& clinicalTextBanned();

// An empty text unchanged; otherwise stripWordList with clinicalTextBanned().
std::string ApplyClinicalTextFilter(std::string_view text);

// The text exactly as given when it is empty or the dispositive list is empty; otherwise
// stripDispositiveSentences with that list.
std::string ApplyDispositiveFilter(std::string_view text);

// Cuts, at most 50 times, the earliest clause that opens with one of the phrases (matched
// case-insensitively at the start of the text or after a space, line feed, ",", "." or ";"):
// from the phrase through the next "." or line feed (or to the end), with the spaces before it
// and, when there were spaces, one "," or ";" before those. Then runs of spaces become one,
// " ," and " ." close up and white space is trimmed. Valid UTF-8 in gives valid UTF-8 out.
std::string stripDispositiveSentences(std::string_view text, const std::vector<std::string>& phrases);

}  // namespace breluna::engine
