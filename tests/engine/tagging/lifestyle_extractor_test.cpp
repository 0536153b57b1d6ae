#include "engine/tagging/lifestyle_extractor.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class LifestyleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::string Habits(std::string_view text) {
    std::string out;
    for (const auto& t : LifestyleTagsFromText(text, "f.pdf", Time{})) out += t.Nome + "=" + t.Valore + ";";
    return out;
  }
};

TEST_F(LifestyleTest, DeclaredHabits) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Ex fumatore.", "fumo=pregresso;"},
      {"Paziente non fumatrice.", "fumo=no;"},
      {"Nega tabagismo ed etilismo.", "fumo=no;alcol=no;"},
      {"Nega fumo, alcol e sostanze stupefacenti.", "fumo=no;alcol=no;sostanze=no;"},
      {"Fumo: no.", "fumo=no;"},
      {"Fumo no.", ""},
      {"Tabacco negato.", "fumo=no;"},
      {"Padre fumatore.", ""},
      {"Fumatore, nega potus.", "fumo=attivo;alcol=no;"},
      {"Ex fumatore. Riferisce di essere fumatore da anni.", "fumo=pregresso;fumo=attivo;"},
      {"Tabagismo: negato.", "fumo=no;"},
      {"Abitudine tabagica attiva (20 sigarette/die).", "fumo=attivo;"},
      {"Anamnesi familiare: madre diabetica, tabagismo.\n\nEsame obiettivo: nulla.", ""},
      {"Vita sedentaria, pratica sport saltuariamente.", "attivita_fisica=no;attivita_fisica=attivo;"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Habits(c.text), c.want) << c.text;
}

TEST_F(LifestyleTest, TagFieldsAndExcerpt) {
  auto tags = LifestyleTagsFromText("Riferisce: Ex Fumatore da 10 anni.", "visita.docx", *MakeUTC(2024, 5, 1, 0, 0, 0));
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Categoria, "abitudine");
  EXPECT_EQ(tags[0].Sorgente, "visita.docx");
  EXPECT_EQ(tags[0].Data, *MakeUTC(2024, 5, 1, 0, 0, 0));
  EXPECT_EQ(tags[0].Contesto, "riferisce: ex fumatore da 10 anni.");

  // 60 bytes either side of the keyword fall inside two-byte characters: the excerpt backs off
  // to whole characters.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "è";
  auto cut = LifestyleTagsFromText(wide + " ex fumatore " + wide, "f", Time{});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(text::IsValidUTF8(cut[0].Contesto));
  EXPECT_LE(cut[0].Contesto.size(), 60u + 11 + 60);
  EXPECT_GE(cut[0].Contesto.size(), 58u + 11 + 58);
}

TEST_F(LifestyleTest, LoaderStopsOnBadVocabulary) {
  struct Case {
    std::string doc, message;
  } cases[] = {
      {"{not json", "lifestyle_keywords.json: "},
      {R"({"enabled": true, "habits": [{"nome": "  ", "statuses": []}]})", "lifestyle_keywords.json: habit senza nome"},
      {R"({"enabled": true, "habits": [{"nome": "fumo", "statuses": [{"status": "forse", "keywords": ["x"]}]}]})",
       "lifestyle_keywords.json: status \"forse\" non valido (habit fumo)"},
  };
  for (const auto& c : cases) {
    auto r = testutil::WithDocument("lifestyle_keywords.json", c.doc, loadLifestyleKeywords);
    ASSERT_FALSE(r.has_value()) << c.doc;
    EXPECT_EQ(r.error().kind, startup::LoadFailure::Kind::Stop);
    EXPECT_TRUE(r.error().error.message.starts_with(c.message)) << r.error().error.message;
  }
  // Disabled: nothing is ever emitted.
  auto off = testutil::WithDocument(
      "lifestyle_keywords.json",
      R"({"enabled": false, "habits": [{"nome": "fumo", "statuses": [{"status": "attivo", "keywords": ["fumatore"]}]}]})",
      loadLifestyleKeywords);
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(Habits("Fumatore."), "");
  ASSERT_TRUE(loadLifestyleKeywords().has_value());  // the shipped vocabulary again
  EXPECT_EQ(Habits("Fumatore."), "fumo=attivo;");
}

}  // namespace
}  // namespace breluna::engine
