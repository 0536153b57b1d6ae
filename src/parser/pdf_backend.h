// The text layer of a PDF, read through an exchangeable backend. TORMEX_PDF_BACKEND chooses:
//   unset or any other word   pdftotext, with the PDFium backend as fallback (the default)
//   "pdfium"                  the PDFium backend alone (a placeholder here: never available)
//   "both", "dual", "compare" both side by side; one JSON line per PDF is appended to
//                             pdf_backend_diff_<pid>.jsonl in TORMEX_PDF_BACKEND_DIFF_DIR (or the
//                             temporary folder), and pdftotext's text is the result
//
//   auto text = extractTextViaBackend("/referti/lettera.pdf");
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "parser/external_tools.h"

namespace breluna::parser {

class PDFTextBackend {
 public:
  virtual ~PDFTextBackend() = default;
  // Whether the backend can run now.
  virtual bool Available() const = 0;
  virtual Result<std::string> Extract(const std::string& path) const = 0;
  virtual std::string Name() const = 0;
};

// pdftotext from the programs it is given (external_tools.h).
class PdftotextBackend final : public PDFTextBackend {
 public:
  explicit PdftotextBackend(Tools tools = {}) : tools_(std::move(tools)) {}
  bool Available() const override { return tools_.Has("pdftotext"); }
  Result<std::string> Extract(const std::string& path) const override;
  std::string Name() const override { return "pdftotext"; }

 private:
  Tools tools_;
};

// The two backends (one instance each, made at first use); pdftotext is the installed one.
const PDFTextBackend& pdftotextBackend();
const PDFTextBackend& pdfiumStubBackend();

enum class PDFBackendMode { PdftotextWithFallback, PdfiumOnly, Compare };
// The mode a value of TORMEX_PDF_BACKEND selects (trimmed, any case).
PDFBackendMode pdfBackendModeFromValue(std::string_view value);

// The text layer by the process's mode (read once from the environment), pdftotext from `tools`.
Result<std::string> extractTextViaBackend(const std::string& path, const Tools& tools = {});
// pdftotext -layout FILE - : trimmed and passed through the split-word fixes.
Result<std::string> extractTextPdftotext(const std::string& path, const Tools& tools = {});
// The primary's result when it is available (its error included), else the fallback's, else
// "nessun backend PDF disponibile: ...".
Result<std::string> extractConFallback(const PDFTextBackend& primary, const PDFTextBackend& fallback,
                                       const std::string& path);
// Both backends at the same time; the comparison line is written; pdftotext's text when it
// succeeded, else PDFium's, else pdftotext's error.
Result<std::string> runBothBackends(const std::string& path, const Tools& tools = {});
// The comparison line for one PDF, as written to the log (compact JSON, no line feed).
std::string backendDiffLine(const std::string& path, const Result<std::string>& pdftotext,
                            const Result<std::string>& pdfium);

// Jaccard index of the two texts' token sets (lower-cased runs of a-z, 0-9, à è é ì ò ù of at
// least 3 bytes). Two empty sets: 1; one empty: 0.
double lexicalSimilarity(std::string_view a, std::string_view b);

}  // namespace breluna::parser
