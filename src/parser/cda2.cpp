// Finding the CDA document inside its containers: the streams and plain bytes of a PDF, and the
// PDF entries of a ZIP package. Decoding the XML lives in cda2_xml.cpp.
#include "parser/cda2.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "common/cancel.h"
#include "common/log.h"
#include "common/safe_file.h"
#include "parser/read_budget.h"

namespace breluna::parser {

namespace {

constexpr std::string_view kMarker = "ClinicalDocument";

enum class Inflate { Ok, Failed, OverCap, Interrupted };

// Inflates one zlib stream into out, stopping with OverCap once the output would pass cap.
// Ok only when the stream reached its end with a valid checksum; bytes after it are ignored.
Inflate inflateCapped(std::string_view in, size_t cap, std::string& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Inflate::Failed;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // zlib counts input in 32 bits; a longer stream is cut there and so fails as truncated.
  zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), std::numeric_limits<uInt>::max()));
  char buf[64 * 1024];
  for (;;) {
    if (WorkInterrupted()) return Inflate::Interrupted;
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = sizeof buf - zs.avail_out;
    if (out.size() + got > cap) return Inflate::OverCap;
    out.append(buf, got);
    if (rc == Z_STREAM_END) return Inflate::Ok;
    if (rc != Z_OK) return Inflate::Failed;  // corrupt data, or input ended before the stream did
    if (got == 0 && zs.avail_in == 0) return Inflate::Failed;
  }
}

// The streams of the PDF in file order ("stream" + EOL ... "endstream"), inflated under the
// per-stream cap and the budget of the whole document; the first that mentions
// ClinicalDocument wins.
std::optional<std::string> extractCDA2Zlib(std::string_view pdf, InflateBudget& budget) {
  std::string out;
  size_t pos = 0;
  size_t end = 0;  // the "endstream" after the current stream; it only moves forward
  while (budget.Left() > 0 && !WorkInterrupted()) {
    size_t at = pdf.find("stream", pos);
    if (at == std::string_view::npos) break;
    size_t start = at + 6;
    if (start < pdf.size() && pdf[start] == '\r') ++start;
    if (start >= pdf.size() || pdf[start] != '\n') {
      pos = at + 6;
      continue;
    }
    pos = ++start;
    if (end < start) end = pdf.find("endstream", start);
    if (end == std::string_view::npos) break;  // no later stream can have an end either
    size_t cap = static_cast<size_t>(std::min<uint64_t>(budget.Left(), kCDA2InflateStreamCap));
    Inflate rc = inflateCapped(pdf.substr(start, end - start), cap, out);
    if (rc == Inflate::Interrupted) break;
    // A stream larger than any CDA document is not the one; the budget bounds the whole search.
    // A stream that outgrows what is left of the budget spends it.
    if (rc == Inflate::OverCap) {
      budget.Take(cap < kCDA2InflateStreamCap ? cap + 1 : cap);
    } else {
      budget.Take(out.size());
    }
    if (rc == Inflate::Ok && std::string_view(out).find(kMarker) != std::string_view::npos) return out;
  }
  return std::nullopt;
}

std::optional<std::string> extractCDA2Raw(std::string_view pdf) {
  size_t start = pdf.find("<ClinicalDocument");
  if (start == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kClose = "</ClinicalDocument>";
  size_t end = pdf.find(kClose, start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(pdf.substr(start, end + kClose.size() - start));
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// At most limit bytes of one entry, charged to the package's budget; nothing when it cannot be
// opened or read, or the budget or the work's time runs out.
std::optional<std::string> readEntryCapped(zip_t* za, zip_uint64_t index, size_t limit, InflateBudget& budget) {
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(za, index, 0));
  if (!f) return std::nullopt;
  std::string data;
  char buf[64 * 1024];
  while (data.size() < limit) {
    if (WorkInterrupted()) return std::nullopt;
    zip_int64_t n = zip_fread(f.get(), buf, std::min(sizeof buf, limit - data.size()));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (!budget.Take(static_cast<uint64_t>(n))) return std::nullopt;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

bool HasCDA2(std::string_view bytes) {
  return bytes.find("/EmbeddedFiles") != std::string_view::npos || bytes.find("cda.xml") != std::string_view::npos;
}

std::optional<std::string> ExtractCDA2FromPDF(std::string_view bytes, InflateBudget& budget) {
  if (auto xml = extractCDA2Zlib(bytes, budget)) return xml;
  return extractCDA2Raw(bytes);
}

std::optional<std::string> ExtractCDA2FromPDF(std::string_view bytes) {
  InflateBudget budget(kCDA2InflateTotalCap);
  return ExtractCDA2FromPDF(bytes, budget);
}

std::optional<std::string> extractCDA2XMLFromZIP(const std::string& path, InflateBudget& budget) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!za) return std::nullopt;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n && !budget.Exceeded() && !WorkInterrupted(); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string name = st.name;
    std::string lower;
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!lower.ends_with(".pdf")) continue;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kCDA2ZipEntryCap) {
      log::Printf("[cda2] entry %q in %s scartata: %d byte > cap %d (FSE 2.0 multi-pagina ad alta risoluzione?)", name,
                  path, st.size, kCDA2ZipEntryCap);
      continue;
    }
    // The declared size may lie: the read itself stops at the cap.
    auto data = readEntryCapped(za.get(), index, kCDA2ZipEntryCap, budget);
    if (!data || !HasCDA2(*data)) continue;
    if (auto xml = ExtractCDA2FromPDF(*data, budget)) return xml;
  }
  return std::nullopt;
}

std::optional<std::string> extractCDA2XMLFromZIP(const std::string& path) {
  InflateBudget budget;
  return extractCDA2XMLFromZIP(path, budget);
}

std::optional<std::string> ExtractCDA2XMLFromFile(const std::string& path) {
  auto data = ReadRegularFile(path, kMaxReportFileBytes);
  if (!data) return std::nullopt;
  InflateBudget budget;  // the file read as a PDF and as a package together
  if (auto xml = ExtractCDA2FromPDF(*data, budget)) return xml;
  return extractCDA2XMLFromZIP(path, budget);
}

}  // namespace breluna::parser
