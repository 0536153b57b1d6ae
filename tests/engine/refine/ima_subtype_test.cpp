#include "engine/refine/ima_subtype.h"

#include <gtest/gtest.h>

#include "../started_engine.h"
#include "cardiac_test_profile.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {
using testutil::Cond;
using testutil::Report;

class IMASubtypeTest : public testutil::StartedEngineIn2026 {};

TEST_F(IMASubtypeTest, ReadsTheSubtypeOfTheInfarction) {
  struct Case {
    std::vector<const char*> texts;
    const char* want;
  } cases[] = {
      {{"Ricovero per NSTEMI di tipo 2 in anemia"}, "2"},
      {{"IMA tipo 1 nel 2019", "Nuovo episodio: SCA tipo II"}, "2"},
      {{"Infarto miocardico acuto di tipo I"}, "1"},
      // Words that merely end in "ima" or "sca", and the type of a diabetes, are no infarction subtype.
      {{"Prima diagnosi di diabete mellito tipo 2"}, ""},
      {{"Pressione massima 150, lesione fresca tipo 2"}, ""},
      {{"IMA in paziente con diabete tipo 2"}, ""},
      {{"Nessun evento coronarico"}, ""},
      // A relative's infarction, or one excluded, gives the patient's none; the patient's own does.
      {{"Il padre ha avuto un NSTEMI di tipo 2."}, ""},
      {{"Escluso NSTEMI di tipo 2, troponina negativa."}, ""},
      {{"Il padre e' cardiopatico. Ricovero per NSTEMI di tipo 2."}, "2"},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    for (const char* t : c.texts) p.Documenti.push_back(Report(t));
    EXPECT_EQ(detectIMASubtype(BuildRecord(p.Documenti, {})), c.want) << c.texts.back();
  }
}

TEST_F(IMASubtypeTest, AppendsTheSubtypeToTheLabelOnce) {
  struct Case {
    const char* label;
    const char* want;
  } cases[] = {
      {"Infarto miocardico acuto.", "Infarto miocardico acuto (tipo 2)"},
      {"Infarto miocardico tipo 2", "Infarto miocardico tipo 2"},
      {"Myocardial infarction type 2", "Myocardial infarction type 2"},
      {"Infarto miocardico acuto tipo 1", "Infarto miocardico acuto tipo 1"},  // no contradictory second type
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = {Cond("infarto_miocardico", c.label), Cond("angina", "Angina.")};
    p.Documenti = {Report("NSTEMI di tipo 2")};
    ApplyIMASubtypeToLabel(&p, BuildRecord(p.Documenti, {}));
    EXPECT_EQ(p.Condizioni[0].Label, c.want);
    EXPECT_EQ(p.Condizioni[1].Label, "Angina.");
  }
  ApplyIMASubtypeToLabel(nullptr, {});
}

}  // namespace
}  // namespace breluna::engine
