// Cancelling work that a newer request made pointless (an analysis of a folder the physician
// has already left). The thread that does the work installs the work's stop token; the folder
// scan, the analysis and the external programs look at it on that thread, and a program running
// for it is killed the moment the stop is requested:
//
//   std::stop_source stop;                       // kept by whoever may cancel
//   { ScopedStopToken scope(stop.get_token()); runTheWork(); }
//   ...
//   stop.request_stop();                         // from another thread
//
// Work started on helper threads carries the token over (ScopedStopToken in the helper). A
// thread without a token is never cancelled.
#pragma once
#include <chrono>
#include <stop_token>

namespace breluna {

// The token installed on this thread; one that is never stopped when none is.
std::stop_token CurrentStopToken();
bool StopRequested();

class ScopedStopToken {
 public:
  explicit ScopedStopToken(std::stop_token token);
  ~ScopedStopToken();
  ScopedStopToken(const ScopedStopToken&) = delete;
  ScopedStopToken& operator=(const ScopedStopToken&) = delete;

 private:
  std::stop_token previous_;
};

// The time by which the work of this thread must be done (the analysis's time budget), beside
// its stop token: long reads (inflating, OCR pages, text extraction) give up when it passes, and
// a program started for the work is killed then. Helper threads carry it over like the token.
using WorkDeadline = std::chrono::steady_clock::time_point;
WorkDeadline CurrentDeadline();  // WorkDeadline::max() when none is set

class ScopedDeadline {
 public:
  // An earlier deadline already installed stays in force.
  explicit ScopedDeadline(WorkDeadline deadline);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

 private:
  WorkDeadline previous_;
};

bool DeadlinePassed();
// Whether long work on this thread must stop now: cancelled, or out of time.
bool WorkInterrupted();

}  // namespace breluna
