// The RTF reader and the RTF stripper.
#include <array>
#include <string_view>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/encoding.h"
#include "common/safe_file.h"
#include "parser/read_budget.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"

namespace breluna::parser {

namespace {

// Groups whose content is never document text (tables, metadata, pictures, objects, headers
// and footers).
constexpr std::array<std::string_view, 57> kDestinationWords = {
    "pict",       "fonttbl",   "colortbl",   "stylesheet", "info",       "generator",   "author",
    "operator",   "creatim",   "revtim",     "printim",    "buptim",     "version",     "vern",
    "edmins",     "nofpages",  "nofwords",   "nofchars",   "nofcharsws", "id",          "datafield",
    "datastore",  "themedata", "latentstyles", "rsidtbl",  "listtable",  "listoverridetable", "revtbl",
    "nonshppict", "shppict",   "nonesttabholdsw", "object", "objclass",  "objdata",     "objalias",
    "objsect",    "objsetsize", "objalign",  "result",     "filetbl",    "company",     "docvar",
    "docvars",    "rsidroot",  "xmlnstbl",   "xmlattrns",  "xmlclose",   "xmlopen",     "header",
    "footer",     "headerl",   "headerr",    "headerf",    "footerl",    "footerr",     "footerf",
    "bin",
};

bool IsDestinationWord(std::string_view w) {
  for (std::string_view d : kDestinationWords) {
    if (d == w) return true;
  }
  return false;
}

bool IsBlankOrBreak(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Whether the group opening at text[open] is a destination to drop.
bool OpensDestination(std::string_view s, size_t open) {
  size_t j = open + 1;
  while (j < s.size() && IsBlankOrBreak(s[j])) ++j;
  if (j >= s.size() || s[j] != '\\') return false;
  ++j;
  if (j < s.size() && s[j] == '*') return true;  // an ignorable destination, whatever its word
  std::string word;
  while (j < s.size() && text::IsAsciiLetter(static_cast<unsigned char>(s[j]))) {
    word += static_cast<char>(s[j] | 0x20);
    ++j;
  }
  return IsDestinationWord(word);
}

// The offset just past the "}" matching the "{" at open (the end of the text when unbalanced).
size_t SkipGroup(std::string_view s, size_t open) {
  int depth = 1;
  size_t j = open + 1;
  while (j < s.size()) {
    char c = s[j];
    if (c == '\\') {
      j += 2;  // an escaped brace or backslash does not count
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return j + 1;
    }
    ++j;
  }
  return s.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A \uN escape at s[i] (N signed 16-bit, as word processors write characters outside the code
// page) followed by its one-character fallback: appends the character and returns the bytes
// consumed, escape and fallback together; 0 when s[i] starts no such escape. Without this,
// "Sensibilit\u224?" would read "Sensibilit ?".
size_t DecodeUnicodeEscape(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 2;
  bool neg = j < s.size() && s[j] == '-';
  if (neg) ++j;
  size_t digits = j;
  long v = 0;
  while (j < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[j])) && j - digits < 6) v = v * 10 + (s[j++] - '0');
  if (j == digits) return 0;
  if (neg) v = 65536 - v;
  if (v < 0 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
  if (v < 0x20) v = ' ';  // a control character (NUL is the paragraph placeholder) reads as a blank
  text::AppendRune(out, static_cast<char32_t>(v));
  if (j < s.size() && s[j] == ' ') ++j;  // the control word's delimiter
  // The fallback: a hex escape or one character (never a group brace or another control word).
  if (j + 3 < s.size() && s[j] == '\\' && s[j + 1] == '\'') {
    j += 4;
  } else if (j < s.size() && s[j] != '\\' && s[j] != '{' && s[j] != '}') {
    int len;
    text::DecodeRune(s, j, &len);
    j += static_cast<size_t>(len);
  }
  return j - i;
}

// \'hh escapes: Windows-1252 for 0x80-0x9F (curly double quotes as a plain one), Latin-1 from
// 0xA0, a blank for every other byte. \uN escapes: the Unicode character.
std::string DecodeHexEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 2 < s.size() && s[i + 1] == 'u') {
      if (size_t n = DecodeUnicodeEscape(s, i, out)) {
        i += n - 1;
        continue;
      }
    }
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == '\'' && HexDigit(s[i + 2]) >= 0 && HexDigit(s[i + 3]) >= 0) {
      unsigned b = static_cast<unsigned>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      if (b == 0x93 || b == 0x94) {
        out += '"';
      } else if (char32_t w = windows1252Char(static_cast<unsigned char>(b))) {
        text::AppendRune(out, w);
      } else if (b >= 0xA0) {
        text::AppendRune(out, b);
      } else {
        out += ' ';
      }
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

struct RTFPatterns {
  RE2 paragraph{R"(\\(?:par|line|sect|page|row)\b\s?)"};
  RE2 control{R"(\\[a-z]+[-]?\d*\s?|\\[{}\\]|\{|\})"};
  RE2 endash{R"(\\endash\b\s?)"};
  RE2 emdash{R"(\\emdash\b\s?)"};
  RE2 bullet{R"(\\bullet\b\s?)"};
  RE2 leftQuote{R"(\\lquote\b\s?)"};
  RE2 rightQuote{R"(\\rquote\b\s?)"};
  RE2 doubleQuote{R"(\\[lr]dblquote\b\s?)"};
  RE2 tab{R"(\\tab\b\s?)"};
  // The end of a table cell: the cells of a row stay on its line, parted by a tab as a report
  // printed in columns reads (the row's own end is a paragraph mark).
  RE2 cell{R"(\\cell\b\s?)"};
  RE2 fonts{
      R"((?i)\b(arial|calibri|courier\s+new|times\s+new\s+roman|times|symbol|verdana|tahoma|comic\s+sans\s+ms|idautomationhc39m|helvetica|garamond)\s*;)"};
  RE2 residue{R"((?i)\btx_rtf32\s+[\d.]+|\bdefault\s+paragraph\s+font|\[normale\]|\bnormal\s*;)"};
  RE2 hexRun{R"(\b[0-9a-fA-F]{14,}\b)"};
  RE2 loneStar{R"((?:^|\s)\*(?:\s|$))"};
};

const RTFPatterns& Patterns() {
  static const RTFPatterns p;
  return p;
}

}  // namespace

std::string stripRTFDestinationGroups(std::string_view s) {
  if (s.find('{') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '{' && OpensDestination(s, i)) {
      i = SkipGroup(s, i);
      continue;
    }
    out += s[i];
    ++i;
  }
  return out;
}

namespace {

// The steps after the destination groups are gone: hex escapes, paragraph marks, control words
// and editor residue.
std::string finishRTF(std::string_view body) {
  const RTFPatterns& p = Patterns();
  std::string s = DecodeHexEscapes(body);
  // Paragraph marks become a NUL placeholder that survives the blanking steps below.
  RE2::GlobalReplace(&s, p.paragraph, std::string_view("\0", 1));
  // The symbol words stand for a character: a dash that separates the fields of a list row
  // («Gonartrosi – 2016 – attivo») must not vanish with the other control words.
  static const std::pair<const RE2*, std::string_view> kSymbols[] = {
      {&p.endash, " \u2013 "}, {&p.emdash, " \u2014 "}, {&p.bullet, "\u2022 "},
      {&p.leftQuote, "\u2018"}, {&p.rightQuote, "\u2019"}, {&p.doubleQuote, "\""}, {&p.tab, " "},
      {&p.cell, "\t"}};
  for (const auto& [re, with] : kSymbols) RE2::GlobalReplace(&s, *re, with);
  RE2::GlobalReplace(&s, p.control, " ");
  RE2::GlobalReplace(&s, p.fonts, " ");
  RE2::GlobalReplace(&s, p.residue, " ");
  RE2::GlobalReplace(&s, p.hexRun, " ");
  RE2::GlobalReplace(&s, p.loneStar, " ");
  s = text::ReplaceAll(s, std::string_view("\0", 1), "\n");
  s = text::ReplaceAll(s, "\r\n", "\n");
  s = text::ReplaceAll(s, "\r", "\n");
  while (text::Contains(s, "  ")) s = text::ReplaceAll(s, "  ", " ");
  return s;
}

}  // namespace

std::string stripRTF(std::string_view rtf) {
  // The file's own control characters go first: a NUL of the file would otherwise read as the
  // paragraph placeholder below.
  return finishRTF(stripRTFDestinationGroups(text::DropControlChars(std::string(rtf))));
}

void parseRTF(const std::string& path, ParsedDocument& doc) {
  // Pictures and objects make a rich-text file far larger than its text, but not this large:
  // a larger one is refused before it is read, so memory stays bounded.
  auto content = ReadRegularFile(path, kMaxRTFFileBytes);
  if (!content) {
    auto size = OpenRegularFile(path, kMaxReportFileBytes);
    if (size && size->size > kMaxRTFFileBytes) {
      doc.Errore = textOverCapReason();
    } else {
      doc.Errore = Sprintf("lettura RTF fallita: %v", content.error());
    }
    doc.Valido = false;
    return;
  }
  // Filtered here in place as well, so a file that is mostly control characters is never copied whole.
  *content = text::DropControlChars(std::move(*content));
  std::string body = stripRTFDestinationGroups(*content);
  content->clear();
  content->shrink_to_fit();
  // What is left is mostly text: past a few times the text cap it cannot come under it.
  if (body.size() > 4 * kMaxReportTextBytes) {
    doc.Errore = textOverCapReason();
    doc.Valido = false;
    return;
  }
  std::string plain = text::DropControlChars(finishRTF(body));
  body.clear();
  body.shrink_to_fit();
  if (text::TrimSpace(plain).size() > kMaxReportTextBytes) {
    doc.Errore = textOverCapReason();
    doc.Valido = false;
    return;
  }
  doc.Testo = std::string(text::TrimSpace(plain));
  if (doc.Testo.size() >= kMinReaderTextBytes) {
    doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
    doc.Valido = true;
  } else {
    doc.Errore = "nessun testo utile estratto dal RTF";
  }
}

}  // namespace breluna::parser
