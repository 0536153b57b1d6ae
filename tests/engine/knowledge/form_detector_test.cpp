#include "engine/knowledge/form_detector.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

std::string Pad(std::string s) {
  while (s.size() < 120) s += " testo di riempimento";
  return s;
}

TEST(FormDetector, ScoresAndFiltering) {
  std::string bullets = "o diabete\no ipertensione\no epilessia\no asma bronchiale\no cardiopatia\n";
  std::string fields = "neoplasia (stadio ) cirrosi (child )\n";
  std::string headings = "malattie renali: ... malattie neurologiche: ...\n";
  struct Case {
    std::string text;
    int score;
  };
  Case cases[] = {
      {Pad(bullets + fields), 75},
      {Pad(bullets), 40},
      {Pad(fields + headings), 65},
      {(bullets + fields + headings).substr(0, 99), 0},  // under 100 bytes, whatever it holds
  };
  for (const auto& c : cases) EXPECT_EQ(detectFormTemplate(c.text).second, c.score) << c.text;

  std::vector<ClinicalTag> tags = {{.Categoria = "condizione"}, {.Categoria = "lab"}, {.Categoria = "terapia"}, {.Categoria = "sezione"}};
  auto kept = filterFormTemplateTags(tags, Pad(bullets + fields));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Categoria, "lab");
  EXPECT_EQ(kept[1].Categoria, "sezione");
  EXPECT_EQ(filterFormTemplateTags(tags, Pad(bullets)).size(), 4u);
}

}  // namespace
}  // namespace breluna::engine
