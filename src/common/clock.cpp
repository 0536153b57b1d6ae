/*
 * Reads the wall clock, which can step backwards when adjusted.
 */
#include "common/clock.h"

namespace breluna {

Time Now() { return std::chrono::system_clock::now(); }

}  // namespace breluna
