// Text helpers shared by every subsystem. Texts are UTF-8 std::string; offsets are bytes.
//
// Lower-casing for matching must keep byte offsets valid in the source text, so ToLowerKeep
// maps every character to its lower case only when that has the same UTF-8 length (the rest
// stay as written). ToLower is the plain Unicode lower case for lookup keys.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace breluna::text {

// Lower case with the same byte length as the input (offsets stay valid). Invalid bytes are kept.
std::string ToLowerKeep(std::string_view s);
// Unicode lower/upper case (length may change). Invalid bytes are kept.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// ASCII-only case mapping.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);

// Decodes one code point at s[i]; returns the code point and sets len (1 for an invalid byte,
// which decodes as U+FFFD).
char32_t DecodeRune(std::string_view s, size_t i, int* len);
void AppendRune(std::string& out, char32_t cp);
size_t RuneCount(std::string_view s);
bool IsValidUTF8(std::string_view s);
// Replaces every invalid byte with U+FFFD, so JSON output never receives invalid UTF-8.
std::string SanitizeUTF8(std::string_view s);
// A reader's text without NUL, DEL and the other C0 control characters but tab, line feed and
// carriage return; a form feed (a page break) becomes a line feed. C1 characters and invalid
// bytes stay (the encoding repair reads them as Windows-1252). Works in place on the buffer it
// is given: a text with none of these characters comes back byte for byte.
std::string DropControlChars(std::string s);
// The text in Unicode composed form (NFC): a letter followed by a combining accent, as some PDF
// producers and scanners write «O» + « ̀», becomes the one accented letter every pattern and
// name expects. Only valid UTF-8 is recomposed; a text that is already composed, or holds
// invalid bytes, comes back as given.
std::string ComposeAccents(std::string s);

// The longest prefix of at most n bytes that does not split a UTF-8 sequence.
std::string_view CutBytes(std::string_view s, size_t n);
// The first n characters.
std::string_view CutRunes(std::string_view s, size_t n);
// Largest offset <= i that starts a character (i clamped to size).
size_t RuneStartAtOrBefore(std::string_view s, size_t i);
// Smallest offset >= i that starts a character (i clamped to size).
size_t RuneStartAtOrAfter(std::string_view s, size_t i);

bool IsUnicodeSpace(char32_t c);
// Unicode white space removed at both ends.
std::string_view TrimSpace(std::string_view s);
// Split at runs of Unicode white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
// The runs of word bytes (IsWordAt), in order: «e da» gives «e», «da».
std::vector<std::string_view> Words(std::string_view s);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

inline bool HasPrefix(std::string_view s, std::string_view p) { return s.starts_with(p); }
inline bool HasSuffix(std::string_view s, std::string_view p) { return s.ends_with(p); }
inline bool Contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }
bool ContainsAny(std::string_view s, const std::vector<std::string>& subs);

// A word byte on its own: an ASCII letter or digit, or any byte >= 0x80. Which character a
// byte >= 0x80 belongs to needs the text around it: word tests on a text use IsWordAt.
inline bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}
// Whether byte i of s belongs to a word character: an ASCII letter or digit, or a character
// from U+0080 on that is not Unicode punctuation or space (general categories P* and Z*). So
// the typographic apostrophe and quotes (’ ‘ “ ” « »), dashes, the ellipsis and the no-break
// space separate words wherever they stand, while accented letters ("à", "é") are letters. Any
// byte of such a character answers for the whole character; an invalid byte counts as a
// letter. False when i is past the end.
inline bool IsWordAt(std::string_view s, size_t i);
// IsWordAt for a byte 0x80 or above (i within s).
bool IsWordAtNonAscii(std::string_view s, size_t i);
inline bool IsWordAt(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  unsigned char c = static_cast<unsigned char>(s[i]);
  return c < 0x80 ? IsWordByte(c) : IsWordAtNonAscii(s, i);
}
inline bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads a number written with a decimal point or comma ("7,2" -> 7.2). Surrounding blanks are
// allowed; anything else makes it fail.
std::optional<double> ParseDecimal(std::string_view s);
std::optional<long long> ParseInt(std::string_view s);

}  // namespace breluna::text
