#include "engine/knowledge/startup.h"

#include <utility>

#include "common/log.h"
#include "common/msgfmt.h"

namespace breluna::engine {
namespace startup {
namespace {

Trace& Current() {
  static Trace t;
  return t;
}

std::vector<StepTrace> Blank(const std::vector<Step>& steps) {
  std::vector<StepTrace> out;
  out.reserve(steps.size());
  for (const auto& s : steps) {
    StepTrace t;
    t.number = s.number;
    t.name = std::string(s.name);
    t.document = std::string(s.document);
    t.rule = s.rule;
    t.state = s.load ? State::NotRun : State::Pending;
    out.push_back(std::move(t));
  }
  return out;
}

std::string_view RuleName(OnFailure r) {
  switch (r) {
    case OnFailure::Core: return "core";
    case OnFailure::Optional: return "optional";
    case OnFailure::Ignored: return "ignored";
    case OnFailure::Own: return "own";
  }
  return "";
}

Json StepJson(const StepTrace& t, bool knowledge) {
  Json j = Json::object();
  j["step"] = t.number;
  j[knowledge ? "operation" : "module"] = t.name;
  if (!t.document.empty()) j["document"] = t.document;
  if (t.rule != OnFailure::Own) j["failure"] = RuleName(t.rule);
  j["state"] = StateName(t.state);
  if (!t.error.empty()) j["error"] = t.error;
  Json tables = Json::object();
  for (const auto& ts : t.tables) tables[ts.table] = ts.size;
  j["tables"] = std::move(tables);
  return j;
}

}  // namespace

std::string_view StateName(State s) {
  switch (s) {
    case State::Pending: return "pending";
    case State::NotRun: return "not_run";
    case State::Done: return "done";
    case State::Failed: return "failed";
  }
  return "";
}

Status RunSteps(const std::vector<Step>& steps, std::vector<StepTrace>& out, const jsondoc::Source& docs) {
  out = Blank(steps);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    StepTrace& t = out[i];
    if (!step.load) continue;  // pending: a named no-op
    LoadResult r = step.load(docs);
    if (r) {
      t.state = State::Done;
      t.tables = std::move(*r);
      continue;
    }
    t.state = State::Failed;
    const LoadFailure& f = r.error();
    if (f.kind == LoadFailure::Kind::Document && step.rule == OnFailure::Optional) {
      t.error = Sprintf(step.message, f.error);
      log::Line(t.error);
      continue;
    }
    if (f.kind == LoadFailure::Kind::Document && step.rule == OnFailure::Ignored) {
      t.error = Sprintf(step.message, f.error);
      continue;
    }
    Error stop = (f.kind == LoadFailure::Kind::Document && step.rule == OnFailure::Core)
                     ? Errorf(step.message, f.error)
                     : f.error;
    t.error = stop.message;
    return Fail(std::move(stop));
  }
  return {};
}

Status RunStages(const std::vector<Step>& stage1, const std::vector<Step>& stage2,
                 const std::vector<Step>& knowledge, const jsondoc::Source& docs) {
  Trace& tr = Current();
  tr = Trace{};
  tr.stage1 = Blank(stage1);
  tr.stage2 = Blank(stage2);
  tr.knowledge = Blank(knowledge);
  if (auto s = RunSteps(stage1, tr.stage1, docs); !s) return s;
  return RunSteps(stage2, tr.stage2, docs);
}

// Step 12 records its own steps in the current trace.
std::vector<StepTrace>& CurrentKnowledgeTrace() { return Current().knowledge; }

const Trace& LastTrace() { return Current(); }

Json TraceToJson(const Trace& t) {
  Json out = Json::object();
  Json s1 = Json::array();
  for (const auto& st : t.stage1) s1.push_back(StepJson(st, false));
  Json s2 = Json::array();
  for (const auto& st : t.stage2) {
    Json j = StepJson(st, false);
    if (st.number == kKnowledgeStep) {
      Json k = Json::array();
      for (const auto& kt : t.knowledge) k.push_back(StepJson(kt, true));
      j["steps"] = std::move(k);
    }
    s2.push_back(std::move(j));
  }
  out["stage1"] = std::move(s1);
  out["stage2"] = std::move(s2);
  return out;
}

}  // namespace startup
}  // namespace breluna::engine
