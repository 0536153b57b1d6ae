#include "engine/refine/oncology_staging.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using OncologyStaging = testutil::StartedEngineIn2026;

std::string Suffix(std::string_view context, std::string_view nome) {
  return FormatOncologyStagingSuffix(ExtractOncologyStagingScoped(context, nome, {}, -1));
}

TEST_F(OncologyStaging, MarkersFoundInContext) {
  EXPECT_EQ(oncologyStagingMarkers().size(), 23u);
  struct Case {
    const char *context, *nome, *want;
  } cases[] = {
      {"LLC B stadio Rai III, Binet B", "leucemia_linfatica", ""},  // no context word
      {"leucemia linfatica cronica, Rai III, Binet B", "leucemia_linfatica", "Binet B, Rai III"},
      {"leucemia linfatica, stadio Rai 2", "leucemia_linfatica", "Rai II"},
      {"CLL, IGHV non mutato", "leucemia_linfatica", "IGHV non mutato"},
      {"CLL, IGHV mutato", "leucemia_linfatica", "IGHV mutato"},
      {"adenocarcinoma del colon pT3 N1 M0", "neoplasia_attiva", "TNM pT3 N1 M0"},
      {"carcinoma della mammella, BRCA1 mutazione germinale", "neoplasia_attiva", " BRCA1 mutato"},
      {"adenocarcinoma prostatico Gleason 4+3=7", "neoplasia_attiva", "Gleason 4+3=7"},
      {"mieloma multiplo IgG kappa, ISS stadio 2", "mieloma", "ISS II"},
      {"leucemia linfatica cronica, Rai III", "ipertensione", ""},  // no marker applies
      {"", "leucemia_linfatica", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Suffix(c.context, c.nome), c.want) << c.context;
}

// A finding of the disease its own clause denies qualifies nothing, and the affirmed one after it
// does; a stage keeps its value whatever the clause denies before it, and so does the finding of
// a lymphoma whose name holds «non».
TEST_F(OncologyStaging, DeniedFindingQualifiesNothing) {
  struct Case {
    const char *context, *nome, *want;
  } cases[] = {
      {"linfoma follicolare stadio II, senza sintomi B", "linfoma", ""},
      {"linfoma follicolare, non sintomi B, malattia localizzata", "linfoma", ""},
      {"linfoma di Hodgkin: sintomi B assenti", "linfoma", ""},
      {"linfoma follicolare, sintomi B presenti all'esordio", "linfoma", "sintomi B presenti"},
      {"linfoma follicolare, esordio senza febbre; poi sintomi B", "linfoma", "sintomi B presenti"},
      {"linfoma non Hodgkin con sintomi B", "linfoma", "sintomi B presenti"},
      {"carcinoma polmonare non a piccole cellule pT2 N1 M0", "neoplasia_attiva", "TNM pT2 N1 M0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Suffix(c.context, c.nome), c.want) << c.context;
}

// Once metastases are known, a stage only a tumour without spread has is the first surgery's and
// goes; what spread leaves true (pT/pN, a distant stage, grade and receptors) stays.
TEST_F(OncologyStaging, StageWrittenBeforeASpreadGoes) {
  struct Case {
    const char *context, *want;
  } cases[] = {
      {"adenocarcinoma del retto ypT2 N1 M0, stadio IIIA", ""},
      {"adenocarcinoma del retto pT2 N1, stadio IIA", "TNM pT2 N1"},
      {"adenocarcinoma del polmone cT2 N2 M1, stadio IV", "stadio IV, TNM cT2 N2 M1"},
      {"adenocarcinoma del polmone, stadio IVB", "stadio IVB"},
      {"adenocarcinoma prostatico Gleason 4+4=8, stadio II", "Gleason 4+4=8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatOncologyStagingSuffix(
                  WithoutStagingBeforeSpread(ExtractOncologyStagingScoped(c.context, "neoplasia_attiva", {}, -1))),
              c.want)
        << c.context;
}

// The figures that grade a solid tumour, as the report writes them; a tumour named by its organ
// reads the rows written for the active tumour. Near misses: a KDIGO class, «G3a», a «HER2»
// read as oestrogen, a bare «er» word.
TEST_F(OncologyStaging, GradingFiguresAsWritten) {
  struct Case {
    const char *context, *nome, *want;
  } cases[] = {
      {"carcinoma duttale della mammella, G2, RE 90%, RPg 5%, HER2 negativo, pT2 pN1a M0", "neoplasia_mammella",
       " G2, HER2 negativo, RE 90%, RP 5%, TNM pT2 pN1a M0"},
      {"carcinoma lobulare: recettori estrogenici positivi, recettori progestinici negativi", "neoplasia_attiva",
       "RE positivi, RP negativi"},
      {"adenocarcinoma del polmone cT3 N1 M1b, stadio IVA", "neoplasia_attiva", "stadio IVA, TNM cT3 N1 M1b"},
      {"adenocarcinoma del retto ypT2 N0 cM0", "neoplasia_attiva", "TNM ypT2 N0 cM0"},
      {"carcinoma a cellule chiare del rene, grado ISUP 2", "neoplasia_attiva", "ISUP 2"},
      {"melanoma cutaneo pT3b pN0", "melanoma", "TNM pT3b pN0"},
      // Near misses.
      {"carcinoma della mammella; IRC KDIGO G3a", "neoplasia_mammella", ""},
      {"carcinoma della mammella, HER2 3+, ernia iatale", "neoplasia_mammella", "HER2 3+"},
      // A score keeps the sign it is read by: «1+» is not the figure 1.
      {"carcinoma duttale della mammella, HER2 score 1+, Ki-67 20%", "neoplasia_mammella", "HER2 1+"},
      {"carcinoma della mammella, G3", "linfoma", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Suffix(c.context, c.nome), c.want) << c.context;
}

TEST_F(OncologyStaging, ValueCountsOnlyForItsOwnCondition) {
  // Two conditions in one context: the keyword of each is indexed with its position.
  std::vector<kwOwner> index = {{"leucemia linfatica", 0}, {"mieloma", 1}};
  const std::string ctx = "leucemia linfatica cronica Rai III. Pregresso mieloma stadio Binet B";
  auto own = ExtractOncologyStagingScoped(ctx, "leucemia_linfatica", index, 0);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].Nome, "rai_stage");
  EXPECT_EQ(own[0].Value, "III");
  // Without an owner position the index is not consulted.
  EXPECT_EQ(ExtractOncologyStagingScoped(ctx, "leucemia_linfatica", index, -1).size(), 2u);
  // A clause with no condition keyword within the window counts.
  auto free = ExtractOncologyStagingScoped("leucemia linfatica nota. Rai 1", "leucemia_linfatica",
                                           {{"mieloma", 1}}, 0);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0].Value, "I");
}

// The index asked for on demand gives what the prepared one gives, and is built at most once, and
// only for a match whose owner is checked.
TEST_F(OncologyStaging, IndexBuiltOnlyWhenAMatchNeedsIt) {
  const std::vector<kwOwner> index = {{"leucemia linfatica", 0}, {"mieloma", 1}};
  int builds = 0;
  auto build = [&] {
    ++builds;
    return index;
  };
  struct Case {
    std::string ctx, nome;
    int pos, builds;
  } cases[] = {
      {"leucemia linfatica cronica Rai III. Pregresso mieloma stadio Binet B", "leucemia_linfatica", 0, 1},
      {"leucemia linfatica cronica Rai III. Pregresso mieloma stadio Binet B", "leucemia_linfatica", -1, 0},
      {"leucemia linfatica cronica in follow-up", "leucemia_linfatica", 0, 0},
      {"leucemia linfatica cronica Rai III", "ipertensione", 0, 0},
  };
  for (const auto& c : cases) {
    builds = 0;
    auto lazy = ExtractOncologyStagingScopedLazy(c.ctx, c.nome, build, c.pos);
    EXPECT_EQ(FormatOncologyStagingSuffix(lazy),
              FormatOncologyStagingSuffix(ExtractOncologyStagingScoped(c.ctx, c.nome, index, c.pos)))
        << c.ctx;
    EXPECT_EQ(builds, c.builds) << c.ctx;
  }
}

TEST(OncologyStagingLoad, BadPatternsAndDocuments) {
  testutil::LogLines log;
  auto r = testutil::WithDocument("oncology_staging.json", R"j({"markers": [
      {"nome": "x", "label_prefix": "X", "applies_to": ["linfoma"], "applies_context": [],
       "patterns": ["(unclosed", "stadio\\s+(\\d)"], "value_map_regex": {"[bad": "no", "z": "Z"}}]})j",
                                   loadOncologyStaging);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(log.Any("WARN: oncology_staging pattern invalido per x: "));
  EXPECT_TRUE(log.Any("WARN: oncology_staging value_map pattern invalido per x: "));
  ASSERT_EQ(oncologyStagingMarkers().size(), 1u);
  EXPECT_EQ(oncologyStagingMarkers()[0].compiled.size(), 1u);
  EXPECT_EQ(oncologyStagingMarkers()[0].compiledValueMap.size(), 1u);
  EXPECT_EQ(Suffix("linfoma STADIO 3", "linfoma"), "X 3");  // "(?i)" put in front

  r = testutil::WithDocument("oncology_staging.json", "{not json", loadOncologyStaging);
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(oncologyStagingMarkers().empty());
  EXPECT_EQ(Suffix("leucemia linfatica cronica, Rai III", "leucemia_linfatica"), "");
  ASSERT_TRUE(loadOncologyStaging().has_value());
}

}  // namespace
}  // namespace breluna::engine
