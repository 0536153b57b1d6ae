// Text preparation plus anti-section ranges of a 50 KB report.
#include <benchmark/benchmark.h>

#include "common/text.h"
#include "engine/tagging/anti_sections.h"
#include "engine/knowledge/confini_struttura.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/text_prep.h"

namespace {

// Appends whole copies of the sample until the size reaches 50 * 1024 = 51200 bytes, so the text
// ends on a full paragraph and overshoots that size by less than one copy.
std::string Report50K() {
  static const char* kParagraph =
      "ANAMNESI:\nPaziente nota per ipertensione arteriosa in terapia con ramipril, diabete mellito tipo 2\n"
      "in terapia con metformina. Anamnesi familiare: padre con cardiopatia ischemica. Non allergie note.\n\n"
      "Esame obiettivo: PA 140/85 mmHg, FC 72 bpm. Toni cardiaci validi, non soffi.\n"
      "- murmure vescicolare fisiologico\n- addome trattabile\n\n"
      "Quesito clinico: sospetta cardiopatia ischemica. Conclusioni: quadro stabile.\n"
      "Raccomandazioni: dieta iposodica, controllo glicemico. Residente in via Roma 12, Pavia.\n\n";
  std::string s;
  while (s.size() < 50 * 1024) s += kParagraph;
  return s;
}

void BM_PrepareAndAntiSections50K(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static runs the three loads on the first call only, outside the timed loop.
  static bool loaded = breluna::engine::loadNegationPatterns().has_value() &&
                       breluna::engine::loadConfiniStruttura().has_value() &&
                       breluna::engine::loadAntiSections().has_value();
  if (!loaded) {
    state.SkipWithError("documents did not load");
    return;
  }
  std::string report = Report50K();
  for (auto _ : state) {
    auto prepared = breluna::engine::collassaConConfini(report);
    std::string lower = breluna::text::ToLowerKeep(prepared.text);
    // The boundaries come from the text before lowercasing, so they fit here only as long as
    // ToLowerKeep leaves positions unchanged.
    auto ranges = breluna::engine::findAntiSectionRanges(lower, &prepared.boundaries);
    benchmark::DoNotOptimize(ranges);
  }
  // Throughput counts the bytes of the raw report, not those of the prepared text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(report.size()));
}
BENCHMARK(BM_PrepareAndAntiSections50K)->Unit(benchmark::kMillisecond);

}  // namespace
