#include "engine/inps/certificate_text_filters.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "engine/knowledge/text_filters.h"

namespace breluna::engine {
namespace {

constexpr int kMaxDispositiveCuts = 50;

bool isAsciiWordByte(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '_'; }

// An ASCII word boundary at byte i: word character on one side only (outside the text counts as
// a non-word character).
bool asciiBoundary(std::string_view s, size_t i) {
  bool before = i > 0 && isAsciiWordByte(static_cast<unsigned char>(s[i - 1]));
  bool after = i < s.size() && isAsciiWordByte(static_cast<unsigned char>(s[i]));
  return before != after;
}

// Runs of spaces become one and the closing pairs listed are joined to the word before; white
// space is trimmed at both ends.
std::string tidy(std::string_view in, std::initializer_list<std::string_view> closers) {
  std::string s;
  s.reserve(in.size());
  for (char c : in)
    if (!(c == ' ' && !s.empty() && s.back() == ' ')) s.push_back(c);
  for (std::string_view pair : closers) s = text::ReplaceAll(s, pair, pair.substr(1));
  return std::string(text::TrimSpace(s));
}

// Removes the ranges (sorted, disjoint) from s.
void eraseRanges(std::string& s, const std::vector<std::pair<size_t, size_t>>& ranges) {
  if (ranges.empty()) return;
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (auto [a, b] : ranges) {
    out.append(s, at, a - at);
    at = b;
  }
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Whether the text before p ends in an apostrophe: the word at p follows an elided article
// («dell'», «un’»).
bool afterElision(std::string_view s, size_t p) {
  return (p >= 1 && s[p - 1] == '\'') || (p >= 3 && s.substr(p - 3, 3) == "\u2019");
}

// Whether a word at p (lower-cased text) opens with a vowel or an h, as a word an elided article
// stands before does.
bool takesElision(std::string_view lower, size_t p) {
  if (p >= lower.size()) return false;
  if (std::string_view("aeiouh").find(lower[p]) != std::string_view::npos) return true;
  for (std::string_view v : {"à", "è", "é", "ì", "ò", "ù"})
    if (lower.substr(p, v.size()) == v) return true;
  return false;
}

const std::vector<std::string>& emptyList() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

std::string stripWordList(std::string_view in, const std::vector<std::string>& words) {
  std::string s(in);
  // The lower-case copy keeps the byte length of the text, so a position found in it is the same
  // position in the text; both are cut alike and stay aligned.
  std::string lower = text::ToLowerKeep(s);
  std::vector<std::pair<size_t, size_t>> cuts;
  for (const std::string& entry : words) {
    if (entry.empty()) continue;
    cuts.clear();
    if (!text::IsValidUTF8(entry)) {
      const std::string plain = text::ToLower(entry);
      for (size_t p = s.find(plain); p != std::string::npos; p = s.find(plain, p + plain.size()))
        cuts.emplace_back(p, p + plain.size());
    } else {
      const std::string word = text::ToLowerKeep(entry);
      size_t p = lower.find(word);
      while (p != std::string::npos) {
        size_t e = p + word.size();
        if (asciiBoundary(s, p) && asciiBoundary(s, e)) {
          // A word after an elided article goes with the blanks after it, so the article joins
          // the next word («dell'evidente ipertrofia» → «dell'ipertrofia»); when the next word
          // would not take that elision the word stays rather than leave «un' riduzione».
          if (afterElision(s, p)) {
            size_t next = e;
            while (next < s.size() && isBlank(s[next])) ++next;
            if (takesElision(lower, next)) cuts.emplace_back(p, next);
          } else {
            cuts.emplace_back(p, e);
          }
          p = lower.find(word, e);
        } else {
          p = lower.find(word, p + 1);
        }
      }
    }
    eraseRanges(s, cuts);
    eraseRanges(lower, cuts);
  }
  return tidy(s, {" ,", " .", " ;"});
}

const std::vector<std::string>& clinicalTextBanned() {
  const textFiltersConfig* f = textFilters();
  return f ? f->ClinicalTextBanned.Patterns : emptyList();
}

std::string ApplyClinicalTextFilter(std::string_view text) {
  if (text.empty()) return std::string();
  return stripWordList(text, clinicalTextBanned());
}

std::string ApplyDispositiveFilter(std::string_view text) {
  const textFiltersConfig* f = textFilters();
  if (text.empty() || !f || f->DispositiveBanned.Patterns.empty()) return std::string(text);
  return stripDispositiveSentences(text, f->DispositiveBanned.Patterns);
}

std::string stripDispositiveSentences(std::string_view in, const std::vector<std::string>& phrases) {
  // The phrases by their first byte, in list order: each clause opening is tried only against the
  // phrases that can start there, and the first that matches is the earliest in the list.
  std::vector<std::string> lowered;
  std::array<std::vector<size_t>, 256> byFirstByte;
  size_t longest = 0;
  for (const std::string& p : phrases) {
    if (p.empty()) continue;
    lowered.push_back(text::ToLowerKeep(p));
    byFirstByte[static_cast<unsigned char>(lowered.back()[0])].push_back(lowered.size() - 1);
    longest = std::max(longest, lowered.back().size());
  }
  std::string s(in);
  // Lower-cased without changing any character's byte length ("ẞ" stays as written): the cuts
  // are found in this copy and made in the text at the same positions, so a lower case of
  // another length would shift every later cut into the wrong words or into a UTF-8 sequence.
  std::string lower = text::ToLowerKeep(s);
  auto opensClause = [&](size_t p) {
    if (p == 0) return true;
    char c = lower[p - 1];
    return c == ' ' || c == '\n' || c == ',' || c == '.' || c == ';';
  };
  // Text before the previous cut is unchanged and held no phrase, so each search starts where a
  // phrase could reach across the join.
  size_t from = 0;
  for (int cut = 0; cut < kMaxDispositiveCuts && !lowered.empty(); ++cut) {
    size_t best = std::string::npos, bestLen = 0;
    for (size_t p = from; p < lower.size() && best == std::string::npos; ++p) {
      if (!opensClause(p)) continue;
      for (size_t k : byFirstByte[static_cast<unsigned char>(lower[p])]) {
        if (lower.compare(p, lowered[k].size(), lowered[k]) == 0) {
          best = p;
          bestLen = lowered[k].size();
          break;
        }
      }
    }
    if (best == std::string::npos) break;
    size_t end = s.find_first_of(".\n", best + bestLen);
    end = end == std::string::npos ? s.size() : end + 1;
    size_t start = best;
    if (start > 0 && s[start - 1] == ' ') {
      while (start > 1 && s[start - 1] == ' ') --start;
      if (start > 0 && (s[start - 1] == ',' || s[start - 1] == ';')) --start;
    }
    // A cut that ends on a line feed (or a full stop with no blank after it) would join the
    // words on either side into one; a blank keeps them apart.
    bool joinsWords = start > 0 && end < s.size() && !isBlank(s[start - 1]) && !isBlank(s[end]);
    s.replace(start, end - start, joinsWords ? " " : "");
    lower.replace(start, end - start, joinsWords ? " " : "");
    from = start > longest ? start - longest : 0;
  }
  return tidy(s, {" ,", " ."});
}

}  // namespace breluna::engine
