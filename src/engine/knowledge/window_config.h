// Windows around a keyword occurrence, per document layout (window_config.json).
//
// The matcher looks for a condition's anti-keywords and required context in the anti-keyword
// window; the modifier extraction reads the modifiers window. A tabular report uses narrower
// windows so that a match does not reach into a neighbouring cell:
//
//   WindowSize w = antiKwWindow(doc.Layout);   // "tabella" -> 80/80, anything else -> default
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// A window in bytes of the lower-cased text: Before bytes before the keyword's start, After
// bytes past its end.
struct WindowSize {
  int Before = 0;
  int After = 0;
};

// Start-up step: parses window_config.json and checks that both maps hold "default". A document
// that does not parse is a document failure ("window_config.json: %v"); a missing default stops
// the start with "window_config.json: manca modifiers_window.default" (or antikw_window).
startup::LoadResult loadWindowConfig(const jsondoc::Source& docs = {});

// The entry of the layout when the layout is not empty and has one, else the "default" entry.
// Before the configuration is loaded both answer 0/0.
WindowSize antiKwWindow(std::string_view layout);
WindowSize modifiersWindow(std::string_view layout);

}  // namespace breluna::engine
