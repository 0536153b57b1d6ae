#include "engine/refine/transient_ps_symptom.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/refine/condition_list.h"
#include "engine/model/filtered_conds.h"

namespace breluna::engine {
namespace {

using testutil::Cond;

ProfiloCondizione Explicit(std::vector<std::string> sources, int gravity = 1) {
  auto c = Cond("icd9_explicit_786.50", "Dolore toracico", "786.50");
  c.Gravity = gravity;
  c.Sorgenti = std::move(sources);
  return c;
}

Derivazione From(std::string tipo, std::string sezione) {
  Derivazione d;
  d.File = "referto.pdf";
  d.TipoReferto = std::move(tipo);
  d.Sezione = std::move(sezione);
  return d;
}

TEST(TransientPSSymptom, WhichConditionsAreDropped) {
  auto catalogue = Explicit({"Verbale PS 12-03-2024.pdf"});
  catalogue.Nome = "dolore_toracico";
  auto bySection = Explicit({"referto.pdf"});
  bySection.Derivazioni = {From("", "altro"), From("", "PS-Diagnosi")};
  auto byType = Explicit({"referto.pdf"});
  byType.Derivazioni = {From("Verbale di Pronto Soccorso", "")};
  auto byUnderscoreSection = Explicit({"referto.pdf"});
  byUnderscoreSection.Derivazioni = {From("", "esito_pronto_soccorso")};
  struct Case {
    const char* name;
    ProfiloCondizione c;
    bool drop;
  } cases[] = {
      {"one emergency report by file name", Explicit({"Verbale PS 12-03-2024.pdf"}), true},
      {"marker with underscores", Explicit({"2024_pronto_soccorso.pdf"}), true},
      {"marker with dots", Explicit({"verbale p.s. marzo.pdf"}), true},
      {"also in a discharge letter", Explicit({"Verbale PS 12-03-2024.pdf", "Lettera dimissione.pdf"}), false},
      {"gravity 2", Explicit({"Verbale PS 12-03-2024.pdf"}, 2), false},
      {"gravity 0", Explicit({"Verbale PS 12-03-2024.pdf"}, 0), true},
      {"catalogue condition", catalogue, false},
      {"section PS-…, neutral file name", bySection, true},
      {"section …pronto_soccorso…", byUnderscoreSection, true},
      {"report type", byType, true},
      {"neutral report", Explicit({"Visita cardiologica.pdf"}), false},
      {"no source", Explicit({}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(shouldDropTransientPSSymptom(c.c), c.drop) << c.name;
}

TEST(TransientPSSymptom, DropsAreRecordedAndLogged) {
  testutil::LogLines log;
  ClinicalProfile p;
  p.Condizioni = {Explicit({"Verbale PS 12-03-2024.pdf"}), Cond("ipertensione", "Ipertensione arteriosa", "401.9")};
  const auto held = p.Condizioni;
  runTrackedPass(p, kFilterTransientPsSymptom, [](const auto& l) { return ApplyTransientPSSymptomFilter(l); });
  ASSERT_EQ(p.Condizioni.size(), 1u);
  EXPECT_EQ(p.Condizioni[0].Nome, "ipertensione");
  ASSERT_EQ(p.FilteredConds.size(), 1u);
  EXPECT_EQ(p.FilteredConds[0].FilterName, "transient_ps_symptom");
  EXPECT_EQ(log.Count("[transient_ps_symptom] DROP \"Dolore toracico\" (icd9=786.50 gravity=1 sources=[Verbale PS "
                      "12-03-2024.pdf]) — sintomo PS transitorio non corroborato"),
            1);
  EXPECT_EQ(ApplyTransientPSSymptomFilter(held).size(), 1u);
  EXPECT_EQ(held.size(), 2u);
  EXPECT_TRUE(ApplyTransientPSSymptomFilter({}).empty());
}

}  // namespace
}  // namespace breluna::engine
