// The readers of a report's scales, staging and immunohistochemistry: the functional findings of a
// profile of eight dated 16 KB reports (per KB of report text), the staging record of one 20 KB
// report, and the primary site of 16 KB of verbatim sections that state an immunophenotype (per KB).
#include <benchmark/benchmark.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/sections/immunofenotipo.h"
#include "engine/tagging/tnm_parser.h"
#include "sample_reports.h"
#include "start_once.h"

namespace {

using namespace breluna::engine;

void PerKB(benchmark::State& state, double bytes) {
  state.counters["KB"] = bytes / 1024;
  state.counters["per_KB"] =
      benchmark::Counter(bytes / 1024, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FunctionalFindings(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  static const std::string report =
      breluna::bench::ClinicalReport(16 * 1024) + "MMSE 22/30, Barthel 45/100, non deambulante autonomamente.";
  ClinicalProfile p;
  double bytes = 0;
  for (int i = 0; i < 8; ++i) {
    DocParsed d;
    d.DataDocumento = *breluna::MakeDate(2018 + i, 3, 10);
    d.Testo = report;
    bytes += static_cast<double>(d.Testo.size());
    p.Documenti.push_back(std::move(d));
  }
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFunctionalVerbatim(p));
  PerKB(state, bytes);
}
BENCHMARK(BM_FunctionalFindings)->Unit(benchmark::kMicrosecond);

void BM_StagingRecord(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  static const std::string lower = breluna::text::ToLowerKeep(breluna::bench::ClinicalReport(20 * 1024) +
                                                              "Esame istologico: adenocarcinoma pT2 N0 M0, stadio IIA.");
  for (auto _ : state) benchmark::DoNotOptimize(parseTNM(lower));
  state.counters["KB"] = static_cast<double>(lower.size()) / 1024;
}
BENCHMARK(BM_StagingRecord)->Unit(benchmark::kMicrosecond);

void BM_PrimarySiteFromImmunophenotype(benchmark::State& state) {
  static const std::string text = breluna::bench::ClinicalReport(16 * 1024) +
                                  "Immunoistochimica: CK7 positivo, CK20 negativo, TTF-1 positivo, napsina A positiva.";
  for (auto _ : state) benchmark::DoNotOptimize(DetectSedePrimitiva(text));
  PerKB(state, static_cast<double>(text.size()));
}
BENCHMARK(BM_PrimarySiteFromImmunophenotype)->Unit(benchmark::kMicrosecond);

}  // namespace
