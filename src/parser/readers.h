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
#include "parser/extract_text.h"

namespace breluna::parser {

class ZipArchive;
class InflateBudget;

// Every ZIP entry is read through this limit: a longer entry is cut there without error, and a
// PDF entry declaring more is not opened.
constexpr uint64_t kZipEntryLimit = 52428800;  // 50 MiB
// A rich-text file larger than this is not read (pictures included, no report comes near it).
constexpr uint64_t kMaxRTFFileBytes = 64ull << 20;
// A text shorter than this is no usable report text.
constexpr size_t kMinReaderTextBytes = 50;

void parseRTF(const std::string& path, ParsedDocument& doc);
void parseDOCX(const std::string& path, ParsedDocument& doc);
// The readers that take a text by extraction read it through `extract` when one is given
// (extract_text.h), else from the file with the programs of `tools`.
void parseImmagine(const std::string& path, ParsedDocument& doc, const TextExtractor& extract = {},
                   const Tools& tools = {});
void parseZIPWithText(const std::string& path, ParsedDocument& doc);
// The same within the package's budget (shared with extractCDA2FromZIP of the same file). A
// package whose entries together pass the budget, whose text parts (blank ones too) pass
// kMaxReportTextBytes, or whose reading is cancelled or out of time, is not read: Valido false
// and the reason in Errore.
void parseZIPWithText(const std::string& path, ParsedDocument& doc, InflateBudget& budget);
void parsePDFNativo(const std::string& path, ParsedDocument& doc, const TextExtractor& extract = {},
                    const Tools& tools = {});
void parseCertificato(const std::string& path, ParsedDocument& doc, const TextExtractor& extract = {},
                      const Tools& tools = {});

// The CDA R2 document carried by the PDF entries of an FSE package or signed container, or none
// (an unreadable archive too).
std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path);
std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path, InflateBudget& budget);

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
// Entry `index` of an open archive, read through kZipEntryLimit (and the budget when given).
Result<std::string> readZipEntry(const ZipArchive& zip, int64_t index, InflateBudget* budget = nullptr);
Result<FSE20Manifest> readManifest(const ZipArchive& zip, int64_t index, InflateBudget* budget = nullptr);
// What a package reader takes from an archive, walking its entries in order: the manifest
// (the last that decodes), the trimmed non-empty texts of the ".txt" entries without their
// control characters and the number of page images. The text parts, blank bytes included, may
// total kMaxReportTextBytes; past it (or past the budget) the walk stops and says so.
struct ZipContents {
  std::optional<FSE20Manifest> manifest;
  std::vector<std::string> texts;
  int images = 0;
  bool overTextCap = false;
  bool interrupted = false;  // the work was cancelled or ran out of time
};
ZipContents readZipContents(const ZipArchive& zip);
ZipContents readZipContents(const ZipArchive& zip, InflateBudget& budget);

}  // namespace breluna::parser
