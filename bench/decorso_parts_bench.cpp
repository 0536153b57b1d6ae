// The decorso on the demonstration profile and on a 200-condition one, and its pieces on the
// demonstration profile: every condition's detail (one shared reported set, as the decorso keeps
// it), the functional-status paragraph and the prognosis.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/knowledge/conditions.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/condition_score_map.h"
#include "engine/sections/functional_status.h"
#include "engine/sections/prognosi.h"
#include "start_once.h"

namespace {

using namespace breluna::engine;

void BM_ConditionDetailsDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  std::map<std::string, std::string> labs;
  for (const auto& v : profile->ValoriLab)
    if (!v.Sospetto) labs[v.Nome] = v.Valore;
  for (auto _ : state) {
    const TrendQualifier trend = trendQualifierOf(profile->LabSeries);
    std::map<std::string, bool> reported;
    for (const auto& c : profile->Condizioni)
      benchmark::DoNotOptimize(
          buildConditionDetail(c.Nome, profile->ScoreClinici, labs, reported, trend, profile->CardiacPhenotype));
  }
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
}
BENCHMARK(BM_ConditionDetailsDemo)->Unit(benchmark::kMicrosecond);

void BM_FunctionalStatusDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(assessFunctionalStatus(*profile));
}
BENCHMARK(BM_FunctionalStatusDemo)->Unit(benchmark::kMicrosecond);

void BM_PrognosiDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(BuildPrognosiText(*profile));
}
BENCHMARK(BM_PrognosiDemo)->Unit(benchmark::kMicrosecond);

void BM_FallbackDecorsoDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(GenerateFallbackDecorso(profile.get()));
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
}
BENCHMARK(BM_FallbackDecorsoDemo)->Unit(benchmark::kMicrosecond);

// 200 catalogue conditions, dated over the last 200 days, with laboratory values, series, scores
// and narrative sections for every step to work on.
ClinicalProfile LargeProfile() {
  ClinicalProfile p;
  p.Eta = 78;
  const auto now = breluna::Now();
  int i = 0;
  for (const auto& [name, gravity] : conditionGravity) {
    if (i == 200) break;
    ProfiloCondizione c{.Nome = name, .Label = name + " cronica con compromissione funzionale",
                        .Data = now - std::chrono::hours(24 * i)};
    if (i % 7 == 0) c.Storia = {{.Label = "stadio precedente", .Data = now - std::chrono::hours(24 * 900)}};
    p.Condizioni.push_back(std::move(c));
    ++i;
  }
  for (const char* lab : {"emoglobina", "eGFR", "creatinina", "BNP", "PaO2", "albumina", "LDH", "glicemia", "HbA1c"})
    for (int k = 0; k < 5; ++k) p.ValoriLab.push_back({.Nome = lab, .Valore = std::to_string(20 + k * 11), .Unita = "u"});
  p.LabSeries = {{.Nome = "emoglobina", .Trend = "down"}, {.Nome = "eGFR", .Trend = "down"}};
  p.ScoreClinici = {{"NYHA", {.Nome = "NYHA", .Valore = 3, .Stadio = "Classe III"}},
                    {"CDR", {.Nome = "CDR", .Valore = 2, .Stadio = "CDR 2"}},
                    {"ECOG", {.Nome = "ECOG", .Valore = 2, .Stadio = "ECOG 2"}}};
  for (int k = 0; k < 20; ++k)
    p.NarrativeVerbatim.push_back({.Testo = "Paziente ricoverato per dispnea ingravescente. Diagnosi di scompenso cardiaco "
                                            "riacutizzato in terapia diuretica endovenosa. Esame obiettivo: edemi declivi.",
                                   .Data = now - std::chrono::hours(24 * 30 * k)});
  return p;
}

void BM_FallbackDecorso200(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  const ClinicalProfile p = LargeProfile();
  for (auto _ : state) benchmark::DoNotOptimize(GenerateFallbackDecorso(&p));
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
}
BENCHMARK(BM_FallbackDecorso200)->Unit(benchmark::kMicrosecond);

}  // namespace
