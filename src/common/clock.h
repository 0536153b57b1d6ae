// The one source of "now": the system clock. The analysis reads it once, when it starts, and
// hands that «now» to every step; tests give their own fixed day through the steps they run
// with, never by replacing this clock.
#pragma once
#include <chrono>

namespace breluna {

using Time = std::chrono::system_clock::time_point;

Time Now();

}  // namespace breluna
