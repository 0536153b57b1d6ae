#include "app/ring_log.h"

#include <spdlog/sinks/base_sink.h>

#include "common/log.h"
#include "common/text.h"

namespace breluna::app {
namespace {

class RingSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t out;
    formatter_->format(msg, out);
    ringLog().Write(std::string_view(out.data(), out.size()));
  }
  void flush_() override {}
};

}  // namespace

void RingLog::Write(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) nl = bytes.size();
    std::string_view part = bytes.substr(start, nl - start);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    add(part);
    start = nl + 1;
  }
}

void RingLog::add(std::string_view line) {
  if (text::TrimSpace(line).empty()) return;
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
  while (lines_.size() > kMax) lines_.pop_front();
}

std::vector<std::string> RingLog::recent() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

void RingLog::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

RingLog& ringLog() {
  static RingLog ring;
  return ring;
}

void initLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    log::AddSink(std::make_shared<RingSink>());
    log::Line("[breluna] avvio · log diagnostico attivo (RAM)");
  });
}

}  // namespace breluna::app
