/*
 * Loads the drug-suspension settings into one process-wide record and hands out a constant
 * reference to it. Each load empties the record, reads the document into a local copy and moves
 * that copy in once every read has succeeded, so a half-read document is never visible. No lock
 * guards the record, so loading has to finish before other threads read it.
 */
#include "engine/knowledge/drug_suspension.h"

#include <utility>

#include "common/jsondoc.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

drugSuspensionConfig& Suspension() {
  static drugSuspensionConfig d;
  return d;
}

}  // namespace

LoadResult loadDrugSuspension(const jsondoc::Source& docs) {
  // Reset comes first, so a document that is missing or fails leaves an empty record and not the
  // values of an earlier load.
  Suspension() = drugSuspensionConfig{};
  std::string raw = RawOrEmpty(docs, "drug_suspension.json");
  if (!raw.empty()) {
    auto doc = jsondoc::Parse(raw);
    // Well-formed JSON may still be a list or a number; the member reads below look keys up and
    // need an object.
    if (doc && !doc->is_object()) doc = Fail(Error("atteso un oggetto JSON"));
    if (!doc) return DocumentFailed(doc.error());
    drugSuspensionConfig c;
    Status s = All([&] { return ReadInt(*doc, "window_chars_before", c.WindowCharsBefore); },
                   [&] { return ReadInt(*doc, "window_chars_after", c.WindowCharsAfter); },
                   [&] { return ReadList(*doc, "suspension_verbs_before", c.SuspensionVerbsBefore); },
                   [&] { return ReadList(*doc, "suspension_keywords_after", c.SuspensionKeywordsAfter); },
                   [&] { return ReadList(*doc, "clause_breakers", c.ClauseBreakers); },
                   [&] { return ReadList(*doc, "completion_words", c.CompletionWords); },
                   [&] { return ReadList(*doc, "taper_end_words", c.TaperEndWords); },
                   [&] { return ReadList(*doc, "planned_words", c.PlannedWords); },
                   [&] { return ReadList(*doc, "resume_words", c.ResumeWords); },
                   [&] { return ReadList(*doc, "replacement_verbs_before", c.ReplacementVerbsBefore); },
                   [&] { return ReadList(*doc, "procedure_plan_before", c.ProcedurePlanBefore); },
                   [&] { return ReadList(*doc, "procedure_plan_after", c.ProcedurePlanAfter); },
                   [&] { return ReadList(*doc, "procedure_done_words", c.ProcedureDoneWords); });
    if (!s) return DocumentFailed(s.error());
    // ReadInt leaves 0 for an absent or null member, so these defaults cover a missing window as
    // well as a negative one. They apply only to a document that was read: without one both
    // windows stay 0.
    if (c.WindowCharsBefore <= 0) c.WindowCharsBefore = 80;
    if (c.WindowCharsAfter <= 0) c.WindowCharsAfter = 40;
    Suspension() = std::move(c);
  }
  return TableSizes{{"suspensionVerbsBefore", Suspension().SuspensionVerbsBefore.size()},
                    {"suspensionKeywordsAfter", Suspension().SuspensionKeywordsAfter.size()}};
}
const drugSuspensionConfig& drugSuspension() { return Suspension(); }

}  // namespace breluna::engine
