#include "engine/sections/anamnesis_qualifiers.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/text_filters.h"
#include "engine/log_capture.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/start_with_document.h"

namespace breluna::engine {
namespace {

class AnamnesisQualifiers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

// The phrases reach certificates word for word: every condition in its place, each phrase lower
// case, opening as a qualifier does, and free of the emphatic words banned from certificate texts.
TEST_F(AnamnesisQualifiers, ShippedPhrasesFollowTheRule) {
  const std::vector<std::string> keys = {
      "irc", "scompenso_cardiaco", "neoplasia_attiva", "neoplasia_metastatica", "sclerosi_multipla", "parkinson",
      "demenza", "bpco", "insufficienza_respiratoria_cronica", "cirrosi_epatica", "gonartrosi_coxartrosi",
      "paraplegia_tetraplegia", "sla", "cecita", "sordita", "ipoacusia", "ictus", "postumi_ictus", "emiplegia", "afasia",
      "disturbi_deambulazione", "epilessia", "encefalopatia_vascolare", "deterioramento_cognitivo", "ipertensione",
      "cardiopatia_ipertensiva", "cardiopatia_ischemica", "infarto_miocardico", "fibrillazione_atriale",
      "portatore_pacemaker", "arteriopatia", "arteriopatia_periferica", "trombosi_venosa", "diabete_tipo1",
      "diabete_tipo2", "diabete_secondario", "nefropatia_diabetica", "ipotiroidismo", "ipotiroidismo_post_chirurgico",
      "dislipidemia", "iperuricemia", "mieloma", "leucemia_acuta", "epatopatia_alcolica", "artrite_reumatoide", "les",
      "sclerosi_sistemica", "dermatomiosite", "polimiosite", "spondilite_anchilosante", "poliartrosi", "spondiloartrosi",
      "schizofrenia", "disturbo_bipolare", "depressione", "psicosi", "osteoporosi", "frattura_vertebrale",
      "crollo_vertebrale", "amputazione", "protesi_articolare", "allettamento", "psoriasi", "fibromialgia",
      "trapianto_organo"};
  auto doc = jsondoc::LoadObject("anamnesis_qualifiers.json");
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> inDocument;
  for (const auto& [k, v] : (*doc)["qualifiers"].items())
    if (!jsondoc::IsCommentKey(k)) inDocument.push_back(k);
  EXPECT_EQ(inDocument, keys);
  EXPECT_EQ(anamnesisQualifiers().size(), 65u);
  EXPECT_EQ((*doc)["canonical_specialties"]["names"].size(), 27u);

  const textFiltersConfig* filters = textFilters();
  ASSERT_NE(filters, nullptr);
  ASSERT_FALSE(filters->ClinicalTextBanned.Patterns.empty());
  for (const auto& [cond, phrase] : anamnesisQualifiers()) {
    SCOPED_TRACE(cond);
    EXPECT_EQ(phrase, text::ToLower(phrase));
    EXPECT_TRUE(phrase.starts_with("in ") || phrase.starts_with("con ") || phrase.starts_with("portatore di "));
    for (std::string_view word : text::Fields(phrase))
      for (const auto& banned : filters->ClinicalTextBanned.Patterns) EXPECT_NE(word, banned);
  }
  const std::pair<const char*, const char*> given[] = {
      {"irc", "in trattamento conservativo"},
      {"insufficienza_respiratoria_cronica", "con necessita' di ossigenoterapia"},
      {"portatore_pacemaker", "portatore di device"},
      {"trapianto_organo", "in terapia immunosoppressiva"},
  };
  for (const auto& [cond, phrase] : given) EXPECT_EQ(*anamnesisQualifier(cond), phrase);
  EXPECT_EQ(anamnesisQualifier("frattura_femore"), nullptr);
}

TEST_F(AnamnesisQualifiers, MalformedDocumentOnlyWarns) {
  testutil::LogLines log;
  ASSERT_TRUE(testutil::StartWithDocument("anamnesis_qualifiers.json", R"({"qualifiers": {"irc": )").has_value());
  EXPECT_TRUE(log.Any("WARN: anamnesis_qualifiers.json: "));
  EXPECT_TRUE(anamnesisQualifiers().empty());
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(anamnesisQualifiers().size(), 65u);
}

}  // namespace
}  // namespace breluna::engine
