#include "engine/sections/certificato.h"

#include <array>
#include <vector>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// The UTF-8 bytes of each letter read as Windows-1252 and written again as UTF-8: the triple form
// is that conversion applied three times over, the single form once (the byte 0x9D, which has no
// Windows-1252 character, becomes U+009D).
constexpr std::array<MojibakeRow, 26> kMojibake{{
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xA0", "à"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xA8", "è"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xA9", "é"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xAC", "ì"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xAE", "î"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xB2", "ò"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xB3", "ó"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xB6", "ö"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xB9", "ù"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xBA", "ú"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xBC", "ü"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xA7", "ç"},
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xB1", "ñ"},
    // What is left of a triple form whose letter has no row: the prefix alone goes.
    {"\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82", ""},
    // "à" whose second byte (a no-break space) became an ordinary blank.
    {"\xC3\x83\x20", "à"},
    {"\xC3\x83\xC2\xA8", "è"},
    {"\xC3\x83\xC2\xAC", "ì"},
    {"\xC3\x83\xC2\xB2", "ò"},
    {"\xC3\x83\xC2\xB9", "ù"},
    {"\xC3\x83\xE2\x82\xAC", "À"},
    {"\xC3\x83\xCB\x86", "È"},
    {"\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2", "'"},
    {"\xC3\xA2\xE2\x82\xAC\xC5\x93", "\""},
    {"\xC3\xA2\xE2\x82\xAC\xC2\x9D", "\""},
    {"\xC3\xA2\xE2\x82\xAC\xE2\x80\x9C", "-"},
    {"\xC3\xA2\xE2\x82\xAC\xE2\x80\x9D", "\xE2\x80\x94"},
}};

// Words after which a stand-alone "?" reads as the verb "è" ("non ? stato").
constexpr std::array<std::string_view, 19> kVerbWords{"non", "vi",  "si",   "ci",   "che",   "ed",    "ma",
                                                      "cui", "se",  "ove",  "come", "dove",  "quale", "quali",
                                                      "quanto", "quanta", "ne", "ormai", "oggi"};

// Words cut before their accented last letter, and that letter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTruncated{{
    {"pi", "ù"},      {"gi", "à"},      {"cos", "ì"},     {"pu", "ò"},     {"cio", "è"},    {"per", "ò"},
    {"s", "ì"},       {"n", "é"},       {"giacch", "é"},  {"poich", "é"},  {"perch", "é"},  {"affinch", "é"},
    {"bench", "é"},   {"finch", "é"},   {"purch", "é"},   {"anzich", "é"}, {"nonch", "é"},  {"sicch", "é"},
}};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kRightQuote = 0x2019;

bool isLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool isApostrophe(char32_t c) { return c == '\'' || c == kRightQuote; }
bool isGraveVowel(char32_t c) {
  switch (c) {
    case U'à': case U'è': case U'ì': case U'ò': case U'ù':
    case U'À': case U'È': case U'Ì': case U'Ò': case U'Ù':
      return true;
    default:
      return false;
  }
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len;
    out.push_back(text::DecodeRune(s, i, &len));
    i += static_cast<size_t>(len);
  }
  return out;
}

void append(std::string& out, std::string_view s) { out.append(s); }
void append(std::string& out, char32_t c) { text::AppendRune(out, c); }

// The run of letters and apostrophes that ends at index `last` (inclusive), lower-cased as UTF-8;
// empty when `last` is outside the text or not such a code point.
std::string wordEndingAt(const std::vector<char32_t>& cps, long last) {
  long first = last + 1;
  while (first > 0 && (isLetter(cps[first - 1]) || isApostrophe(cps[first - 1]))) --first;
  std::string w;
  for (long k = first; k <= last; ++k) append(w, isUpper(cps[k]) ? cps[k] + 32 : cps[k]);
  return w;
}

bool contains(std::span<const std::string_view> list, std::string_view w) {
  for (std::string_view e : list)
    if (e == w) return true;
  return false;
}

// What replaces a "?" that may stand for a lost accented letter; nullopt keeps the "?".
std::optional<std::string_view> lostAccent(const std::vector<char32_t>& cps, size_t i) {
  const size_t n = cps.size();
  if (i + 1 < n) {
    switch (cps[i + 1]) {
      case ' ': case '\t': case '\n': case '\r': case '.': case ',': case ';': case ':': case ')': case '/':
        break;
      default:
        return std::nullopt;
    }
  }
  const long at = static_cast<long>(i);
  const char32_t before = i > 0 ? cps[i - 1] : 0;
  if (i == 0 || before == ' ' || before == '\t' || before == '\n' || before == 0) {
    // A stand-alone "?": the verb after one of its usual companions, or "È" opening a sentence.
    long k = at - 1;
    while (k >= 0 && (cps[k] == ' ' || cps[k] == '\t')) --k;
    const bool sentenceStart = k < 0 || cps[k] == '\n' || cps[k] == '.' || cps[k] == ':' || cps[k] == ';';
    if (k >= 0 && contains(kVerbWords, wordEndingAt(cps, k))) return "è";
    if (sentenceStart) {
      size_t j = i + 1;
      while (j < n && cps[j] == ' ') ++j;
      if (j < n && isLower(cps[j])) return "È";
    }
    return std::nullopt;
  }
  if (isApostrophe(before)) return wordEndingAt(cps, at - 2) == "c" ? std::optional<std::string_view>("è") : std::nullopt;
  if (isUpper(before)) {
    std::string w = wordEndingAt(cps, at - 1);
    if (w.size() >= 4 && w.ends_with("it")) return "À";
    if (w.size() >= 4 && w.ends_with("ch")) return "É";
    return std::nullopt;
  }
  if (isLower(before)) {
    std::string w = wordEndingAt(cps, at - 1);
    for (const auto& [word, letter] : kTruncated)
      if (word == w) return letter;
    switch (before) {
      case 'a': case 'e': case 'i': case 'o': case 'u': return std::nullopt;
      case 'h': return "é";
      default: return "à";
    }
  }
  return std::nullopt;
}

// What replaces a U+FFFD (or invalid byte) at index j; "" drops it.
std::string_view lostCharacter(const std::vector<char32_t>& cps, size_t j) {
  const char32_t before = j > 0 ? cps[j - 1] : 0;
  if (j > 0 && before >= '0' && before <= '9') return "°";
  if (j > 0 && isLetter(before)) {
    const bool endsWord = j + 1 == cps.size() || cps[j + 1] == ' ' || cps[j + 1] == '.' || cps[j + 1] == ',' ||
                          cps[j + 1] == ';';
    if (endsWord) {
      if (before == 'i' && j >= 2 && cps[j - 2] == 'c') return "ò";
      if (before == 'h' || before == 'x') return "è";
      return "à";
    }
  }
  return "";
}

const RE2& splitAccent() {
  // \s of RE2 is ASCII white space, and $ the end of the whole text.
  static const RE2 re(R"re(([a-zA-Z])\s+([àèìòùÀÈÌÒÙ])([.,;:!?\-)\]]|$))re", RE2::Quiet);
  return re;
}

}  // namespace

std::span<const MojibakeRow> mojibakeTable() { return kMojibake; }

std::string riparaAccentiMutilati(std::string_view in) {
  if (in.find('?') == std::string_view::npos) return std::string(in);
  const std::vector<char32_t> cps = decode(in);
  std::string out;
  out.reserve(in.size() + 8);
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != '?') {
      append(out, cps[i]);
      continue;
    }
    auto r = lostAccent(cps, i);
    append(out, r ? *r : std::string_view("?"));
  }
  return out;
}

std::string cleanEncodingArtifacts(std::string_view in) {
  std::string s(in);
  // Every damaged sequence of the table starts with "Ã" or "â": a text with neither has none.
  if (s.find("\xC3\x83") != std::string::npos || s.find("\xC3\xA2") != std::string::npos)
    for (const MojibakeRow& row : kMojibake)
      if (s.find(row.from) != std::string::npos) s = text::ReplaceAll(s, row.from, row.to);
  s = riparaAccentiMutilati(s);
  if (s.find("\xEF\xBF\xBD") == std::string::npos) return s;
  const std::vector<char32_t> cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (size_t j = 0; j < cps.size(); ++j) {
    if (cps[j] == kReplacement) {
      append(out, lostCharacter(cps, j));
    } else {
      append(out, cps[j]);
    }
  }
  return out;
}

std::string joinSplitAccents(std::string_view in) {
  std::string s(in);
  RE2::GlobalReplace(&s, splitAccent(), R"(\1\2\3)");
  const std::vector<char32_t> cps = decode(s);
  std::string out;
  out.reserve(s.size());
  const size_t n = cps.size();
  for (size_t i = 0; i < n;) {
    if (i + 3 < n && isLetter(cps[i]) && cps[i + 1] == ' ' && isGraveVowel(cps[i + 2]) && cps[i + 3] == ' ') {
      append(out, cps[i]);
      if (i + 4 < n && isLower(cps[i + 4])) {
        ++i;  // the vowel is a word of its own, as the verb "è" is
      } else {
        append(out, cps[i + 2]);
        i += 3;
      }
      continue;
    }
    append(out, cps[i]);
    ++i;
  }
  return out;
}

startup::LoadResult initCertificato() {
  if (!splitAccent().ok())
    return startup::StopStart(Errorf("certificato: %s: %s", splitAccent().pattern(), splitAccent().error()));
  return startup::TableSizes{};
}

}  // namespace breluna::engine
