// The engine's start-up runner: runs ordered lists of steps, applies each step's failure rule and
// keeps the trace. The lists themselves, the one place that says in which order the engine
// builds its knowledge, belong to the pipeline (engine/pipeline/startup_steps.h), which names the
// loaders of every floor; this runner knows none of them.
//
// The engine prepares everything once, before any analysis, in two stages:
//   stage 1  every module sets its module-level values (compiled expressions, fixed word sets and
//            maps, its tables reset to empty), in the byte order of the modules' file names;
//   stage 2  the 72 module start-up steps 0 … 71 run in that same file order; step 12, the
//            condition catalogue's step, runs the 52 knowledge loaders (knowledge_steps.h).
// The two stage lists are in pipeline/startup_steps.cpp, the knowledge list in
// pipeline/knowledge_steps.cpp. Afterwards every table is only read, without locks.
//
// Wiring a module into the frame is a one-line change of its entry: replace `kPending` with the
// module's loader. A loader that reads a document takes the documents of the start that runs it
// (its declaration defaults them to the embedded set); one that reads none takes no argument.
// It returns the sizes of the tables it filled:
//
//   LoadResult loadNegationPatterns(const jsondoc::Source& docs) {
//     auto doc = jsondoc::Load(docs, "negation_patterns.json");
//     if (!doc) return DocumentFailed(doc.error());      // the entry's failure rule decides
//     ...fill the tables...
//     return TableSizes{{"prefixExact", prefixExact.size()}, {"postPhrase", postPhrase.size()}};
//   }
//
// A document that does not parse is reported with DocumentFailed: the entry's rule then either
// stops the start with the entry's message (core) or logs the entry's line and goes on
// (optional). A fault that always stops the start (a pattern that does not compile, a content
// check) is reported with StopStart and its message is used as given. Warnings that do not stop
// anything (a skipped pattern of an optional document) the loader logs itself.
//
// Stage 1 resets every table, so Run() can be called again: tests run the whole start several
// times in one process, each with its own documents (Run(docs)).
#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"
#include "common/msgfmt.h"  // loaders word their messages with Errorf

namespace breluna::engine::startup {

// The size of one table a step filled, as the trace shows it.
struct TableSize {
  std::string table;
  std::size_t size = 0;
};
using TableSizes = std::vector<TableSize>;

// Why a loader did not finish.
struct LoadFailure {
  enum class Kind {
    Document,  // its document did not parse: the entry's failure rule decides
    Stop,      // the start stops with this message, whatever the entry's rule
  };
  Kind kind = Kind::Document;
  Error error;
};
using LoadResult = std::expected<TableSizes, LoadFailure>;

// A step's loader, run with the documents of the start. A loader that reads no document is
// wrapped as it is; an empty Loader is a pending step.
class Loader {
 public:
  Loader() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Loader> &&
             std::is_invocable_r_v<LoadResult, F&, const jsondoc::Source&>)
  Loader(F f) : run_(std::move(f)) {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Loader> && std::is_invocable_r_v<LoadResult, F&> &&
             !std::is_invocable_r_v<LoadResult, F&, const jsondoc::Source&>)
  Loader(F f) : run_([f = std::move(f)](const jsondoc::Source&) mutable { return f(); }) {}

  explicit operator bool() const { return static_cast<bool>(run_); }
  LoadResult operator()(const jsondoc::Source& docs) const { return run_(docs); }

 private:
  std::function<LoadResult(const jsondoc::Source&)> run_;
};

inline std::unexpected<LoadFailure> DocumentFailed(Error e) {
  return std::unexpected(LoadFailure{LoadFailure::Kind::Document, std::move(e)});
}
inline std::unexpected<LoadFailure> StopStart(Error e) {
  return std::unexpected(LoadFailure{LoadFailure::Kind::Stop, std::move(e)});
}

// What happens when an entry's document does not parse.
enum class OnFailure {
  Core,      // the start stops with Sprintf/Errorf(message, parse error)
  Optional,  // log::Printf(message, parse error); the start goes on
  Ignored,   // nothing is logged and the start goes on; the trace still shows the step failed
             // with Sprintf(message, parse error), so a broken edit can be seen
  Own,       // the loader words its own messages; a document failure stops the start as is
};

// One entry of a start-up list. An entry without a loader is pending: a named no-op that the
// module's loader replaces once the module exists.
struct Step {
  int number = 0;
  std::string_view name;      // module (stages 1 and 2) or operation (knowledge loading)
  std::string_view document;  // the embedded document it reads, "" when none or not yet known
  OnFailure rule = OnFailure::Own;
  std::string_view message;   // the stop message (core) or the logged line (optional)
  Loader load;
};
inline const Loader kPending{};

enum class State {
  Pending,  // no loader yet
  NotRun,   // the start stopped before it
  Done,
  Failed,   // its document failed: the start stopped here (core) or went on (optional)
};
std::string_view StateName(State s);  // "pending", "not_run", "done", "failed"

// What became of one entry in the last run.
struct StepTrace {
  int number = 0;
  std::string name;
  std::string document;
  OnFailure rule = OnFailure::Own;
  State state = State::Pending;
  std::string error;  // the message logged or returned when it failed
  TableSizes tables;
};
struct Trace {
  std::vector<StepTrace> stage1, stage2, knowledge;
};

// The number of the condition catalogue's step in stage 2, which runs the knowledge list.
inline constexpr int kKnowledgeStep = 12;

// Runs stage 1 and stage 2 of these lists (the knowledge list is run by step 12 and recorded
// beside it: a stage 2 whose step 12 runs another list traces this one), every loader reading from
// `docs`. A test replaces a loader in a copy of the lists it hands here. On error the returned message is the one the
// program prints before it exits with status 1; nothing after the failing step has run. The
// engine's own lists: startup::Run().
Status RunStages(const std::vector<Step>& stage1, const std::vector<Step>& stage2,
                 const std::vector<Step>& knowledge, const jsondoc::Source& docs = {});

// The trace of the last Run (empty before the first).
const Trace& LastTrace();
// The trace as JSON: {"stage1": [...], "stage2": [...]}, step 12 carrying its knowledge steps.
Json TraceToJson(const Trace& t);

// Runs one list of entries in order, applying each entry's failure rule, and records them in
// `out`, its loaders reading from `docs`. Used by the stages and by the knowledge loading of
// step 12.
Status RunSteps(const std::vector<Step>& steps, std::vector<StepTrace>& out, const jsondoc::Source& docs = {});

// Where step 12 records its entries during a run (the current trace).
std::vector<StepTrace>& CurrentKnowledgeTrace();

}  // namespace breluna::engine::startup
