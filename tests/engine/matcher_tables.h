// Loads the start-up tables the condition matcher and its guards read, from the shipped
// documents, for test suites that call the guards directly.
#pragma once
#include <gtest/gtest.h>

#include "engine/anamnesis_positive_context.h"
#include "engine/anti_keyword_altra_lesione.h"
#include "engine/keyword_non_seguita_da.h"
#include "engine/moduli_questionario.h"
#include "engine/negation_patterns.h"
#include "engine/organo_estraneo.h"
#include "engine/sezioni_assertive.h"
#include "engine/soglia_riferimento.h"
#include "engine/text_filters.h"
#include "engine/uncertainty_phrases.h"
#include "engine/window_config.h"

namespace breluna::engine {

inline void LoadMatcherTables() {
  for (auto load : {initModuliQuestionario, initSogliaRiferimento, loadNegationPatterns, loadUncertaintyPhrases,
                    loadTextFilters, loadVerbatimFilters, loadWindowConfig, loadSezioniAssertive, loadFormAnswers,
                    loadOrganoEstraneo, loadAnamnesisPositiveConfig, loadAntiAltraLesione, loadKeywordNonSeguitaDa}) {
    auto r = load();
    ASSERT_TRUE(r.has_value()) << r.error().error.message;
  }
}

}  // namespace breluna::engine
