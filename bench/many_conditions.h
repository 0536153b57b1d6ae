// A profile of 200 catalogue conditions (each with its code, label and gravity, dated over twenty
// years) with the demonstration's values, therapies and scores: the large case of the composer's
// benchmarks.
#pragma once
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::bench {

inline engine::ClinicalProfile TwoHundredConditions(const engine::ClinicalProfile& demo) {
  engine::ClinicalProfile p = demo;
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
  return p;
}

}  // namespace breluna::bench
