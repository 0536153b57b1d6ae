/*
 * Splits a report into header, body and footer at byte offsets found by regex markers. The markers
 * are loaded from a JSON document once per process and shared by each later call; the split takes
 * the earliest acceptable header marker, then looks for the earliest footer marker in the tail of
 * the text.
 */
#include "parser/zoning.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/log.h"
#include "parser/patterns.h"

namespace breluna::parser {

namespace {

struct Markers {
  std::vector<std::unique_ptr<RE2>> headerEnd, footerStart;
};

Markers loadMarkers(const jsondoc::Source& docs) {
  Markers m;
  auto doc = jsondoc::Load(docs, "zoning_patterns.json");
  if (!doc) {
    // Without the document both lists stay empty, so texts of any length become all body.
    log::Printf("[zoning] parse zoning_patterns.json: %v", doc.error());
    return m;
  }
  auto compile = [&](const char* key, const char* kind, std::vector<std::unique_ptr<RE2>>& out) {
    for (const std::string& p : jsondoc::GetStrings(*doc, key)) {
      std::string err;
      auto re = CompilePattern(p, &err);
      if (!re) {
        log::Printf("[zoning] %s regex %q: %v", kind, p, err);
        continue;
      }
      out.push_back(std::move(re));
    }
  };
  compile("header_end_markers", "header_end", m.headerEnd);
  compile("footer_start_markers", "footer_start", m.footerStart);
  return m;
}

// Built at the first call, from the documents of that call.
const Markers& markers(const jsondoc::Source& docs = {}) {
  // DetectZones asks for the markers without naming documents, so ZoningStartup must run before it
  // for its own documents to count; later arguments are ignored.
  static const Markers m = loadMarkers(docs);
  return m;
}

}  // namespace

void ZoningStartup(const jsondoc::Source& docs) { (void)markers(docs); }

Zones DetectZones(std::string_view text) {
  const size_t n = text.size();
  Zones z;
  z.HeaderEnd = 0;
  z.FooterStart = static_cast<int>(n);
  if (n < 200) {
    z.Body = std::string(text);
    return z;
  }
  const Markers& m = markers();

  // A text of 2000 bytes allows a header end up to byte 500, one of 8000 only up to 1000.
  const size_t headerLimit = std::min<size_t>(n / 4, 1000);
  bool foundHeader = false;
  size_t headerEnd = 0;
  for (const auto& re : m.headerEnd) {
    size_t start = 0;
    // Only a pattern's leftmost match is tried, and among the patterns the earliest match wins,
    // whatever their order in the list.
    if (FindLeftmost(*re, text, &start) && start <= headerLimit && (!foundHeader || start < headerEnd)) {
      headerEnd = start;
      foundHeader = true;
    }
  }

  // Footers are looked for only in the last 40% of the text, and never inside the header.
  const size_t from = std::max(headerEnd, n * 60 / 100);
  bool foundFooter = false;
  size_t footerStart = n;
  std::string_view tail = text.substr(from);
  for (const auto& re : m.footerStart) {
    size_t start = 0;
    // Matches are relative to the tail: in a text of 1000 bytes the tail starts at 600, so a match
    // at 50 is byte 650.
    if (FindLeftmost(*re, tail, &start) && from + start < footerStart) {
      footerStart = from + start;
      foundFooter = true;
    }
  }

  z.HeaderEnd = static_cast<int>(headerEnd);
  z.FooterStart = static_cast<int>(footerStart);
  z.Header = std::string(text.substr(0, headerEnd));
  // headerEnd never exceeds footerStart, since the tail starts at or after it, so this length
  // cannot wrap and the three slices adjoin without gap or overlap.
  z.Body = std::string(text.substr(headerEnd, footerStart - headerEnd));
  z.Footer = std::string(text.substr(footerStart));
  z.HasBoundaries = foundHeader || foundFooter;
  return z;
}

}  // namespace breluna::parser
