#include "parser/pdf_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "common/cancel.h"
#include "common/clock.h"
#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/process.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "parser/encoding.h"
#include "parser/external_tools.h"

namespace breluna::parser {

namespace {

class PdfiumStubBackend final : public PDFTextBackend {
 public:
  bool Available() const override { return false; }
  Result<std::string> Extract(const std::string&) const override {
    return Fail("backend PDFium non incluso in questo programma");
  }
  std::string Name() const override { return "pdfium-stub"; }
};

PDFBackendMode ProcessMode() {
  static const PDFBackendMode mode = [] {
    const char* v = std::getenv("TORMEX_PDF_BACKEND");
    return pdfBackendModeFromValue(v ? v : "");
  }();
  return mode;
}

struct DiffLog {
  std::mutex mu;
  std::once_flag once;
  std::FILE* file = nullptr;  // null when the folder or file could not be made
};
DiffLog& TheDiffLog() {
  static DiffLog l;
  return l;
}

void logBackendDiff(const std::string& path, const Result<std::string>& a, const Result<std::string>& b) {
  DiffLog& l = TheDiffLog();
  std::call_once(l.once, [&] {
    const char* env = std::getenv("TORMEX_PDF_BACKEND_DIFF_DIR");
    std::string dir(text::TrimSpace(env ? env : ""));
    std::error_code ec;
    if (dir.empty()) dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) return;
    std::filesystem::create_directories(dir, ec);
    if (ec) return;
    // The lines name patients' files: private to the user, never through a planted link, and
    // the folder's own mode (often the shared temporary folder) is left as it is.
    std::string file = Sprintf("%s/pdf_backend_diff_%d.jsonl", dir, static_cast<int>(::getpid()));
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::fchmod(fd, 0600) != 0 ||
        !(l.file = ::fdopen(fd, "a")))
      ::close(fd);
  });
  if (!l.file) return;
  std::string line;
  try {
    line = backendDiffLine(path, a, b) + "\n";
  } catch (...) {
    return;  // an entry that cannot be encoded is skipped
  }
  std::lock_guard lock(l.mu);
  std::fwrite(line.data(), 1, line.size(), l.file);
  std::fflush(l.file);
}

Json Outcome(const Result<std::string>& r) {
  Json j = {{"len", r ? r->size() : 0}};
  if (!r) j["err"] = r.error().message;
  return j;
}

bool IsTokenRune(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == U'à' || c == U'è' || c == U'é' || c == U'ì' ||
         c == U'ò' || c == U'ù';
}

std::set<std::string> TokenizeForSim(std::string_view s) {
  std::set<std::string> out;
  std::string lower = text::ToLower(s), cur;
  auto flush = [&] {
    if (cur.size() >= 3) out.insert(cur);
    cur.clear();
  };
  for (size_t i = 0; i < lower.size();) {
    int len;
    char32_t c = text::DecodeRune(lower, i, &len);
    if (IsTokenRune(c)) {
      cur.append(lower, i, len);
    } else {
      flush();
    }
    i += len;
  }
  flush();
  return out;
}

}  // namespace

const PDFTextBackend& pdftotextBackend() {
  static const PdftotextBackend b;
  return b;
}
const PDFTextBackend& pdfiumStubBackend() {
  static const PdfiumStubBackend b;
  return b;
}

PDFBackendMode pdfBackendModeFromValue(std::string_view value) {
  std::string v = text::ToLower(text::TrimSpace(value));
  if (v == "pdfium") return PDFBackendMode::PdfiumOnly;
  if (v == "both" || v == "dual" || v == "compare") return PDFBackendMode::Compare;
  return PDFBackendMode::PdftotextWithFallback;
}

Result<std::string> PdftotextBackend::Extract(const std::string& path) const { return extractTextPdftotext(path, tools_); }

Result<std::string> extractTextViaBackend(const std::string& path, const Tools& tools) {
  switch (ProcessMode()) {
    case PDFBackendMode::PdfiumOnly: return pdfiumStubBackend().Extract(path);
    case PDFBackendMode::Compare: return runBothBackends(path, tools);
    default: return extractConFallback(PdftotextBackend(tools), pdfiumStubBackend(), path);
  }
}

Result<std::string> extractTextPdftotext(const std::string& path, const Tools& tools) {
  if (!tools.Has("pdftotext")) return Fail("pdftotext non installato");
  // The tool reads the file opened here, never its path again (swapped meanwhile for a link).
  auto file = OpenRegularFile(path, kMaxReportFileBytes);
  if (!file) return Fail(Errorf("pdftotext fallito: %w", file.error()));
  ProcessOptions opt;
  opt.timeout = std::chrono::seconds(10);
  opt.inheritFd = file->handle.fd();
  auto r = RunProcess({tools["pdftotext"].Path, "-layout", InheritedPath(opt.inheritFd), "-"}, opt);
  if (!r) return Fail(Errorf("pdftotext fallito: %w", r.error()));
  if (!r->Succeeded()) return Fail(Errorf("pdftotext fallito: %w", Error(r->Describe())));
  return fixOCRSplitWords(text::TrimSpace(r->output));
}

Result<std::string> extractConFallback(const PDFTextBackend& primary, const PDFTextBackend& fallback,
                                       const std::string& path) {
  if (primary.Available()) return primary.Extract(path);
  if (fallback.Available()) {
    static std::once_flag logged;
    std::call_once(logged, [&] {
      log::Printf("[pdf-backend] %s non disponibile (tools/poppler mancante o runtime VC++ assente): estrazione via %s. %s",
                  primary.Name(), fallback.Name(), missingToolHint("pdftotext"));
    });
    return fallback.Extract(path);
  }
  return Fail(Sprintf("nessun backend PDF disponibile: %s non trovato in tools/ e %s non inizializzato", primary.Name(),
                      fallback.Name()));
}

Result<std::string> runBothBackends(const std::string& path, const Tools& tools) {
  std::stop_token stop = CurrentStopToken();
  WorkDeadline deadline = CurrentDeadline();
  auto a = std::async(std::launch::async, [&] {
    ScopedStopToken scope(stop);
    ScopedDeadline inTime(deadline);
    return PdftotextBackend(tools).Extract(path);
  });
  auto b = std::async(std::launch::async, [&] { return pdfiumStubBackend().Extract(path); });
  Result<std::string> ra = a.get();
  Result<std::string> rb = b.get();
  logBackendDiff(path, ra, rb);
  if (ra) return ra;
  if (rb) return rb;
  return ra;
}

std::string backendDiffLine(const std::string& path, const Result<std::string>& a, const Result<std::string>& b) {
  bool both = a && b;
  Json j;
  j["file"] = path;
  j["ts"] = FormatRFC3339(Now());
  j["pdftotext"] = Outcome(a);
  j["pdfium"] = Outcome(b);
  j["sim"] = both ? lexicalSimilarity(*a, *b) : 0.0;
  j["identical"] = both && *a == *b;
  return DumpJSON(j);
}

double lexicalSimilarity(std::string_view a, std::string_view b) {
  auto ta = TokenizeForSim(a), tb = TokenizeForSim(b);
  if (ta.empty() && tb.empty()) return 1;
  if (ta.empty() || tb.empty()) return 0;
  size_t inter = 0;
  for (const auto& t : ta) inter += tb.count(t);
  return double(inter) / double(ta.size() + tb.size() - inter);
}

}  // namespace breluna::parser
