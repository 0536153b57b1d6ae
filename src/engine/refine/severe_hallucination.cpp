#include "engine/refine/severe_hallucination.h"

#include <utility>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

std::vector<severityRange>& Severity() {
  static std::vector<severityRange> v;
  return v;
}

}  // namespace

LoadResult loadSevereHallucination(const jsondoc::Source& docs) {
  Severity().clear();
  std::string raw = RawOrEmpty(docs, "severe_hallucination.json");
  if (raw.empty()) return TableSizes{{"ranges", 0}};
  auto doc = jsondoc::Parse(raw);
  if (doc && !doc->is_object()) doc = Fail(Error("atteso un oggetto JSON"));
  if (!doc) return DocumentFailed(doc.error());
  auto thresholds = ReadObject(*doc, "severity_thresholds");
  if (!thresholds) return DocumentFailed(thresholds.error());
  std::vector<severityRange> ranges;
  if ((*thresholds)->is_object())
    for (const auto& cls : {"severe", "moderate", "mild"}) {
      auto c = ReadObject(**thresholds, cls);
      if (!c) return DocumentFailed(c.error());
      if (!(*c)->is_object()) continue;
      std::vector<std::string> examples;
      if (auto s = ReadList(**c, "icd9_codes_examples", examples); !s) return DocumentFailed(Errorf("%s.%v", cls, s.error()));
      for (const auto& e : examples)
        if (auto code = text::TrimSpace(e); !code.empty()) ranges.push_back({std::string(code), cls});
    }
  Severity() = std::move(ranges);
  return TableSizes{{"ranges", Severity().size()}};
}
const std::vector<severityRange>& severeHallucinationRanges() { return Severity(); }

}  // namespace breluna::engine
