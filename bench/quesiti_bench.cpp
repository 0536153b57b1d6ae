// The certificate aids of the last phase: the questions Q1-Q6 per KB of report text when no
// question fires early (every keyword of Q2, Q3 and Q4 searched through the whole text, each
// occurrence tested for negation), the invalidity estimate of the demonstration patient, and the
// start-up step of the gravity items.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/inps/grave_icd9_dm2007.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/tagging/record.h"
#include "sample_reports.h"
#include "start_once.h"

namespace {

using namespace breluna::engine;

// The sample letter without its one gravity keyword, so that no question stops the search.
std::string ReportWithoutHits(size_t bytes) {
  std::string s = breluna::bench::ClinicalReport(bytes);
  const std::string kw = "Scompenso cardiaco";
  for (size_t p = s.find(kw); p != std::string::npos; p = s.find(kw, p)) s.replace(p, kw.size(), "Cardiomiopatia dilatativa");
  return s;
}

void BM_CheckQuesitiNoHit(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  QuesitiInput in;
  DocParsed letter;
  letter.NomeFile = "lettera.pdf";
  letter.Testo = ReportWithoutHits(static_cast<size_t>(state.range(0)));
  in.Referti = {AnnotaReferto(letter, {})};
  in.Codici = {"401.9", "250.00", "414.01"};
  for (auto _ : state) benchmark::DoNotOptimize(CheckQuesiti(in));
  if (CheckQuesiti(in)[1].Suggerito) state.SkipWithError("a question fired: the text is not hit-free");
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(letter.Testo.size()) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckQuesitiNoHit)->Arg(20 * 1024)->Unit(benchmark::kMicrosecond);

void BM_BuildInvaliditaStimaDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(BuildInvaliditaStima(*profile));
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
}
BENCHMARK(BM_BuildInvaliditaStimaDemo)->Unit(benchmark::kMicrosecond);

// Stage-2 step 27.
void BM_GraveDM2007Startup(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(loadGraveICD9DM2007());
}
BENCHMARK(BM_GraveDM2007Startup)->Unit(benchmark::kMicrosecond);

}  // namespace
