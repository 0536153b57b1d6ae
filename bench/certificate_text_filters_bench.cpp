// The certificate filters as the section builders apply them: the dispositive filter, then the
// clinical word filter, over a 1000-character section and over a 20 KB report in which every
// paragraph closes with instructions to the patient (so the 50-cut limit is reached).
#include <benchmark/benchmark.h>

#include "common/log.h"
#include "engine/inps/certificate_text_filters.h"
#include "engine/knowledge/text_filters.h"

namespace {

std::string Text(size_t bytes) {
  static const char* kParagraph =
      "Paziente con cardiopatia ischemica cronica e significativa stenosi carotidea destra, in terapia con "
      "ramipril e bisoprololo. Marcata riduzione della tolleranza allo sforzo, importante dispnea per sforzi "
      "lievi. Ecocardiogramma: FE 40%, ipocinesia apicale evidente. Si consiglia di proseguire la terapia "
      "in atto, assuma furosemide 25 mg al bisogno; controllo tra 6 mesi.\n";
  std::string s;
  while (s.size() < bytes) s += kParagraph;
  s.resize(bytes);
  return s;
}

void BM_CertificateFilters(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  if (!breluna::engine::loadTextFilters()) {
    state.SkipWithError("text_filters.json did not load");
    return;
  }
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(breluna::engine::ApplyClinicalTextFilter(breluna::engine::ApplyDispositiveFilter(text)));
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(text.size()) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CertificateFilters)->Arg(1000)->Arg(20 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
