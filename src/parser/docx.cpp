// The DOCX reader and the XML stripper (also used for the narratives of CDA documents).
#include <string_view>
#include <unordered_map>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/encoding.h"
#include "parser/read_budget.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"
#include "parser/zip_archive.h"

namespace breluna::parser {

namespace {

// Named references as browsers read them: names that need their ";" carry it in the key,
// legacy names (at most 6 letters) also appear without it.
const std::unordered_map<std::string, std::string>& Entities() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::string, std::string>;
    auto doc = jsondoc::Load("html_entities.json");
    if (!doc) {
      log::Printf("WARN: html_entities.json: %v", doc.error());
      return m;
    }
    auto it = doc->find("entities");
    if (it == doc->end() || !it->is_object()) return m;
    for (const auto& [name, value] : it->items()) {
      if (value.is_string()) (*m)[name] = value.get<std::string>();
    }
    return m;
  }();
  return *table;
}
constexpr size_t kLongestEntityWithoutSemicolon = 6;

bool IsAlnum(char c) { return text::IsAsciiLetter(static_cast<unsigned char>(c)) || text::IsAsciiDigit(static_cast<unsigned char>(c)); }

// A numeric reference's code point as HTML5 reads it: C1 numbers stand for Windows-1252
// characters, impossible values for U+FFFD.
char32_t NumericReference(uint64_t v) {
  if (v >= 0x80 && v <= 0x9F) {
    if (char32_t w = windows1252Char(static_cast<unsigned char>(v))) return w;
  }
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  return static_cast<char32_t>(v);
}

// Decodes the reference at s[i] == '&'; returns the bytes consumed (0 when it is no reference).
size_t DecodeReference(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    size_t digits = j;
    uint64_t v = 0;
    while (j < s.size()) {
      char c = s[j];
      int d = (c >= '0' && c <= '9') ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) break;
      if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
      ++j;
    }
    if (j == digits) return 0;
    if (j < s.size() && s[j] == ';') ++j;
    text::AppendRune(out, NumericReference(v));
    return j - i;
  }
  while (j < s.size() && IsAlnum(s[j])) ++j;
  size_t nameEnd = j;
  if (j < s.size() && s[j] == ';') ++j;
  if (nameEnd == i + 1) return 0;
  const auto& table = Entities();
  if (auto it = table.find(std::string(s.substr(i + 1, j - i - 1))); it != table.end()) {
    out += it->second;
    return j - i;
  }
  // Legacy names without ";" glued to following letters ("&eacuteta"): the longest prefix.
  size_t maxLen = std::min(j - i - 2, kLongestEntityWithoutSemicolon);
  for (size_t len = maxLen; len > 1; --len) {
    if (auto it = table.find(std::string(s.substr(i + 1, len))); it != table.end()) {
      out += it->second;
      return len + 1;
    }
  }
  return 0;
}

}  // namespace

std::string unescapeHTML(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      if (size_t n = DecodeReference(s, i, out)) {
        i += n;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string stripXMLTags(std::string_view xml) {
  static const RE2 cdata(R"((?s)<!\[CDATA\[(.*?)\]\]>)");
  std::string s(xml);
  if (s.find("<![CDATA[") != std::string::npos) RE2::GlobalReplace(&s, cdata, R"( \1 )");
  std::string plain;
  plain.reserve(s.size());
  bool inTag = false;
  for (char c : s) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      inTag = false;
      plain += ' ';
    } else if (!inTag) {
      plain += c;
    }
  }
  plain = unescapeHTML(plain);
  while (text::Contains(plain, "  ")) plain = text::ReplaceAll(plain, "  ", " ");
  return plain;
}

std::string docxText(std::string_view xml) {
  std::string plain;
  plain.reserve(xml.size() / 4);
  bool inRun = false;
  // A table keeps its rows: the cells of a row on one line, parted by tabs, as a report printed
  // in columns reads («Creatinina  1,38  1,72  2,05» under its dated header), not one cell a line.
  int cellDepth = 0;
  size_t i = 0;
  while (i < xml.size()) {
    size_t open = xml.find('<', i);
    if (open == std::string_view::npos) break;
    size_t close = xml.find('>', open);
    if (close == std::string_view::npos) break;
    std::string_view tag = xml.substr(open + 1, close - open - 1);
    i = close + 1;
    const bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    const bool empty = tag.ends_with('/');
    std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    if (closing) {
      if (name == "w:p") {
        plain += cellDepth > 0 ? ' ' : '\n';
      } else if (name == "w:r") {
        inRun = false;
      } else if (name == "w:tc" && cellDepth > 0) {
        --cellDepth;
        while (!plain.empty() && plain.back() == ' ') plain.pop_back();
        plain += '\t';
      } else if (name == "w:tr") {
        while (!plain.empty() && (plain.back() == ' ' || plain.back() == '\t')) plain.pop_back();
        plain += '\n';
      }
    } else if (name == "w:tc" && !empty) {
      ++cellDepth;
    } else if (name == "w:r") {
      inRun = !empty;
    } else if (name == "w:br" || name == "w:cr") {
      plain += '\n';
    } else if (name == "w:tab" && inRun) {
      plain += '\t';
    } else if (name == "w:t" && !empty) {
      size_t end = xml.find("</w:t>", i);
      if (end == std::string_view::npos) end = xml.size();
      plain.append(xml.substr(i, end - i));
      i = end;
    }
  }
  return unescapeHTML(plain);
}

void parseDOCX(const std::string& path, ParsedDocument& doc) {
  auto zip = ZipArchive::Open(path);
  if (!zip) {
    doc.Errore = Sprintf("apertura DOCX fallita: %v", zip.error());
    doc.Valido = false;
    return;
  }
  std::string plain;
  bool overCap = false;
  InflateBudget budget;
  for (int64_t i = 0; i < zip->Count(); ++i) {
    if (zip->Name(i) != "word/document.xml") continue;
    // One byte past the entry limit tells a document too long to read from one that fits: a
    // cut document is not read as if it were whole.
    if (auto xml = zip->Read(i, kZipEntryLimit + 1, &budget)) {
      overCap = xml->size() > kZipEntryLimit;
      if (!overCap) plain = docxText(*xml);
    } else {
      overCap = budget.Exceeded();
    }
    break;  // only the first such entry is tried
  }
  plain = text::DropControlChars(std::move(plain));
  if (overCap || text::TrimSpace(plain).size() > kMaxReportTextBytes) {
    doc.Errore = textOverCapReason();
    doc.Valido = false;
    return;
  }
  doc.Testo = std::string(text::TrimSpace(plain));
  if (doc.Testo.size() >= kMinReaderTextBytes) {
    doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
    doc.Valido = true;
  } else {
    doc.Errore = "nessun testo utile estratto dal DOCX";
  }
}

}  // namespace breluna::parser
