#include "engine/profile/modifier_pruning.h"

#include <gtest/gtest.h>

#include "engine/started_engine.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;
using ModifierPruningTest = testutil::StartedEngineIn2026;

Derivazione Deriv(std::string keyword, std::string frase, std::string file = "a.pdf") {
  return {.File = std::move(file), .Keyword = std::move(keyword), .FraseVerbatim = std::move(frase)};
}

ProfiloCondizione Cond(std::string nome, std::vector<Derivazione> derivs, ConditionModifiers m,
                       std::string label = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Derivazioni = std::move(derivs);
  c.Modifiers = std::move(m);
  return c;
}

DocParsed Report(std::string name, std::string text) {
  DocParsed d;
  d.NomeFile = std::move(name);
  d.Testo = std::move(text);
  return d;
}

TEST_F(ModifierPruningTest, SideGoesToTheNearestKeywordOnTheLeft) {
  const std::string frase = "Ipertensione arteriosa e gonartrosi destra";
  auto profile = [&](std::vector<DocParsed> docs) {
    ClinicalProfile p;
    p.Condizioni = {Cond("ipertensione", {Deriv("ipertensione arteriosa", frase)}, {.Lato = "dx"}),
                    Cond("gonartrosi_coxartrosi", {Deriv("gonartrosi", frase)}, {.Lato = "dx"})};
    p.Referti = BuildRecord(docs, {});
    return p;
  };
  for (auto docs : {std::vector<DocParsed>{}, {Report("a.pdf", "Diagnosi:\nIpertensione   arteriosa e gonartrosi\ndestra.")}}) {
    ClinicalProfile p = profile(docs);
    PruneModifiersByClosestLeftKw(p);
    EXPECT_EQ(p.Condizioni[0].Modifiers.Lato, "") << docs.size();
    EXPECT_EQ(p.Condizioni[1].Modifiers.Lato, "dx") << docs.size();
  }

  // A short phrase is found in its report, and the keyword is read around it there.
  auto shortPhrase = [](std::vector<DocParsed> docs) {
    ClinicalProfile p;
    p.Condizioni = {Cond("ipertensione", {Deriv("ipertensione arteriosa", "destra")}, {.Lato = "dx"}),
                    Cond("gonartrosi_coxartrosi", {Deriv("gonartrosi", "gonartrosi")}, {})};
    p.Referti = BuildRecord(docs, {});
    PruneModifiersByClosestLeftKw(p);
    return p.Condizioni[0].Modifiers.Lato;
  };
  EXPECT_EQ(shortPhrase({Report("a.pdf", "Ipertensione arteriosa e gonartrosi destra")}), "");
  EXPECT_EQ(shortPhrase({}), "dx") << "in the phrase alone «destra» belongs to nobody";
  EXPECT_EQ(shortPhrase({Report("b.pdf", "Ipertensione arteriosa e gonartrosi destra")}), "dx")
      << "a report of another file is not searched";
}

TEST_F(ModifierPruningTest, SitesNeedEvidenceOtherModifiersNeedCounterEvidence) {
  ClinicalProfile p;
  p.Condizioni = {
      // No phrase names «ginocchio»: the site goes; side and qualifier without evidence stay.
      Cond("gonartrosi_coxartrosi", {Deriv("gonartrosi", "gonartrosi primaria")},
           {.Lato = "sn", .Sedi = {"ginocchio"}, .Qualificatori = {"secondaria"}}),
      // The keyword names the site; «anca» has no evidence and no phrase at all.
      Cond("frattura_femore", {Deriv("frattura femore", "")}, {.Lato = "dx", .Sedi = {"femore", "anca"}, .Qualificatori = {"pregressa"}}),
      // A vertebral level is never the site of a visceral condition, even when its own.
      Cond("diverticolosi", {Deriv("diverticolosi del sigma", "diverticolosi del sigma c6 e lombare")},
           {.Sedi = {"sigma", "c6", "lombare"}}, "Diverticolosi del sigma"),
      Cond("ernia_discale", {Deriv("ernia discale", "ernia discale c6")}, {.Sedi = {"c6"}}, "Ernia discale cervicale"),
  };
  PruneModifiersByClosestLeftKw(p);
  const auto& g = p.Condizioni[0].Modifiers;
  EXPECT_EQ(g.Sedi, Strings{});
  EXPECT_EQ(g.Lato, "sn");
  EXPECT_EQ(g.Qualificatori, Strings{"secondaria"});
  const auto& f = p.Condizioni[1].Modifiers;
  EXPECT_EQ(f.Sedi, Strings{"femore"});
  EXPECT_EQ(f.Lato, "dx");
  EXPECT_EQ(f.Qualificatori, Strings{"pregressa"});
  EXPECT_EQ(p.Condizioni[2].Modifiers.Sedi, (Strings{"sigma", "lombare"}));
  EXPECT_EQ(p.Condizioni[3].Modifiers.Sedi, Strings{"c6"});
}

TEST_F(ModifierPruningTest, QualifiersStageAndTimeOfTheNeighbourGo) {
  const std::string frase = "cardiopatia ischemica e fibrillazione atriale parossistica sospetta, scompenso nyha iii recente";
  ClinicalProfile p;
  p.Condizioni = {
      Cond("cardiopatia_ischemica", {Deriv("cardiopatia ischemica", frase)},
           {.Stadio = "NYHA III", .Qualificatori = {"parossistica", "sospetta", "ischemica"}, .TempoQualitativo = "recente"}),
      Cond("fibrillazione_atriale", {Deriv("fibrillazione atriale", frase)}, {.Qualificatori = {"parossistica"}}),
      Cond("scompenso_cardiaco", {Deriv("scompenso", frase)}, {.Stadio = "NYHA III"}),
  };
  PruneModifiersByClosestLeftKw(p);
  const auto& c = p.Condizioni[0].Modifiers;
  // «ischemica» is part of the condition's own keyword; «sospetta» always stays.
  EXPECT_EQ(c.Qualificatori, (Strings{"sospetta", "ischemica"}));
  EXPECT_EQ(c.Stadio, "");
  EXPECT_EQ(c.TempoQualitativo, "");
  EXPECT_EQ(p.Condizioni[1].Modifiers.Qualificatori, Strings{"parossistica"});
  EXPECT_EQ(p.Condizioni[2].Modifiers.Stadio, "NYHA III");
}

TEST_F(ModifierPruningTest, WithoutAnyKeywordNothingChanges) {
  ConditionModifiers m{.Lato = "dx", .Sedi = {"femore"}, .Qualificatori = {"lieve"}};
  ClinicalProfile p;
  p.Condizioni = {Cond("condizione_ignota", {{.File = "a.pdf", .FraseVerbatim = "gonartrosi sinistra"}}, m)};
  PruneModifiersByClosestLeftKw(p);
  EXPECT_EQ(p.Condizioni[0].Modifiers.Sedi, Strings{"femore"});
  EXPECT_EQ(p.Condizioni[0].Modifiers.Lato, "dx");
  ClinicalProfile empty;
  PruneModifiersByClosestLeftKw(empty);
  EXPECT_TRUE(empty.Condizioni.empty());
}

}  // namespace
}  // namespace breluna::engine
