/*
 * Reads documentation_depth.json into one process-wide DocDepthConfig, which documentationDepth()
 * hands out by reference. ReadDepth fills a local config section by section, driven by tables that
 * pair a JSON key with a struct member, and returns at the first error it meets.
 * loadDocumentationDepth() resets the shared config first, checks the sum of the weights and
 * publishes the local copy last, so a failed load leaves the defaults behind. Nothing here locks,
 * so the load has to finish before other threads read.
 */
#include "engine/refine/documentation_depth.h"

#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

// Built on the first call, so it does not depend on the order in which static objects of other
// files are set up. Until a load succeeds its numbers are 0 and its lists empty.
DocDepthConfig& Depth() {
  static DocDepthConfig d;
  return d;
}

// The five dimensions in their document order, with the member each fills.
template <class Rec, class Field>
struct Dimension {
  const char* key;
  // A pointer to member, applied as d.Weights.*k.member, lets one loop fill differently named
  // fields. A new weight needs a struct field, a row in the table and a place in the sum of
  // loadDocumentationDepth(), which names its terms by hand.
  Field Rec::*member;
};
constexpr Dimension<DocDepthWeights, int> kWeightKeys[] = {
    {"n_referti", &DocDepthWeights::NReferti},
    {"n_diagnostici", &DocDepthWeights::NDiagnostici},
    {"n_cda2_strutturati", &DocDepthWeights::NCDA2Strutturati},
    {"diversita_sorgenti", &DocDepthWeights::DiversitaSorgenti},
    {"span_temporale_mesi", &DocDepthWeights::SpanTemporaleMesi},
};
constexpr Dimension<DocDepthThresholds, DocDepthThreshold> kThresholdKeys[] = {
    {"n_referti", &DocDepthThresholds::NReferti},
    {"n_diagnostici", &DocDepthThresholds::NDiagnostici},
    {"n_cda2_strutturati", &DocDepthThresholds::NCDA2Strutturati},
    {"diversita_sorgenti", &DocDepthThresholds::DiversitaSorgenti},
    {"span_temporale_mesi", &DocDepthThresholds::SpanTemporaleMesi},
};
constexpr Dimension<DocDepthBands, DocDepthBand> kBandKeys[] = {
    {"minima", &DocDepthBands::Minima},
    {"media", &DocDepthBands::Media},
    {"ricca", &DocDepthBands::Ricca},
};

Result<DocDepthConfig> ReadDepth(const Json& doc) {
  DocDepthConfig d;
  auto weights = ReadObject(doc, "weights");
  if (!weights) return Fail(weights.error());
  // A section that is not an object but raised no error is skipped. For the weights this leaves
  // five zeros, which the sum check in loadDocumentationDepth() then refuses.
  if ((*weights)->is_object())
    for (const auto& k : kWeightKeys)
      if (auto s = ReadInt(**weights, k.key, d.Weights.*k.member); !s) return Fail(Errorf("weights.%v", s.error()));
  auto thresholds = ReadObject(doc, "thresholds");
  if (!thresholds) return Fail(thresholds.error());
  if ((*thresholds)->is_object())
    for (const auto& k : kThresholdKeys) {
      auto t = ReadObject(**thresholds, k.key);
      if (!t) return Fail(Errorf("thresholds.%v", t.error()));
      if (!(*t)->is_object()) continue;
      DocDepthThreshold& th = d.Thresholds.*k.member;
      Status s = All([&] { return ReadInt(**t, "min_per_full_score", th.MinPerFullScore); },
                     [&] { return ReadInt(**t, "min_minimo_accettabile", th.MinMinimoAccettabile); });
      // The prefix rebuilds the path to the failing field, such as «thresholds.n_referti.»
      // followed by the reader's own message.
      if (!s) return Fail(Errorf("thresholds.%s.%v", k.key, s.error()));
    }
  auto bands = ReadObject(doc, "bands");
  if (!bands) return Fail(bands.error());
  if ((*bands)->is_object())
    for (const auto& k : kBandKeys) {
      auto b = ReadObject(**bands, k.key);
      if (!b) return Fail(Errorf("bands.%v", b.error()));
      if (!(*b)->is_object()) continue;
      DocDepthBand& band = d.Bands.*k.member;
      Status s = All([&] { return ReadInt(**b, "min_score", band.MinScore); },
                     [&] { return ReadInt(**b, "max_score", band.MaxScore); },
                     [&] { return jsondoc::ReadText(**b, "label", band.Label); },
                     [&] { return jsondoc::ReadText(**b, "description", band.Description); });
      if (!s) return Fail(Errorf("bands.%s.%v", k.key, s.error()));
    }
  auto types = ReadObject(doc, "diagnostic_types");
  if (!types) return Fail(types.error());
  if ((*types)->is_object())
    if (auto s = ReadList(**types, "patterns", d.DiagnosticTypes.Patterns); !s) return Fail(s.error());
  auto policy = ReadObject(doc, "policy");
  if (!policy) return Fail(policy.error());
  if ((*policy)->is_object())
    for (const auto& [band, pj] : (*policy)->items()) {
      if (!pj.is_object()) return Fail(Sprintf("policy.%s: atteso un oggetto", band));
      DocDepthPolicy p;
      Status s = All([&] { return ReadInt(pj, "max_non_dm_override", p.MaxNonDMOverride); },
                     [&] { return jsondoc::ReadText(pj, "confidence_cap", p.ConfidenceCap); },
                     [&] { return jsondoc::ReadText(pj, "ui_badge", p.UIBadge); });
      if (!s) return Fail(Errorf("policy.%s.%v", band, s.error()));
      // The key is the band name as the document writes it; it is not compared with minima, media
      // and ricca.
      d.Policy[band] = std::move(p);
    }
  return d;
}

}  // namespace

LoadResult loadDocumentationDepth(const jsondoc::Source& docs) {
  Depth() = DocDepthConfig{};
  auto doc = jsondoc::LoadObject(docs, "documentation_depth.json");
  if (!doc) return DocumentFailed(doc.error());
  auto d = ReadDepth(*doc);
  if (!d) return DocumentFailed(d.error());
  const DocDepthWeights& w = d->Weights;
  // Weights such as 30, 20, 20, 15 and 15 give 100 and pass; with a last weight of 10 the sum is
  // 95 and the start stops.
  int sum = w.NReferti + w.NDiagnostici + w.NCDA2Strutturati + w.DiversitaSorgenti + w.SpanTemporaleMesi;
  if (sum != 100) return startup::StopStart(Errorf("[documentation_depth] pesi devono sommare a 100, got %d", sum));
  log::Printf("[documentation_depth] loaded: weights sum=%d, bands minima<=%d, ricca>=%d", sum, d->Bands.Minima.MaxScore,
              d->Bands.Ricca.MinScore);
  // The move comes after the log line because it empties d, and with it what w refers to.
  Depth() = std::move(*d);
  return TableSizes{{"diagnosticTypes", Depth().DiagnosticTypes.Patterns.size()}, {"policy", Depth().Policy.size()}};
}
const DocDepthConfig& documentationDepth() { return Depth(); }

}  // namespace breluna::engine
