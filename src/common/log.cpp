#include "common/log.h"

#include <atomic>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace breluna::log {
namespace {

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S %v";

struct Logger {
  std::shared_ptr<spdlog::sinks::stderr_sink_mt> err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  std::shared_ptr<spdlog::logger> logger;
  Logger() {
    err->set_pattern(kPattern);
    logger = std::make_shared<spdlog::logger>("breluna", err);
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
  }
};

Logger& Get() {
  static Logger l;
  return l;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Texts from the page or from file names may carry line breaks or terminal escapes: escaped,
// one message stays one line and cannot forge another or drive the terminal.
void Line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  Get().logger->info("{}", EscapeControls(text));
}

void AddSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_pattern(kPattern);
  Get().logger->sinks().push_back(std::move(sink));
}

void SetStderrEnabled(bool enabled) {
  Get().err->set_level(enabled ? spdlog::level::trace : spdlog::level::off);
}

}  // namespace breluna::log
