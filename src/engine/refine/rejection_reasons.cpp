/*
 * Loads the "reasons" list of rejection_reasons.json into one process-wide table, which readers
 * see empty until a load has succeeded.
 */
#include "engine/refine/rejection_reasons.h"

#include <utility>

#include "common/jsondoc.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

// Built on first use, so it does not depend on the initialisation order of statics in other
// translation units.
rejectionReasonsConfig& Rejection() {
  static rejectionReasonsConfig r;
  return r;
}

Result<RejectionReason> ReadRejectionReason(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("reasons[%d]: atteso un oggetto", i));
  RejectionReason r;
  Status s = All([&] { return jsondoc::ReadText(j, "id", r.ID); }, [&] { return jsondoc::ReadText(j, "label", r.Label); });
  if (!s) return Fail(Errorf("reasons[%d].%v", i, s.error()));
  return r;
}

}  // namespace

LoadResult loadRejectionReasons(const jsondoc::Source& docs) {
  // Cleared before reading, so a failed reload leaves an empty table, not the earlier reasons.
  Rejection() = rejectionReasonsConfig{};
  auto doc = jsondoc::LoadObject(docs, "rejection_reasons.json");
  if (!doc) return DocumentFailed(doc.error());
  auto reasons = jsondoc::ReadRecordList(*doc, "reasons", ReadRejectionReason);
  if (!reasons) return DocumentFailed(reasons.error());
  // Filled only after the list has been read without error, so a failure leaves no partial table.
  Rejection().Reasons = std::move(*reasons);
  return TableSizes{{"reasons", Rejection().Reasons.size()}};
}
const rejectionReasonsConfig& rejectionReasons() { return Rejection(); }

}  // namespace breluna::engine
