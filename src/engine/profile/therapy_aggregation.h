// Therapy aggregation and orphan therapies. A therapy class of the profile (ace_inibitore,
// statina …) holds the drugs the reports name for it; the same drug arrives once per mention.
//
//   appendTherapyDedup(th.Farmaci, item);           // one item per drug, mentions merged
//   p.Terapie = DedupTerapieByPrincipio(sorted);     // a class named after a drug folds into
//                                                    // the class that holds that drug
//   markOrphanTherapies(p);                          // Orfana: none of the class's usual
//                                                    // indications is among the conditions
//
// The orphan mark is informative only: it never adds or removes a condition. The correlation
// table comes from `therapy_condition_correlation.json` (loadTherapyCorrelations, at start-up)
// and is only read afterwards.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Therapy class (trimmed, lower-cased) -> the condition names it is commonly prescribed for,
// exactly as written in the document.
extern std::map<std::string, std::set<std::string>> therapyCorrelations;

// Parses `therapy_condition_correlation.json` into therapyCorrelations. A document that does
// not parse, or whose "correlations" is not an object of lists of texts, is a document failure
// (the start stops with "therapy_condition_correlation.json: %w") and leaves the table empty.
startup::LoadResult loadTherapyCorrelations(const jsondoc::Source& docs = {});

// "p:" + the trimmed, lower-cased active ingredient; else "c:" + the trimmed, lower-cased brand
// name; else "" (an item with the empty key never merges).
std::string therapyItemKey(const TherapyItem& item);

// Two mentions of one drug as one item: every empty text field of `existing` takes the
// incoming value (a filled one stays); as-needed when either is; the earlier first-mention date;
// the incoming report appended to Sorgente ("a.pdf; b.pdf") unless it is already one of its
// entries. A dose taken from the incoming mention puts its report first (doseSourceOf).
TherapyItem mergeTherapyItem(const TherapyItem& existing, const TherapyItem& incoming);

// The first entry of a drug's Sorgente: the report its dose was read from when it has one
// (putDoseSourceFirst keeps it there), "" when it names no report.
std::string doseSourceOf(const TherapyItem& item);

// Moves `report` to the front of the drug's Sorgente (adding it when absent): the report of the
// dose the item now holds.
void putDoseSourceFirst(TherapyItem& item, std::string_view report);

// Adds one mention to a class's drugs: merged into the first item of the same key, else appended
// (always appended when its key is empty).
void appendTherapyDedup(std::vector<TherapyItem>& items, const TherapyItem& item);

// One molecule once: an item of a single ingredient that is a component of another item's
// combination («levodopa» beside «levodopa_carbidopa») is that combination written short, and is
// merged into the first such one (its reports added; the combination's name and dose kept). Two
// different combinations of one molecule (levodopa with carbidopa, levodopa with benserazide) are
// two drugs and both stay.
void FoldMoleculeIntoItsCombination(std::vector<TherapyItem>& items);

// A single molecule whose combination another therapy holds first moves there (a therapy left
// without drugs goes), and each therapy's drugs pass through FoldMoleculeIntoItsCombination. Then
// it folds every
// therapy whose trimmed, lower-cased Nome is a drug (active ingredient or brand)
// held first by another therapy into that therapy: its new sources, all its derivations and its
// drugs (through appendTherapyDedup) go there and it leaves the list. A therapy that is itself
// the first holder of its own name stays. Expects the list ordered by Nome, then Classe.
std::vector<ProfiloTerapia> DedupTerapieByPrincipio(std::vector<ProfiloTerapia> therapies);

// Sets Orfana on every therapy whose class has a correlation entry: true when none of the
// entry's conditions is among the profile's conditions (exact names), false otherwise. A class
// without an entry keeps its mark.
void markOrphanTherapies(ClinicalProfile& p);

// True when `s` contains one of `subs` as a plain, case-sensitive substring, tried in order; an
// empty list gives false and an empty listed text always counts as contained.
inline bool containsAny(std::string_view s, const std::vector<std::string>& subs) { return text::ContainsAny(s, subs); }

}  // namespace breluna::engine
