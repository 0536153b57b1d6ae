/*
 * Loads the rules of drug_corroboration.json into one process-wide vector, which
 * drugCorroborationRules() returns by reference. The table is emptied first and filled only after
 * the header texts and the rule list have been read, so a failure leaves it empty. A later load
 * changes what holders of the reference see.
 */
#include "engine/refine/drug_corroboration.h"

#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

std::vector<DrugCorroborationRule>& Corroboration() {
  static std::vector<DrugCorroborationRule> r;
  return r;
}

Result<DrugCorroborationRule> ReadCorroborationRule(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("rules[%d]: atteso un oggetto", i));
  DrugCorroborationRule r;
  Status s = All([&] { return jsondoc::ReadText(j, "_doc", r.Doc); },
                 [&] { return ReadList(j, "drug_keywords", r.DrugKeywords); },
                 [&] { return ReadList(j, "atc_codes", r.ATCCodes); },
                 [&] { return ReadList(j, "expected_conditions", r.ExpectedConditions); },
                 [&] { return jsondoc::ReadText(j, "review_priority", r.ReviewPriority); },
                 [&] { return jsondoc::ReadText(j, "message", r.Message); });
  // The index counts from 0, so an error in the second rule reads «rules[1].» and the field's
  // message.
  if (!s) return Fail(Errorf("rules[%d].%v", i, s.error()));
  return r;
}

}  // namespace

LoadResult loadDrugCorroboration(const jsondoc::Source& docs) {
  Corroboration().clear();
  auto doc = jsondoc::LoadObject(docs, "drug_corroboration.json");
  if (!doc) return DocumentFailed(doc.error());
  drugCorroborationFile f;
  Status s = All([&] { return jsondoc::ReadText(*doc, "_doc", f.Doc); },
                 [&] { return jsondoc::ReadText(*doc, "_review_status", f.ReviewStatus); },
                 [&] { return jsondoc::ReadText(*doc, "_data_bozza", f.DataBozza); },
                 [&] { return jsondoc::ReadText(*doc, "_fonte", f.Fonte); });
  // A header text that fails to read rejects the document before its rules are looked at.
  if (!s) return DocumentFailed(s.error());
  auto rules = jsondoc::ReadRecordList(*doc, "rules", ReadCorroborationRule);
  if (!rules) return DocumentFailed(rules.error());
  // From here the count is taken from the table, since rules has been moved from.
  Corroboration() = std::move(*rules);
  log::Printf("[drug_corroboration] loaded: %d rules", Corroboration().size());
  return TableSizes{{"rules", Corroboration().size()}};
}
const std::vector<DrugCorroborationRule>& drugCorroborationRules() { return Corroboration(); }

}  // namespace breluna::engine
