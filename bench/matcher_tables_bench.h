// Loads, once, the shipped tables the condition matcher reads (the catalogue included).
#pragma once
#include "engine/knowledge/anamnesis_positive_context.h"
#include "engine/knowledge/anti_keyword_altra_lesione.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_non_seguita_da.h"
#include "engine/tagging/moduli_questionario.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/organo_estraneo.h"
#include "engine/knowledge/sezioni_assertive.h"
#include "engine/knowledge/soglia_riferimento.h"
#include "engine/knowledge/uncertainty_phrases.h"
#include "engine/knowledge/window_config.h"

inline bool LoadMatcherTablesForBench() {
  using namespace breluna::engine;
  static const bool ok = [] {
    const std::initializer_list<startup::Loader> loaders = {
        initModuliQuestionario, initSogliaRiferimento,       loadNegationPatterns, loadUncertaintyPhrases,
        loadWindowConfig,       loadSezioniAssertive,        loadFormAnswers,      loadOrganoEstraneo,
        loadAnamnesisPositiveConfig, loadAntiAltraLesione,   loadKeywordNonSeguitaDa, loadConditions};
    for (const startup::Loader& load : loaders)
      if (!load({}).has_value()) return false;
    return true;
  }();
  return ok;
}
