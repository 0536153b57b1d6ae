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

}  // namespace breluna
