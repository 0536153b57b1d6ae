// Encoding repair and the final tidy-up of certificate sections: cleanEncodingArtifacts per KB of
// clean and of damaged text (mojibake, "?" and U+FFFD for lost accents), the repair over every
// text of the demonstration folder (to set against BM_TagDemoFolder, which includes it), and
// normalizePunctuation on a 1000-character section.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/knowledge/encoding_repair.h"
#include "engine/knowledge/clinical_display.h"
#include "sample_reports.h"
#include "start_once.h"

namespace {

std::string Damaged(size_t bytes) {
  static const std::string kParagraph =
      "Paziente affetto da cardiopatia ischemica, pi? volte ricoverato. Non ? stato possibile "
      "completare l'attivit\xC3\x83\xC2\xA8 fisica prevista; riferisce dolore toracico perch? "
      "sotto sforzo. Temperatura 37\xEF\xBF\xBD" "C, ridotta capacit\xEF\xBF\xBD motoria. "
      "Citt\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xA0 di residenza: Pavia. "
      "Dimesso con l\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2indicazione a controllo.\n";
  std::string s;
  while (s.size() < bytes) s += kParagraph;
  return s;
}

void PerKB(benchmark::State& state, size_t bytes) {
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(bytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CleanEncodingArtifacts(benchmark::State& state) {
  const std::string text = state.range(0) ? Damaged(20 * 1024) : breluna::bench::ClinicalReport(20 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(breluna::engine::cleanEncodingArtifacts(text));
  PerKB(state, text.size());
  state.SetLabel(state.range(0) ? "damaged" : "clean");
}
BENCHMARK(BM_CleanEncodingArtifacts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CleanEncodingArtifactsDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  for (auto _ : state)
    for (const auto& d : folder->docs) benchmark::DoNotOptimize(breluna::engine::cleanEncodingArtifacts(d.Testo));
  PerKB(state, folder->textBytes);
}
BENCHMARK(BM_CleanEncodingArtifactsDemoFolder)->Unit(benchmark::kMicrosecond);

void BM_NormalizePunctuation1000(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  std::string section =
      "Paziente affetto da morbo di parkinson , bpco e insufficienza renale cronica stadio IV (eGFR 25). "
      "Fibrillazione atriale in tao ( ) ,, scompenso cardiaco in classe nyha III con FE 35% all'ecg e "
      "all'ecocardiogramma. Diabete mellito tipo 2 con hba1c 8,1% , retinopatia e neuropatia. ";
  while (section.size() < 1000) section += section;
  section.resize(985);
  section += " Esiti di intervento di.";
  for (auto _ : state) benchmark::DoNotOptimize(breluna::engine::normalizePunctuation(section));
}
BENCHMARK(BM_NormalizePunctuation1000)->Unit(benchmark::kMicrosecond);

}  // namespace
