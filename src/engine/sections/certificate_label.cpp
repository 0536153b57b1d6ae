#include "engine/sections/certificate_label.h"

#include <array>

#include "common/text.h"

namespace breluna::engine {

namespace {

constexpr std::array<std::string_view, 15> kDanglingPhrases = {
    " sottoposto a", " sottoposta a", " sottoposti a", " sottoposte a", " trattato con",
    " trattata con", " trattati con", " trattate con", " operato di",   " operata di",
    " operati di",   " operate di",   " intervento di", " intervento per", " in trattamento con",
};

// Drops trailing characters of `set` (each entry one UTF-8 character).
template <size_t N>
std::string TrimRightOf(std::string s, const std::array<std::string_view, N>& set) {
  for (bool again = true; again && !s.empty();) {
    again = false;
    for (std::string_view c : set)
      if (text::HasSuffix(s, c)) {
        s.resize(s.size() - c.size());
        again = true;
        break;
      }
  }
  return s;
}

bool HasComparison(std::string_view s) {
  for (std::string_view sign : {"<", ">", "=", "≥", "≤"})
    if (text::Contains(s, sign)) return true;
  return false;
}

std::string DropComparisonGroups(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t open = s.find('(', i);
    if (open == std::string::npos) break;
    const size_t close = s.find(')', open);
    if (close == std::string::npos) break;
    if (!HasComparison(std::string_view(s).substr(open, close - open))) {
      out.append(s, i, close + 1 - i);
    } else {
      out.append(s, i, open - i);
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    i = close + 1;
  }
  out.append(s, std::min(i, s.size()));
  return std::string(text::TrimSpace(out));
}

}  // namespace

std::string cleanLabelForCertificate(std::string_view label) {
  std::string s(label);
  if (text::HasSuffix(s, " NAS")) s.resize(s.size() - 4);
  s = text::ReplaceAll(s, " - ", ", ");
  s = DropComparisonGroups(s);
  static constexpr std::array<std::string_view, 5> kPunct = {" ", ",", ";", ".", "-"};
  for (std::string prev; prev != s;) {
    prev = s;
    s = TrimRightOf(std::move(s), kPunct);
    const std::string low = text::ToLowerKeep(s);
    for (std::string_view phrase : kDanglingPhrases)
      if (text::HasSuffix(low, phrase)) {
        s = std::string(text::TrimSpace(std::string_view(s).substr(0, s.size() - phrase.size())));
        break;
      }
  }
  static constexpr std::array<std::string_view, 7> kTail = {" ", ",", ";", ".", "-", "—", "–"};
  return std::string(text::TrimSpace(TrimRightOf(std::move(s), kTail)));
}

}  // namespace breluna::engine
