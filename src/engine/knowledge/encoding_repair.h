// Repair of report texts damaged by wrong code-page conversions: accented letters turned into
// "Ã¨"-like sequences (once or three times over), typographic quotes and dashes turned into
// three-character garbage, accented vowels lost to "?" or to U+FFFD, and a final accented vowel
// split off its word by a blank.
//
// The tagger repairs every report before matching (so "pi? grave" reads "più grave"), and the
// certificate sections repair their finished text. Pure functions, no state: any number of
// threads may call them at once. An empty text comes back empty; valid UTF-8 in gives valid
// UTF-8 out.
//
//   std::string testo = cleanEncodingArtifacts(joinSplitAccents(bozza));
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The general repair, in order: the mojibake table, riparaAccentiMutilati, then each U+FFFD
// (and, once the text holds one, each invalid byte) resolved by its neighbours: "°" after a
// digit, an accented vowel at the end of a word ("citt\uFFFD " -> "città "), otherwise dropped.
std::string cleanEncodingArtifacts(std::string_view text);

// "?" that stands for a lost accented letter replaced: "pi? grave" -> "più grave", "non ? stato"
// -> "non è stato", "ATTIVIT?." -> "ATTIVITÀ.". A "?" after a vowel ("Come stai?") or followed by
// a letter stays, and so does one after a word that is neither a listed cut ("perch", "pi") nor
// shaped like a noun or conjunction cut before its accent ("sordit", "difficolt"); after a word
// only shaped like one it also stays where it ends a sentence or the text ("Deficit? Non
// evidenti"). A text without "?" comes back as it was.
std::string riparaAccentiMutilati(std::string_view text);

// A final grave-accented vowel split off its word re-attached: "citt à." -> "città.". The verb
// "è" standing between two words ("e è stato") stays a word of its own.
std::string joinSplitAccents(std::string_view text);

// One row of the mojibake table: a damaged byte sequence and what it stands for.
struct MojibakeRow {
  std::string_view from, to;
};
// The 26 rows in the order they are applied (longer triple forms before the prefix they share,
// that prefix before the single forms).
std::span<const MojibakeRow> mojibakeTable();

// Start-up: compiles the split-accent expression (a failure stops the start).
startup::LoadResult initCertificato();

}  // namespace breluna::engine
