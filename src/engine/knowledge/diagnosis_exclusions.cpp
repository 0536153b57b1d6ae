/*
 * Turns a JSON document of phrase lists into one process-wide table and hands out a read-only
 * pointer to it. The load empties the table first, decodes into a separate object and publishes
 * that only when every section was read, so a failed load leaves the accessor at nullptr rather
 * than at a half-filled table. A later load destroys the old table, and pointers taken before it
 * must not be used afterwards.
 */
#include "engine/knowledge/diagnosis_exclusions.h"

#include <memory>

#include "common/jsondoc.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::unique_ptr<diagExclusionConfig>& Config() {
  static std::unique_ptr<diagExclusionConfig> c;
  return c;
}

// The member `key` as an object (nullptr when absent), or an error when it is something else.
Result<const Json*> objectMember(const Json& doc, const char* key) {
  // An explicit JSON null counts as absent. The caller therefore tests twice: the Result for an
  // error, then the pointer it holds. That pointer refers into `doc` and is valid only as long as
  // `doc` is.
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return nullptr;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  return &*it;
}

Status decode(const Json& doc, diagExclusionConfig& c) {
  FieldReader r(doc, "diagnosis_exclusions");
  r.Read("contains_exclude", c.ContainsExclude);
  r.Read("prefix_exclude", c.PrefixExclude);
  r.Read("contains_dosage", c.ContainsDosage);
  r.Read("dosage_context", c.DosageContext);
  r.Read("contains_lab_units", c.ContainsLabUnits);
  r.Read("lab_unit_exceptions", c.LabUnitExceptions);
  if (auto s = r.Done(); !s) return s;
  auto pairs = ReadRows<narrativePrefixPair>(doc, "narrative_prefix_pairs", [](FieldReader& f, narrativePrefixPair& p) {
    f.Read("prefix", p.Prefix);
    f.Read("contains", p.Contains);
  });
  if (!pairs) return std::unexpected(pairs.error());
  c.NarrativePrefixPairs = std::move(*pairs);
  auto lnk = objectMember(doc, "long_narrative_keywords");
  if (!lnk) return std::unexpected(lnk.error());
  // Without this section the struct keeps its defaults: a minimum length of 0 and no keywords.
  if (*lnk) {
    FieldReader lr(**lnk, "long_narrative_keywords");
    lr.Read("min_length", c.LongNarrativeKeywords.MinLength);
    lr.Read("keywords", c.LongNarrativeKeywords.Keywords);
    if (auto s = lr.Done(); !s) return s;
  }
  auto ae = objectMember(doc, "assente_exclude");
  if (!ae) return std::unexpected(ae.error());
  if (*ae) {
    FieldReader ar(**ae, "assente_exclude");
    ar.Read("keyword", c.AssenteExclude.Keyword);
    ar.Read("exceptions", c.AssenteExclude.Exceptions);
    if (auto s = ar.Done(); !s) return s;
  }
  return {};
}

}  // namespace

startup::LoadResult loadDiagnosisExclusions(const jsondoc::Source& docs) {
  Config().reset();
  auto doc = jsondoc::LoadObject(docs, "diagnosis_exclusions.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto c = std::make_unique<diagExclusionConfig>();
  if (auto s = decode(*doc, *c); !s) return startup::DocumentFailed(s.error());
  // Ownership moves only here, after the last step that can return an error.
  Config() = std::move(c);
  const auto& x = *Config();
  return startup::TableSizes{{"containsExclude", x.ContainsExclude.size()},
                             {"prefixExclude", x.PrefixExclude.size()},
                             {"narrativePrefixPairs", x.NarrativePrefixPairs.size()}};
}

const diagExclusionConfig* diagExclusions() { return Config().get(); }

}  // namespace breluna::engine
