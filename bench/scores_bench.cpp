// One call of the extended-score calculator for a heavily documented patient: 30 conditions
// and 40 laboratory and vital values, enough to produce every one of the seventeen scores.
#include <benchmark/benchmark.h>

#include "engine/scores/scores.h"

namespace {

using namespace breluna::engine;

void BM_CalcolaScoreEstesi(benchmark::State& state) {
  std::map<std::string, bool> conds;
  for (const char* c : {"fibrillazione_atriale",
                        "scompenso_cardiaco",
                        "ipertensione",
                        "diabete_tipo2",
                        "retinopatia",
                        "nefropatia_diabetica",
                        "irc",
                        "ictus",
                        "demenza",
                        "disfagia",
                        "cachessia",
                        "allettamento",
                        "incontinenza_urinaria",
                        "epatite_c",
                        "cirrosi_epatica",
                        "neoplasia_attiva",
                        "bpco",
                        "asma",
                        "osteoporosi",
                        "artrosi",
                        "parkinson",
                        "epilessia",
                        "ipotiroidismo",
                        "obesita",
                        "glaucoma",
                        "cataratta",
                        "ulcera_peptica",
                        "trombosi_venosa",
                        "anemia",
                        "depressione_maggiore"})
    conds[c] = true;
  std::map<std::string, ProfiloValore> labs;
  const std::pair<const char*, const char*> values[] = {
      {"AST", "48"},
      {"ALT", "39"},
      {"piastrine", "132"},
      {"INR", "2,6"},
      {"PA_sistolica", "145"},
      {"PA_diastolica", "85"},
      {"frequenza_cardiaca", "92"},
      {"saturazione_O2", "94"},
      {"PaO2", "72"},
      {"bilirubina_totale", "1,4"},
      {"creatinina", "1,8"},
      {"eGFR", "34"},
      {"D_dimero", "640"},
      {"albumina", "3,1"},
      {"BMI", "21,3"},
      {"peso", "58"},
      {"altezza", "165"},
      {"barthel", "35"},
      {"tinetti", "14"},
      {"gds", "9"},
      {"iadl", "3"},
      {"rankin", "4"},
      {"emoglobina", "10,9"},
      {"glicemia", "142"},
      {"HbA1c", "7,4"},
      {"sodio", "138"},
      {"potassio", "4,6"},
      {"colesterolo_totale", "182"},
      {"LDL", "104"},
      {"HDL", "41"},
      {"trigliceridi", "160"},
      {"PCR", "12"},
      {"BNP", "840"},
      {"troponina", "0,02"},
      {"TSH", "3,1"},
      {"ferritina", "45"},
      {"GGT", "66"},
      {"fosfatasi_alcalina", "120"},
      {"urea", "68"},
      {"acido_urico", "7,2"},
  };
  for (const auto& [nome, valore] : values) labs[nome] = ProfiloValore{.Nome = nome, .Valore = valore};
  LifestyleProfile habits;
  habits.Alcol.Status = "attivo";
  std::optional<LifestyleProfile> lifestyle = habits;
  const FarmaciEmorragici farmaci{.AntagonistaVitK = true, .AntiaggreganteOFans = true};
  size_t produced = 0;
  for (auto _ : state) {
    auto scores = CalcolaScoreEstesi(labs, conds, lifestyle, 81, "F", farmaci);
    produced = scores.size();
    benchmark::DoNotOptimize(scores);
  }
  state.counters["conditions"] = static_cast<double>(conds.size());
  state.counters["values"] = static_cast<double>(labs.size());
  state.counters["scores"] = static_cast<double>(produced);
}
BENCHMARK(BM_CalcolaScoreEstesi)->Unit(benchmark::kMicrosecond);

}  // namespace
