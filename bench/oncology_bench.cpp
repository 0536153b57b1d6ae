// The oncology passes of the profile builder on a 200-condition list (the aggregation, the
// unspecified-neoplasia filter and the etiology-chain dedup), and the primary-tumour scan of a
// metastatic profile's reports, per KB of report text.
#include <benchmark/benchmark.h>

#include "engine/tagging/record.h"
#include "app/startup.h"
#include "start_once.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "engine/refine/etiology_chain_dedup.h"
#include "engine/refine/oncology_aggregation.h"
#include "engine/refine/oncology_primary.h"
#include "sample_reports.h"

namespace {

using namespace breluna::engine;

// 200 conditions: a quarter oncologic (several labels of a few tumours, history entries,
// metastases), the rest common chronic conditions, some with causal chains in their labels.
ClinicalProfile TwoHundredConditions() {
  static const char* kOnco[][2] = {
      {"neoplasia_attiva", "Carcinoma della mammella sinistra"}, {"neoplasia_mammella", "Carcinoma mammario"},
      {"neoplasia_attiva", "Neoplasia maligna (sede non specificata)"},
      {"neoplasia_anamnesi", "Anamnesi personale di neoplasia maligna"},
      {"neoplasia_metastatica", "Metastasi ossee"}, {"neoplasia_remissione", "Esiti di carcinoma del colon"},
      {"linfoma", "Linfoma non Hodgkin"}, {"neoplasia_metastatica", "Metastasi epatiche"}};
  static const char* kOther[][2] = {
      {"nefropatia_diabetica", "Nefropatia (in diabete mellito (da obesità))"}, {"obesita", "Obesità di II grado"},
      {"diabete_tipo2", "Diabete mellito tipo 2"}, {"ipertensione", "Ipertensione arteriosa"},
      {"bpco", "Bronchite cronica (da fumo)"}, {"fumo", "Fumo di sigaretta"}};
  ClinicalProfile p;
  for (int i = 0; i < 200; ++i) {
    ProfiloCondizione c;
    const auto& row = i % 4 == 0 ? kOnco[(i / 4) % std::size(kOnco)] : kOther[i % std::size(kOther)];
    c.Nome = row[0];
    c.Label = breluna::Sprintf("%s %d", row[1], i % 7 == 0 ? 0 : i);
    c.Sorgenti = {breluna::Sprintf("referto_%d.pdf", i % 13)};
    p.Condizioni.push_back(std::move(c));
  }
  p.Terapie.push_back({.Nome = "ramipril"});
  return p;
}

void BM_OncologyPassesTwoHundredConditions(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  ClinicalProfile p = TwoHundredConditions();
  breluna::Time now = breluna::Now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(AggregateOncologicProfile(p.Condizioni, now));
    benchmark::DoNotOptimize(FilterNeoplasiaNASWithoutSignal(p));
    benchmark::DoNotOptimize(applyEtiologyChainDedup(p.Condizioni));
  }
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
}
BENCHMARK(BM_OncologyPassesTwoHundredConditions)->Unit(benchmark::kMicrosecond);

// A metastatic profile with four 16 KB reports; nothing is found, so every indicator is counted
// over all the text and the profile is left as it was.
void BM_PrimaryTumourScan(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  ClinicalProfile p;
  p.Condizioni.push_back({.Nome = "neoplasia_metastatica", .Label = "Metastasi ossee"});
  static const std::string report = breluna::bench::ClinicalReport(16 * 1024);
  double bytes = 0;
  for (int i = 0; i < 4; ++i) {
    DocParsed d;
    d.Testo = report;
    bytes += static_cast<double>(d.Testo.size());
    p.Documenti.push_back(std::move(d));
  }
  const auto referti = BuildRecord(p.Documenti, {});
  for (auto _ : state) {
    ClinicalProfile work = p;
    EnsurePrimaryWhenMetastasisPresent(work, referti);
    benchmark::DoNotOptimize(work);
  }
  state.counters["KB"] = bytes / 1024;
  state.counters["per_KB"] =
      benchmark::Counter(bytes / 1024, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrimaryTumourScan)->Unit(benchmark::kMicrosecond);

}  // namespace
