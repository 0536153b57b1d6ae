// The in-memory log: once initLogging has run, every line of the process logger also lands in
// a ring of the latest 800 lines, which the page shows in its diagnostics panel. There is no log
// file; nothing of the ring survives the process.
//
//   app::initLogging();                 // first step of the start; later calls do nothing
//   std::vector<std::string> lines = app::ringLog().recent();
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace breluna::app {

class RingLog {
 public:
  static constexpr size_t kMax = 800;

  // One write of the logger: trailing line breaks removed, the rest split at each line break,
  // each part added. A message with inner line breaks becomes several entries, only the first
  // carrying date and time.
  void Write(std::string_view bytes);
  // Ignores empty or white-space-only lines; beyond kMax the oldest line goes.
  void add(std::string_view line);
  // A copy of the kept lines, oldest first.
  std::vector<std::string> recent() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::deque<std::string> lines_;
};

// The one ring of the process.
RingLog& ringLog();

// Attaches the ring to the process logger (after standard error, so a refused standard error
// still leaves the line in the ring) and logs "[breluna] avvio · log diagnostico attivo (RAM)".
// Runs once per process.
void initLogging();

}  // namespace breluna::app
