// The condition matcher over a whole catalogue on a 20 KB report: every rule tried in catalogue
// order, as the document tagger does, with keyword occurrences found by plain substring search
// or by one multi-pattern scan of the report. Run with the catalogue as loaded and with a
// synthetic catalogue of 344 rules x 10 keywords.
#include <benchmark/benchmark.h>

#include "common/text.h"
#include "engine/tagging/condition_matcher.h"
#include "engine/knowledge/conditions.h"
#include "engine/tagging/catalogue_scan.h"
#include "engine/knowledge/keyword_index.h"
#include "matcher_tables_bench.h"
#include "sample_reports.h"

namespace {

using namespace breluna::engine;

std::string Report20K() { return breluna::text::ToLowerKeep(breluna::bench::ClinicalReport(20 * 1024)); }

// 344 rules of 10 keywords each, built from clinical stems and qualifiers, a few of which occur
// in the report.
std::vector<conditionRule> SyntheticCatalogue() {
  static const char* kStems[] = {"cardiopatia", "insufficienza", "stenosi", "ipertensione", "diabete",
                                 "neoplasia", "artrosi", "epatopatia", "nefropatia", "retinopatia",
                                 "neuropatia", "miopatia", "encefalopatia", "vasculopatia", "broncopatia",
                                 "gastropatia", "ipoacusia", "ipotiroidismo", "obesita'", "scompenso"};
  static const char* kQualifiers[] = {"cronica", "acuta", "ischemica", "severa", "lieve", "moderata",
                                      "bilaterale", "sinistra", "destra", "secondaria", "primitiva",
                                      "congenita", "degenerativa", "ostruttiva", "mitralica", "aortica",
                                      "renale", "arteriosa", "neurosensoriale", "metabolica"};
  std::vector<conditionRule> rules;
  for (int i = 0; i < 344; ++i) {
    conditionRule r;
    r.Nome = "sintetica_" + std::to_string(i);
    for (int k = 0; k < 10; ++k) {
      int n = i * 10 + k;
      std::string kw = std::string(kStems[n % 20]) + " " + kQualifiers[(n / 20) % 20];
      if (n >= 400) kw += " tipo " + std::to_string(n / 400);
      r.Keywords.push_back(kw);
    }
    r.AntiKeywords = {"pregressa", "familiarita'"};
    rules.push_back(std::move(r));
  }
  return rules;
}

void Run(benchmark::State& state, const std::vector<conditionRule>& rules, bool indexed) {
  if (!LoadMatcherTablesForBench()) {
    state.SkipWithError("documents did not load");
    return;
  }
  const std::string lower = Report20K();
  const std::vector<SectionRange> ranges;
  const std::vector<sectionSpan> spans;
  KeywordIndex index(keywordsOf(rules));
  int found = 0;
  for (auto _ : state) {
    found = 0;
    KeywordHits hits;
    if (indexed) hits = index.Scan(lower);
    for (const auto& r : rules)
      found += matchConditionCtxLayoutSez(lower, lower, ranges, "", r, tnmResult{}, spans,
                                          indexed ? &hits : nullptr)
                   .Found;
    benchmark::DoNotOptimize(found);
  }
  state.counters["rules"] = static_cast<double>(rules.size());
  state.counters["keywords"] = static_cast<double>(index.size());
  state.counters["matched"] = found;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(lower.size()));
}

void BM_MatchCatalogue20K_Plain(benchmark::State& state) {
  LoadMatcherTablesForBench();
  Run(state, conditionRules, false);
}
void BM_MatchCatalogue20K_Indexed(benchmark::State& state) {
  LoadMatcherTablesForBench();
  Run(state, conditionRules, true);
}
void BM_MatchSynthetic344x10_20K_Plain(benchmark::State& state) { Run(state, SyntheticCatalogue(), false); }
void BM_MatchSynthetic344x10_20K_Indexed(benchmark::State& state) { Run(state, SyntheticCatalogue(), true); }

void BM_KeywordIndexBuildCatalogue(benchmark::State& state) {
  LoadMatcherTablesForBench();
  auto kws = keywordsOf(conditionRules);
  for (auto _ : state) {
    KeywordIndex index(kws);
    benchmark::DoNotOptimize(index);
  }
  state.counters["keywords"] = static_cast<double>(kws.size());
}

// The tagger's scan of the whole catalogue (keywords and their lower-cased forms), built once
// per catalogue, on the first document.
void BM_CatalogueScanBuild(benchmark::State& state) {
  LoadMatcherTablesForBench();
  // A keyword whose length alternates changes the catalogue's fingerprint on every iteration.
  size_t i = 0;
  for (auto _ : state) {
    conditionRules.back().Keywords.push_back(std::string(20 + i++ % 2, 'x'));
    benchmark::DoNotOptimize(CurrentCatalogueScan());
    conditionRules.back().Keywords.pop_back();
  }
}

BENCHMARK(BM_CatalogueScanBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchCatalogue20K_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchCatalogue20K_Indexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSynthetic344x10_20K_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSynthetic344x10_20K_Indexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordIndexBuildCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace
