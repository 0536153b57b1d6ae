// Report-type detection plus extraction, per KB of text: a 20 KB laboratory printout (rows of
// date, test, unit and value, a qualitative table, a note in prose) and a 10 KB imaging report
// (title, question, technique, findings with lesions and measurements, conclusions, signature).
//
//   breluna_bench --benchmark_filter='LabReport|ImagingReport'
#include <benchmark/benchmark.h>

#include <string>

#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/extract_imaging.h"
#include "start_once.h"

namespace {

using namespace breluna;

std::string LabReport(size_t bytes) {
  static const char* kHead =
      "Ospedale Maggiore - Laboratorio Analisi Chimico Cliniche\nData prelievo: 12/03/2024\n"
      "ESAME   ESITO   U.M.\n";
  static const char* kRows =
      "12/03/2024   Glicemia   mg/dl   110 *\n"
      "12/03/2024   Creatinina   mg/dl   1,25\n"
      "12/03/2024   Emoglobina glicata   48\n"
      "12/03/2024   Colesterolo totale   mg/dl   212 *\n"
      "12/03/2024   Trigliceridi   mg/dl   150\n"
      "12/03/2024   Sodio   mmol/l   140\n"
      "12/03/2024   Potassio   mmol/l   4,1\n"
      "12/03/2024   Neutrofili   /mmc   4500\n"
      "12/03/2024   Esame non in tabella   mg/l   12\n"
      "Urinocoltura   NEGATIVO\n"
      "Note: valori confrontati con il prelievo precedente, glicemia 98 mg/dl, creatinina 1,1 mg/dl;\n";
  std::string s = kHead;
  while (s.size() < bytes) s += kRows;
  return s;
}

std::string ImagingReport(size_t bytes) {
  static const char* kHead =
      "Ospedale Civile - U.O. Radiologia\nTC TORACE CON MDC (protocollo standard)\nData esecuzione: 12/03/2024\n"
      "Quesito clinico: dispnea ingravescente\nEsame eseguito con mezzo di contrasto iodato per via endovenosa.\n"
      "Referto\n";
  static const char* kFinding =
      "Nodulo di 12 x 8 mm in sede apicale che appare stabile. Versamento pleurico bilaterale di modesta entita'. "
      "Aorta con diametro trasverso di 3,2 cm. Calcificazioni coronariche. Non linfoadenomegalie mediastiniche.\n";
  static const char* kTail =
      "CONCLUSIONI: nodulo polmonare stabile, versamento pleurico bilaterale.\nClasse di dose: II\n"
      "Roma, 12/03/2024\nIl Medico Radiologo Dott. Mario Rossi\n";
  std::string s = kHead;
  const size_t tail = std::char_traits<char>::length(kTail);
  while (s.size() + tail < bytes) s += kFinding;
  return s + kTail;
}

void BM_LabReportDetectAndExtract(benchmark::State& state) {
  if (!bench::StartOnce(state)) return;
  const std::string text = LabReport(20 * 1024);
  for (auto _ : state) {
    bool is = engine::isAnalisiLab(text);
    auto r = engine::EstraiDatiAnalisi(text, "lab.pdf", Time{});
    benchmark::DoNotOptimize(is);
    benchmark::DoNotOptimize(r);
  }
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(text.size()) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LabReportDetectAndExtract)->Unit(benchmark::kMicrosecond);

void BM_ImagingReportDetectAndExtract(benchmark::State& state) {
  if (!bench::StartOnce(state)) return;
  const std::string text = ImagingReport(10 * 1024);
  for (auto _ : state) {
    bool is = engine::isImagingReport(text);
    auto r = engine::EstraiDatiImaging(text, "tc.pdf", Time{});
    benchmark::DoNotOptimize(is);
    benchmark::DoNotOptimize(r);
  }
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(text.size()) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImagingReportDetectAndExtract)->Unit(benchmark::kMicrosecond);

}  // namespace
