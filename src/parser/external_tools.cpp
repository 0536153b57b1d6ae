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

// The tools/ folder of start and of at most four folders above it, stopping at the root.
std::string UpwardSearch(const std::string& start, std::string_view name) {
  fs::path dir = fs::path(start).lexically_normal();
  for (int level = 0; level < 5; ++level) {
    if (std::string p = PatternSearch((dir / "tools").string(), name); !p.empty()) return p;
    fs::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  return "";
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
  std::mutex mu;
  std::map<std::string, ExternalTool, std::less<>> overrides;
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
  fs::path cwd = fs::current_path(ec);
  if (!ec) w.workDir = cwd.string();
  if (const char* p = std::getenv("PATH")) w.pathEnv = p;
  return w;
}

ExternalTool resolveTool(std::string_view name) { return resolveTool(name, ToolSearch::FromEnvironment()); }

ExternalTool resolveTool(std::string_view name, const ToolSearch& where) {
  std::vector<std::string> remarks;
  const std::string n(name);

  if (where.toolsDirEnv) {
    std::string dir(text::TrimSpace(*where.toolsDirEnv));
    if (!dir.empty()) {
      std::string found;
      if (IsRegularFile(dir + "/" + n)) found = dir + "/" + n;
      if (found.empty()) found = PatternSearch(dir, name);
      if (found.empty()) found = PatternSearch(dir + "/tools", name);
      if (!found.empty()) return ToolFound(name, found, kToolsDirVar, remarks);
      remarks.push_back(Sprintf("%s=%q non contiene %s", kToolsDirVar, dir, n));
    }
  }
  if (!where.exeDir.empty()) {
    if (std::string p = UpwardSearch(where.exeDir, name); !p.empty()) {
      return ToolFound(name, p, "accanto all'eseguibile", remarks);
    }
  }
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
  if (!where.workDir.empty()) {
    if (std::string p = UpwardSearch(where.workDir, name); !p.empty()) {
      return ToolFound(name, p, "risalita dalla cartella di lavoro", remarks);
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
  {
    std::lock_guard lock(r.mu);
    if (auto it = r.overrides.find(name); it != r.overrides.end()) return it->second;
  }
  int i = ToolIndex(name);
  std::call_once(r.once[i], [&] { r.tools[i] = resolveTool(i == 0 ? "pdftotext" : i == 1 ? "pdftoppm" : "tesseract"); });
  return r.tools[i];
}

bool isPdftotextAvailable() { return !externalTool("pdftotext").Path.empty(); }
bool isPdftoppmAvailable() { return !externalTool("pdftoppm").Path.empty(); }
bool isTesseractAvailable() { return !externalTool("tesseract").Path.empty(); }

ScopedExternalTools::ScopedExternalTools(std::vector<ExternalTool> tools) {
  Registry& r = Reg();
  std::lock_guard lock(r.mu);
  for (auto& [name, t] : r.overrides) previous_.push_back(t);
  r.overrides.clear();
  for (auto& t : tools) r.overrides[t.Name] = std::move(t);
}

ScopedExternalTools::~ScopedExternalTools() {
  Registry& r = Reg();
  std::lock_guard lock(r.mu);
  r.overrides.clear();
  for (auto& t : previous_) r.overrides[t.Name] = std::move(t);
}

}  // namespace breluna::parser
