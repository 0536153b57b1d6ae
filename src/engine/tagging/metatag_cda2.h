// Tags from the structured entries of a health-record CDA document: laboratory observations,
// drugs, coded diagnoses and exemptions from the national health service charge. Structured
// entries are trusted more than prose: they need no context guard, and a coded diagnosis carries
// its code and a record of the element it came from. The document tagger calls the four steps in
// its own order and appends what they give:
//
//   cda2LabTags(doc, bodyFluid, tags);      // "lab", "lab_fuori_range", "functional_cda2"
//   cda2DrugTags(doc, tags);                // "terapia"
//   cda2DiagnosisTags(doc, tags);           // "condizione" with provenance
//   cda2ExemptionTags(doc, tags);           // "condizione" with provenance
//
// They read only the start-up tables and never fail: an entry that maps to nothing gives no tag.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/doc_parsed.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// The laboratory name of an observation's display name: the health-record label table, after a
// trailing " reflex" is cut; a trailing "#" (an absolute count) adds "_n", a trailing "%" is cut;
// failing the whole name, the text before a "(". Empty when unknown.
std::string mapCDA2DisplayName(std::string_view displayName);

// The therapy class of a drug name: its first word that is a therapy keyword, else the whole
// name; empty when none.
std::string mapDrugNameToClass(std::string_view drugName);

// The three-character ICD-9-CM categories (cancers, diabetes, ischaemic heart disease and heart
// failure, chronic lung, liver and kidney disease, osteoarthrosis) under which a code unknown to
// the catalogue may still name the one condition that owns the category.
const std::set<std::string>& cda2CodePrefixes();

void cda2LabTags(const DocParsed& doc, bool bodyFluid, std::vector<ClinicalTag>& tags);
void cda2DrugTags(const DocParsed& doc, std::vector<ClinicalTag>& tags);
void cda2DiagnosisTags(const DocParsed& doc, std::vector<ClinicalTag>& tags);
void cda2ExemptionTags(const DocParsed& doc, std::vector<ClinicalTag>& tags);

}  // namespace breluna::engine
