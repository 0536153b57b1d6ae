// Questionnaire answers: assessment forms print a catalogue of conditions, each followed by the
// answer filled in ("[9.1.6] Diabete mellito -> No", "obesita': no"). A keyword read from such a
// line is not a diagnosis when the answer says the item does not apply. Separators and answer
// words come from form_answers.json.
//
//   if (hasFormAnswerNegation(text, kwEnd)) reject();   // one of the post-negation tests
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: compiles the colon-answer expression and empties the configuration.
startup::LoadResult initModuliQuestionario();
// Start-up step: parses form_answers.json, applies the defaults and builds the two answer sets.
// A document that does not parse is a document failure ("form_answers.json: %w"); an answer
// listed both as negative and affirmative stops the start.
startup::LoadResult loadFormAnswers(const jsondoc::Source& docs = {});

// Right after the keyword ending at `end`: a colon or equals sign followed by a negative word,
// or (when enabled) an arrow separator within the label tail followed by a negative answer.
// The text is the document in its own case when available. False outside the text.
bool hasFormAnswerNegation(std::string_view text, size_t end);

// The word trimmed, lower-cased, with accented vowels (grave or acute) to plain ones.
std::string normalizzaRisposta(std::string_view word);
// After leading blanks and tabs, the longest run of letters (digits, apostrophes and punctuation
// end it); empty when the text does not begin with a letter.
std::string primaParola(std::string_view text);

}  // namespace breluna::engine
