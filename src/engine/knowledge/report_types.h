// Report types of documents that are not clinical reports: never offered as attachments and
// skipped by the physical-examination miners.
#pragma once
#include <set>
#include <string>

namespace breluna::engine {

extern const std::set<std::string> nonClinicalReportTypes;

}  // namespace breluna::engine
