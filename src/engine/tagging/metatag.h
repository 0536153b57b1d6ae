// The document tagger: one report (DocParsed) becomes a flat list of ClinicalTag findings —
// conditions in context, laboratory values, functional scales, therapies, procedures, report
// sections and the hypotheses of a prescription's order note. It reads only its argument and the
// start-up tables, keeps nothing between calls and never fails: a document that yields nothing
// gives an empty list.
//
//   std::vector<ClinicalTag> tags = TagDocument(doc);
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/tagging/condition_matcher.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/tags.h"

namespace breluna::engine {

std::vector<ClinicalTag> TagDocument(const DocParsed& doc);

// The staging record the tagger hands the condition matcher for a report, read from the text as
// the tagger prepares it (for inspection).
tnmResult DocumentTNM(const DocParsed& doc);

// An earlier certificate (parser::nomeCertificatoPrecedente) is no report and TagDocument gives
// nothing for it, but its narrative sections tell that the new certificate asks for a
// re-assessment: these alone, as "sezione" tags. Empty for any other file.
std::vector<ClinicalTag> EarlierCertificateSections(const DocParsed& doc);

// The narrative sections a profile keeps as written: epicrisi, conclusioni, giudizio_diagnostico,
// decorso, quadro_clinico, motivo_ricovero.
bool isNarrativeSection(std::string_view nome);

// The encoding repair the tagger applies to a report's text before preparing it; the lifestyle
// reader prepares its text with the same one.
std::string taggerCleanEncoding(std::string_view text);

// "analisi", "visita" or "altro" by the words of a report type.
std::string classifyDocSource(std::string_view reportType);
bool isVaccinationCertificate(std::string_view lower);
bool isAssessmentForm(std::string_view lower);
// The first lines of a report, where its title and letterhead stand (at most 400 bytes).
std::string_view titleZone(std::string_view text);
// A report that is an assessment form by its letterhead or title, not by a mention in its body.
bool isAssessmentFormDoc(const DocParsed& doc);
bool isBodyFluidSpecimen(std::string_view lower);
// A test document of the record system: both "prova prova" and "01/01/1900".
bool isTemplateDocument(std::string_view lower);
// The oncologic family-history excerpt, or empty.
std::string extractFamiliaritaOncologica(std::string_view lower, std::string_view prepared);
// The headed sections of the prepared text, in text order. With the offsets of the blanks the
// report's line breaks became (`lineBreaks`, ascending), a heading alone on its line («Decorso
// clinico», its paragraph below) heads a section too.
std::vector<sectionSpan> buildSectionSpans(std::string_view prepared, const std::vector<size_t>* lineBreaks = nullptr);
// The conditions named by the order notes of a structured prescription ("quesito" tags).
std::vector<ClinicalTag> orderNoteTags(const DocParsed& doc);

}  // namespace breluna::engine
