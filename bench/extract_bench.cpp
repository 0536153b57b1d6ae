// Text extraction timings: the text layer of generated PDFs through pdftotext (per file and per
// page), and OCR of a 4-page scan (pdftoppm + tesseract) with 1 and with 4 pages in parallel.
//
//   breluna_bench --benchmark_filter='Pdftotext|OCR'
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/process.h"
#include "parser/extract_text.h"
#include "parser/pdf_backend.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace {

using namespace breluna;

std::vector<std::string> ReportPage(int n) {
  std::vector<std::string> lines = {"REFERTO DI VISITA CARDIOLOGICA - PAGINA " + std::to_string(n)};
  for (int i = 0; i < 40; ++i) {
    lines.push_back("Il paziente riferisce dispnea da sforzo e astenia; PA 135/80 mmHg, FC 72 bpm, riga " +
                    std::to_string(i) + ".");
  }
  return lines;
}

void BM_PdftotextFile(benchmark::State& state) {
  log::SetStderrEnabled(false);
  const int pages = static_cast<int>(state.range(0));
  testutil::TempDir dir;
  std::vector<std::vector<std::string>> content;
  for (int p = 1; p <= pages; ++p) content.push_back(ReportPage(p));
  std::string pdf = dir.Write("referto.pdf", testutil::TextPDF(content));
  for (auto _ : state) {
    auto r = parser::extractTextPdftotext(pdf);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  // Seconds of wall time per page (the work happens in the child process).
  state.counters["per_page"] =
      benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PdftotextFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4-page scan: the demonstration's scanned page four times.
std::string FourPageScan(const testutil::TempDir& dir) {
  std::string page = testutil::SourceDir() + "/demo/Referti demo/ecografia_addome_scansione.pdf";
  std::string out = dir.path() + "/scan4.pdf";
  auto r = RunProcess({"/usr/bin/pdfunite", page, page, page, page, out}, {});
  if (!r || !r->Succeeded()) return "";
  return out;
}

void BM_OCRFourPages(benchmark::State& state) {
  log::SetStderrEnabled(false);
  const int workers = static_cast<int>(state.range(0));
  testutil::TempDir dir;
  std::string pdf = FourPageScan(dir);
  if (pdf.empty()) {
    state.SkipWithError("pdfunite non disponibile");
    return;
  }
  for (auto _ : state) {
    auto r = parser::ocrPDFViaImages(pdf, workers);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["per_page"] =
      benchmark::Counter(4.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OCRFourPages)->Arg(1)->Arg(4)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
