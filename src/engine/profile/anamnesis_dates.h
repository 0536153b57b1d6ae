// Dates and sections of the anamnesis. For now: the report types that are not clinical reports.
#pragma once
#include <set>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Report types of documents that are not clinical reports: never offered as attachments and
// skipped by the physical-examination miners.
extern std::set<std::string> nonClinicalReportTypes;

// Stage 1 of the module: builds its fixed sets.
startup::LoadResult initAnamnesisDates();

}  // namespace breluna::engine
