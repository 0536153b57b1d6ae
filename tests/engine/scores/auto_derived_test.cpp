#include "engine/scores/auto_derived.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

ProfiloCondizione Cond(std::string code, std::vector<std::string> tags, std::string evidenza = "") {
  ProfiloCondizione c;
  c.Nome = "c" + code;
  c.CodiceICD9 = std::move(code);
  c.Derivazioni = {{.File = "a.pdf"}, {.File = "b.pdf", .Regole = std::move(tags)}};
  c.Evidenza = std::move(evidenza);
  return c;
}

TEST(AutoDerived, ConditionTags) {
  struct Case {
    std::vector<std::string> tags;
    std::string evidenza;
    bool want;
  } cases[] = {
      {{"keyword:x", "Lab_Inference:hba1c"}, "", true},
      {{"lab_inference"}, "", false},  // the colon is part of the prefix
      {{"COMPLICATION_ROUTING:irc"}, "", true},
      {{"implicit_coverage:x"}, "", true},
      {{"infer_from_therapy"}, "", true},
      {{"causal_chain:a->b"}, "", false},
      {{}, "dedotta dalla terapia", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCondAutoDerived(Cond("1", c.tags, c.evidenza)), c.want) << c.evidenza;
}

TEST(AutoDerived, OnlyPrimaryCodesOfTheLastHolder) {
  ClinicalProfile p;
  EXPECT_FALSE(HasAnyAutoDerivedInTop5(p));  // no codes
  p.Condizioni = {Cond("1", {"lab_inference:x"}), Cond("2", {}), Cond("3", {"lab_inference:x"})};
  p.CodiciICD9 = {{.Codice = "1", .Primario = false}, {.Codice = "2", .Primario = true}, {.Codice = "9", .Primario = true}};
  EXPECT_FALSE(HasAnyAutoDerivedInTop5(p));  // the derived one is not primary
  p.CodiciICD9[0].Primario = true;
  EXPECT_TRUE(HasAnyAutoDerivedInTop5(p));
  // Two conditions on code 3: only the later one is examined.
  p.Condizioni.push_back(Cond("3", {}));
  p.CodiciICD9 = {{.Codice = "3", .Primario = true}};
  EXPECT_FALSE(HasAnyAutoDerivedInTop5(p));
  std::swap(p.Condizioni[2], p.Condizioni[3]);
  EXPECT_TRUE(HasAnyAutoDerivedInTop5(p));
}

}  // namespace
}  // namespace breluna::engine
