#include "parser/patterns.h"

namespace breluna::parser {

std::unique_ptr<RE2> CompilePattern(std::string_view pattern, std::string* error) {
  RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) {
    if (error) *error = re->error();
    return nullptr;
  }
  return re;
}

bool FindLeftmost(const RE2& re, std::string_view text, size_t* start, size_t* end) {
  re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece m;
  if (!re.Match(sp, 0, sp.size(), RE2::UNANCHORED, &m, 1)) return false;
  if (start) *start = static_cast<size_t>(m.data() - sp.data());
  if (end) *end = static_cast<size_t>(m.data() - sp.data()) + m.size();
  return true;
}

bool MatchesAny(const std::vector<std::unique_ptr<RE2>>& list, std::string_view text) {
  re2::StringPiece sp(text.data(), text.size());
  for (const auto& re : list) {
    if (RE2::PartialMatch(sp, *re)) return true;
  }
  return false;
}

}  // namespace breluna::parser
