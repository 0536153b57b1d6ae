// The annotated record of a patient's reports (model/record.h): built from the tags and their
// reports before the profile's first pass, and the look-ups every later step reads the reports
// through. A look-up answers in mentions, each with its sentence, section, date and assertion, so
// a step that looks for a phrase sees at once whether the report denies it, gives it to a
// relative, only proposes it or advises against it.
//
//   profile.Referti = BuildRecord(docs, tags);                            // once, the first pass row
//   for (const auto& r : profile.Referti)
//     for (const Menzione& m : Occorrenze(r, {"adenocarcinoma prostatico"}))
//       if (m.Stato == Asserzione::Presente) ...;
#pragma once
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

#include "engine/model/doc_parsed.h"
#include "engine/model/record.h"
#include "engine/model/tags.h"
#include "engine/tagging/admission_discharge.h"

namespace breluna::engine {

// One annotated report per document, in document order, each with the mentions of its tags
// (every category but the report sections), in tag order. A mention stands where the tag's
// provenance puts it, else at the first place its keyword (or name) is written; a tag without a
// place in the text (a structured entry) keeps the report's date and the assertion "presente".
// Each report also carries its examination sections and signs (SezioniObiettiveDelReferto,
// SegniObiettiviDelReferto).
std::vector<RefertoAnnotato> BuildRecord(const std::vector<DocParsed>& docs, const std::vector<ClinicalTag>& tags);

// The annotated report of one document with the given mentions' tags (those whose Sorgente is
// the document's file).
RefertoAnnotato AnnotaReferto(const DocParsed& doc, const std::vector<const ClinicalTag*>& tags);

// Every occurrence in the report of any of the lower-case phrases (plain substrings, overlapping
// ones included), in text order, as mentions of kind tipo with Valore the phrase found. A
// condition's kind (TipoCondizione: "complicanza", "dispositivo") is judged by its own rows too,
// and a complication a discharge letter diagnoses is over when the letter's stay operated.
std::vector<Menzione> Occorrenze(const RefertoAnnotato& r, const std::vector<std::string>& lowerPhrases,
                                 std::string_view tipo = "condizione");
// Every match of the expression in the report's lower-cased text, in text order, as mentions of
// kind tipo with Valore the whole match.
std::vector<Menzione> OccorrenzeRe(const RefertoAnnotato& r, const RE2& re, std::string_view tipo = "condizione");

// The sentences of the report that hold a match of the expression and that it says of the
// patient (DelPaziente), each once, lower-cased, in text order: what a reader of measures reads.
std::vector<std::string> FrasiDelPazienteRe(const RefertoAnnotato& r, const RE2& re);

// The look-up's mention (Inizio, Fine) names an episode of the report that is over (see
// EpisodioConcluso): a grade or a phase it gives («episodio depressivo grave nel 2020») was the
// episode's, not the patient's now.
bool EpisodioConclusoNelReferto(const RefertoAnnotato& r, const Menzione& m);
// The places the report writes that an episode ended («in remissione», «eutimico», «dimesso in
// compenso»), said of the patient and meaning it («in remissione parziale» does not).
std::vector<Menzione> FiniDiEpisodio(const RefertoAnnotato& r);

// The report's prepared lower-cased text with its line breaks written back as line ends, the
// offsets those of the record's mentions: for a look-up that reads a table by its rows and
// columns («Scala  Ingresso  Dimissione»). "" for a report without text.
std::string RigheDelReferto(const RefertoAnnotato& r);
// The mentions at the given spans of that text, of kind tipo, in the order given, each with its
// sentence, section, date and assertion: what a look-up of its own found, judged as the record
// judges every mention.
std::vector<Menzione> MenzioniAlle(const RefertoAnnotato& r, const std::vector<std::pair<size_t, size_t>>& spans,
                                   std::string_view tipo);
// The report's prepared lower-cased text (its encoding repaired, blanks and line breaks
// collapsed), the offsets those of the record's mentions: for a look-up that places a phrase the
// tagger quoted in its report and reads the words around it. "" for a report without text.
std::string_view TestoMinuscoloDelReferto(const RefertoAnnotato& r);

// The row of the mention, a scale's name and after it its values, read by its dates
// (colonnaDatataPiuRecente).
ColonnaDiRiga ColonnaPiuRecente(const RefertoAnnotato& r, const Menzione& m);

// The lower-cased anamnesis section of a report's text, from its heading to the next section's
// heading (at most 2000 bytes past the heading), and its offset; {"", 0} when there is none.
std::pair<std::string, size_t> findAnamnesisSection(std::string_view text);

// Blanks in a lower-cased text the words a relative's trigger governs («padre», «sorella»,
// «familiarità per»), the length kept: what is left is what the text says of the patient.
// written is the text as written (same length, else ignored): a line break ends a relative's
// clause where the written line after it starts anew (a capital, a list mark).
void OscuraParenti(std::string& lower, std::string_view written);

// Compiles the record's own expressions (the anamnesis headings, the identity fields).
Status checkRecordExpressions();

// The mention stands for the patient now or in the past: present or over, never denied, a
// relative's, planned, advised against or an allergy.
inline bool DelPaziente(const Menzione& m) {
  return m.Stato == Asserzione::Presente || m.Stato == Asserzione::Risolta;
}

}  // namespace breluna::engine
