#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace breluna::text {

char32_t DecodeRune(std::string_view s, size_t i, int* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  int n;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    *len = 1;
    return 0xFFFD;
  }
  if (i + n > s.size()) {
    *len = 1;
    return 0xFFFD;
  }
  for (int k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms and surrogates are invalid.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *len = 1;
    return 0xFFFD;
  }
  *len = n;
  return cp;
}

void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

static int RuneLen(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Case mapping through ICU for the non-ASCII characters; ASCII maps by table, and a run of
// ASCII text is copied and mapped in one sweep, so the common all-ASCII report never calls ICU.
template <class Map>
static std::string MapCase(std::string_view s, Map map, bool upper, bool keepLength) {
  auto ascii = [upper](char c) -> char {
    if (upper) return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80) ++run;
    if (run > i) {
      size_t at = out.size();
      out.append(s.substr(i, run - i));
      for (size_t k = at; k < out.size(); ++k) out[k] = ascii(out[k]);
      i = run;
      if (i >= s.size()) break;
    }
    int len;
    char32_t cp = DecodeRune(s, i, &len);
    if (cp == 0xFFFD && len == 1) {  // invalid byte (or a literal U+FFFD of length 3, handled below)
      out += s[i];
      ++i;
      continue;
    }
    char32_t m = map(cp);
    if (m == cp || (keepLength && RuneLen(m) != len)) {
      out.append(s.substr(i, len));
    } else {
      AppendRune(out, m);
    }
    i += len;
  }
  return out;
}

std::string ToLowerKeep(std::string_view s) {
  return MapCase(s, [](char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }, false, true);
}
std::string ToLower(std::string_view s) {
  return MapCase(s, [](char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }, false, false);
}
std::string ToUpper(std::string_view s) {
  return MapCase(s, [](char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }, true, false);
}
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}
std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    int len;
    DecodeRune(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

bool IsValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t cp = DecodeRune(s, i, &len);
    if (cp == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

std::string SanitizeUTF8(std::string_view s) {
  if (IsValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    int len;
    char32_t cp = DecodeRune(s, i, &len);
    if (cp == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

size_t RuneStartAtOrBefore(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}
size_t RuneStartAtOrAfter(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string_view CutBytes(std::string_view s, size_t n) {
  if (n >= s.size()) return s;
  return s.substr(0, RuneStartAtOrBefore(s, n));
}

std::string_view CutRunes(std::string_view s, size_t n) {
  size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    int len;
    DecodeRune(s, i, &len);
    i += len;
    ++k;
  }
  return s.substr(0, i);
}

// The byte at i is 0x80 or above: the character it belongs to decides.
bool IsWordAtNonAscii(std::string_view s, size_t i) {
  size_t st = i;
  while (st > 0 && i - st < 3 && (static_cast<unsigned char>(s[st]) & 0xC0) == 0x80) --st;
  int len;
  char32_t cp = DecodeRune(s, st, &len);
  if ((cp == 0xFFFD && len == 1) || st + len <= i) return true;  // invalid or stray byte
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_P_MASK | U_GC_Z_MASK)) == 0;
}

std::string DropControlChars(std::string s) {
  // C0 bytes and DEL never occur inside a multi-byte UTF-8 sequence, so bytes can be judged one
  // by one.
  auto control = [](unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; };
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!control(c)) {
      s[out++] = static_cast<char>(c);
    } else if (c == '\f') {
      s[out++] = '\n';
    }
  }
  s.resize(out);
  return s;
}

std::string ComposeAccents(std::string s) {
  // Plain ASCII is composed already: most of a report, and the whole of many, never reaches ICU.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return s;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !IsValidUTF8(s)) return s;
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(s);
  if (nfc->isNormalized(wide, status) && U_SUCCESS(status)) return s;
  status = U_ZERO_ERROR;
  const icu::UnicodeString composed = nfc->normalize(wide, status);
  if (U_FAILURE(status)) return s;
  std::string out;
  composed.toUTF8String(out);
  return out;
}

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// One character at s[i]: whether it is white space, and its length (ASCII without decoding).
static bool SpaceAt(std::string_view s, size_t i, int* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *len = 1;
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  return IsUnicodeSpace(DecodeRune(s, i, len));
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    int len;
    if (!SpaceAt(s, b, &len)) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    size_t st = RuneStartAtOrBefore(s, e - 1);
    int len;
    char32_t cp = DecodeRune(s, st, &len);
    if (!IsUnicodeSpace(cp) || st + len != e) break;
    e = st;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && !IsWordAt(s, i)) ++i;
    const size_t start = i;
    while (i < s.size() && IsWordAt(s, i)) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    int len;
    if (SpaceAt(s, i, &len)) {
      if (start != std::string_view::npos) {
        out.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t k = s.find(sep, pos);
    if (k == std::string_view::npos) {
      out.emplace_back(s.substr(pos));
      break;
    }
    out.emplace_back(s.substr(pos, k - pos));
    pos = k + sep.size();
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t k = s.find(from, pos);
    if (k == std::string_view::npos) break;
    out.append(s.substr(pos, k - pos));
    out.append(to);
    pos = k + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

bool ContainsAny(std::string_view s, const std::vector<std::string>& subs) {
  for (const auto& x : subs)
    if (s.find(x) != std::string_view::npos) return true;
  return false;
}

std::optional<double> ParseDecimal(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return std::nullopt;
  std::string t(s);
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.find_first_not_of("+-0123456789.eE") != std::string::npos) return std::nullopt;
  if (t.front() == '+') t.erase(0, 1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<long long> ParseInt(std::string_view s) {
  s = TrimSpace(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace breluna::text
