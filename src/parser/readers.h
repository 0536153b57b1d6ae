// The readers of each kind of file. Each takes the path and the document ParseFile made, and
// fills in text, type and flags; a reader never fails: what it could not read goes into
// doc.Errore (and doc.Valido where the reader says the document is unusable). Archives and
// files a reader opens are closed before it returns, on every path. Every text a reader takes
// passes text::DropControlChars before it is judged: control characters are no text.
//
//   parseRTF       rich text, through stripRTF
//   parseDOCX      word/document.xml of the archive, through docxText
//   parseZIPWithText  FSE 2.0 packages and signed containers: their .txt entries and manifest
//   parsePDFNativo the text layer; a layer that fails the quality verdict marks the PDF
//                  PDF_SCANSIONATO and is replaced by OCR
//   parseImmagine  OCR of an image
//   parseCertificato  a filled INPS certificate or its receipt
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "parser/document.h"

namespace breluna::parser {

class ZipArchive;

// Every ZIP entry is read through this limit: a longer entry is cut there without error, and a
// PDF entry declaring more is not opened.
constexpr uint64_t kZipEntryLimit = 52428800;  // 50 MiB
// The texts a package reader collects from all its entries together stop growing here, so an
// archive of many large entries cannot exhaust memory.
constexpr uint64_t kZipTotalTextLimit = 52428800;
// A text shorter than this is no usable report text.
constexpr size_t kMinReaderTextBytes = 50;

void parseRTF(const std::string& path, ParsedDocument& doc);
void parseDOCX(const std::string& path, ParsedDocument& doc);
void parseImmagine(const std::string& path, ParsedDocument& doc);
void parseZIPWithText(const std::string& path, ParsedDocument& doc);
void parsePDFNativo(const std::string& path, ParsedDocument& doc);
void parseCertificato(const std::string& path, ParsedDocument& doc);

// The CDA R2 document carried by the PDF entries of an FSE package or signed container, or none
// (an unreadable archive too).
std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path);

// Plain text of rich text: the file's control characters dropped first, then destination
// groups dropped, hex escapes decoded, control words and editor residue removed, paragraph
// marks as line feeds.
std::string stripRTF(std::string_view rtf);
// The text without the destination groups (font table, colour table, "\*" groups ...): the
// group's braces and everything inside them. A text without "{" is returned unchanged.
std::string stripRTFDestinationGroups(std::string_view rtf);
// Plain text of XML: CDATA content kept, tags become one blank, character references and HTML
// entities decoded, double blanks collapsed.
std::string stripXMLTags(std::string_view xml);
// The text of a Word body (word/document.xml) as Word lays it out: the characters of the text
// runs joined as they stand, a line feed at each paragraph end and each line or carriage break,
// a tab at each tab character of a run (tab stops of a paragraph's properties are no text);
// field instructions and deleted revisions are left out, references decoded.
std::string docxText(std::string_view xml);
// HTML character references and named entities decoded (what a browser accepts).
std::string unescapeHTML(std::string_view s);

// The whole content of a regular file (not a link) within the report size cap; the Italian
// error names the file and the reason.
Result<std::string> readWholeFile(const std::string& path);

// The "manifest.json" of an FSE 2.0 package; only what the reader uses.
struct FSE20Manifest {
  int NumPages = 0;
  bool AnyVisualContent = false;
};
// Entry `index` of an open archive, read through kZipEntryLimit.
Result<std::string> readZipEntry(const ZipArchive& zip, int64_t index);
Result<FSE20Manifest> readManifest(const ZipArchive& zip, int64_t index);
// What a package reader takes from an archive, walking its entries in order: the manifest
// (the last that decodes), the trimmed non-empty texts of the ".txt" entries without their
// control characters (together at most kZipTotalTextLimit bytes) and the number of page images.
struct ZipContents {
  std::optional<FSE20Manifest> manifest;
  std::vector<std::string> texts;
  int images = 0;
};
ZipContents readZipContents(const ZipArchive& zip);

}  // namespace breluna::parser
