#include "parser/external_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/log.h"
#include "common/msgfmt.h"
#include "common/process.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace breluna::parser {

namespace {

constexpr std::string_view kToolsDirVar = "TORMEX_TOOLS_DIR";

bool IsPoppler(std::string_view name) { return name == "pdftotext" || name == "pdftoppm"; }

bool IsRegularFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& p) { return IsRegularFile(p) && ::access(p.c_str(), X_OK) == 0; }

// Entries of a folder whose names begin with prefix, in byte order.
std::vector<std::string> EntriesWithPrefix(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The four tool patterns under base, in order; of the first pattern that matches, its first
// match in lexical order.
std::string PatternSearch(const std::string& base, std::string_view name) {
  const std::string n(name);
  for (const auto& e : EntriesWithPrefix(base, "poppler-")) {
    std::string p = base + "/" + e + "/Library/bin/" + n;
    if (IsRegularFile(p)) return p;
  }
  if (std::string p = base + "/tesseract/" + n; IsRegularFile(p)) return p;
  for (const auto& e : EntriesWithPrefix(base, "tesseract-")) {
    std::string p = base + "/" + e + "/" + n;
    if (IsRegularFile(p)) return p;
  }
  if (std::string p = base + "/Tesseract-OCR/" + n; IsRegularFile(p)) return p;
  return "";
}

// Whether a program found under a tools folder may be run: the folder and every entry from it
// down to the program (the program included) are no links, belong to root or to this user, and
// no other user may write them. Otherwise anyone able to write there could have the program run
// their own code with the physician's rights.
bool TrustedUnder(const std::string& base, const std::string& path, std::string* why) {
  fs::path rel = fs::path(path).lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return false;
  fs::path at = base;
  auto check = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
      *why = Sprintf("scartato %s: %s e' un collegamento o non esiste", path, p.string());
      return false;
    }
    if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      *why = Sprintf("scartato %s: %s e' scrivibile da altri utenti o appartiene a un altro utente", path, p.string());
      return false;
    }
    return true;
  };
  if (!check(at)) return false;
  for (const auto& part : rel) {
    at /= part;
    if (!check(at)) return false;
  }
  return true;
}

// The program in the tools folder of the program's own installation folder (that folder only,
// never one above it, where anyone may have made a "tools" folder, as /tmp/tools).
std::string InstallationSearch(const std::string& exeDir, std::string_view name, std::vector<std::string>& remarks) {
  std::string tools = (fs::path(exeDir).lexically_normal() / "tools").string();
  std::string p = PatternSearch(tools, name);
  if (p.empty()) return "";
  std::string why;
  if (!TrustedUnder(tools, p, &why)) {
    remarks.push_back(why);
    return "";
  }
  return p;
}

// The rejection text for a Poppler candidate whose banner names another program, or "".
std::string RejectReason(std::string_view name, const std::string& path) {
  if (!IsPoppler(name)) return "";
  std::string banner = versionBanner(name, path);
  if (banner.empty() || text::Contains(text::ToLower(banner), "poppler")) return "";
  std::string first = banner.substr(0, banner.find_first_of("\r\n"));
  return Sprintf("scartato %s (%q non e' poppler %s): uso il bundle", path, std::string(text::TrimSpace(first)),
                 kExpectedPopplerVersion);
}

ExternalTool ToolFound(std::string_view name, const std::string& path, std::string_view origin,
                       std::vector<std::string> remarks) {
  ExternalTool t;
  t.Name = name;
  t.Path = path;
  t.Origin = origin;
  t.Version = versionFromBanner(versionBanner(name, path));
  if (IsPoppler(name) && !t.Version.empty() && t.Version != kExpectedPopplerVersion) {
    remarks.push_back(Sprintf("versione %s diversa da quella bundlata %s", t.Version, kExpectedPopplerVersion));
  }
  if (!remarks.empty()) {
    t.Note = text::Join(remarks, "; ");
    log::Printf("[strumenti] %s risolto in %s (%s): %s", t.Name, t.Path, t.Origin, t.Note);
  }
  return t;
}

struct Registry {
  std::once_flag once[3];
  ExternalTool tools[3];
};
Registry& Reg() {
  static Registry r;
  return r;
}
int ToolIndex(std::string_view name) { return name == "pdftotext" ? 0 : name == "pdftoppm" ? 1 : 2; }

}  // namespace

Json ToJson(const ExternalTool& t) {
  Json j = {{"nome", t.Name}, {"percorso", t.Path}, {"versione", t.Version}, {"origine", t.Origin}};
  if (!t.Note.empty()) j["nota"] = t.Note;
  return j;
}

ToolSearch ToolSearch::FromEnvironment() {
  ToolSearch w;
  if (const char* v = std::getenv(std::string(kToolsDirVar).c_str())) w.toolsDirEnv = v;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) w.exeDir = exe.parent_path().string();
  if (const char* p = std::getenv("PATH")) w.pathEnv = p;
  return w;
}

ExternalTool resolveTool(std::string_view name) { return resolveTool(name, ToolSearch::FromEnvironment()); }

ExternalTool resolveTool(std::string_view name, const ToolSearch& where) {
  std::vector<std::string> remarks;
  const std::string n(name);

  // The folder the user named explicitly, under the same ownership rules as the installation's.
  if (where.toolsDirEnv) {
    std::string dir(text::TrimSpace(*where.toolsDirEnv));
    if (!dir.empty()) {
      std::string found;
      if (IsRegularFile(dir + "/" + n)) found = dir + "/" + n;
      if (found.empty()) found = PatternSearch(dir, name);
      if (found.empty()) found = PatternSearch(dir + "/tools", name);
      std::string why;
      if (!found.empty() && TrustedUnder(dir, found, &why)) return ToolFound(name, found, kToolsDirVar, remarks);
      remarks.push_back(why.empty() ? Sprintf("%s=%q non contiene %s", kToolsDirVar, dir, n) : why);
    }
  }
  // The system's programs (the distribution's packages) come first.
  // Only absolute entries: an empty or relative entry would mean the working folder.
  for (const auto& dir : text::Split(where.pathEnv, ":")) {
    if (dir.empty() || dir[0] != '/') continue;
    std::string p = dir + "/" + n;
    if (!IsExecutableFile(p)) continue;
    if (std::string why = RejectReason(name, p); !why.empty()) {
      remarks.push_back(why);
      break;  // the first candidate on the path is the one the system would run
    }
    return ToolFound(name, p, "PATH di sistema", remarks);
  }
  for (const auto& dir : where.knownPlaces) {
    std::string p = dir + "/" + n;
    if (!IsExecutableFile(p)) continue;
    if (std::string why = RejectReason(name, p); !why.empty()) {
      if (std::find(remarks.begin(), remarks.end(), why) == remarks.end()) remarks.push_back(why);
      continue;
    }
    return ToolFound(name, p, "percorso noto di sistema", remarks);
  }
  if (!where.exeDir.empty()) {
    if (std::string p = InstallationSearch(where.exeDir, name, remarks); !p.empty()) {
      return ToolFound(name, p, "accanto all'eseguibile", remarks);
    }
  }
  ExternalTool t;
  t.Name = n;
  t.Origin = "non trovato";
  remarks.push_back(missingToolHint(name));
  t.Note = text::Join(remarks, "; ");
  log::Printf("[strumenti] %s", t.Note);
  return t;
}

std::string versionBanner(std::string_view name, const std::string& path) {
  if (path.empty()) return "";
  ProcessOptions opt;
  opt.timeout = std::chrono::seconds(5);
  opt.mergeStderr = true;
  opt.maxOutput = 64 * 1024;
  auto r = RunProcess({path, name == "tesseract" ? "--version" : "-v"}, opt);
  if (!r || r->timedOut) return "";
  return std::string(text::TrimSpace(r->output));
}

std::string versionFromBanner(std::string_view banner) {
  std::string_view first = banner.substr(0, banner.find_first_of("\r\n"));
  auto words = text::Fields(first);
  if (words.size() < 2) return "";
  std::string_view v = words.back();
  if (v.starts_with('v')) v.remove_prefix(1);
  return std::string(v);
}

std::string missingToolHint(std::string_view name) {
  if (IsPoppler(name)) {
    return Sprintf(
        "%s (poppler %s) non trovato: copia la cartella tools/ accanto all'eseguibile oppure indica la cartella "
        "strumenti con %s=<percorso>/tools. Senza poppler i PDF nativi passano dal backend di riserva o dall'OCR e i "
        "numeri si spostano",
        name, kExpectedPopplerVersion, kToolsDirVar);
  }
  return Sprintf("%s non trovato: installalo oppure indica la cartella strumenti con %s=<percorso>/tools", name,
                 kToolsDirVar);
}

std::vector<std::pair<std::string, std::string>> tesseractEnvironment(const std::string& tesseractPath) {
  std::vector<std::pair<std::string, std::string>> env = {{"OMP_THREAD_LIMIT", "1"}};
  std::error_code ec;
  fs::path tessdata = fs::path(tesseractPath).parent_path() / "tessdata";
  if (!tesseractPath.empty() && fs::is_directory(tessdata, ec)) env.emplace_back("TESSDATA_PREFIX", tessdata.string());
  return env;
}

const ExternalTool& externalTool(std::string_view name) {
  Registry& r = Reg();
  int i = ToolIndex(name);
  std::call_once(r.once[i], [&] { r.tools[i] = resolveTool(i == 0 ? "pdftotext" : i == 1 ? "pdftoppm" : "tesseract"); });
  return r.tools[i];
}

const ExternalTool& Tools::operator[](std::string_view name) const {
  for (const auto& t : given_)
    if (t.Name == name) return t;
  return externalTool(name);
}

}  // namespace breluna::parser
