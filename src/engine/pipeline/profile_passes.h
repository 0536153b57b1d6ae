// The one list of profile passes. The builder (engine/profile/build_profile.h) merges the tags
// into a working state; every step after it — the refinement passes, the certificate code
// ranking, the scores, the finishing steps, the documents, age and sex, the GP-record merge and
// the analysis's own profile steps — is a named row of one table, run in order by one function.
// The analysis driver and `breluna-inspect profile` both call FinishProfile, so the two cannot
// drift apart.
//
//   ProfileOutcome out = FinishProfile(StartProfile(tags, now), {docs, cfPaziente, now});
//   for (const auto& w : out.warnings) ...;      // lines for the analysis warnings
//   for (const auto& t : out.trace) ...;         // each row's name and time
//
// Contract of a row: it has a name, it reads and changes only what PassContext hands it, and it
// reads the time from `ctx.now` (read once per analysis) rather than from the clock. A test may
// replace rows by name through the inputs it hands in (ProfileInputs::replaced), the order of the
// others staying as it is; nothing else can.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/doc_parsed.h"
#include "engine/model/filtered_conds.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/tags.h"
#include "engine/profile/build_profile.h"

namespace breluna::engine {

struct PassContext;

// Rows run in place of the rows of those names: a test's way to see or set the profile at one
// row's place. The program never sets any. A name that is not a row aborts the run (a test
// that replaces nothing would pass for the wrong reason).
using PassReplacements = std::map<std::string, std::function<void(PassContext&)>, std::less<>>;

// What the analysis hands the pass list besides the builder's state.
struct ProfileInputs {
  std::vector<DocParsed> docs;  // the analysis documents; they become the profile's Documenti
  std::string cfPaziente;       // the fiscal code the documents agree on, or ""
  Time now{};                   // the analysis's "now"
  PassReplacements replaced;    // tests only: empty in the program
};

// What a row may read and change.
struct PassContext {
  ProfileWork& work;                   // the profile and the builder's working state
  const ProfileInputs& in;             // documents (attached by the first row, "documenti"), code, now
  std::vector<std::string>& warnings;  // lines the analysis shows among its warnings
  ClinicalProfile& profile() { return work.profile; }
};

using Conds = std::vector<ProfiloCondizione>;

// One row. Exactly one of remove, edit and step is set. A removing pass returns the survivors
// of the conditions it is handed and what it dropped is recorded under its filter (a pass that
// also corrects conditions makes the corrections on the held list too); an editing pass changes
// the conditions in place (with a filter, a later change that makes it drop conditions is
// recorded at once); a step reads and changes the whole profile.
struct ProfilePass {
  std::string_view name;
  const FilterPass* filter = nullptr;
  Conds (*remove)(Conds& held, PassContext& ctx) = nullptr;
  void (*edit)(Conds& conds, PassContext& ctx) = nullptr;
  void (*step)(PassContext& ctx) = nullptr;
};

// The rows in the order they run. The first, "documenti", attaches the documents and their
// annotated record (ClinicalProfile::Referti); the rows from there to the one named "demografia" are the builder's own
// refinement and finishing steps (what BuildProfile runs); the rest are the analysis's.
std::span<const ProfilePass> ProfilePasses();

struct PassTime {
  std::string_view name;
  std::chrono::microseconds elapsed{};
};

struct ProfileOutcome {
  ClinicalProfile profile;
  std::vector<std::string> warnings;
  std::vector<PassTime> trace;  // one entry per row, in order
};

// Runs every row on the builder's state.
ProfileOutcome FinishProfile(ProfileWork work, const ProfileInputs& in);

// The profile of the tags alone: the builder and its own rows, without documents, age, sex or
// the analysis's steps (Documenti empty), at `now`. For tests and benchmarks of the builder.
ClinicalProfile BuildProfile(const std::vector<ClinicalTag>& tags, Time now);

}  // namespace breluna::engine
