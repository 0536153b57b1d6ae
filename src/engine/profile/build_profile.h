// The profile builder: the tags of all the documents of one patient (every document's tags in
// one list, in document order) become the working state of one profile.
//
//   ProfileWork w = StartProfile(tags, now);   // then the pipeline's pass list (FinishProfile)
//
// StartProfile runs a fixed sequence of steps: the order-note hypotheses, the checkbox presets,
// one pass over the tags that gathers conditions, report sections, therapies, habits,
// procedures, functional phrases and laboratory values by name, then the laboratory values and
// series, therapies and procedures, the condition codes and rewrites, checkboxes, the merge by
// code and the condition list. The refinement passes, the certificate code ranking, the scores
// and the finishing steps that follow are rows of the one pass list (engine/pipeline), which
// also runs the analysis's own profile steps. It reads only its argument and the start-up
// tables and never fails.
#pragma once
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/profilo_clinico.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// The laboratory working tables, keyed by the canonical analyte name.
struct LabTables {
  std::map<std::string, ProfiloValore> retained;           // the retained value of each analyte
  std::map<std::string, std::string> sourceKind;           // TipoSorgente of the retained value
  std::map<std::string, std::vector<LabDataPoint>> points; // dated points, in tag order
  std::map<std::string, std::string> units;                // last non-empty unit seen
  std::set<std::string> uncertain;       // analytes whose retained value is of a report of uncertain date
  std::set<std::string> uncertainFiles;  // the reports of uncertain date that gave values
  // The points read in the emergency room or on admission: analyte, report and day.
  std::set<std::tuple<std::string, std::string, Time>> admissionPoints;
  // The mention that first gave each point: analyte, report, day and the value in thousandths.
  std::map<std::tuple<std::string, std::string, Time, long long>, Derivazione> pointMentions;
};

// The working state of one profile, from StartProfile to the end of the pass list. Tables that the steps
// iterate without a stated order are ordered maps, so results do not depend on hashing.
struct ProfileWork {
  std::vector<ClinicalTag> tags;  // the given tags, then the promoted order-note hypotheses
  ClinicalProfile profile;
  // Conditions by key: the condition name, or for a satellite a key of its own.
  std::map<std::string, ProfiloCondizione> conditions;
  // Per condition key: the day of the report its held stage was read from.
  std::map<std::string, Time> stageDays;
  // Per condition key: the side of its newest report that writes one, that report's day, the
  // parts it was written for, and the one-sided sides the reports give over time.
  struct SideHistory {
    Time day{};
    std::string side;
    std::vector<std::string> sites;
    std::set<std::string> oneSided;
    bool bilateral = false;  // a report wrote both sides
    bool sameSites = true;
    // "dx"/"sn" -> the grade or state the newest one-sided mention of that side writes («severa»,
    // «asintomatica») with its day.
    std::map<std::string, std::pair<std::string, Time>> grades;
  };
  std::map<std::string, SideHistory> sides;
  std::map<std::string, std::set<std::string>> conditionSections;     // name -> sections
  std::map<std::string, std::set<std::string>> conditionSourceKinds;  // name -> TipoSorgente
  std::set<std::string> taggedConditionNames;
  std::map<std::string, int> gravityOverrides;  // gravity set by a resolved code variant
  std::map<std::string, Time> sectionDates;     // date of the text kept in Sezioni
  std::map<std::string, ProfiloTerapia> therapies;
  std::map<std::string, ProfiloTerapia> pastTherapies;  // courses no report gives as current now
  // Per drug (therapyCourseKey): the newest statement of its course, read before the tag pass.
  struct CourseVerdict {
    Time newest{};
    bool current = false;
    std::string stato;  // the newest statement's status
    bool alBisogno = false;  // the newest statement gives it as taken only when needed
  };
  std::map<std::string, CourseVerdict> courses;
  // Per therapy list, therapy name and drug: the date of the report its dose was read from.
  std::map<std::string, Time> doseDates;
  std::map<std::string, ProfiloProcedura> procedures;
  // The procedures dated by their own sentence rather than by the report that names them.
  std::set<std::string> proceduresDatedBySentence;
  LabTables labs;
  Time now{};  // the analysis date: the age of every event is measured from it
};

ProfileWork StartProfile(const std::vector<ClinicalTag>& tags, Time now);

// The five certificate checkboxes every profile starts with, all false.
inline constexpr const char* kCheckboxPresets[] = {"neoplasia_in_atto", "intrasportabilita", "gravita_dm_2007",
                                                   "competenza_anffas", "fatto_illecito_terzi"};

// A history section: its trimmed, lower-cased name begins with "anamnesi", "storia", "apr",
// "aps", "familiare" or "familiarita".
bool isHistoricalSection(std::string_view sezione);

// Contexts of one condition stop growing from this many bytes on (one join may pass it).
inline constexpr size_t kMaxConditionContext = 4000;

}  // namespace breluna::engine
