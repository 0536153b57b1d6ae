#include "engine/knowledge/encoding_repair.h"

#include <array>
#include <optional>
#include <span>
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

// Whole words that end like a noun cut before its "à": "deficit?" and "target?" voice a doubt.
constexpr std::array<std::string_view, 2> kWholeWordsLikeCuts{"deficit", "target"};

bool isLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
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

// The passes below read code points, but on valid UTF-8 (invalid bytes are first turned into
// U+FFFD, one per byte, as a decoder would) every test they make is on an ASCII byte, on "’"
// (E2 80 99) or on U+FFFD (EF BF BD): the text is walked as bytes and copied in spans.
constexpr std::string_view kRightQuoteBytes = "\xE2\x80\x99";
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

bool isLetterByte(char c) { return text::IsAsciiLetter(static_cast<unsigned char>(c)); }
bool isLowerByte(char c) { return c >= 'a' && c <= 'z'; }
bool isUpperByte(char c) { return c >= 'A' && c <= 'Z'; }
bool rightQuoteEndsAt(std::string_view s, size_t end) {
  return end >= 3 && s.substr(end - 3, 3) == kRightQuoteBytes;
}

bool contains(std::span<const std::string_view> list, std::string_view w) {
  for (std::string_view e : list)
    if (e == w) return true;
  return false;
}

// Where the run of letters and apostrophes (' and ’) that ends just before byte `end` begins.
size_t wordStartBefore(std::string_view s, size_t end) {
  size_t first = end;
  while (first > 0) {
    if (isLetterByte(s[first - 1]) || s[first - 1] == '\'') {
      --first;
    } else if (rightQuoteEndsAt(s, first)) {
      first -= 3;
    } else {
      break;
    }
  }
  return first;
}

// That run, lower-cased.
std::string wordEndingBefore(std::string_view s, size_t end) {
  size_t first = wordStartBefore(s, end);
  return text::AsciiLower(s.substr(first, end - first));
}

// Whether the "?" at byte i may stand for the lost last letter of the word before it, when no
// listed cut vouches for that word. A wrong accent is worse than a kept "?", so only the shapes
// of the nouns and conjunctions that lose it (-ità, -età, -oltà, città, -ché) qualify, and the "?"
// counts as a real question when it closes the text or the sentence ("Deficit? Non evidenti"),
// or ends a code ("HbA1c?") or a word with inner capitals.
bool mayBeLostLetter(std::string_view s, size_t i, std::string_view lowerWord) {
  if (lowerWord.size() < 4 || contains(kWholeWordsLikeCuts, lowerWord)) return false;
  const size_t first = wordStartBefore(s, i);
  if (first > 0 && text::IsAsciiDigit(static_cast<unsigned char>(s[first - 1]))) return false;
  for (size_t k = first + 1; k < i; ++k)
    if (isUpperByte(s[k]) && s[k - 1] != '\'') return false;
  size_t j = i + 1;
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) ++j;
  return j < s.size() && !isUpperByte(s[j]);
}

// What replaces the "?" at byte i of a valid text when it stands for a lost accented letter;
// nullopt keeps the "?".
std::optional<std::string_view> lostAccent(std::string_view s, size_t i) {
  const size_t n = s.size();
  if (i + 1 < n) {
    switch (s[i + 1]) {
      case ' ': case '\t': case '\n': case '\r': case '.': case ',': case ';': case ':': case ')': case '/':
        break;
      default:
        return std::nullopt;
    }
  }
  const char before = i > 0 ? s[i - 1] : ' ';
  if (i == 0 || before == ' ' || before == '\t' || before == '\n' || before == '\0') {
    // A stand-alone "?": the verb after one of its usual companions, or "È" opening a sentence.
    size_t k = i;  // end of the code point before the blanks
    while (k > 0 && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
    const char prev = k > 0 ? s[k - 1] : '\0';
    const bool sentenceStart = k == 0 || prev == '\n' || prev == '.' || prev == ':' || prev == ';';
    if (k > 0 && contains(kVerbWords, wordEndingBefore(s, k))) return "è";
    if (sentenceStart) {
      size_t j = i + 1;
      while (j < n && s[j] == ' ') ++j;
      if (j < n && isLowerByte(s[j])) return "È";
    }
    return std::nullopt;
  }
  if (before == '\'' || rightQuoteEndsAt(s, i)) {
    size_t apostrophe = before == '\'' ? i - 1 : i - 3;
    if (wordEndingBefore(s, apostrophe) == "c") return "è";
    return std::nullopt;
  }
  if (isUpperByte(before)) {
    std::string w = wordEndingBefore(s, i);
    if (contains(kWholeWordsLikeCuts, w)) return std::nullopt;
    if (w.size() >= 4 && w.ends_with("it")) return "À";
    if (w.size() >= 4 && w.ends_with("ch")) return "É";
    return std::nullopt;
  }
  if (isLowerByte(before)) {
    std::string w = wordEndingBefore(s, i);
    for (const auto& [word, letter] : kTruncated)
      if (word == w) return letter;
    if (!mayBeLostLetter(s, i, w)) return std::nullopt;
    if (w.ends_with("ch")) return "é";
    if (w.ends_with("it") || w.ends_with("et") || w.ends_with("lt") || w.ends_with("tt")) return "à";
    return std::nullopt;
  }
  return std::nullopt;
}

// What replaces the U+FFFD at byte j of a valid text; "" drops it.
std::string_view lostCharacter(std::string_view s, size_t j) {
  const char before = j > 0 ? s[j - 1] : '\0';
  if (j > 0 && text::IsAsciiDigit(static_cast<unsigned char>(before))) return "°";
  if (j > 0 && isLetterByte(before)) {
    const size_t next = j + kReplacementBytes.size();
    const bool endsWord = next == s.size() || s[next] == ' ' || s[next] == '.' || s[next] == ',' || s[next] == ';';
    if (endsWord) {
      if (before == 'i' && j >= 2 && s[j - 2] == 'c') return "ò";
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
  const std::string s = text::SanitizeUTF8(in);
  std::string out;
  out.reserve(s.size() + 8);
  size_t at = 0;
  for (size_t i = s.find('?'); i != std::string::npos; i = s.find('?', i + 1)) {
    auto r = lostAccent(s, i);
    if (!r) continue;
    out.append(s, at, i - at).append(*r);
    at = i + 1;
  }
  out.append(s, at, std::string::npos);
  return out;
}

std::string cleanEncodingArtifacts(std::string_view in) {
  std::string s(in);
  // Every damaged sequence of the table starts with "Ã" or "â": a text with neither has none.
  if (s.find("\xC3\x83") != std::string::npos || s.find("\xC3\xA2") != std::string::npos)
    for (const MojibakeRow& row : kMojibake)
      if (s.find(row.from) != std::string::npos) s = text::ReplaceAll(s, row.from, row.to);
  s = riparaAccentiMutilati(s);
  if (s.find(kReplacementBytes) == std::string::npos) return s;
  s = text::SanitizeUTF8(s);
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (size_t j = s.find(kReplacementBytes); j != std::string::npos; j = s.find(kReplacementBytes, at)) {
    out.append(s, at, j - at).append(lostCharacter(s, j));
    at = j + kReplacementBytes.size();
  }
  out.append(s, at, std::string::npos);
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
      text::AppendRune(out, cps[i]);
      if (i + 4 < n && isLower(cps[i + 4])) {
        ++i;  // the vowel is a word of its own, as the verb "è" is
      } else {
        text::AppendRune(out, cps[i + 2]);
        i += 3;
      }
      continue;
    }
    text::AppendRune(out, cps[i]);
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
