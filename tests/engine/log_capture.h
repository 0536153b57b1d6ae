// Captures the process log lines written while an object lives (tests only).
#pragma once
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "common/log.h"

namespace breluna::testutil {

class LogLines {
 public:
  LogLines() { Stream().str(""); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(Stream().str());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Lines that end with the text (the logger puts date and time in front).
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : Lines()) n += l.ends_with(" " + text);
    return n;
  }
  // Whether any line holds the fragment.
  bool Any(const std::string& fragment) const { return Stream().str().find(fragment) != std::string::npos; }

 private:
  static std::ostringstream& Stream() {
    static std::ostringstream s;
    static std::once_flag once;
    std::call_once(once, [] {
      log::AddSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(s));
      log::SetStderrEnabled(false);
    });
    return s;
  }
};

}  // namespace breluna::testutil
