// Oncology aggregation: a patient with cancer produces many overlapping oncologic findings (the
// same tumour under several labels, a generic neoplasia beside a specific histology, an old
// history entry beside the active tumour, a metastasis whose site is the primary's own organ).
// Two passes of the profile builder reduce that redundancy, driven by oncology_aggregation.json:
//
//   auto kept = AggregateOncologicProfile(profile.Condizioni, ctx.in.now); // first pass group
//   auto kept = FilterNeoplasiaNASWithoutSignal(profile);                   // after the scores
//
// Both return a list of their own and leave their input as it was, so the builder records what
// they dropped (runTrackedPass).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The aggregation rules as loaded; every list empty and every number 0 until the start-up step
// has read the document (or when it does not parse).
struct OncologyAggregationRules {
  std::vector<std::string> genericLabels;
  std::vector<std::string> genericCodes;
  std::vector<std::string> specificLabelMarkers;
  std::vector<std::string> metastasiConditionNames;  // loaded for completeness; the passes use the fixed name
  std::vector<std::string> metastasiLabelPrefixes;
  std::vector<std::string> anamnesiRedundantPrefixes;
  int remissionThresholdYears = 0;
  int remissionGravityCap = 0;
};
const OncologyAggregationRules& oncologyAggregationRules();

// Knowledge step: reads oncology_aggregation.json. A document that does not parse, or a key of
// the wrong type, is a document failure; the rules then stay empty.
startup::LoadResult loadOncologyAggregation(const jsondoc::Source& docs = {});

// The label predicates, pure functions of one string under the loaded rules.
bool isGenericOncologicLabel(std::string_view label);   // trimmed, lower-cased, equal to a generic label
bool isSpecificOncologicLabel(std::string_view label);  // holds a site or histology marker
bool isEsitiLabel(std::string_view label);              // begins with "esiti di "
// The metastatic site after the first matching metastasis prefix, trimmed; "" when none matches.
std::string extractMetastasiSede(std::string_view label);

// The seven aggregation steps (same-label merge, generic drop, same-site dedup across names,
// history drop, remote-remission gravity cap as of `now`, metastasis restating the primary).
// anticancerTreatmentOngoing: the newest report of an anticancer course (hormone therapy,
// chemotherapy, immunotherapy, targeted therapy) writes it under way; a tumour free of disease
// is then still in treatment. An empty list comes back empty.
std::vector<ProfiloCondizione> AggregateOncologicProfile(const std::vector<ProfiloCondizione>& conds, Time now,
                                                         bool anticancerTreatmentOngoing = false);

// Among oncologic conditions of different names whose labels name the same organ, keeps the one
// with the longer trimmed label (the earlier one on equal lengths). Fewer than two: unchanged.
std::vector<ProfiloCondizione> dedupCrossNomeSameOncologicSite(const std::vector<ProfiloCondizione>& conds);

// Drops the first generic active neoplasia when nothing in the profile supports an oncologic
// picture: no specific, metastatic or remission neoplasia, no oncologic therapy and no staging
// score. A profile without conditions, or without both therapies and laboratory values, is left
// as it is. At most one condition is dropped.
std::vector<ProfiloCondizione> FilterNeoplasiaNASWithoutSignal(const ClinicalProfile& profile);

}  // namespace breluna::engine
