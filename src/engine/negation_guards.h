// Negation guards of the condition matcher: what ends a sentence, and whether a keyword
// occurrence is negated before, in or after its sentence. Pure functions over the negation
// vocabulary loaded at start-up.
#pragma once
#include <string_view>

namespace breluna::engine {

// A sentence barrier lies in [from, to): ";" or "?", a full stop that ends a sentence (letter or
// digit before it, blank after it, then a newline, digit or capital, or only blanks to the end),
// or a blank line. Offsets are clamped to the text.
bool hasSentenceBarrier(std::string_view text, long from, long to);

}  // namespace breluna::engine
