// Modifiers of a condition mention: the side, stage, sites, qualifiers, time and functional
// impact written around one keyword occurrence. The tagger calls the extraction for every
// condition match it accepts, with the keywords of the other conditions of the same report as
// neighbours, so that in a list of diagnoses one condition does not take its neighbour's words:
//
//   ConditionModifiers m = ExtractConditionModifiersForLayout(lower, pos, kw.size(), layout,
//                                                            neighborsExcluding(hits, rule.Nome));
//
// The window stops at punctuation and at the neighbours; what still slips through is removed
// later by the profile's modifier pruning and the label agreement tests.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/clause_scoping.h"
#include "engine/knowledge/startup.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// The 110 sites, sorted by byte length, longest first; sites of equal length keep their
// written order (the two-byte vertebra codes "c1" … "s2" close the list).
extern std::vector<std::string> bodySites;

// Whether a site is a vertebral level ("l4", "c6", "d12"): also the pruning's test.
bool isVertebralLevel(std::string_view site);

// The modifiers around the keyword [kwStart, kwStart + kwLen) of the lower-cased report text,
// read in the window of the layout (the "default" window when the layout is empty or unknown).
// A position outside the text, or a window the neighbours narrow to nothing, gives an empty
// record. Never fails.
ConditionModifiers ExtractConditionModifiersForLayout(std::string_view text, long kwStart, size_t kwLen,
                                                      std::string_view layout,
                                                      const std::vector<neighborKw>& neighbours);

// The window [start, end) around the keyword: stopped at ".", ";", line feed (and "," on the
// left), a word cut by the size completed by up to 30 bytes, then narrowed towards the
// neighbours. Empty ({0, 0}) when the keyword lies outside the text or nothing is left.
std::pair<size_t, size_t> stopWindowAroundClamped(std::string_view text, long kwStart, size_t kwLen, int before,
                                                  int after, const std::vector<neighborKw>& neighbours, int bias);

// The one word of severity or state the reports give one side of a condition: of the keyword's
// clauses (the keyword, the word before it, and what follows it up to a comma, «e», «con» or the
// end of the sentence) those that name that side ("dx" or "sn") and not the other, the one grade
// word they write («coxartrosi sinistra severa» -> "severa", «coxartrosi destra iniziale» ->
// "iniziale"), lower-cased as written. "" when none does, or they write more than one. The same
// words grade each side of «severa a sinistra, moderata a destra», so the two readings agree on
// what a grade is.
std::string SideGrade(std::string_view text, std::string_view keyword, std::string_view side);

// A condition written on both sides, graded differently on each («asintomatica» on the right,
// «severa» on the left), keeps each side's grade with its side, the graver first, as one
// sentence's grades for each side read («severa a sinistra, iniziale a destra»), and neither
// word stays a qualifier of the whole: a label joining them would contradict itself. One side
// graded alone loses its word as a qualifier of both and gains no stage. The same grade on both
// sides (in either gender), or a stage of another scale already held («grado III»), leave the
// modifiers as they are. Returns whether it changed them.
bool KeepEachSideGrade(ConditionModifiers& m, std::string_view gradeDx, std::string_view gradeSn);

// Stage 1: builds the sorted site list and compiles the extraction's expressions.
startup::LoadResult initModifiers();
// Reads clinical_descriptors.json, the phrases of functional impact. A pattern that does not
// compile is logged and skipped; the start never stops for this document.
startup::LoadResult loadClinicalDescriptors(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
