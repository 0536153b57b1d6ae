// Historical and surgical downgrades: conditions the reports describe as over move from the
// active picture into the history without being removed. An acute event dated at least
// `threshold_years` back with a treatment verb near its year (an infarction of 2014 treated with
// PTCA), a fracture declared healed, and a condition every mention of which follows a "previous
// operation" marker get SoloAnamnesi, a capped gravity and a rule tag on their first derivation.
//
//   applyHistoricalDowngrade(conds);       // "historical_event:<year>" (0 for a healed fracture),
//                                          // "resolved_modifier:<word>" for a condition the report
//                                          // itself calls healed, resolved or past,
//                                          // "admission_episode" for an acute failure only the
//                                          // discharge letters name, "transient_without_sequelae"
//                                          // for a transient event its clause says left nothing

//   applySurgicalHistoryDowngrade(conds);  // "surgical_history:pregresso_intervento"
//
// The document is historical_events.json, read at start-up; the surgical markers and skipped
// conditions are those of the negation vocabulary.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The personal-history code of a disease family once it is over: the three-digit families from
// `From` to `To` (both included) take `Code` and `Label`.
struct PersonalHistoryCode {
  std::string From, To, Code, Label;
};

struct HistoricalEvents {
  int ThresholdYears = 5;
  int GravityCap = 4;
  std::vector<std::string> ResolutionVerbs;    // as written
  std::set<std::string> HistoricalConditions;  // exact names
  std::vector<std::string> GuarigioneMarkers;  // as written
  std::set<std::string> GuarigioneConditions;  // exact names
  // Words of a healing not come («non consolidata», «in via di consolidazione»): a fracture its
  // sentence writes so is no healed one.
  std::vector<std::string> GuarigioneMancata;  // as written
  // The operations that take a condition away, by condition name («lesione_meniscale» →
  // «meniscectomia»): a condition the reports name only through such an operation was removed by it.
  std::map<std::string, std::vector<std::string>> RimossaDa;
  std::vector<PersonalHistoryCode> PersonalHistoryCodes;  // first match wins
  // An acute failure (the lungs', the kidneys') is the episode of the admission whose discharge
  // letters alone name it: history once the letter is written, unless the keyword's clause says
  // it persists or that it rests on a chronic one.
  std::set<std::string> EpisodiDelRicovero;          // exact names
  std::vector<std::string> LettereDelRicovero;       // lower-case parts of the report types
  std::vector<std::string> EpisodioPersistente;      // lower-case stems of the keyword's clause
  // Words of a transient event's clause that say it left nothing («senza esiti»): the event is over.
  std::vector<std::string> EpisodioSenzaEsiti;       // lower case
};

const HistoricalEvents& historicalEvents();

// Stage 1: compiles the year pattern and empties the tables.
startup::LoadResult initHistoricalEvents();
// Catalogue step: reads historical_events.json (a document that does not parse stops the start).
startup::LoadResult loadHistoricalEvents(const jsondoc::Source& docs = {});

// The first year (1970-2099, whole word) of the context old enough at `now` with a resolution
// verb within 100 bytes either side; 0 when none or the condition is not listed.
int historicalEventYear(const ProfiloCondizione& c, Time now);

// The word of healing, resolution or past («guarita», «risolta», «pregressa») the modifier
// extraction recorded for the condition, when a mention writes it in the keyword's own clause and
// no mention of the condition shows activity; empty otherwise. Tumours are left to the oncology
// passes.
std::string resolvedByModifier(const ProfiloCondizione& c);

std::vector<ProfiloCondizione>& applyHistoricalDowngrade(std::vector<ProfiloCondizione>& conds, Time now);
std::vector<ProfiloCondizione>& applySurgicalHistoryDowngrade(std::vector<ProfiloCondizione>& conds);

}  // namespace breluna::engine
