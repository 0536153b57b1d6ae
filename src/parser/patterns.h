// Small helpers for the reader's compiled pattern tables: compiling a pattern quietly (the
// caller decides whether a failure is logged or stops the start) and finding a leftmost match.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace breluna::parser {

// The compiled pattern, or null with *error set to RE2's message.
std::unique_ptr<RE2> CompilePattern(std::string_view pattern, std::string* error);

// True when the pattern matches somewhere in text; *start / *end receive the byte offsets of the
// leftmost match. The text is searched as a text of its own: "^" matches at its first byte.
bool FindLeftmost(const RE2& re, std::string_view text, size_t* start = nullptr, size_t* end = nullptr);

// True when any pattern of the list matches somewhere in text.
bool MatchesAny(const std::vector<std::unique_ptr<RE2>>& list, std::string_view text);

}  // namespace breluna::parser
