#include "engine/knowledge/icd9_labels.h"

#include <array>
#include <memory>
#include <unordered_map>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

using LabelTable = std::unordered_map<std::string, std::string>;

struct Tables {
  std::array<char32_t, 32> cp1252{};  // byte 0x80 + i -> character, 0 where the code page has none
  std::unique_ptr<const LabelTable> labels;  // null until built
};
Tables& T() {
  static Tables t;
  return t;
}

// The characters Windows-1252 assigns to 0x80–0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D have none.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80–87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88–8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90–97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98–9F
};

char32_t cp1252At(unsigned char b) { return b >= 0x80 && b <= 0x9F ? T().cp1252[b - 0x80] : 0; }

// The byte at i starts a well-formed multi-byte UTF-8 character (a lone byte decodes as U+FFFD
// with length 1; a U+FFFD written in UTF-8 has length 3).
size_t utf8LengthAt(std::string_view s, size_t i) {
  int len = 1;
  text::DecodeRune(s, i, &len);
  return static_cast<size_t>(len);
}

// Replaces each stray Windows-1252 byte of 0x80–0x9F by its character. The table is stored as
// UTF-8, whose continuation bytes also fall in 0x80–0xBF: converting them byte by byte would
// break every accented letter, so only bytes that are not part of a UTF-8 character convert.
std::string convertDescription(std::string_view d) {
  bool any = false;
  for (size_t i = 0; i < d.size();) {
    size_t len = utf8LengthAt(d, i);
    if (len == 1 && cp1252At(static_cast<unsigned char>(d[i]))) {
      any = true;
      break;
    }
    i += len;
  }
  if (!any) return std::string(d);
  std::string out;
  out.reserve(d.size() + 8);
  for (size_t i = 0; i < d.size();) {
    size_t len = utf8LengthAt(d, i);
    char32_t c = len == 1 ? cp1252At(static_cast<unsigned char>(d[i])) : 0;
    if (c) text::AppendRune(out, c);
    else out.append(d.substr(i, len));
    i += len;
  }
  return out;
}

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

}  // namespace

startup::LoadResult initICD9Labels() {
  for (size_t i = 0; i < 32; ++i) T().cp1252[i] = kCp1252High[i];
  T().labels.reset();
  size_t assigned = 0;
  for (char32_t c : T().cp1252) assigned += c != 0;
  return startup::TableSizes{{"cp1252", assigned}};
}

startup::LoadResult loadICD9Labels(const jsondoc::Source& docs) {
  auto labels = std::make_unique<LabelTable>();
  labels->reserve(16000);
  std::string raw = jsondoc::Raw(docs, kICD9LabelsDocument).value_or("");
  std::string_view all = raw;
  for (size_t start = 0; start <= all.size();) {
    size_t nl = all.find('\n', start);
    if (nl == std::string_view::npos) nl = all.size();
    std::string_view line = text::TrimSpace(all.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;
    line = trimQuotes(line);
    if (line.size() > 1 && line.ends_with(";;")) line = trimQuotes(line.substr(0, line.size() - 2));
    size_t semi = line.find(';');
    if (semi == std::string_view::npos) continue;
    std::string_view code = text::TrimSpace(trimQuotes(line.substr(0, semi)));
    std::string_view desc = text::TrimSpace(trimQuotes(line.substr(semi + 1)));
    if (code.empty() || code == "icd9cm" || desc.empty()) continue;
    (*labels)[text::ToUpper(code)] = convertDescription(desc);
  }
  T().labels = std::move(labels);
  return startup::TableSizes{{"labels", T().labels->size()}};
}

std::string ICD9OfficialLabel(std::string_view code) {
  const auto& labels = T().labels;
  if (!labels) return "";
  auto it = labels->find(text::ToUpper(text::TrimSpace(code)));
  return it == labels->end() ? std::string() : it->second;
}

}  // namespace breluna::engine
