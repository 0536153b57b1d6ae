#include "engine/refine/chronic_states.h"

#include <gtest/gtest.h>

#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

class ChronicStatesTest : public testutil::StartedEngineIn2026 {
 protected:
  static ProfiloCondizione Cond(std::string nome, std::string label, std::string context, int gravity = 7) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Label = std::move(label);
    c.Contesto = std::move(context);
    c.Gravity = gravity;
    c.Derivazioni.emplace_back();
    return c;
  }
};

TEST_F(ChronicStatesTest, ClassifiesByMarkerPriorityAndDefault) {
  struct Case {
    const char* name;
    const char* context;
    const char* state;
  };
  const Case cases[] = {
      {"tia", "Riferito episodio neurologico transitorio", "history"},       // default history
      {"polmonite", "Addensamento basale destro", "active"},                  // default active
      {"polmonite", "Esiti di polmonite; polmonite in atto a sinistra", "history"},  // history wins
      {"polmonite", "Ricovero per polmonite lobare", "active"},
      {"scompenso_cardiaco", "Paziente BEN COMPENSATO in terapia", "stable"},  // case ignored
      {"scompenso_cardiaco", "classe NYHA IV, congestizio", "decompensated"},
      // A class III is how far the patient walks, not a decompensation; a past stay is an episode.
      {"scompenso_cardiaco", "classe NYHA III", "indeterminato"},
      {"scompenso_cardiaco", "ricovero per scompenso nel 2024; oggi in compenso emodinamico", "stable"},
      {"scompenso_cardiaco", "nessun marcatore", "indeterminato"},
      // Two phases written (a compensated picture, a relapse): neither is sure of today, so no
      // suffix is given.
      {"scompenso_cardiaco", "scompenso compensato, ora in fase di scompenso", "indeterminato"},
      {"scompenso_cardiaco", "cardiopatia dilatativa in compenso emodinamico", "stable"},
      {"diabete_tipo2", "esiti di polmonite", ""},  // no model
  };
  for (const auto& c : cases) EXPECT_EQ(classifyState(c.name, c.context), c.state) << c.name << ": " << c.context;
}

TEST_F(ChronicStatesTest, CourseClassFollowsTheModelKind) {
  EXPECT_EQ(DecorsoClass("  Polmonite "), "risolvibile");
  EXPECT_EQ(DecorsoClass("asma"), "cronico");
  EXPECT_EQ(DecorsoClass("diabete_tipo2"), "");
}

TEST_F(ChronicStatesTest, BinaryHistoryGoesToAnamnesisWithCappedGravity) {
  std::vector<ProfiloCondizione> conds = {
      Cond("tia", "Attacco ischemico transitorio", "episodio del 2019"),
      Cond("polmonite", "Polmonite", "addensamento basale"),
      Cond("frattura_femore", "Frattura del femore", "Pregressa frattura del femore destro nel 2019", 3),
  };
  applyChronicStates(conds);
  EXPECT_TRUE(conds[0].SoloAnamnesi);
  EXPECT_EQ(conds[0].Gravity, 4);
  EXPECT_EQ(conds[0].Derivazioni[0].Regole, std::vector<std::string>{"chronic_state:binary:history"});
  EXPECT_FALSE(conds[1].SoloAnamnesi);
  EXPECT_EQ(conds[1].Gravity, 7);
  EXPECT_TRUE(conds[1].Derivazioni[0].Regole.empty());
  EXPECT_TRUE(conds[2].SoloAnamnesi);
  EXPECT_EQ(conds[2].Gravity, 3);  // a lower gravity is kept
}

TEST_F(ChronicStatesTest, CyclicStateAddsSuffixAndTag) {
  std::vector<ProfiloCondizione> conds = {
      Cond("scompenso_cardiaco", "Insufficienza cardiaca cronica", "ben compensato in terapia"),
      Cond("scompenso_cardiaco", "Insufficienza cardiaca cronica", "dispnea da sforzo"),
      Cond("asma", "Asma bronchiale", "riacutizzazione asmatica"),
  };
  conds[1].Derivazioni.clear();  // without derivations only the label changes
  applyChronicStates(conds);
  EXPECT_EQ(conds[0].Label, "Insufficienza cardiaca cronica (compensato)");
  EXPECT_EQ(conds[0].Derivazioni[0].Regole, std::vector<std::string>{"chronic_state:cyclic:stable"});
  EXPECT_FALSE(conds[0].SoloAnamnesi);
  EXPECT_EQ(conds[1].Label, "Insufficienza cardiaca cronica");
  EXPECT_EQ(conds[2].Label, "Asma bronchiale (in fase di scompenso)");
  EXPECT_EQ(conds[2].Derivazioni[0].Regole, std::vector<std::string>{"chronic_state:cyclic:exacerbated"});

  std::vector<ProfiloCondizione> plain = {Cond("scompenso_cardiaco", "Insufficienza cardiaca", "")};
  applyChronicStates(plain);
  EXPECT_EQ(plain[0].Label, "Insufficienza cardiaca");
  EXPECT_EQ(plain[0].Derivazioni[0].Regole, std::vector<std::string>{"chronic_state:cyclic:indeterminato"});
}

TEST_F(ChronicStatesTest, IncompatibleSuffixIsNotAppended) {
  // An acute label cannot be called compensated; the tag still records the state.
  std::vector<ProfiloCondizione> conds = {Cond("scompenso_cardiaco", "Scompenso cardiaco acuto", "ben compensato")};
  applyChronicStates(conds);
  EXPECT_EQ(conds[0].Label, "Scompenso cardiaco acuto");
  EXPECT_EQ(conds[0].Derivazioni[0].Regole, std::vector<std::string>{"chronic_state:cyclic:stable"});
}

}  // namespace
}  // namespace breluna::engine
