// Child processes run from an argument vector (never through a shell), with a time-out that
// kills them and output read through a byte limit.
//
//   ProcessOptions opt;
//   opt.timeout = std::chrono::seconds(10);
//   auto r = RunProcess({"/usr/bin/pdftotext", "-layout", "/abs/referto.pdf", "-"}, opt);
//   if (!r) ...                        // could not start (r.error() says why)
//   if (!r->Succeeded()) ...           // non-zero exit, killed by a signal, or timed out
//   r->output                          // standard output (and error when mergeStderr)
//
// argv[0] must be the program's path: no search path is consulted, so a relative name cannot
// pick up a program planted in the working folder. The child gets /dev/null as standard input
// and its own process group, which the time-out kills whole; it is killed when the program
// dies, even by SIGKILL, so no tool outlives the program.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace breluna {

struct ProcessOptions {
  std::chrono::milliseconds timeout{60000};
  // Standard error joins standard output (banners); otherwise it is discarded.
  bool mergeStderr = false;
  // Output beyond this many bytes is read and dropped, so the child never blocks on a full pipe.
  size_t maxOutput = 64u << 20;
  // NAME=value pairs added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  // A descriptor the child inherits under its own number (the program's others close at exec),
  // named to the tool as InheritedPath(fd): a file the program opened and checked is the file
  // the tool reads, even if its path is swapped for a link meanwhile.
  int inheritFd = -1;
};

// The name of an inherited descriptor for the tool's arguments: "/dev/fd/N" (opening it reopens
// the very file, not its path).
std::string InheritedPath(int fd);

struct ProcessResult {
  int exitCode = -1;      // the exit status, or -1 when ended by a signal
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // killed at the time-out
  bool truncated = false; // output went past maxOutput
  std::string output;

  bool Succeeded() const { return !timedOut && signal == 0 && exitCode == 0; }
  // "exit status 1", "signal: killed", "timeout dopo 10s" ...
  std::string Describe() const;
};

// Runs argv[0] with argv as its arguments and waits for it (or its time-out). When the work of
// the calling thread is cancelled (common/cancel.h), the child's group is killed at once and the
// result tells it ended by a signal.
Result<ProcessResult> RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// Kills every child RunProcess is running now (their whole groups): the program is ending and
// nothing it started may outlive it.
void KillRunningChildren();

}  // namespace breluna
