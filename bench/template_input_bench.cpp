// The composer's template input on the demonstration profile and on a profile of 200 catalogue
// conditions (each with its code, label and gravity, dated over twenty years), with the
// demonstration's values, therapies and scores.
#include <benchmark/benchmark.h>

#include "common/timeutil.h"
#include "compose/template_input.h"
#include "demo_folder.h"
#include "engine/knowledge/conditions.h"

namespace {

using namespace breluna;

void BM_TemplateInputDemo(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(compose::buildTemplateInput(*profile, true));
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
}
BENCHMARK(BM_TemplateInputDemo)->Unit(benchmark::kMicrosecond);

void BM_TemplateInput200Conditions(benchmark::State& state) {
  auto demo = bench::DemoProfile(state);
  if (!demo) return;
  engine::ClinicalProfile p = *demo;
  p.Condizioni.clear();
  for (const auto& [nome, code] : engine::conditionCodes) {
    if (p.Condizioni.size() == 200) break;
    if (engine::conditionCheckboxOnly.contains(nome)) continue;
    engine::ProfiloCondizione c;
    c.Nome = nome;
    c.Label = code.Label;
    c.CodiceICD9 = code.Codice;
    auto g = engine::conditionGravity.find(nome);
    c.Gravity = g == engine::conditionGravity.end() ? 1 : g->second;
    const int i = static_cast<int>(p.Condizioni.size());
    c.Data = *MakeDate(2005 + i % 20, 1 + i % 12, 1 + i % 28);
    p.Condizioni.push_back(std::move(c));
  }
  for (auto _ : state) benchmark::DoNotOptimize(compose::buildTemplateInput(p, true));
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
}
BENCHMARK(BM_TemplateInput200Conditions)->Unit(benchmark::kMillisecond);

}  // namespace
