// The clinical date of a report, read from its text.
#pragma once
#include <string_view>

#include "common/clock.h"

namespace breluna::parser {

// The date the report is about, or the zero time when none is found.
Time extractClinicalDate(std::string_view text);

}  // namespace breluna::parser
