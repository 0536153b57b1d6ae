#include "common/clock.h"

std::string today() { return FormatDMY(breluna::Now()); }
