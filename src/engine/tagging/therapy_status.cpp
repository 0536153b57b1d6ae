#include "engine/tagging/therapy_status.h"

#include <algorithm>

#include "common/text.h"
#include "engine/knowledge/drug_suspension.h"

namespace breluna::engine {
namespace {

bool wordAt(std::string_view s, size_t i) { return i < s.size() && text::IsWordAt(s, i); }

// A full stop between digits is a decimal point, not the end of a sentence.
bool sentenceEnd(std::string_view s, size_t i) {
  char c = s[i];
  if (c == ';' || c == '!' || c == '?' || c == '\n') return true;
  if (c != '.') return false;
  bool digitBefore = i > 0 && text::IsAsciiDigit(static_cast<unsigned char>(s[i - 1]));
  bool digitAfter = i + 1 < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[i + 1]));
  return !(digitBefore && digitAfter);
}

// The last occurrence of phrase in s that starts a word (and ends one, unless the phrase ends
// in a blank or an apostrophe); npos when none.
size_t lastPhrase(std::string_view s, std::string_view phrase, bool wholeWord) {
  if (phrase.empty() || phrase.size() > s.size()) return std::string_view::npos;
  for (size_t at = s.rfind(phrase); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : s.rfind(phrase, at - 1)) {
    if (at > 0 && wordAt(s, at - 1)) continue;
    char last = phrase.back();
    if (wholeWord && last != ' ' && last != '\'' && wordAt(s, at + phrase.size())) continue;
    return at;
  }
  return std::string_view::npos;
}

bool containsWordStart(std::string_view s, std::string_view phrase) {
  for (size_t at = s.find(phrase); at != std::string_view::npos; at = s.find(phrase, at + 1)) {
    if (phrase.front() == ' ' || at == 0 || !wordAt(s, at - 1)) return true;
  }
  return false;
}

}  // namespace

bool farmacoNonPiuAssunto(std::string_view lower, size_t pos, size_t len) {
  const drugSuspensionConfig& cfg = drugSuspension();
  if (pos >= lower.size()) return false;
  len = std::min(len, lower.size() - pos);

  // The sentence before the drug, at most the window wide.
  const size_t window = static_cast<size_t>(std::max(cfg.WindowCharsBefore, 0));
  size_t start = pos > window ? pos - window : 0;
  for (size_t i = pos; i > start; --i)
    if (sentenceEnd(lower, i - 1)) {
      start = i;
      break;
    }
  std::string_view before = lower.substr(start, pos - start);
  for (const auto& phrase : cfg.SuspensionVerbsBefore) {
    size_t at = lastPhrase(before, phrase, true);
    if (at == std::string_view::npos) continue;
    std::string_view governed = before.substr(at + phrase.size());
    bool broken = false;
    for (const auto& b : cfg.ClauseBreakers)
      if (!b.empty() && containsWordStart(governed, b)) {
        broken = true;
        break;
      }
    if (!broken) return true;
  }

  // The words right after the drug, within the same clause: its dose or a bracket may stand
  // between, another drug of a list may not.
  const size_t after = static_cast<size_t>(std::max(cfg.WindowCharsAfter, 0));
  size_t end = pos + len;
  size_t stop = std::min(lower.size(), end + after);
  auto decimalComma = [&](size_t i) {
    return i > 0 && i + 1 < lower.size() && text::IsAsciiDigit(static_cast<unsigned char>(lower[i - 1])) &&
           text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 1]));
  };
  for (size_t i = end; i < stop; ++i)
    if ((lower[i] == ',' && !decimalComma(i)) || sentenceEnd(lower, i)) {
      stop = i;
      break;
    }
  std::string_view tail = lower.substr(end, stop - end);
  for (const auto& word : cfg.SuspensionKeywordsAfter)
    if (lastPhrase(tail, word, true) != std::string_view::npos) return true;
  return false;
}

}  // namespace breluna::engine
