// Context guards of the condition matcher: a keyword occurrence that is no assertion about the
// patient although nothing negates it — a suspicion, a relative's disease, a plan or hypothesis,
// a department's name, an allergy, one side of a " vs " comparison, the title of an examination,
// a boilerplate line repeated on every page, or a field answered "no".
//
// All take the lower-cased text and byte offsets into it, read only the start-up vocabularies
// (negation_patterns.json, uncertainty_phrases.json) and answer false when their vocabulary is
// missing; windows are clamped to the text.
#pragma once
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tagging/anti_sections.h"

namespace breluna::engine {

// An uncertainty phrase ("sospetto ", "ipotesi di ") in the window before p, with no ";" or ". "
// after it; soft hedges ("probabile ") spare the conditions of the allow-list.
bool hasUncertaintyPrefixCond(std::string_view text, size_t p, std::string_view nome);

// A relative in brackets right after the keyword, or a relative followed by an attribute
// ("affetto", "con") earlier in the keyword's clause; a clause that turns back to the patient
// after a comma ("…, paziente …") restarts.
bool hasFamilyHistoryContext(std::string_view text, size_t p);
// The segment names the patient ("paziente", "assistito" …) at word boundaries.
bool nuovoSoggettoPaziente(std::string_view segment);
// The text, without trailing blanks, ends with a relative preceded by a non-word byte or the start.
bool virgolaDopoFamiliare(std::string_view text);

// A plan, proposal, conditional or likelihood marker ("in attesa di", "qualora", "esclud…") in the
// keyword's clause within 100 bytes; an exclusion that is itself negated does not count.
bool isHypotheticalContext(std::string_view text, size_t p);

// A department or institution name ("ambulatorio di", "u.o. di") in the keyword's clause within
// 90 bytes, also when stray blanks break a long name.
bool isInstitutionalContext(std::string_view text, size_t p);

// The words at p stand inside the printed name of a ward, clinic, service or centre («S.C.
// Nefrologia e Dialisi», «Servizio di Ossigenoterapia domiciliare», «U.O. Oncologia e
// Radioterapia»): one of the institutional heads, then a name that opens with a capital and goes
// on in capitals or joining words up to p, on the same line and clause; or a line that opens with
// such a name, p among its words, followed by a dash and the head («NEFROLOGIA E DIALISI -
// Ambulatorio …»). lower is the lower-cased
// text, written the same text as printed (same length, else nothing is found).
bool inNomeDiStruttura(std::string_view lower, std::string_view written, size_t p);

// An allergy marker before p not followed by a therapy heading, or an intolerance phrase after p.
bool isAllergyContext(std::string_view text, size_t p);

// The keyword [start, end) stands next to a " vs " comparison: inside it, or within 45 bytes of
// it with no ".", ";" or newline between.
bool kwAdiacenteAVs(std::string_view text, size_t start, size_t end);

// An occurrence at q of a required-context term counts: not negated nor hypothetical, outside the
// anti-sections (a ticked box of "checklist_patologie" excepted), not in an exam title nor a
// boilerplate line, not a field answered "no" and not a relative's.
bool occorrenzaContestoValida(std::string_view text, std::string_view source, size_t q,
                              const std::vector<SectionRange>& ranges);
// The term at q is part of an examination's name ("esame: ecografia addome", "ecografia tiroide").
bool contestoEtichettaEsame(std::string_view text, size_t q);
// The line holding q, or a short span around q, recurs more than twice in the text.
bool contestoRigaBoilerplate(std::string_view text, size_t q);
// The term at q is a field label answered "no" ("diabete: no").
bool contestoValoreNegato(std::string_view text, size_t q);

// The keyword is an acronym: 1 to 5 bytes besides periods, no blank, tab, "-" or "/".
bool keywordSigla(std::string_view keyword);

// The sentence (lower-cased text) that holds offset at: from after the previous full stop,
// semicolon or line break to the next one. A stop counts only before a blank, so «sig.ra» or «2.5»
// stay inside.
std::pair<size_t, size_t> sentenceAtStops(std::string_view lower, size_t at);

}  // namespace breluna::engine
