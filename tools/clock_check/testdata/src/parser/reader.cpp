// A reader that dates a report by the clock instead of the analysis's «now».
#include "common/clock.h"

breluna::Time read() { return breluna::Now(); }
// The time budget of a folder scan is monotonic: fine.
bool late(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() >= deadline; }
