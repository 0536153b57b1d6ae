#include "parser/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/cancel.h"
#include "common/clock.h"
#include "common/msgfmt.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "parser/parse_file.h"

namespace breluna::parser {
namespace {

Result<std::vector<DirEntry>> SystemList(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return Fail(Sprintf("open %s: %s", folder, std::strerror(errno)));
  std::vector<DirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{name, e->d_type == DT_DIR, ""};
    if (e->d_type != DT_DIR && e->d_type != DT_REG) {
      // Never stat through a link: a link to another folder or to a device is reported, not
      // followed.
      struct stat st {};
      if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isDir = S_ISDIR(st.st_mode);
        if (!entry.isDir) entry.skip = NonRegularReason(st);
        if (S_ISLNK(st.st_mode)) {
          struct stat target {};
          entry.linkToDir = ::fstatat(::dirfd(d), name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
      }
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Whether a non-regular entry is worth a line among the reports: one named like a report, or a
// link to a folder the physician may expect to be read.
bool listedAsSkipped(const DirEntry& e) { return !e.skip.empty() && (documentoDaLeggere(e.name) || e.linkToDir); }

}  // namespace

bool skippedSubfolder(std::string_view name) {
  std::string l = text::ToLower(name);
  return l == ".git" || l == "docs" || l == "da stampare";
}

Result<std::vector<DirEntry>> ListDirectory(const std::string& folder) { return SystemList(folder); }

bool documentoDaLeggere(std::string_view name) {
  std::string ext = lowerExtension(name);
  static const char* kExt[] = {".pdf", ".png", ".jpg", ".jpeg", ".rtf", ".docx"};
  if (std::none_of(std::begin(kExt), std::end(kExt), [&](const char* e) { return ext == e; })) return false;
  std::string l = text::ToLower(name);
  return !(l.starts_with("certificato_") || l.starts_with("certificato-")) || nomeCertificatoPrecedente(name);
}

bool certificatoNonLetto(std::string_view name) {
  std::string ext = lowerExtension(name);
  static const char* kExt[] = {".pdf", ".png", ".jpg", ".jpeg", ".rtf", ".docx"};
  if (std::none_of(std::begin(kExt), std::end(kExt), [&](const char* e) { return ext == e; })) return false;
  return !documentoDaLeggere(name);
}

std::string formatoNonLetto(std::string_view name) {
  std::string ext = lowerExtension(name);
  static const char* kExt[] = {".xml", ".p7m", ".zip", ".tif", ".tiff", ".heic", ".doc",
                               ".odt", ".bmp", ".gif", ".webp"};
  if (std::none_of(std::begin(kExt), std::end(kExt), [&](const char* e) { return ext == e; })) return "";
  std::string upper = ext.substr(1);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "non letto: il formato " + upper +
         " non è letto; se è un referto, salvarlo come PDF, immagine PNG o JPEG, DOCX o RTF";
}

bool nomeCertificatoPrecedente(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string l = text::ToLower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  constexpr std::string_view kPrefix = "certificato_";
  if (!l.starts_with(kPrefix)) return false;
  size_t end = kPrefix.size();
  while (end < l.size() && text::IsAsciiDigit(static_cast<unsigned char>(l[end]))) ++end;
  return end > kPrefix.size() && end < l.size() && l[end] == '_';
}

int contaDocumenti(const std::string& folder, int depth, const DirLister& list) {
  auto entries = list(folder);
  if (!entries) return 0;
  int n = 0;
  for (const auto& e : *entries) {
    if (e.isDir) {
      if (depth > 0 && !skippedSubfolder(e.name)) n += contaDocumenti(Join(folder, e.name), depth - 1, list);
    } else if (e.skip.empty() ? documentoDaLeggere(e.name) || certificatoNonLetto(e.name) || !formatoNonLetto(e.name).empty()
                              : listedAsSkipped(e)) {
      ++n;
    }
  }
  return n;
}

namespace {

ParsedDocument Unread(const std::string& name, const std::string& rel, std::string why) {
  ParsedDocument d;
  d.NomeFile = name;
  d.Percorso = rel + name;
  d.Formato = FormatoFile::SCONOSCIUTO;
  d.Errore = std::move(why);
  d.Valido = false;
  return d;
}

using Digest = std::array<unsigned char, 32>;

// The SHA-256 of a report file's bytes, read through the gate every reader uses; nothing when
// the gate refuses the file (its reader then says why).
std::optional<Digest> ContentDigest(const std::string& path) {
  auto f = OpenRegularFile(path, kMaxReportFileBytes);
  if (!f) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char buf[64 * 1024];
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(f->handle.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > kMaxReportFileBytes) return std::nullopt;  // grew while read: the reader refuses it
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  }
  Digest d{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), d.data(), &len) != 1 || len != d.size()) return std::nullopt;
  return d;
}

// A file name that says the file is a copy of another: «Copia di lettera.pdf», «lettera (1).pdf»,
// «lettera (copia).pdf», «lettera - Copia.pdf».
bool nameMarksCopy(std::string_view name) {
  std::string l = text::ToLower(name);
  if (size_t dot = l.rfind('.'); dot != std::string::npos) l.resize(dot);
  for (std::string_view p : {"copia di ", "copia_di_", "copia di_", "copy of ", "copia-di-"})
    if (l.starts_with(p)) return true;
  for (std::string_view m : {"(copia)", "(copy)", " - copia", " - copy", "_copia", " copia"})
    if (l.ends_with(m)) return true;
  // A counter in brackets at the end of the name, as a browser or a file manager adds it.
  size_t open = l.rfind('(');
  if (open != std::string::npos && l.ends_with(")") && open + 2 < l.size()) {
    std::string_view digits = std::string_view(l).substr(open + 1, l.size() - open - 2);
    if (digits.size() <= 3 && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

// One scan of a folder and its subfolders: the documents in scan order and, by content, the
// files read so far, so that a copy of a report (a letter saved twice, an export repeated in a
// subfolder) is read once.
struct Scanner {
  const DirLister& list;
  const TextExtractor& extract;
  const Tools& tools;
  const std::function<void(const std::string&)>& onFile;
  WorkDeadline deadline;  // a monotonic time: the budget measures time spent, it dates nothing
  Time now;               // the analysis's «now», for the reports' dates
  std::vector<ParsedDocument> docs;
  std::map<Digest, size_t> readByContent;  // -> index in docs

  void read(const std::string& path, const std::string& name, const std::string& rel) {
    std::optional<Digest> digest = ContentDigest(path);
    if (digest) {
      if (auto seen = readByContent.find(*digest); seen != readByContent.end()) {
        // Of two identical files the one whose name marks a copy is left out, whichever comes
        // first in the folder's order.
        // The reading is the same bytes', so it is not repeated: the original takes it over.
        // A copy names its original by the place in the folder: two subfolders may each hold a
        // «referto.pdf», and only one of them is the file repeated.
        if (nameMarksCopy(docs[seen->second].NomeFile) && !nameMarksCopy(name)) {
          const std::string copyPlace = docs[seen->second].Percorso;
          ParsedDocument original = docs[seen->second];
          original.NomeFile = name;
          original.Percorso = rel + name;
          original.CopiaDi.clear();
          for (auto& d : docs)
            if (d.CopiaDi == copyPlace) d.CopiaDi = original.Percorso;
          docs[seen->second].CopiaDi = original.Percorso;
          docs.push_back(std::move(original));
          seen->second = docs.size() - 1;
          return;
        }
        ParsedDocument copy = docs[seen->second];
        copy.CopiaDi = copy.Percorso;
        copy.NomeFile = name;
        copy.Percorso = rel + name;
        docs.push_back(std::move(copy));
        return;
      }
    }
    // The time budget holds inside the reading too: a single report that would run past it
    // (a package that inflates for minutes, a long OCR) gives up at the deadline.
    std::optional<ScopedDeadline> inTime;
    if (deadline != WorkDeadline::max()) inTime.emplace(deadline);
    auto doc = ParseFile(path, now, extract, tools);
    inTime.reset();
    if (doc) doc->Percorso = rel + name;
    docs.push_back(doc ? std::move(*doc) : Unread(name, rel, doc.error().message));
    if (digest) readByContent.emplace(*digest, docs.size() - 1);
  }

  // From the deadline on, the remaining reports are listed unread so the picture is built from
  // those already read; a cancelled scan stops where it is.
  // `rel` is the folder's place under the one the scan started from ("" or "2024/").
  Status scan(const std::string& folder, int depth, const std::string& rel = "") {
    auto entries = list(folder);
    if (!entries) return Fail(Errorf("lettura directory %s: %w", folder, entries.error()));
    for (const auto& e : *entries) {
      if (StopRequested()) return Fail(std::string(kScanCancelled));
      if (e.isDir) {
        if (depth > 0 && !skippedSubfolder(e.name)) {
          // A subfolder that cannot be listed contributes nothing.
          if (auto sub = scan(Join(folder, e.name), depth - 1, rel + e.name + "/"); !sub && StopRequested()) return sub;
        }
        continue;
      }
      if (!e.skip.empty()) {
        if (!listedAsSkipped(e)) continue;
        if (onFile) onFile(e.name);
        docs.push_back(Unread(e.name, rel, "non letto: " + e.skip));
        continue;
      }
      if (certificatoNonLetto(e.name)) {
        if (onFile) onFile(e.name);
        docs.push_back(Unread(e.name, rel, std::string(kNonLettoCertificato)));
        continue;
      }
      if (std::string why = formatoNonLetto(e.name); !why.empty()) {
        if (onFile) onFile(e.name);
        docs.push_back(Unread(e.name, rel, std::move(why)));
        continue;
      }
      if (!documentoDaLeggere(e.name)) continue;
      bool late = std::chrono::steady_clock::now() >= deadline;
      if (onFile) onFile(e.name);
      if (late) {
        docs.push_back(Unread(e.name, rel, "non analizzato: tempo esaurito"));
        continue;
      }
      read(Join(folder, e.name), e.name, rel);
    }
    return {};
  }
};

Result<std::vector<ParsedDocument>> Scan(const std::string& folder, int depth,
                                         const std::function<void(const std::string&)>& onFile, WorkDeadline deadline,
                                         Time now, const DirLister& list, const TextExtractor& extract,
                                         const Tools& tools) {
  Scanner s{list, extract, tools, onFile, deadline, now, {}, {}};
  if (auto st = s.scan(folder, depth); !st) return Fail(st.error());
  return std::move(s.docs);
}

}  // namespace

Result<std::vector<ParsedDocument>> parseDirectoryMaxDepth(const std::string& folder, int depth,
                                                           const std::function<void(const std::string&)>& onFile) {
  return Scan(folder, depth, onFile, WorkDeadline::max(), Time{}, ListDirectory, {}, Tools{});
}

std::chrono::seconds scanTimeBudget() {
  const char* v = std::getenv("BRELUNA_TEMPO_ANALISI");
  if (v && *v) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end && *end == '\0' && n > 0) return std::chrono::seconds(n);
  }
  return kScanTimeBudget;
}

std::vector<std::string> scannedDocumentPaths(const std::string& folder) {
  std::vector<std::string> out;
  auto top = ListDirectory(folder);
  if (!top) return out;
  for (const auto& e : *top)
    if (!e.isDir && e.skip.empty() && documentoDaLeggere(e.name)) out.push_back(Join(folder, e.name));
  for (const auto& d : *top) {
    if (!d.isDir || skippedSubfolder(d.name)) continue;
    std::string sub = Join(folder, d.name);
    auto entries = ListDirectory(sub);
    if (!entries) continue;
    for (const auto& e : *entries)
      if (!e.isDir && e.skip.empty() && documentoDaLeggere(e.name)) out.push_back(Join(sub, e.name));
  }
  return out;
}

Result<std::vector<ParsedDocument>> ParseDirectoryProgress(const std::string& folder, const ProgressFn& progress, Time now,
                                                           const DirLister& list, const TextExtractor& extract,
                                                           const Tools& tools) {
  int total = progress ? contaDocumenti(folder, 1, list) : 0;
  int done = 0;
  return Scan(
      folder, 1,
      [&](const std::string& name) {
        ++done;
        if (progress) progress(done, total, name);
      },
      std::chrono::steady_clock::now() + scanTimeBudget(), now, list, extract, tools);
}

}  // namespace breluna::parser
