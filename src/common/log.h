// The process logger: one line per message, "YYYY/MM/DD HH:MM:SS " then the text, written to
// standard error. Further sinks (the in-memory ring the page reads) attach with AddSink.
//
//   log::Printf("[CDA2] %s: %s (%d obs)", name, type, n);
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/msgfmt.h"

namespace spdlog::sinks {
class sink;
}

namespace breluna::log {

// Writes one line: trailing line breaks dropped, then the text's control characters (line
// breaks, terminal escapes) written as "\xNN", so a message never becomes two lines.
void Line(std::string_view text);
// The text with each byte below 0x20 and 0x7f written as "\xNN".
std::string EscapeControls(std::string_view text);

template <class... A>
void Printf(std::string_view fmt, const A&... args) {
  Line(Sprintf(fmt, args...));
}

// Adds a sink to the process logger (for example the in-memory ring).
void AddSink(std::shared_ptr<spdlog::sinks::sink> sink);

// Silences standard error (tests that exercise noisy paths); the other sinks keep receiving.
void SetStderrEnabled(bool enabled);

}  // namespace breluna::log
