// Laboratory values: the normalisation every extracted value goes through, and the profile
// builder's laboratory steps (merge, recent maximum, ordering and series, grades) per tag.
#include <benchmark/benchmark.h>

#include "app/startup.h"
#include "start_once.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "engine/profile/build_profile.h"
#include "engine/profile/lab_merge.h"
#include "engine/profile/lab_series.h"
#include "engine/tagging/lab_values.h"

namespace {

using namespace breluna::engine;

void BM_NormalizeLabValue(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  struct In {
    const char *name, *value, *unit;
  } inputs[] = {{"LDH", "1.200", "U/L"},        {"HbA1c", "53", "mmol/mol"}, {"glicemia", "5.5", "mmol/L"},
                {"creatinina", "88.4", "µmol/L"}, {"emoglobina", "135", ""},   {"piastrine", "150.000", "10^3/µL"},
                {"PSA", "2019", ""},            {"TSH", "2.1", "µUI/mL"}};
  size_t i = 0;
  for (auto _ : state) {
    const In& in = inputs[i++ % std::size(inputs)];
    benchmark::DoNotOptimize(NormalizeLabValue(in.name, in.value, in.unit));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeLabValue);

// 10,000 "lab" tags over 20 analytes and 500 dates, through steps 4 to 7 of the builder.
void BM_ProfileLabSteps(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  const char* names[] = {"creatinina", "eGFR", "glicemia", "HbA1c", "emoglobina", "piastrine", "leucociti",
                         "potassio",   "sodio", "PSA",      "TSH",   "ferritina",  "AST",       "ALT",
                         "GGT",        "INR",  "PCR",      "BNP",   "colesterolo_LDL", "trigliceridi"};
  std::vector<ClinicalTag> tags;
  for (int k = 0; k < 10000; ++k) {
    ClinicalTag t;
    t.Categoria = "lab";
    t.Nome = names[k % std::size(names)];
    t.Valore = std::to_string(1 + (k * 7) % 90) + "," + std::to_string(k % 10);
    t.Unita = "mg/dL";
    t.Data = *breluna::MakeDate(2020 + (k / 20) % 6, 1 + (k / 7) % 12, 1 + (k / 3) % 28);
    t.Sorgente = "referto_" + std::to_string(k % 500) + ".pdf";
    t.TipoSorgente = k % 3 ? "analisi" : "visita";
    tags.push_back(std::move(t));
  }
  for (auto _ : state) {
    LabTables labs;
    for (const auto& t : tags) mergeLabTag(labs, t);
    applyRecentLabMaximum(labs, breluna::Now());
    std::vector<ProfiloValore> values;
    for (const auto& [_, v] : labs.retained) values.push_back(v);
    sortValoriLab(values);
    auto series = buildLabSeries(labs.points, labs.units);
    gradeValoriLab(values, labs);
    benchmark::DoNotOptimize(series);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tags.size()));
}
BENCHMARK(BM_ProfileLabSteps)->Unit(benchmark::kMillisecond);

}  // namespace
