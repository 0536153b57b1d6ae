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

void Line(std::string_view text) { Get().logger->info("{}", text); }

void AddSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_pattern(kPattern);
  Get().logger->sinks().push_back(std::move(sink));
}

void SetStderrEnabled(bool enabled) {
  Get().err->set_level(enabled ? spdlog::level::trace : spdlog::level::off);
}

}  // namespace breluna::log
