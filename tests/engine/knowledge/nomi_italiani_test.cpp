#include "engine/knowledge/nomi_italiani.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/log_capture.h"

namespace breluna::engine {
namespace {

class NomiItaliani : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(NomiItaliani, ShippedDictionary) {
  struct Case {
    const char* word;
    bool nome, cognome;
  } cases[] = {
      {" Giuseppe ", true, false},  // capitalised, with blanks around it
      {"MARIA", true, false},
      {"Giosuè", true, false},
      {"Anna Maria", true, false},
      {"Rossi", false, true},
      {"D'Angelo", false, true},
      {"De Luca", false, true},     // a two-word surname, passed whole
      {"De", false, false},         // alone, only when it is an entry itself
      {"Luca", true, true},         // an entry of both lists
      {"", false, false},
      {"   ", false, false},
      {"Ecocardiogramma", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNomeItaliano(c.word), c.nome) << c.word;
    EXPECT_EQ(IsCognomeItaliano(c.word), c.cognome) << c.word;
  }
}

TEST_F(NomiItaliani, EntriesAreLowerCasedAndAMalformedDocumentEmptiesBothSets) {
  {
    const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
      if (n == "nomi_italiani.json") return R"({"nomi": ["GIOSUÈ"], "cognomi": ["Lo Russo"]})";
      return std::nullopt;
    };
    ASSERT_TRUE(loadNomiItaliani(src).has_value());
  }
  EXPECT_TRUE(IsNomeItaliano("giosuè"));
  EXPECT_TRUE(IsCognomeItaliano("LO RUSSO"));
  EXPECT_FALSE(IsCognomeItaliano("Russo"));

  std::string broken = R"({"nomi": ["anna"], "cognomi": [1]})";
  testutil::LogLines logs;
  const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
    if (n == "nomi_italiani.json") return broken;
    return std::nullopt;
  };
  ASSERT_TRUE(startup::Run(src).has_value()) << "the dictionary is optional";
  EXPECT_EQ(logs.Count("WARN: nomi_italiani.json: cognomi: not a list of texts"), 1);
  EXPECT_FALSE(IsNomeItaliano("anna")) << "nothing of a malformed document is kept";
  EXPECT_FALSE(IsCognomeItaliano("Rossi"));
}

}  // namespace
}  // namespace breluna::engine
