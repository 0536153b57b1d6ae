// The two drug and GP-record steps at the end of the profile, on a heavily treated patient: 200
// report therapies (a third of them in exclusive classes, dates spread over two years) and 50
// catalogue conditions, merged with a GP printout of 100 problems (catalogue codes, codes only the
// profile knows, unknown codes) and 20 continuous drugs. Each iteration works on a fresh copy;
// the copy is not timed.
#include <benchmark/benchmark.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/gp_record_merge.h"
#include "start_once.h"

namespace {

using namespace breluna;
using namespace breluna::engine;

const char* const kIngredienti[] = {"ramipril",     "losartan",    "atorvastatina", "simvastatina", "apixaban",
                                    "rivaroxaban",  "warfarin",    "omeprazolo",    "pantoprazolo", "sertralina",
                                    "ibuprofene",   "bisoprololo", "furosemide",    "metformina",   "amlodipina",
                                    "levotiroxina", "allopurinolo", "insulina_glargine", "colecalciferolo",
                                    "acido_acetilsalicilico"};

ClinicalProfile TreatedPatient() {
  ClinicalProfile p;
  Time base = *MakeDate(2024, 1, 1);
  for (int i = 0; i < 200; ++i) {
    ProfiloTerapia t;
    t.Nome = "terapia_" + std::to_string(i);
    TherapyItem f;
    f.PrincipioAttivo = kIngredienti[i % std::size(kIngredienti)];
    if (i % 3) f.DataPrimaMenzione = base + std::chrono::days(i * 3);
    t.Farmaci.push_back(f);
    p.Terapie.push_back(std::move(t));
  }
  int n = 0;
  for (const auto& [nome, code] : conditionCodes) {
    if (n++ == 50) break;
    ProfiloCondizione c;
    c.Nome = nome;
    c.Label = code.Label;
    c.CodiceICD9 = code.Codice;
    p.Condizioni.push_back(std::move(c));
  }
  return p;
}

parser::MillewinExport LongPrintout(const ClinicalProfile& p) {
  parser::MillewinExport mw{.IsMillewin = true, .DataStampa = *MakeDate(2025, 10, 2)};
  auto it = conditionCodes.rbegin();
  for (int i = 0; i < 100; ++i) {
    std::string code;
    if (i % 3 == 0) code = (it++)->second.Codice;                                       // catalogue
    else if (i % 3 == 1) code = p.Condizioni[static_cast<size_t>(i) % p.Condizioni.size()].CodiceICD9;  // profile
    else code = "7" + std::to_string(10 + i % 90) + "." + std::to_string(i % 10);       // unknown
    mw.Problemi.push_back({code, "Problema " + std::to_string(i) + " 2x3 cm +nota", *MakeDate(2010 + i % 15, 1, 1), ""});
  }
  for (int i = 0; i < 20; ++i)
    mw.Terapie.push_back({text::ToUpper(kIngredienti[(i * 7) % std::size(kIngredienti)]) + (i >= 10 ? " B" : ""),
                          "BRAND 5MG", "5MG", "1 cpr/die"});
  return mw;
}

void BM_TherapyClassMutex(benchmark::State& state) {
  if (!bench::StartOnce(state)) return;
  const ClinicalProfile base = TreatedPatient();
  for (auto _ : state) {
    state.PauseTiming();
    ClinicalProfile p = base;
    state.ResumeTiming();
    ApplyTherapyClassMutex(p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_TherapyClassMutex)->Unit(benchmark::kMicrosecond);

void BM_GpRecordMerge(benchmark::State& state) {
  if (!bench::StartOnce(state)) return;
  const ClinicalProfile base = TreatedPatient();
  const parser::MillewinExport mw = LongPrintout(base);
  for (auto _ : state) {
    state.PauseTiming();
    ClinicalProfile p = base;
    state.ResumeTiming();
    AddMillewinExportToProfile(p, mw);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_GpRecordMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
