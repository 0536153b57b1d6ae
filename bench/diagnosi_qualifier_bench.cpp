// The qualifier of each diagnosis line: every condition of the demonstration profile, and every
// condition of a 200-condition profile whose contexts read like report sentences (scores,
// sizes, histotypes, severities, markers). The "per_condition" counter is the time of one call.
// The whole rule-based diagnosi on the demonstration profile and on 60 such conditions, each
// label made distinct so that every one of them reaches its qualifier.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "start_once.h"

#include "engine/sections/certificato_diagnosi.h"

namespace {

using namespace breluna::engine;

void RunOverConditions(benchmark::State& state, const ClinicalProfile& p) {
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& c : p.Condizioni) {
      std::string q = diagnosiQualifier(c.Nome, c.Contesto, p);
      bytes += q.size();
      benchmark::DoNotOptimize(q);
    }
  benchmark::DoNotOptimize(bytes);
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
  state.counters["per_condition"] = benchmark::Counter(static_cast<double>(p.Condizioni.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_DiagnosiQualifierDemo(benchmark::State& state) {
  auto p = breluna::bench::DemoProfile(state);
  if (!p) return;
  RunOverConditions(state, *p);
}
BENCHMARK(BM_DiagnosiQualifierDemo)->Unit(benchmark::kMicrosecond);

ClinicalProfile ProfileOf(int n) {
  struct Sample {
    const char *nome, *label, *contesto;
  } samples[] = {
      {"scompenso_cardiaco", "Scompenso cardiaco", "Pregresso infarto, NYHA IV nel 2019. Scompenso cardiaco cronico NYHA classe 3, FE 35%."},
      {"irc", "Insufficienza renale cronica", "Insufficienza renale cronica con severa riduzione del filtrato glomerulare residuo."},
      {"neoplasia_attiva", "Neoplasia mammaria", "Carcinoma della mammella sinistra: massa di 2,5 x 1,8 cm, carcinoma duttale infiltrante, pT2 N1 M0, HER2 positivo, Ki-67 30%."},
      {"parkinson", "Malattia di Parkinson", "Malattia di Parkinson, Hoehn & Yahr: 2,5, con marcata bradicinesia."},
      {"osteoporosi", "Osteoporosi", "Osteoporosi severa con crollo vertebrale. Riferita con marcata astenia."},
      {"demenza", "Demenza", "Decadimento cognitivo: MMSE 18/30, CDR 2. Necessita di supervisione."},
      {"bpco", "BPCO", "BPCO GOLD 3 in ossigenoterapia domiciliare."},
      {"aneurisma_aortico", "Aneurisma aorta addominale", "Aneurisma dell'aorta addominale di 5.8 x 5.8 cm in sorveglianza."},
      {"ictus", "Esiti di ictus", "Esiti di ictus ischemico con emiparesi e afasia, deambulazione autonoma con ausilio."},
      {"valvulopatia", "Valvulopatia", "Insufficienza mitralica moderata, stenosi aortica severa all'ecocardiogramma."},
      {"diabete_tipo2", "Diabete mellito tipo 2", "Diabete mellito tipo 2 in terapia insulinica con retinopatia."},
      {"ipertensione", "Ipertensione arteriosa", "Ipertensione arteriosa in trattamento farmacologico, ben controllata."},
  };
  ClinicalProfile p;
  for (int i = 0; i < n; ++i) {
    const Sample& s = samples[i % std::size(samples)];
    ProfiloCondizione c;
    c.Nome = s.nome;
    c.Label = s.label;
    c.Contesto = s.contesto;
    p.Condizioni.push_back(std::move(c));
  }
  return p;
}

void BM_DiagnosiQualifier200(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  RunOverConditions(state, ProfileOf(200));
}
BENCHMARK(BM_DiagnosiQualifier200)->Unit(benchmark::kMillisecond);

void RunFallbackDiagnosi(benchmark::State& state, const ClinicalProfile& p) {
  std::string text;
  for (auto _ : state) {
    text = GenerateFallbackDiagnosi(p);
    benchmark::DoNotOptimize(text);
  }
  state.counters["conditions"] = static_cast<double>(p.Condizioni.size());
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_FallbackDiagnosiDemo(benchmark::State& state) {
  auto p = breluna::bench::DemoProfile(state);
  if (!p) return;
  RunFallbackDiagnosi(state, *p);
}
BENCHMARK(BM_FallbackDiagnosiDemo)->Unit(benchmark::kMillisecond);

void BM_FallbackDiagnosi60(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  ClinicalProfile p = ProfileOf(60);
  for (size_t i = 0; i < p.Condizioni.size(); ++i)
    p.Condizioni[i].Label += std::string(" sede") + static_cast<char>('a' + i % 26) + static_cast<char>('a' + i / 26);
  RunFallbackDiagnosi(state, p);
}
BENCHMARK(BM_FallbackDiagnosi60)->Unit(benchmark::kMillisecond);

}  // namespace
