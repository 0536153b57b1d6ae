// A fixture for the composer's tests: the engine and the composer are started once per suite;
// small builders for profile records. The composer never reads the clock: a test that needs a
// date gives the profile one (At(kToday, profile), engine/analysis_now.h).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/timeutil.h"
#include "compose/init.h"
#include "engine/model/profilo_clinico.h"
#include "engine/analysis_now.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::testutil {

class StartedComposer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(engine::startup::Run().has_value());
    ASSERT_TRUE(compose::Init().has_value());
  }
};

inline Time Day(int y, int m, int d) { return *MakeDate(y, m, d); }

inline engine::ProfiloCondizione Cond(std::string nome, std::string label, int gravity = 3, Time data = {},
                                      Time primaDiagnosi = {}) {
  engine::ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Gravity = gravity;
  c.Data = data;
  c.DataPrimaDiagnosi = primaDiagnosi;
  return c;
}

inline engine::ProfiloValore Lab(std::string nome, std::string valore, std::string unita = "") {
  engine::ProfiloValore v;
  v.Nome = std::move(nome);
  v.Valore = std::move(valore);
  v.Unita = std::move(unita);
  return v;
}

}  // namespace breluna::testutil
