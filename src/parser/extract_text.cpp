#include "parser/extract_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/msgfmt.h"
#include "common/private_dir.h"
#include "common/process.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "parser/encoding.h"
#include "parser/external_tools.h"
#include "parser/pdf_backend.h"
#include "parser/read_budget.h"
#include "parser/readers.h"

namespace fs = std::filesystem;

namespace breluna::parser {

namespace {

thread_local const OCRPageProgress* tPageProgress = nullptr;

constexpr auto kToolTimeout = std::chrono::seconds(60);

double SizeMB(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_size) / 1048576.0;
}

std::string Hex(const unsigned char* d, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 15];
  }
  return out;
}

// SHA-256 of the bytes read from fd (to its end), or "" on a read failure.
std::string DigestOf(int fd, std::string_view extra) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
  if (fd >= 0) {
    char buf[64 * 1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
    if (n < 0) return "";
  }
  EVP_DigestUpdate(ctx.get(), extra.data(), extra.size());
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), d, &len) != 1) return "";
  return Hex(d, len);
}

// What decides an OCR text besides the document: the reading's settings and the tool.
std::string OCRSettings(const Tools& tools) {
  return Sprintf("tesseract %s|-l ita --dpi 300 --psm 6|pagine %d|pdftoppm -jpeg -gray -r 300|parole %s",
                 tools["tesseract"].Version, kOCRPageCap, findUserWords());
}

// The cache's content when it is a regular file of this user (not a link) in the cache folder.
// A text beside the document ("<name>.ocr.txt") is never read: it may have arrived with the
// reports, and a planted text must never become the report's text.
std::optional<std::string> ReadValidCache(const std::string& path, const Tools& tools) {
  std::string cachePath = ocrCachePath(path, tools);
  if (cachePath.empty()) return std::nullopt;
  auto cache = OpenRegularFile(cachePath, kMaxReportFileBytes);
  if (!cache || cache->st.st_uid != ::geteuid()) return std::nullopt;
  std::string out;
  char buf[64 * 1024];
  ssize_t n;
  while ((n = ::read(cache->handle.fd(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  if (n < 0) return std::nullopt;
  return out;
}

// Written to a fresh file of a random name (never an existing file or a planted link), private
// to the user, then renamed over the cache, so a reader never sees half a cache; failures leave
// no cache and say nothing.
void WriteCache(const std::string& path, const std::string& text, const Tools& tools) {
  if (text.empty()) return;
  std::string cachePath = ocrCachePath(path, tools);
  if (cachePath.empty()) return;
  std::error_code ec;
  fs::path dir = fs::path(cachePath).parent_path();
  fs::create_directories(dir, ec);
  // The folder is the user's alone: nobody else may plant or read a text there.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return;
  (void)ReplaceFileAtomically(cachePath, text);
}

// A counting gate: at most n holders at a time.
class Gate {
 public:
  explicit Gate(int n) : free_(n) {}
  void Acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

// Whether OCR reads the file page by page: the same choice extractTextTesseract makes.
bool ReadAsPages(const std::string& path, std::string_view format) {
  std::string name = fs::path(path).filename().string();
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : text::AsciiLower(name.substr(dot));
  if (ext == ".pdf") return true;
  return !(ext == ".jpg" || ext == ".jpeg" || ext == ".png" || format == "IMMAGINE");
}

// A cached reading. Only whole readings are cached, so what a cached PDF text leaves out is the
// pages past the cap, told again from the document itself.
std::optional<std::string> FromCache(const std::string& path, std::string_view format, std::string* partial,
                                     const Tools& tools) {
  auto cached = ReadValidCache(path, tools);
  if (cached && partial && ReadAsPages(path, format)) {
    int total = pdfPageCount(path, tools);
    *partial = pagesReadNote(std::min(total, kOCRPageCap), total);
  }
  return cached;
}

// The OCR of a file, cached only when it read every page it set out to read: a page that failed
// (a tool killed at its time-out, a crash) is read again next time instead of being forgotten
// for good, and an interrupted reading is an error, never cached.
Result<std::string> ReadByOCR(const std::string& path, std::string_view format, std::string* partial,
                              bool cacheEmpty, const Tools& tools) {
  OCRCoverage cov;
  auto ocr = extractTextTesseract(path, format, &cov, tools);
  if (!ocr) return ocr;
  if (cov.pagesFailed == 0 && (cacheEmpty || ocr->size() >= kMinPDFTextBytes)) WriteCache(path, *ocr, tools);
  if (partial) *partial = pagesReadNote(cov.pagesRead, std::max(cov.pagesTotal, cov.pagesRead + cov.pagesFailed));
  return ocr;
}

Result<std::string> extractTextReal(const std::string& path, std::string_view format, std::string* partial, bool* byOCR,
                                    const Tools& tools) {
  double mb = SizeMB(path);
  if (format == "IMMAGINE") {
    if (auto cached = FromCache(path, format, partial, tools)) return std::move(*cached);
    if (mb > kOCRSizeCapMB) return Fail(Sprintf("immagine troppo grande per OCR (%.1f MB > %.1f MB)", mb, kOCRSizeCapMB));
    auto ocr = ReadByOCR(path, "IMMAGINE", partial, /*cacheEmpty=*/true, tools);
    if (!ocr) return Fail(Errorf("OCR immagine: %w", ocr.error()));
    return ocr;
  }
  if (format == "PDF_NATIVO" || format == "PDF_SCANSIONATO" || format == "CERTIFICATO_INPS") {
    auto layer = extractTextViaBackend(path, tools);
    if (layer && layer->size() >= kMinPDFTextBytes) return layer;
    if (auto cached = FromCache(path, format, partial, tools)) {
      if (byOCR) *byOCR = true;
      return std::move(*cached);
    }
    if (mb > kOCRSizeCapMB) {
      if (!layer || layer->empty()) return Fail(Sprintf("PDF troppo grande per OCR (%.1f MB > %.1f MB)", mb, kOCRSizeCapMB));
      return layer;
    }
    std::string ocrPartial;
    auto ocr = ReadByOCR(path, format, &ocrPartial, /*cacheEmpty=*/false, tools);
    if (ocr && ocr->size() >= kMinPDFTextBytes) {
      if (partial) *partial = std::move(ocrPartial);
      if (byOCR) *byOCR = true;
      return ocr;
    }
    // A reading stopped by a cancelled or timed-out analysis says so, not that OCR found nothing.
    if (WorkInterrupted()) return Fail(readInterruptedReason());
    if (!layer && !ocr) return Fail(Sprintf("pdftotext: %v; OCR: %v", layer.error(), ocr.error()));
    if (!layer) return Fail(layer.error());
    if (layer->empty()) return Fail("nessun testo estratto (PDF scansionato, OCR non disponibile)");
    return layer;
  }
  return Fail(Sprintf("formato %s non supportato per estrazione testo", format));
}

}  // namespace

ScopedOCRPageProgress::ScopedOCRPageProgress(OCRPageProgress fn) : fn_(std::move(fn)), previous_(tPageProgress) {
  tPageProgress = &fn_;
}
ScopedOCRPageProgress::~ScopedOCRPageProgress() { tPageProgress = previous_; }

std::string ocrCacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/BRELUNA/ocr";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/BRELUNA/ocr";
  return "";
}

std::string ocrCachePath(const std::string& path, const Tools& tools) {
  std::string dir = ocrCacheDir();
  if (dir.empty()) return "";
  auto doc = OpenRegularFile(path, kMaxReportFileBytes);
  if (!doc) return "";
  std::string content = DigestOf(doc->handle.fd(), "");
  std::string settings = DigestOf(-1, OCRSettings(tools));
  if (content.empty() || settings.empty()) return "";
  return dir + "/" + content + "-" + settings.substr(0, 16) + ".txt";
}

std::string pagesReadNote(int read, int total) {
  return read < total ? Sprintf("letti %d di %d pagine", read, total) : "";
}

int pdfPageCount(const std::string& pdfPath, const Tools& tools) {
  const ExternalTool& tool = tools["pdftotext"];
  if (tool.Path.empty()) return 0;
  // The tool reads the file opened here, never its path again (swapped meanwhile for a link).
  auto file = OpenRegularFile(pdfPath, kMaxReportFileBytes);
  if (!file) return 0;
  ProcessOptions opt;
  opt.timeout = std::chrono::seconds(10);
  opt.maxOutput = 4u << 20;
  opt.inheritFd = file->handle.fd();
  // Only the page breaks are counted; a text layer this short is what sent the PDF to OCR.
  auto r = RunProcess({tool.Path, "-q", InheritedPath(opt.inheritFd), "-"}, opt);
  if (!r || !r->Succeeded() || r->truncated) return 0;
  return static_cast<int>(std::count(r->output.begin(), r->output.end(), '\f'));
}

Result<std::string> extractText(const std::string& path, std::string_view format, std::string* partial, bool* byOCR,
                                const TextExtractor& replacement, const Tools& tools) {
  if (partial) partial->clear();
  if (byOCR) *byOCR = format == "IMMAGINE";
  auto r = replacement ? replacement(path, format) : extractTextReal(path, format, partial, byOCR, tools);
  if (r) *r = text::DropControlChars(std::move(*r));
  return r;
}

Result<std::string> extractTextTesseract(const std::string& path, std::string_view format, OCRCoverage* coverage,
                                         const Tools& tools) {
  if (!tools.Has("tesseract")) return Fail("tesseract non installato");
  Result<std::string> r =
      ReadAsPages(path, format) ? ocrPDFViaImages(path, kOCRWorkers, coverage, tools) : ocrSingleImage(path, tools);
  if (!r) return r;
  return fixOCRSplitWords(*r);
}

namespace {

// Tesseract on one image named `input` to it: a report's opened file ("/dev/fd/N", handed over
// as `inheritFd`) or a page image the program drew in its private folder.
Result<std::string> runTesseract(const std::string& input, int inheritFd, const ExternalTool& tess) {
  if (tess.Path.empty()) return Fail("tesseract non installato");
  std::vector<std::string> argv = {tess.Path, input, "stdout", "-l", "ita", "--dpi", "300", "--psm", "6"};
  if (std::string words = findUserWords(); !words.empty()) {
    argv.push_back("--user-words");
    argv.push_back(words);
  }
  ProcessOptions opt;
  opt.timeout = kToolTimeout;
  opt.env = tesseractEnvironment(tess.Path);
  opt.maxOutput = 16u << 20;
  opt.inheritFd = inheritFd;
  auto r = RunProcess(argv, opt);
  if (!r) return Fail(Errorf("tesseract fallito: %w", r.error()));
  if (!r->Succeeded()) return Fail(Errorf("tesseract fallito: %w", Error(r->Describe())));
  return std::string(text::TrimSpace(r->output));
}

}  // namespace

Result<std::string> ocrSingleImage(const std::string& imagePath, const Tools& tools) {
  if (!tools.Has("tesseract")) return Fail("tesseract non installato");
  // The tool reads the file opened here, never its path again (swapped meanwhile for a link).
  auto file = OpenRegularFile(imagePath, kMaxReportFileBytes);
  if (!file) return Fail(Errorf("tesseract fallito: %w", file.error()));
  return runTesseract(InheritedPath(file->handle.fd()), file->handle.fd(), tools["tesseract"]);
}

Result<std::string> ocrPDFViaImages(const std::string& pdfPath, int workers, OCRCoverage* coverage, const Tools& tools) {
  if (!tools.Has("pdftoppm")) return Fail("pdftoppm non installato (necessario per OCR su PDF)");
  auto dir = PrivateTempDir::Create("tormex-ocr-");
  if (!dir) return Fail(Errorf("creazione dir temp: %w", dir.error()));

  // The tool reads the file opened here, never its path again (swapped meanwhile for a link).
  auto file = OpenRegularFile(pdfPath, kMaxReportFileBytes);
  if (!file) return Fail(Errorf("pdftoppm fallito: %w", file.error()));
  ProcessOptions opt;
  opt.timeout = kToolTimeout;
  opt.maxOutput = 64 * 1024;
  opt.inheritFd = file->handle.fd();
  // Only the pages that will be read are rendered: a scan of thousands of pages costs the same
  // as one of ten.
  auto render = RunProcess({tools["pdftoppm"].Path, "-f", "1", "-l", std::to_string(kOCRPageCap), "-jpeg",
                            "-gray", "-r", "300", InheritedPath(opt.inheritFd), dir->path() + "/page"},
                           opt);
  if (!render) return Fail(Errorf("pdftoppm fallito: %w", render.error()));
  if (!render->Succeeded()) return Fail(Errorf("pdftoppm fallito: %w", Error(render->Describe())));

  std::vector<std::string> pages;
  std::error_code ec;
  for (fs::directory_iterator it(dir->path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (text::AsciiLower(name).ends_with(".jpg")) pages.push_back(name);
  }
  if (ec) return Fail(ec.message());
  std::sort(pages.begin(), pages.end());
  if (pages.size() > static_cast<size_t>(kOCRPageCap)) pages.resize(kOCRPageCap);
  if (pages.empty()) return Fail("pdftoppm non ha generato immagini");

  std::vector<std::string> texts(pages.size());
  std::vector<char> failed(pages.size(), 0);
  Gate gate(std::max(1, std::min<int>(static_cast<int>(pages.size()), workers)));
  std::vector<std::thread> threads;
  threads.reserve(pages.size());
  std::stop_token stop = CurrentStopToken();  // the pages belong to the caller's work
  WorkDeadline deadline = CurrentDeadline();
  const OCRPageProgress* heard = tPageProgress;
  std::mutex heardMu;
  int pagesDone = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    threads.emplace_back([&, i] {
      ScopedStopToken scope(stop);
      ScopedDeadline inTime(deadline);
      gate.Acquire();
      if (WorkInterrupted()) {
        gate.Release();
        return;
      }
      auto t = runTesseract(dir->path() + "/" + pages[i], -1, tools["tesseract"]);  // drawn here, in the private folder
      gate.Release();
      if (!t) failed[i] = 1;  // dropped from the text, and told as a page not read
      else if (!text::TrimSpace(*t).empty()) texts[i] = std::move(*t);
      if (heard && *heard) {
        std::lock_guard lock(heardMu);
        (*heard)(++pagesDone, static_cast<int>(pages.size()));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Pages read before a stop are a fragment of the report, never its text.
  if (WorkInterrupted()) return Fail(readInterruptedReason());
  if (coverage) {
    coverage->pagesFailed = static_cast<int>(std::count(failed.begin(), failed.end(), 1));
    coverage->pagesRead = static_cast<int>(pages.size()) - coverage->pagesFailed;
    coverage->pagesTotal = std::max(static_cast<int>(pages.size()), pdfPageCount(pdfPath, tools));
  }

  std::vector<std::string> parts;
  for (auto& t : texts) {
    if (!t.empty()) parts.push_back(std::move(t));
  }
  return text::Join(parts, "\n\n");
}

std::string findUserWords() {
  static const std::string path = [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    for (fs::path candidate : {exe.parent_path() / "data" / "tesseract_medical_words.txt",
                               exe.parent_path() / "tesseract_medical_words.txt"}) {
      if (fs::exists(candidate, ec)) return candidate.string();
    }
    return std::string();
  }();
  return path;
}

}  // namespace breluna::parser
