// Certificate labels and the label-rule filters: the enrichment of one label with a full set of
// modifiers, and the three filters over a 200-condition list in which every kind of condition
// they look at occurs.
#include <benchmark/benchmark.h>

#include "start_once.h"

#include "app/startup.h"
#include "common/log.h"
#include "engine/profile/label_enrichment.h"
#include "engine/finish/label_rule_filters.h"

namespace {

using namespace breluna::engine;


ProfiloCondizione Sample(int i) {
  static const char* names[] = {"retinopatia_diabetica", "cataratta", "erisipela", "gonartrosi", "carcinoma",
                                "nefropatia_diabetica",  "gastrite",  "ernia_inguinale"};
  static const char* contexts[] = {"diabete con complicanze",           "intervento di cataratta nel 2019",
                                   "sospetta erisipela dell'arto",       "gonartrosi bilaterale",
                                   "quadro istologico compatibile con carcinoma", "microalbuminuria 40",
                                   "gastrite cronica", "ernioplastica per ernia inguinale destra"};
  ProfiloCondizione c;
  c.Nome = names[i % 8];
  c.Label = c.Nome;
  c.Contesto = contexts[i % 8];
  Derivazione d;
  d.Keyword = c.Nome.substr(0, 6);
  d.FraseVerbatim = c.Contesto;
  c.Derivazioni = {d};
  return c;
}

void BM_CleanAndEnrichLabel(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  ProfiloCondizione c;
  c.Nome = "gonartrosi";
  c.Label = "Artrosi del ginocchio NAS";
  c.Modifiers.Sedi = {"femore", "rotula", "collo del femore"};
  c.Modifiers.Lato = "dx";
  c.Modifiers.Stadio = "III";
  c.Modifiers.Qualificatori = {"pregressa", "lievi", "croniche"};
  c.Modifiers.ImpattoFunzionale = "con riduzione della mobilità articolare";
  for (auto _ : state) benchmark::DoNotOptimize(cleanAndEnrichLabel(c));
}
BENCHMARK(BM_CleanAndEnrichLabel)->Unit(benchmark::kMicrosecond);

void BM_LabelRuleFilters200(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  std::vector<ProfiloCondizione> conds;
  std::string corpus;
  for (int i = 0; i < 200; ++i) {
    conds.push_back(Sample(i));
    corpus.append(conds.back().Contesto).push_back(' ');
  }
  for (auto _ : state) {
    auto kept = ApplyDirectEvidenceFilter(conds, corpus);
    kept = ApplyResolvedTemporalFilter(kept);
    benchmark::DoNotOptimize(ApplyUncertaintyFilter(kept));
  }
}
BENCHMARK(BM_LabelRuleFilters200)->Unit(benchmark::kMicrosecond);

}  // namespace
