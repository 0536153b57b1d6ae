// The one source of "now". Production reads the system clock; tests fix the date with
// ScopedClock so age, century and recency rules are repeatable.
#pragma once
#include <chrono>
#include <functional>

namespace breluna {

using Time = std::chrono::system_clock::time_point;

Time Now();

// Replaces the clock until the object goes out of scope (tests only; not thread-safe).
class ScopedClock {
 public:
  explicit ScopedClock(Time fixed);
  explicit ScopedClock(std::function<Time()> fn);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::function<Time()> previous_;
};

}  // namespace breluna
