// The steps that run only with the ICD-9-CM catalogue database, on a 40-condition profile:
// complication routing, the neoplasia code search against the whole catalogue, and the
// parent/child and NOS-sibling removal.
#include <benchmark/benchmark.h>

#include "start_once.h"
#include "app/startup.h"
#include "common/log.h"
#include "engine/profile/neoplasia_icd9.h"
#include "engine/refine/complication_routing.h"
#include "engine/refine/dedup_parent_child_codes.h"
#include "icd9/db.h"

namespace {

using namespace breluna::engine;

// 40 conditions: every routed family, two active neoplasias, and parent, child and NOS codes.
ClinicalProfile FortyConditions() {
  static const char* kConds[][3] = {
      {"diabete_tipo2", "Diabete mellito tipo 2 scompensato", "250.00"},
      {"retinopatia_diabetica", "Retinopatia diabetica", "362.01"},
      {"irc", "Insufficienza renale cronica stadio 3b", "585.9"},
      {"ipertensione", "Ipertensione arteriosa", "401"},
      {"cardiopatia_ipertensiva", "Cardiopatia ipertensiva", "402.90"},
      {"scompenso_cardiaco", "Scompenso cardiaco", "428.9"},
      {"scompenso_cardiaco", "Scompenso cardiaco sistolico", "428.20"},
      {"gonartrosi_coxartrosi", "Gonartrosi bilaterale", "715.96"},
      {"cardiopatia_ischemica", "Cardiopatia ischemica cronica", "414.9"},
      {"ptca", "Esiti di PTCA", "V45.82"},
      {"demenza", "Sindrome demenziale con allucinazioni", "294.8"},
      {"glaucoma", "Glaucoma primario ad angolo aperto", "365.9"},
      {"osteoporosi", "Osteoporosi post-menopausale", "733.00"},
      {"retinopatia", "Retinopatia non proliferativa moderata", "362.10"},
      {"ipoacusia", "Ipoacusia neurosensoriale bilaterale", "389.9"},
      {"neoplasia_attiva", "Carcinoma della mammella", "199.1"},
      {"neoplasia_attiva", "Neoplasia maligna", "199.1"},
      {"bpco", "Broncopneumopatia cronica ostruttiva", "496"},
      {"degenerazione_maculare", "Degenerazione maculare", "362.50"},
      {"degenerazione_maculare", "Degenerazione maculare essudativa", "362.52"},
  };
  ClinicalProfile p;
  p.Eta = 72;
  for (int i = 0; i < 40; ++i) {
    const auto& d = kConds[i % 20];
    ProfiloCondizione c;
    c.Nome = d[0];
    c.Label = d[1];
    c.CodiceICD9 = i < 20 ? d[2] : std::string(d[2]).substr(0, 3);  // the second half: parent codes
    c.Modifiers.Sedi = {"mammella", "ginocchio"};
    c.Modifiers.Qualificatori = {"primaria"};
    p.CodiciICD9.push_back({c.CodiceICD9, c.Label, true});
    p.Condizioni.push_back(std::move(c));
  }
  return p;
}

void BM_CatalogueStepsFortyConditions(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  static const breluna::icd9::DB db = *breluna::icd9::BuildDB();
  ICD9SearchFunc search = [](std::string_view q, int limit) {
    std::vector<CodiceICD9> out;
    for (const auto& c : db.Search(q, limit)) out.push_back({c.Codice, c.Descrizione, true});
    return out;
  };
  const ClinicalProfile base = FortyConditions();
  for (auto _ : state) {
    ClinicalProfile p = base;
    RouteComplications(&p);
    ResolveNeoplasiaICD9(p, search);
    DedupParentChildCodes(&p);
    DedupNOSSiblings(&p);
    benchmark::DoNotOptimize(p.Condizioni.size());
  }
}
BENCHMARK(BM_CatalogueStepsFortyConditions)->Unit(benchmark::kMicrosecond);

// The same without the catalogue search, which the other three steps never need.
void BM_RoutingAndDedupFortyConditions(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  const ClinicalProfile base = FortyConditions();
  for (auto _ : state) {
    ClinicalProfile p = base;
    RouteComplications(&p);
    DedupParentChildCodes(&p);
    DedupNOSSiblings(&p);
    benchmark::DoNotOptimize(p.Condizioni.size());
  }
}
BENCHMARK(BM_RoutingAndDedupFortyConditions)->Unit(benchmark::kMicrosecond);

}  // namespace
