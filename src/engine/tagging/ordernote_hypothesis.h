// Order-note hypotheses. The clinical question a prescriber wrote on an exam request (the order
// notes of a structured record document) is a hypothesis, not a finding. The tagger turns each
// condition a note names into a "quesito" tag (orderNoteTags, metatag.h); at the start of the
// profile builder the hypotheses of all the patient's documents are weighed together:
//
//   for (auto& t : resolveOrderNoteHypotheses(tags)) tags.push_back(std::move(t));
//
// A hypothesis becomes a "condizione" tag only when no report asserts the condition already, no
// therapy contradicts it, and at least two independent confirmations support it, at least one of
// them a laboratory value its laboratory flagged out of range. Every other hypothesis is
// dropped with a log line; in doubt, a false condition is worse than a missing one. The tables
// come from `ordernote_corroboration.json`, filled at start-up and only read afterwards.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// Condition name -> lower-case substrings, as written in the document (nothing trimmed).
extern std::map<std::string, std::vector<std::string>> orderNoteCorroborazioni;       // laboratory names
extern std::map<std::string, std::vector<std::string>> orderNoteFarmaci;              // specific drugs
extern std::map<std::string, std::vector<std::string>> orderNoteFarmaciIncompatibili; // contradicting drugs

// Parses `ordernote_corroboration.json` into the three tables. A document that does not parse,
// or a table that is not an object of lists of texts, is a document failure (the start stops
// with "ordernote_corroboration.json: %v") and leaves the tables empty.
startup::LoadResult loadOrderNoteCorroboration(const jsondoc::Source& docs = {});

// A laboratory's interpretation code flags the value out of range: trimmed and upper-cased, it
// is neither empty nor exactly "N".
bool labFuoriRangeInterp(std::string_view interp);

// The independent confirmations of a condition among the tags of all documents: each specific
// drug substring once ("terapia metformina"), each laboratory substring once (the tag's own
// "TSH 0,01 (L)"); `lab` tells whether one of them is a laboratory value.
struct Conferme {
  std::vector<std::string> testi;
  bool lab = false;
};
Conferme confermeIndipendenti(const std::string& nome, const std::vector<ClinicalTag>& tags);

// The first contradicting drug substring found in the therapy tags, or "" when none.
std::string farmacoIncompatibile(const std::string& nome, const std::vector<ClinicalTag>& tags);

// The promoted hypotheses as "condizione" tags, in byte order of the condition names (possibly
// none). The given tags are not changed.
std::vector<ClinicalTag> resolveOrderNoteHypotheses(const std::vector<ClinicalTag>& tags);

}  // namespace breluna::engine
