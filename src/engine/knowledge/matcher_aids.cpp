#include "engine/knowledge/matcher_aids.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/text.h"

namespace breluna::engine {

bool casellaBarrata(std::string_view text, size_t p) {
  if (p == 0) return false;
  p = std::min(p, text.size());
  size_t from = p > 24 ? p - 24 : 0;
  std::string_view w = text.substr(from, p - from);
  if (size_t nl = w.rfind('\n'); nl != std::string_view::npos) w = w.substr(nl + 1);
  size_t close = w.rfind(']');
  if (close == std::string_view::npos) return false;
  size_t open = w.rfind('[', close);
  if (open == std::string_view::npos) return false;
  return text::TrimSpace(w.substr(open + 1, close - open - 1)) == "x";
}

const std::vector<std::string>& chiaviPiuLunghePrimaKeys(const std::string& cacheKey, std::vector<std::string> keys) {
  // Entries are never removed, so references handed out stay valid.
  static std::mutex mu;
  static std::unordered_map<std::string, std::unique_ptr<const std::vector<std::string>>> cache;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = cache.find(cacheKey); it != cache.end()) return *it->second;
  }
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  std::lock_guard<std::mutex> lock(mu);
  auto& slot = cache[cacheKey];
  if (!slot) slot = std::make_unique<const std::vector<std::string>>(std::move(keys));
  return *slot;
}

bool prefissoCombinante(std::string_view text, size_t start) {
  if (start == 0) return false;
  char c = text[start - 1];
  if (c != 'o' && c != 'i') return false;
  size_t run = 0;
  for (size_t k = start; k > 0; --k) {
    char b = text[k - 1];
    if ((b >= 'a' && b <= 'z') || b == '-') ++run;
    else break;
  }
  // A word formed with "anti" names a therapy against the condition ("antitrombotica",
  // "antidepressiva"), not the condition itself.
  if (text.substr(0, start).ends_with("anti")) return false;
  return run >= 3;
}

long occorrenzaConConfine(std::string_view text, std::string_view term, bool wordBoundary) {
  if (term.empty()) return -1;
  size_t firstBlank = term.find(' ');
  bool needBoundary = wordBoundary || term.size() <= 5 || firstBlank == 1 || firstBlank == 2;
  bool startsWithWord = text::IsWordAt(term, 0);
  size_t from = 0;
  while (from <= text.size()) {
    size_t at = text.find(term, from);
    if (at == std::string_view::npos) return -1;
    size_t end = at + term.size();
    bool ok = true;
    bool wordBefore = at > 0 && text::IsWordAt(text, at - 1);
    if (startsWithWord && wordBefore && !prefissoCombinante(text, at)) ok = false;
    if (ok && needBoundary) {
      bool wordAfter = text::IsWordAt(text, end);
      if (wordBefore || wordAfter) ok = false;
    }
    if (ok) return static_cast<long>(at);
    from = at + 1;
  }
  return -1;
}

bool hasWordBoundaryMatch(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  auto boundary = [](unsigned char c) {
    return c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  };
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || boundary(text[at - 1])) && (end >= text.size() || boundary(text[end]))) return true;
  }
  return false;
}

}  // namespace breluna::engine
