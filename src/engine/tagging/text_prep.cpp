/*
 * Prepares report text for matching in byte-by-byte walks that build a new string, plus one pass
 * that edits its argument in place. The collapsing walk first folds CR variants and Unicode
 * separators into plain breaks, blanks and dashes, so it only has to test for blank, tab and line
 * break. The offsets it records index the text it returns, not its input. The wrap and decimal
 * functions keep no offsets and run on their own.
 */
#include "engine/tagging/text_prep.h"

#include <re2/re2.h>

#include "common/text.h"
#include "engine/knowledge/confini_struttura.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {
namespace {

enum class SepKind { Keep, Newline, Blank, Remove, Dash };

SepKind classify(char32_t cp) {
  switch (cp) {
    case 0x0B: case 0x0C: case 0x2028: case 0x2029:
      return SepKind::Newline;
    case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
      return SepKind::Blank;
    case 0xAD: case 0x200B: case 0x200C: case 0x200D: case 0xFEFF:
      return SepKind::Remove;
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212:
      return SepKind::Dash;
    default:
      return (cp >= 0x2000 && cp <= 0x200A) ? SepKind::Blank : SepKind::Keep;
  }
}

bool needsSeparatorWork(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // These are the only ASCII characters classify() changes. Another one added there must be
    // added here too, or a text holding only that one would be returned unchanged.
    if (c == 0x0B || c == 0x0C) return true;
    if (c < 0x80) continue;
    int len;
    char32_t cp = text::DecodeRune(s, i, &len);
    // A length of 1 tells an invalid byte from a U+FFFD really written in the text, which takes
    // three bytes and needs no work.
    if ((cp == 0xFFFD && len == 1) || classify(cp) != SepKind::Keep) return true;
    i += len - 1;
  }
  return false;
}

}  // namespace

std::string normalizzaSeparatori(std::string_view s) {
  if (!needsSeparatorWork(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len;
    char32_t cp = text::DecodeRune(s, i, &len);
    switch (classify(cp)) {
      case SepKind::Newline: out += '\n'; break;
      case SepKind::Blank: out += ' '; break;
      case SepKind::Remove: break;
      case SepKind::Dash: out += '-'; break;
      case SepKind::Keep:
        if (cp == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
        else out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

// «dolore \n toracico» gives «dolore toracico» with offset 6 in boundaries or wraps; «a\r\n\r\nb»
// gives «a\nb» with boundary 1.
PreparedText collassaConConfini(std::string_view input) {
  PreparedText r;
  if (input.empty()) return r;
  std::string crfixed;
  if (input.find('\r') != std::string_view::npos) {
    // Pairs go before lone CRs: turned one by one, a CRLF would count as two breaks and read as a
    // paragraph break.
    crfixed = text::ReplaceAll(input, "\r\n", "\n");
    for (char& c : crfixed)
      if (c == '\r') c = '\n';
    input = crfixed;
  }
  std::string t = normalizzaSeparatori(input);
  std::string& out = r.text;
  out.reserve(t.size());
  auto& bounds = r.boundaries;
  auto record = [&](size_t off) {
    if (bounds.empty() || bounds.back() != off) bounds.push_back(off);
  };
  bool lastBlank = false;  // the last byte written is a blank written by this walk
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == ' ' || c == '\t') {
      if (!lastBlank) {
        out += ' ';
        lastBlank = true;
      }
      ++i;
      continue;
    }
    if (c == '\n') {
      size_t k = i;
      int breaks = 0;
      while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == '\n')) {
        if (t[k] == '\n') ++breaks;
        ++k;
      }
      if (breaks == 1) {
        bool structural = confineStrutturale(t, i, k);
        if (!lastBlank) {
          // The offset is taken before the blank is appended, so it points at that blank.
          if (structural) record(out.size());
          else r.wraps.push_back(out.size());
          out += ' ';
        } else if (structural && !out.empty()) {
          // A blank before the break is already written and stands for it, so the offset is that
          // of the last byte.
          size_t off = out.size() - 1;
          if (bounds.empty() || bounds.back() != off) bounds.push_back(off);
        } else if (!out.empty() && (r.wraps.empty() || r.wraps.back() != out.size() - 1)) {
          r.wraps.push_back(out.size() - 1);
        }
        lastBlank = true;
      } else {
        // The blank dropped here came from plain blanks and has no recorded offset, since a single
        // break consumes all the whitespace after it.
        if (lastBlank && !out.empty()) out.pop_back();
        record(out.size());
        out += '\n';
        lastBlank = false;
      }
      i = k;
      continue;
    }
    out += c;
    lastBlank = false;
    ++i;
  }
  return r;
}

std::string normalizeWrapNewlines(std::string_view s) {
  if (s.find('\n') == std::string_view::npos) return std::string(s);
  const auto& words = negationPatterns().lineContinuationWords;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\n') {
      out += s[i++];
      continue;
    }
    // The last word before the break, in the text written so far (the input before i).
    std::string_view before = s.substr(0, i);
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t' || before.back() == '\r')) before.remove_suffix(1);
    // A line ending in one of these marks, as in «dolore,», leaves an empty word, so its break
    // stays.
    size_t cut = before.find_last_of(" \t\r\n.;,()/");
    std::string_view word = cut == std::string_view::npos ? before : before.substr(cut + 1);
    bool cont = !word.empty() && words.count(text::ToLower(word)) > 0;
    size_t k = i;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r' || s[k] == '\n')) ++k;
    out += cont ? ' ' : '\n';
    i = k;
  }
  return out;
}

void closeSpacedDecimals(std::string& s) {
  static const RE2 spaced(
      R"((?i)(?:^|[^0-9.,])(\d{1,3}), (\d{1,2})\s*(?:%|°|mg\b|g\b|g/|mmol|meq|mmhg|kg\b|cm\b|mm\b|ml\b|ml/|l\b|l/|u/|ui\b|ui/|ng/|pg/|mcg|µg|db\b|c\b|x\s*10))");
  if (s.find(", ") == std::string::npos) return;
  re2::StringPiece input(s), m[3];
  size_t pos = 0;
  while (pos < s.size() && spaced.Match(input, pos, s.size(), RE2::UNANCHORED, m, 3)) {
    const size_t intAt = static_cast<size_t>(m[1].data() - s.data());
    const size_t decAt = static_cast<size_t>(m[2].data() - s.data());
    pos = decAt + m[2].size();
    // «12, 5 mg» is closed up, «12, 50 mg» is not. The position has already moved past the
    // decimals, so skipping cannot loop.
    if (m[2].size() == 2 && m[1].size() != 1) continue;
    const size_t comma = intAt + m[1].size();
    // «7, 5» → «7,5 »: the decimals one place left, the blank after them.
    for (size_t i = comma + 1; i + 1 < decAt + m[2].size() + 1; ++i) s[i] = s[i + 1];
    // The shift's last step copied the byte after the decimals; the blank overwrites it, so «5,
    // 0mEq» becomes «5,0 mEq».
    s[decAt + m[2].size() - 1] = ' ';
    input = re2::StringPiece(s);
  }
}

}  // namespace breluna::engine
