// Loads the start-up tables the condition matcher and its guards read, from the shipped
// documents, for test suites that call the guards directly.
#pragma once
#include <gtest/gtest.h>

#include "engine/knowledge/anamnesis_positive_context.h"
#include "engine/knowledge/anti_keyword_altra_lesione.h"
#include "engine/knowledge/keyword_non_seguita_da.h"
#include "engine/tagging/moduli_questionario.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/organo_estraneo.h"
#include "engine/knowledge/sezioni_assertive.h"
#include "engine/knowledge/soglia_riferimento.h"
#include "engine/knowledge/text_filters.h"
#include "engine/knowledge/uncertainty_phrases.h"
#include "engine/knowledge/window_config.h"

namespace breluna::engine {

inline void LoadMatcherTables() {
  const std::initializer_list<startup::Loader> loaders = {
      initModuliQuestionario, initSogliaRiferimento, loadNegationPatterns, loadUncertaintyPhrases,
      loadTextFilters,        loadVerbatimFilters,   loadWindowConfig,     loadSezioniAssertive,
      loadFormAnswers,        loadOrganoEstraneo,    loadAnamnesisPositiveConfig,
      loadAntiAltraLesione,   loadKeywordNonSeguitaDa};
  for (const startup::Loader& load : loaders) {
    auto r = load({});
    ASSERT_TRUE(r.has_value()) << r.error().error.message;
  }
}

}  // namespace breluna::engine
