// Loads, once, the shipped tables the condition matcher reads (the catalogue included).
#pragma once
#include "engine/anamnesis_positive_context.h"
#include "engine/anti_keyword_altra_lesione.h"
#include "engine/conditions.h"
#include "engine/keyword_non_seguita_da.h"
#include "engine/moduli_questionario.h"
#include "engine/negation_patterns.h"
#include "engine/organo_estraneo.h"
#include "engine/sezioni_assertive.h"
#include "engine/soglia_riferimento.h"
#include "engine/uncertainty_phrases.h"
#include "engine/window_config.h"

inline bool LoadMatcherTablesForBench() {
  using namespace breluna::engine;
  static const bool ok = [] {
    for (auto load : {initModuliQuestionario, initSogliaRiferimento, loadNegationPatterns, loadUncertaintyPhrases,
                      loadWindowConfig, loadSezioniAssertive, loadFormAnswers, loadOrganoEstraneo,
                      loadAnamnesisPositiveConfig, loadAntiAltraLesione, loadKeywordNonSeguitaDa, loadConditions})
      if (!load().has_value()) return false;
    return true;
  }();
  return ok;
}
