#include "engine/knowledge/window_config.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "engine/knowledge/sezioni_assertive.h"
#include "engine/knowledge/soglia_riferimento.h"

namespace breluna::engine {
namespace {

startup::LoadResult LoadWith(std::string name, std::string doc,
                             startup::LoadResult (*load)(const jsondoc::Source&)) {
  const jsondoc::Source src = [=](std::string_view n) -> std::optional<std::string> {
    if (n == name) return doc;
    return std::nullopt;
  };
  return load(src);
}

class WindowConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ASSERT_TRUE(loadWindowConfig().has_value());
    ASSERT_TRUE(loadSezioniAssertive().has_value());
  }
};

TEST_F(WindowConfigTest, WindowsPerLayout) {
  ASSERT_TRUE(loadWindowConfig().has_value());
  struct Case {
    std::string layout;
    int mod, anti;
  } cases[] = {{"", 30, 200}, {"default", 30, 200}, {"sconosciuto", 30, 200}, {"tabella", 10, 80}};
  for (const auto& c : cases) {
    EXPECT_EQ(modifiersWindow(c.layout).Before, c.mod) << c.layout;
    EXPECT_EQ(modifiersWindow(c.layout).After, c.mod) << c.layout;
    EXPECT_EQ(antiKwWindow(c.layout).Before, c.anti) << c.layout;
    EXPECT_EQ(antiKwWindow(c.layout).After, c.anti) << c.layout;
  }
  struct Bad {
    std::string doc, message;
  } bad[] = {
      {R"({"antikw_window": {"default": {"before": 1, "after": 1}}})",
       "window_config.json: manca modifiers_window.default"},
      {R"({"modifiers_window": {"default": {"before": 1, "after": 1}}, "antikw_window": {}})",
       "window_config.json: manca antikw_window.default"},
  };
  for (const auto& b : bad) {
    auto r = LoadWith("window_config.json", b.doc, loadWindowConfig);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, startup::LoadFailure::Kind::Stop);
    EXPECT_EQ(r.error().error.message, b.message);
  }
  auto broken = LoadWith("window_config.json", "{", loadWindowConfig);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, startup::LoadFailure::Kind::Document);
}

TEST_F(WindowConfigTest, AssertiveSections) {
  ASSERT_TRUE(loadSezioniAssertive().has_value());
  EXPECT_TRUE(sezioniAssertiveAbilitate());
  EXPECT_TRUE(isSezioneAssertiva("diagnosi"));
  EXPECT_FALSE(isSezioneAssertiva("corpo"));
  ASSERT_TRUE(LoadWith("sezioni_assertive.json", R"({"enabled": false, "sezioni": [" Epicrisi "]})",
                       loadSezioniAssertive).has_value());
  EXPECT_FALSE(sezioniAssertiveAbilitate());
  EXPECT_TRUE(isSezioneAssertiva("epicrisi"));
  EXPECT_FALSE(LoadWith("sezioni_assertive.json", "[", loadSezioniAssertive).has_value());
}

TEST(SogliaDiRiferimentoTest, BoundsAndRanges) {
  ASSERT_TRUE(initSogliaRiferimento().has_value());
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"hba1c < 6,5 diabete", true},
      {"glicemia 70-110 diabete", true},
      {"glicemia 70 – 110 diabete", true},
      {"valori ≥ 126 diabete", true},
      {"(v.n. < 5.7) diabete", false},
      {"< 6,5 mg/dl diabete", false},
      {"diabete", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sogliaDiRiferimento(c.text, c.text.find("diabete")), c.want) << c.text;
  // Only the 24 bytes before the keyword count, and never past its start.
  EXPECT_FALSE(sogliaDiRiferimento("< 6 diabete", 0));
  EXPECT_TRUE(sogliaDiRiferimento("x < 10 diabete", 7));
  std::string far = "< 6" + std::string(25, ' ') + "diabete";
  EXPECT_FALSE(sogliaDiRiferimento(far, far.find("diabete")));
}

}  // namespace
}  // namespace breluna::engine
