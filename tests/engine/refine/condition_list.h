// Small condition lists for the refinement-pass tests: a condition from its name, label and code,
// and the labels of a list in order (tests only).
#pragma once
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::testutil {

inline engine::ProfiloCondizione Cond(std::string nome, std::string label = "", std::string code = "") {
  engine::ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.CodiceICD9 = std::move(code);
  return c;
}

inline std::vector<std::string> Labels(const std::vector<engine::ProfiloCondizione>& conds) {
  std::vector<std::string> out;
  for (const auto& c : conds) out.push_back(c.Label);
  return out;
}

}  // namespace breluna::testutil
