#include "engine/scores/stadio_casing.h"

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

std::vector<std::string>& acronyms() {
  static std::vector<std::string> list;
  return list;
}

bool isTokenByte(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '%'; }

bool isRoman(std::string_view lower) {
  static const char* const kNumerals[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"};
  for (const char* n : kNumerals)
    if (lower == n) return true;
  return false;
}

// One letter, one digit, at most one more letter.
bool isLetterDigit(std::string_view t) {
  if (t.size() < 2 || t.size() > 3) return false;
  if (!text::IsAsciiLetter(t[0]) || !text::IsAsciiDigit(t[1])) return false;
  return t.size() == 2 || text::IsAsciiLetter(t[2]);
}

std::string recase(std::string_view token) {
  const std::string lower = text::ToLower(token);
  for (const auto& a : acronyms())
    if (text::ToLower(a) == lower) return a;
  if (isRoman(lower)) return text::AsciiUpper(token);
  if (isLetterDigit(token)) {
    std::string out(token);
    out[0] = text::AsciiUpper(std::string_view(&token[0], 1))[0];
    return out;
  }
  return std::string(token);
}

}  // namespace

const std::vector<std::string>& stadioCasingAcronyms() { return acronyms(); }

std::string normalizeStadioCasing(std::string_view stadio) {
  std::string out;
  out.reserve(stadio.size());
  size_t i = 0;
  while (i < stadio.size()) {
    if (!isTokenByte(stadio[i])) {
      out.push_back(stadio[i++]);
      continue;
    }
    size_t end = i;
    while (end < stadio.size() && isTokenByte(stadio[end])) ++end;
    out += recase(stadio.substr(i, end - i));
    i = end;
  }
  return out;
}

startup::LoadResult initStadioCasing() {
  acronyms().clear();
  return startup::TableSizes{{"acronyms", 0}};
}

startup::LoadResult loadStadioCasingAcronyms() {
  acronyms().clear();
  auto doc = jsondoc::LoadObject("stadio_casing_acronyms.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::vector<std::string> list;
  if (auto it = doc->find("acronyms"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Errorf("acronyms: not a list"));
    for (const auto& a : *it) {
      if (!a.is_string()) return startup::DocumentFailed(Errorf("acronyms: not a text: %s", a.dump()));
      std::string t(text::TrimSpace(a.get<std::string>()));
      if (!t.empty()) list.push_back(std::move(t));
    }
  }
  acronyms() = std::move(list);
  return startup::TableSizes{{"acronyms", acronyms().size()}};
}

}  // namespace breluna::engine
