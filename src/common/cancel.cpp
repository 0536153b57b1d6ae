#include "common/cancel.h"

#include <utility>

namespace breluna {
namespace {
thread_local std::stop_token current;
}

std::stop_token CurrentStopToken() { return current; }
bool StopRequested() { return current.stop_requested(); }

ScopedStopToken::ScopedStopToken(std::stop_token token) : previous_(std::exchange(current, std::move(token))) {}
ScopedStopToken::~ScopedStopToken() { current = std::move(previous_); }

}  // namespace breluna
