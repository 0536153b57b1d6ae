// The anamnesi of the certificate: the rule-based text written when the composer has none, the
// chronological timeline of the patient's conditions, the sentence on key therapies, the limit
// every certificate text keeps, and the small sentence helpers the section builders share.
//
//   std::string anamnesi = GenerateFallbackAnamnesi(profile);   // "2012: Diabete mellito ..."
//   EnforceTextLimits(&e.Anamnesi, &e.Decorso, &e.Diagnosi);     // each within 1000 bytes
//
// The rule-based anamnesi opens, for a re-assessment, with a sentence on the earlier recognition;
// tells the conditions as a dated timeline (in a re-assessment with a known date, only those that
// came after it, the earlier ones named in a closing sentence); adds past surgery and key
// therapies when they fit; falls back to the reports' own "anamnesi" section when nothing else is
// found; and ends filtered (no evaluative adjectives, no instructions to the patient) within 1000
// characters and 1000 bytes.
//
// Timeline: the anamnesi chooses and orders its entries; each becomes a dated clause with the
// condition's label, its narrative qualifier (anamnesis_qualifiers.h), the procedures and
// therapies of the profile that belong to it (condition_cross_links.h) and, for a recent acute
// event, "(recente)". A line of current therapies and the procedures that belong to no entry
// close it. The compact form (asked for when the full one is too long) drops qualifiers, the
// "recente" marks and full dates, and shortens labels with compactLabel.
//
//   std::vector<timelineEntry> e = {{date, "Diabete mellito tipo 2", "diabete_tipo2"}, ...};
//   std::string full = buildAnamnesiTimeline(e, false, profile);
//   if (text::RuneCount(full) > 950) full = buildAnamnesiTimeline(e, true, profile);
//
// Sentence helpers: whether a sentence copied from a report is worth quoting (not cut off, not
// already said, clinical). "Now" is the engine clock (common/clock.h). No state is kept between
// calls; any number of analyses may call these at once.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Start-up: compiles the capital-word expression of isVerbatimTruncated (a failure stops the start).
startup::LoadResult initCertificatoAnamnesi();

// The fixed shortenings of long condition labels, applied in order to every occurrence
// (case-sensitive): "Insufficienza renale cronica" -> "IRC", "fibrillazione atriale" -> "FA" ...
std::string compactLabel(std::string_view text);

// The sentences of a text: lines trimmed, lines of 9 bytes or fewer dropped, each line split at
// every ". " (the last piece keeps its full stop), pieces trimmed and kept when longer than 9
// bytes, in order.
std::vector<std::string> extractSentences(std::string_view text);

// Whether more than 35% of the sentence's words of 4 bytes or more already occur (as plain
// substrings) in the text. True for a sentence without words, or without any such word.
bool isSubstantiallyCovered(std::string_view sentence, std::string_view text);

// Whether a (lower-cased) text holds one of the clinical stems ("diagnos", "terapia", "frattura" ...).
bool containsClinicalInfo(std::string_view text);

// Whether a phrase is unusable as verbatim text: 4 bytes or fewer once trimmed; ending on a lone
// capital (with or without a full stop, after a blank or "("), as in "ernia (D."; holding two or
// more words of two to four capitals; holding a sign no clinician types (©, ®, |, ¢ … left by an
// OCR of a stamp or a rule); or, with the verbatim filters loaded, holding a side stuck
// to a word, a cut first syllable, a vague phrase or an OCR misspelling.
bool isVerbatimTruncated(std::string_view phrase);

// One condition of the timeline, chosen and ordered by the anamnesi.
struct timelineEntry {
  Time date{};        // the zero time: undated
  std::string label;  // the certificate label
  std::string nome;   // the catalogue name
};

// The heading of the anamnesi's clause of conditions no date was read for. That clause opens the
// timeline, so a condition without a year never reads as the newest one; the heading asks the
// physician for the date rather than saying the reports give none (a date may be written in words
// the reading missed).
inline constexpr std::string_view kAnamnesiSenzaData = "Data da precisare";

// The timeline text, trimmed: the undated clause first (after kAnamnesiSenzaData when dated ones
// follow; it is written when the dated ones leave room for it), then the dated
// ones grouped by month ("2015: ...", "03/2018: ...", "15/03/2021: ..." for a recent date in the
// full form), oldest first as given, then
// "Terapie in corso: ..." on its own line and " Procedure eseguite: ...". Entries are written
// while the text is at most 950 bytes (full) or 900 (compact) before each group. Recency is
// measured up to the profile's AnalysisNow. Never fails.
std::string buildAnamnesiTimeline(const std::vector<timelineEntry>& entries, bool compact, const ClinicalProfile& p);

// Whether a text already names a procedure or device, its spelling aside: «pace maker»,
// «pace_maker» and «pacemaker» are one device. Whole words only, case ignored.
bool procedureNamedIn(std::string_view procedure, std::string_view written);

// Every condition of the profile as a timeline entry, oldest first and the undated last (ties
// keep the profile's order; the timeline text writes the undated ones first): the entries while
// no step chooses the anamnesi's own.
std::vector<timelineEntry> conditionTimelineEntries(const ClinicalProfile& p);

// The anamnesi text of the profile, "" when nothing is known. Never fails; reads only (the
// semantic deduplication works on a copy of the conditions).
std::string GenerateFallbackAnamnesi(const ClinicalProfile& p);

// The `max` most important entries, or the entries as given when there are no more than `max`.
// An entry weighs its condition's gravity in the profile (the later condition of a name listed
// twice), else the catalogue's, else 1; heavier first, and at equal weight the newest dated entry
// first and the undated last. The result is in that order, not in the order given.
std::vector<timelineEntry> prioritizeTopEntries(const std::vector<timelineEntry>& entries, size_t max,
                                                const ClinicalProfile& p);

// Every given text longer than 1000 bytes is cut to 1000 characters, at a sentence end or a
// blank where one lies in the second half, and then to 1000 bytes (capTo1000); a null pointer is
// a text that is absent and stays so. The builders keep their own limits, so for the texts they
// write this changes nothing.
void EnforceTextLimits(std::string* anamnesi, std::string* decorso, std::string* diagnosi);

// "In trattamento con <class> (<drug>, <drug>), <class>." for the profile's key therapy classes
// (chemotherapy, dialysis, anticoagulant, insulin ...), the drugs from the drug details first;
// "" when the profile has none.
std::string buildAnamnesiTherapySummary(const ClinicalProfile& p);

// The specific drug recorded for a therapy class (the first detail of that class whose drug is
// not the class's own name), with its posology after a blank when recorded; "" when none.
std::string specificDrugName(std::string_view classe, const std::vector<TherapyDetail>& details);

}  // namespace breluna::engine
