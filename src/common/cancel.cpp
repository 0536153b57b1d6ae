/*
 * Keeps a stop token and a deadline per thread. Each scope object swaps its value in and puts the
 * previous one back when destroyed, so nested scopes must end in reverse order, on the thread that
 * opened them.
 */
#include "common/cancel.h"

#include <algorithm>
#include <utility>

namespace breluna {
namespace {
thread_local std::stop_token current;
thread_local WorkDeadline currentDeadline = WorkDeadline::max();
}

std::stop_token CurrentStopToken() { return current; }
bool StopRequested() { return current.stop_requested(); }

ScopedStopToken::ScopedStopToken(std::stop_token token) : previous_(std::exchange(current, std::move(token))) {}
ScopedStopToken::~ScopedStopToken() { current = std::move(previous_); }

WorkDeadline CurrentDeadline() { return currentDeadline; }

// With 10 s left outside, asking for 30 s keeps the 10.
ScopedDeadline::ScopedDeadline(WorkDeadline deadline)
    : previous_(std::exchange(currentDeadline, std::min(currentDeadline, deadline))) {}
ScopedDeadline::~ScopedDeadline() { currentDeadline = previous_; }

bool DeadlinePassed() {
  return currentDeadline != WorkDeadline::max() && std::chrono::steady_clock::now() >= currentDeadline;
}

bool WorkInterrupted() { return StopRequested() || DeadlinePassed(); }

}  // namespace breluna
