// Hand-made PDFs for tests.
//
// A minimal PDF with a real text layer, written by hand: one page per entry of `pages`, each line
// of a page drawn in Helvetica. Enough for pdftotext and pdftoppm.
#pragma once
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace breluna::testutil {

inline std::string TextPDF(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objs;
  const size_t n = pages.size();
  // 1 catalog, 2 pages, 3 font, then per page: page object, content stream.
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (size_t i = 0; i < n; ++i) {
    std::string content = "BT /F1 12 Tf 14 TL 60 780 Td\n";
    for (const auto& line : pages[i]) {
      std::string esc;
      for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') esc += '\\';
        esc += c;
      }
      content += "(" + esc + ") Tj T*\n";
    }
    content += "ET";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}


// A PDF that announces embedded files and holds `streams` flate streams of `size` zero bytes:
// a few kilobytes per stream that inflate a thousandfold.
inline std::string ZeroStreamPDF(int streams, size_t size) {
  std::string raw(size, '\0');
  uLongf n = compressBound(raw.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  z.resize(n);
  std::string pdf = "%PDF-1.7\n1 0 obj << /Type /Catalog /Names << /EmbeddedFiles 2 0 R >> >> endobj\n";
  for (int i = 0; i < streams; ++i)
    pdf += std::to_string(i + 3) + " 0 obj << /Length " + std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\n" + z +
           "\nendstream\nendobj\n";
  return pdf + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// A package of 30 such PDFs, each of 17 streams of 17 MiB of zeros: some 30 KB on disk.
inline std::string WriteZeroBombPackage(const TempDir& dir, const std::string& name) {
  std::string pdf = ZeroStreamPDF(17, 17u << 20);
  std::map<std::string, std::string> entries;
  for (int i = 0; i < 30; ++i) entries["allegato" + std::to_string(100 + i) + ".pdf"] = pdf;
  return dir.WriteZip(name, entries);
}

}  // namespace breluna::testutil
