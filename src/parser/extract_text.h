// Text extraction for the format readers: the text layer of a PDF through the PDF text backend,
// with OCR (pdftoppm page images read by tesseract) when the layer fails or is too short, and
// the OCR of images. OCR results are cached in the user's own cache folder, under the hash of the
// document's content and of the OCR settings; a text file beside the document is never read.
//
//   auto text = extractText(path, "PDF_NATIVO");    // or "IMMAGINE", "CERTIFICATO_INPS", ...
//   if (!text) doc.Errore = Sprintf("estrazione testo: %v", text.error());
//
// A caller may hand the readers a TextExtractor of its own in place of the reading (a test: a
// text layer that fails, an OCR of noise). The programs the reading runs are the `tools` it is
// given (external_tools.h), the installed ones unless the caller hands others.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "parser/external_tools.h"

namespace breluna::parser {

constexpr double kOCRSizeCapMB = 10.0;   // OCR is refused above this size
constexpr int kOCRPageCap = 10;          // only the first pages of a PDF are read by OCR
constexpr size_t kMinPDFTextBytes = 50;  // a shorter PDF text counts as missing
constexpr int kOCRWorkers = 4;           // pages of one PDF read at the same time

// A file's text for a kind, in place of the reading of the file; an empty one is the reading.
using TextExtractor = std::function<Result<std::string>(const std::string& path, std::string_view format)>;

// The text of a file for a kind ("IMMAGINE", "PDF_NATIVO", "PDF_SCANSIONATO",
// "CERTIFICATO_INPS") without its control characters (text::DropControlChars; a replacement's
// text too), or an error whose text the reader reports. When the text covers only some pages of
// the document (the page cap, a page OCR could not read), `partial` receives what was read in the
// physician's words ("letti 10 di 14 pagine"); else it is cleared. `byOCR`, when given, tells
// whether the text came from OCR (a PDF whose text layer was missing or too short is read as a
// scan), so the reader can say the document is a scan. With a `replacement` the text is its
// answer: `partial` stays cleared and `byOCR` tells only whether the kind is an image.
Result<std::string> extractText(const std::string& path, std::string_view format, std::string* partial = nullptr,
                                bool* byOCR = nullptr, const TextExtractor& replacement = {}, const Tools& tools = {});

// The pages an OCR of a PDF covered: read (with text or blank), failed, and the document's own
// count (0 when it could not be told).
struct OCRCoverage {
  int pagesRead = 0;
  int pagesFailed = 0;
  int pagesTotal = 0;
};
// "letti R di T pagine" when R < T, else "".
std::string pagesReadNote(int read, int total);
// The pages of a PDF as its text layer's page breaks count them (pdftotext), 0 when unknown.
int pdfPageCount(const std::string& pdfPath, const Tools& tools = {});

// OCR of a file: a PDF (by extension, any case) is rendered page by page, anything else is read
// as one image (`coverage` then stays as given).
Result<std::string> extractTextTesseract(const std::string& path, std::string_view format,
                                         OCRCoverage* coverage = nullptr, const Tools& tools = {});
Result<std::string> ocrSingleImage(const std::string& imagePath, const Tools& tools = {});
// The first kOCRPageCap page images, read by `workers` tesseract processes at most at a time;
// pages that fail are dropped, the rest joined by a blank line. A reading cancelled or out of
// time is no reading: its error is readInterruptedReason(), never the pages read before the stop.
// `coverage`, when given, receives the pages read, failed and in the document.
Result<std::string> ocrPDFViaImages(const std::string& pdfPath, int workers = kOCRWorkers,
                                    OCRCoverage* coverage = nullptr, const Tools& tools = {});
// Who hears of the pages an OCR of a PDF has read, (pages read, pages to read), while the reading
// runs: installed on the thread that asks for the text, for the stretch of work it covers, and
// called from the page threads one call at a time. Nothing hears of them when none is installed.
using OCRPageProgress = std::function<void(int done, int total)>;
class ScopedOCRPageProgress {
 public:
  explicit ScopedOCRPageProgress(OCRPageProgress fn);
  ~ScopedOCRPageProgress();
  ScopedOCRPageProgress(const ScopedOCRPageProgress&) = delete;
  ScopedOCRPageProgress& operator=(const ScopedOCRPageProgress&) = delete;

 private:
  OCRPageProgress fn_;
  const OCRPageProgress* previous_;
};

// The per-user OCR cache folder: $XDG_CACHE_HOME/BRELUNA/ocr, else ~/.cache/BRELUNA/ocr; ""
// when neither is known (nothing is cached then).
std::string ocrCacheDir();
// The cache file of a document: in ocrCacheDir(), named by the SHA-256 of the document's content
// and of the OCR settings (tool version, language, resolution, page cap, word list), so a changed
// scan or other settings never meet an old text. "" when the document cannot be read.
std::string ocrCachePath(const std::string& path, const Tools& tools = {});
// The OCR word list "tesseract_medical_words.txt" (data/ beside the program, then beside it),
// or "" when there is none. Looked up once.
std::string findUserWords();

}  // namespace breluna::parser
