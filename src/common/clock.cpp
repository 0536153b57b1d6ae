#include "common/clock.h"

namespace breluna {
namespace {
std::function<Time()>& ClockFn() {
  static std::function<Time()> fn;
  return fn;
}
}  // namespace

Time Now() {
  auto& fn = ClockFn();
  return fn ? fn() : std::chrono::system_clock::now();
}

ScopedClock::ScopedClock(Time fixed) : ScopedClock(std::function<Time()>([fixed] { return fixed; })) {}
ScopedClock::ScopedClock(std::function<Time()> fn) : previous_(ClockFn()) { ClockFn() = std::move(fn); }
ScopedClock::~ScopedClock() { ClockFn() = previous_; }

}  // namespace breluna
