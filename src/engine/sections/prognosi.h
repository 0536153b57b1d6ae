// The prognosis sentence that closes the decorso, chosen by a fixed order where the first
// applicable rule wins: a reserved prognosis for the few conditions that always warrant it, an
// oncologic prognosis for a current tumour, an unfavourable prognosis with one clause per serious
// chronic condition (staged by its score where the profile has one), an unfavourable prognosis
// for a picture spread over several body systems, and last a reserved or favourable prognosis by
// the number of invalidating conditions. Some sentences close with a clause on worsening key
// laboratory series (eGFR, LVEF, FEV1 by default).
//
//   std::string p = BuildPrognosiText(profile);   // "Prognosi …", never empty
//
// Only reads the profile and the start-up tables; writes nothing and logs nothing.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The sentence for the set of the profile's condition names and the profile. Never empty.
std::string buildPrognosi(const std::set<std::string, std::less<>>& names, const ClinicalProfile& profile);

// Whether the reports say a condition is over: in remission, healed or resolved (its label, its
// time or one of its qualifiers says so). Such a condition weighs on no prognosis: a tumour in
// remission is not a tumour in progress, a resolved acute episode no invalidating condition.
bool ConditionIsOver(const ProfiloCondizione& c);

// buildPrognosi over the names of the profile's conditions that are not over. The one prognosis
// decision: the rule-based decorso closes with it and the composed decorso reads its class and
// phrase from it.
std::string BuildPrognosiText(const ClinicalProfile& profile);

// The sentence with its final "." replaced by a clause on the key laboratory series whose trend
// is "down" (each series counts, names compared exactly): one gives the tendency clause, two or
// more the progressive-deterioration clause; none leaves the sentence unchanged.
std::string appendLabTrendQualifier(std::string_view sentence, const std::vector<LabTimeSeries>& series);

}  // namespace breluna::engine
