// Type-specific enrichment: the findings of the reader that fits a report's type, added to the
// tags the generic tagger gave the same report. The analysis driver calls it for every report it
// tags, right after TagDocument, and appends the result:
//
//   for (auto& t : TagDocument(doc)) tags.push_back(std::move(t));
//   for (auto& t : EnrichTagsFromDoc(doc)) tags.push_back(std::move(t));
//
// Four readers are tried in a fixed order — discharge letter, specialist visit, laboratory
// report, imaging report — and every one that accepts the text adds its tags (sections, drugs
// with their TherapyItem, procedures, laboratory values, vital and specialty parameters, imaging
// sections and lesions); the habits of the text come last. Every tag is then stamped with the
// report's type, date and date-reliability flag.
//
// Also here: the drug-name normaliser with its filter of phrases that are no drug
// (filtro_nomi_farmaco.json), the procedure-name normaliser and itoa.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/doc_parsed.h"
#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/extract_imaging.h"
#include "engine/tagging/extract_visita.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// The tags of the readers that accept the document's text, then its habit tags, stamped with
// the document's type, date and reliability flag. Never fails; a text no reader accepts gives
// only its habit tags.
std::vector<ClinicalTag> EnrichTagsFromDoc(const DocParsed& doc);

// The record of each reader as tags; members keep the record's order. d0 dates a tag whose
// record carries no date of its own.
std::vector<ClinicalTag> dimissioneToTags(const DatiDimissione& r, std::string_view file, Time d0);
std::vector<ClinicalTag> visitaToTags(const DatiVisita& r, std::string_view file, Time d0);
std::vector<ClinicalTag> analisiToTags(const DatiAnalisi& r, std::string_view file, Time d0);
std::vector<ClinicalTag> imagingToTags(const DatiImaging& r, std::string_view file, Time d0);

// "Ricovero dal dd/mm/yyyy al dd/mm/yyyy (n giorni) — ward-or-hospital"; "" unless both dates
// are present.
std::string riepilogoRicovero(const DatiDimissione& r);

// A written drug name in key form ("pranzo Eutirox 50 mcg" -> "eutirox"): meal words, maker and
// form suffixes, digits and punctuation dropped, words up to the first dosage or form word, at
// most three, at most 40 bytes (never cutting a character); "" when what is left is no drug.
std::string normalizeFarmacoNome(std::string_view name);
// The normalised phrase begins with a bad start of the filter or has a bad word as a piece.
bool isNonDrugPhrase(std::string_view phrase);
// A procedure line in key form: lower case, cut at a full stop after the tenth byte, blanks as
// "_", at most 80 bytes; "" for fewer than 5 bytes.
std::string normalizeProcNome(std::string_view text);
// The decimal text of an integer: "0", "-12", "105".
std::string itoa(long long n);

// Stage 2, step 21: reads the non-drug phrase filter. A document that does not parse leaves the
// filter empty without a log line.
startup::LoadResult loadFiltroNomiFarmaco(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
