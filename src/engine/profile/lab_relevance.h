// Reading the number of a laboratory value. The profile keeps every value as the report wrote
// it ("7,2", "12.5 mg/dl", "<0,5"); scores, alerts and certificate texts read the number
// through this one reader:
//
//   double v = parseLabFloat(valore.Valore);   // 0 when the text is not a number
#pragma once
#include <string_view>

namespace breluna::engine {

// The number at the start of a value text, a decimal comma read as a point: leading blanks
// (spaces, tabs) skipped, an optional sign, digits with an optional decimal part and exponent;
// whatever follows is ignored ("12,5 ng/ml" gives 12.5, "1.234,5" gives 1.234). 0 when no
// number begins the text (a line end, "<0,5", "n.d.", a lone sign, empty). Never fails, so a
// true 0 and an unreadable text read alike: callers treat 0 as absent.
double parseLabFloat(std::string_view text);

}  // namespace breluna::engine
