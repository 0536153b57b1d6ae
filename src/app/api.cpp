#include "app/api.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "analysis/sample.h"
#include "app/multipart.h"
#include "app/ring_log.h"
#include "common/cancel.h"
#include "common/log.h"
#include "common/private_dir.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "common/process.h"
#include "parser/external_tools.h"
#include "parser/folder_scan.h"

extern char** environ;

namespace breluna::app {
namespace fs = std::filesystem;
namespace {

constexpr size_t kOpenBodyLimit = 8 * 1024;
constexpr size_t kCorrectionsBodyLimit = 64 * 1024;
constexpr size_t kIntestazioneLimit = 16 * 1024;
constexpr size_t kClientLogLimit = 64 * 1024;
constexpr size_t kPathsFieldLimit = 1 << 20;

// Sorts an object's keys (answers built here list them ascending).
Json Sorted(const Json& j) {
  if (!j.is_object()) return j;
  std::map<std::string, Json> m;
  for (auto it = j.begin(); it != j.end(); ++it) m[it.key()] = it.value();
  Json out = Json::object();
  for (auto& [k, v] : m) out[k] = std::move(v);
  return out;
}

Response Ok() { return Response{200, {{"Content-Type", "application/json; charset=utf-8"}}, R"({"ok":true})", {}}; }
Response JsonRecord(const Json& record) {  // records keep their own key order
  return Response{200, {{"Content-Type", "application/json; charset=utf-8"}}, DumpJSONForPage(record) + "\n", {}};
}
Response ErrorJson(int status, const std::string& e) { return JsonAnswer(status, Json{{"error", e}}); }
Json FailureJson(const AnalysisFailure& f) { return Json{{"cartella", f.folder}, {"error", f.reason}}; }
bool Cancelled(const Error& e) { return e.kind == ErrorKind::Cancelled; }

// Reads at most `limit` bytes of the body; `cut` tells whether more followed. The rest is left
// unread.
std::string ReadLimited(const Request& r, size_t limit, bool* cut = nullptr) {
  std::string out;
  bool more = false;
  if (r.body)
    r.body([&](const char* p, size_t n) {
      size_t take = std::min(n, limit - out.size());
      out.append(p, take);
      if (take < n) {
        more = true;
        return false;
      }
      return true;
    });
  if (cut) *cut = more;
  return out;
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string BaseName(std::string_view name) {
  size_t at = name.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string Lower(std::string_view s) { return text::ToLower(s); }

void RemoveAll(const std::string& dir) {
  std::error_code ec;
  if (dir.empty()) return;
  fs::remove_all(dir, ec);
  ReleaseFolder(dir);
}

std::string TempRoot() {
  std::string t = Getenv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

std::string ExeDirDefault() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "." : p.parent_path().string();
}

std::string ConfigDirDefault() {
  std::string base = Getenv("XDG_CONFIG_HOME");
  if (base.empty() && !Getenv("HOME").empty()) base = Getenv("HOME") + "/.config";
  return base.empty() ? ExeDirDefault() : base + "/BRELUNA";
}

// Starts the desktop's opener for the file without a shell; a watcher thread reaps the child.
Status OpenWithXdg(const std::string& path) {
  std::vector<std::string> args = {"xdg-open", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ); err != 0)
    return std::unexpected(Errorf("avvio xdg-open: %s", std::string(strerror(err))));
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

// The content type of a report file, fixed by its extension: the viewer never sniffs.
std::string ContentTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".pdf", "application/pdf"},   {".png", "image/png"},  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".rtf", "application/rtf"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}};
  auto it = kTypes.find(Lower(fs::path(path).extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; nullopt for anything else (several ranges
// included), which serves the whole file. `bad` is set when the range cannot be satisfied.
std::optional<std::pair<uint64_t, uint64_t>> SingleRange(std::string_view h, uint64_t size, bool& bad) {
  bad = false;
  if (!h.starts_with("bytes=")) return std::nullopt;
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = h.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto num = [](std::string_view s, uint64_t& v) {
    if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
    v = std::stoull(std::string(s));
    return true;
  };
  uint64_t a = 0, b = 0;
  std::string_view first = h.substr(0, dash), last = h.substr(dash + 1);
  if (first.empty()) {
    if (!num(last, b) || b == 0 || size == 0) return bad = true, std::nullopt;
    b = std::min(b, size);
    return std::pair{size - b, size - 1};
  }
  if (!num(first, a)) return std::nullopt;
  if (last.empty()) b = size - 1;
  else if (!num(last, b) || b < a) return std::nullopt;
  if (a >= size) return bad = true, std::nullopt;
  return std::pair{a, std::min(b, size - 1)};
}

// The file's modification time as an HTTP date; "" when it cannot be read.
std::string HttpDate(const std::string& path) {
  struct stat st;
  struct tm tm;
  char buf[64];
  if (stat(path.c_str(), &st) != 0 || !gmtime_r(&st.st_mtime, &tm)) return "";
  return strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm) ? buf : "";
}

// A fresh key of a stored picture: 16 hexadecimal digits from the system's random source.
std::string NewPictureKey() {
  unsigned char b[8];
  if (RAND_bytes(b, sizeof b) != 1) {
    // No random source: a counter still never repeats within this run, which is all a key of
    // the open picture must do.
    static std::atomic<uint64_t> serial{0};
    uint64_t v = ++serial;
    for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) out += {hex[c >> 4], hex[c & 15]};
  return out;
}

// Writes the bytes to a temporary file beside the target, then renames it over the target, so
// a failed write never leaves a half letterhead.
Status WriteAtomically(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return std::unexpected(Errorf("scrittura %s: %s", path, std::string(strerror(errno))));
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t off = 0; ok && off < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) ok = false;
    else off += n;
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return std::unexpected(Errorf("scrittura %s: %s", path, std::string(strerror(err))));
  }
  return {};
}

}  // namespace

Seams DefaultSeams() {
  Seams s;
  s.analyze = [](const std::string& dir, const std::vector<std::string>& ex, const analysis::ProgressFunc& progress) {
    return analysis::AnalyzeFullEx(dir, ex, progress);
  };
  s.pickFolder = [] { return std::optional<std::string>(); };
  s.pickFiles = [] { return std::optional<std::vector<std::string>>(); };
  s.quit = [] { std::exit(0); };
  s.openWithOS = OpenWithXdg;
  s.https = HttpsFetch;
  s.docDetail = analysis::DocDetail;
  s.exeDir = ExeDirDefault;
  s.configDir = ConfigDirDefault;
  s.staticFiles = [](const Request&) { return std::optional<Response>(); };
  return s;
}

std::string cacheKey(const std::string& folder, std::vector<std::string> excluded) {
  std::sort(excluded.begin(), excluded.end());
  std::string key = folder + "|";
  for (const auto& n : excluded) key += std::to_string(n.size()) + ":" + n;
  return key;
}

Response JsonAnswer(int status, const Json& object) {
  return Response{status, {{"Content-Type", "application/json; charset=utf-8"}}, DumpJSONForPage(Sorted(object)) + "\n",
                  {}};
}

Response TextError(int status, std::string_view message) {
  return Response{status,
                  {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                  std::string(message) + "\n",
                  {}};
}

Api::Api(Seams seams) : seams_(std::move(seams)) {}

Api::~Api() {
  if (quitTask_.joinable()) quitTask_.join();
}

Response Api::Handle(const Request& r) {
  // Registration order; every path matches exactly and the query is ignored.
  using Route = std::function<Response(Api&, const Request&)>;
  auto texts = [](std::string analysis::ComposedTexts::*field) {
    return [field](Api& api, const Request&) { return api.text(field); };
  };
  static const std::vector<std::pair<std::string, Route>> kRoutes = {
      {"/api/profile", &Api::profile},
      {"/api/profile.js", &Api::profileJs},
      {"/api/pickfolder", &Api::pickFolder},
      {"/api/pickfiles", &Api::pickFiles},
      {"/api/open", &Api::open},
      {"/api/demo", &Api::demo},
      {"/api/demofolder", &Api::demoFolder},
      {"/api/intestazione", &Api::intestazione},
      {"/api/quit", &Api::quit},
      {"/api/state", &Api::state},
      {"/api/upload", &Api::upload},
      {"/api/clear", &Api::clear},
      {"/api/anamnesi", texts(&analysis::ComposedTexts::Anamnesi)},
      {"/api/diagnosi", texts(&analysis::ComposedTexts::Diagnosi)},
      {"/api/decorso", texts(&analysis::ComposedTexts::Decorso)},
      {"/api/exclude", &Api::exclude},
      {"/api/testi", &Api::recompose},
      {"/api/doc/view", &Api::docView},
      {"/api/doc/open", &Api::docOpen},
      {"/api/doc/detail", &Api::docDetail},
      {"/api/doc/page", &Api::docPage},
      {"/api/clientlog", &Api::clientLog},
      {"/api/diag", &Api::diag},
      {"/api/progress", &Api::progress},
      {"/api/update", &Api::update},
      {"/api/update/apply", &Api::updateApply},
  };
  // Routes that change the state, open a dialog or start a program: a plain link or an image
  // tag (GET) must never trigger them.
  static const std::set<std::string> kPostOnly = {"/api/pickfolder", "/api/pickfiles", "/api/demo",
                                                  "/api/demofolder", "/api/quit",      "/api/clear",
                                                  "/api/doc/open",   "/api/update/apply", "/api/testi"};
  if (r.method != "POST" && kPostOnly.contains(r.path)) return TextError(405, "POST richiesto");
  for (const auto& [path, fn] : kRoutes)
    if (r.path == path) return fn(*this, r);
  if (auto s = seams_.staticFiles(r)) return *s;
  return TextError(404, "404 page not found");
}

// ---- State ----

std::string Api::effectiveFolderLocked() const { return st_.folder.empty() ? Getenv("BRELUNA_DIR") : st_.folder; }

Api::Job Api::jobLocked() const {
  return {st_.folder, {st_.excluded.begin(), st_.excluded.end()}, st_.stop.get_token(), st_.generation};
}

void Api::supersedeLocked() {
  st_.stop.request_stop();
  st_.stop = std::stop_source();
  ++st_.generation;
}

void Api::resetLocked(const std::string& folder) {
  supersedeLocked();
  st_.patientStop.request_stop();
  st_.patientStop = std::stop_source();
  st_.folder = folder;
  st_.demo = false;
  st_.texts = {};
  st_.profile.reset();
  st_.excluded.clear();
  st_.patient.reset();
  st_.key.clear();
  st_.corrections.clear();
  st_.corrected.reset();
  st_.places.clear();
}

std::stop_token Api::patientToken() {
  std::lock_guard lock(mu_);
  return st_.patientStop.get_token();
}

bool Api::hasData() {
  std::lock_guard lock(mu_);
  return !st_.folder.empty() || st_.demo || !Getenv("BRELUNA_DIR").empty();
}

void Api::dropUploadDir() {
  std::string dir;
  {
    std::lock_guard lock(mu_);
    dir.swap(st_.uploadDir);
  }
  RemoveAll(dir);
  dropPageImages();
}

std::optional<analysis::Patient> Api::storeIfCurrent(const std::string& folder, const std::vector<std::string>& names,
                                                     const analysis::FullAnalysis& a) {
  std::lock_guard lock(mu_);
  std::string key = cacheKey(folder, names);
  if (key != cacheKey(effectiveFolderLocked(), {st_.excluded.begin(), st_.excluded.end()})) return std::nullopt;
  st_.patient = a.patient;
  st_.patient->Quadro = NewPictureKey();
  rememberDocsLocked(a.patient);
  st_.texts = a.texts;
  st_.profile = a.profile;
  st_.key = key;
  st_.corrected.reset();
  return st_.patient;
}

std::optional<analysis::CorrectedAnalysis> Api::correctedView() {
  analysis::Patient patient;
  std::shared_ptr<const engine::ClinicalProfile> profile;
  std::vector<analysis::CondCorrection> corrections;
  std::string key;
  {
    std::lock_guard lock(mu_);
    if (st_.corrections.empty() || !st_.profile || !st_.patient) return std::nullopt;
    if (st_.corrected) return st_.corrected;
    patient = *st_.patient;
    profile = st_.profile;
    corrections = st_.corrections;
    key = st_.key;
  }
  analysis::CorrectedAnalysis c = analysis::ApplyCorrections(patient, *profile, corrections);
  std::lock_guard lock(mu_);
  // Kept only for the picture and corrections it was made from.
  if (st_.key == key && st_.profile == profile && st_.corrections.size() == corrections.size() &&
      std::equal(corrections.begin(), corrections.end(), st_.corrections.begin(), [](const auto& a, const auto& b) {
        return analysis::ToJson(a) == analysis::ToJson(b);
      }))
    st_.corrected = c;
  return c;
}

Status Api::warmCache() {
  Job job;
  {
    std::lock_guard lock(mu_);
    job = jobLocked();
  }
  if (job.folder.empty()) return {};
  auto a = analyzeTracked(job);
  if (!a) return std::unexpected(a.error());
  storeIfCurrent(job.folder, job.names, *a);
  return {};
}

std::expected<analysis::Patient, AnalysisFailure> Api::resolveProfile() {
  for (;;) {
    Job job;
    std::string key;
    std::optional<analysis::Patient> cached;
    {
      std::lock_guard lock(mu_);
      job = jobLocked();
      cached = st_.patient;
      key = st_.key;
    }
    if (job.folder.empty()) job.folder = Getenv("BRELUNA_DIR");
    if (job.folder.empty()) return analysis::samplePatient();
    if (cached && key == cacheKey(job.folder, job.names)) return *cached;
    auto a = analyzeTracked(job);
    // The state changed while it ran: the page asked for the patient now open.
    if (!a && job.stop.stop_requested()) continue;
    if (!a) {
      log::Line("[motore] estrazione fallita — nessun paziente dimostrativo mostrato: " + a.error().message);
      return std::unexpected(AnalysisFailure{job.folder, analysis::failureReason(a.error())});
    }
    // A picture the state no longer holds goes out without a key: no correction can name it.
    if (auto stored = storeIfCurrent(job.folder, job.names, *a)) return *stored;
    return a->patient;
  }
}

bool Api::inFlight(uint64_t generation, const std::string& key) {
  std::lock_guard lock(flightsMu_);
  return flights_.contains({generation, key});
}

Result<analysis::FullAnalysis> Api::analyzeTracked(const Job& job) {
  // Reloads and other tabs asking for the same state while it is analysed wait for that
  // analysis instead of starting their own: one analysis per state, whatever the requests.
  const std::pair<uint64_t, std::string> flightKey{job.generation, cacheKey(job.folder, job.names)};
  std::promise<Result<analysis::FullAnalysis>> mine;
  std::shared_future<Result<analysis::FullAnalysis>> running;
  {
    std::lock_guard lock(flightsMu_);
    if (auto it = flights_.find(flightKey); it != flights_.end()) running = it->second;
    else flights_.emplace(flightKey, mine.get_future().share());
  }
  if (running.valid()) {
    Result<analysis::FullAnalysis> joined = running.get();
    if (job.stop.stop_requested()) return Fail(ErrorKind::Cancelled, std::string(analysis::kAnalysisCancelled));
    return joined;
  }
  Result<analysis::FullAnalysis> result = Fail(ErrorKind::Cancelled, std::string(analysis::kAnalysisCancelled));
  // Whatever happens, the waiting requests get an answer and the flight ends.
  struct Land {
    Api* api;
    const std::pair<uint64_t, std::string>& key;
    std::promise<Result<analysis::FullAnalysis>>& promise;
    Result<analysis::FullAnalysis>& result;
    ~Land() {
      {
        std::lock_guard lock(api->flightsMu_);
        api->flights_.erase(key);
      }
      promise.set_value(result);
    }
  } land{this, flightKey, mine, result};
  result = analyzeUnshared(job);
  return Result<analysis::FullAnalysis>(result);  // a copy: the waiting requests get `result` itself
}

Result<analysis::FullAnalysis> Api::analyzeUnshared(const Job& job) {
  {
    std::lock_guard lock(progressMu_);
    // The analysis of a newer state starts the loader's ring again; a cancelled one still
    // winding down no longer moves it.
    bool fresh = progress_.running++ == 0 || job.generation > progress_.generation;
    if (fresh) progress_ = {progress_.running, 1, 0, "Avvio dell'analisi…", "", job.generation};
  }
  ScopedStopToken cancellable(job.stop);
  // What the folder held when the reading began: a file changed while it ran makes the next open
  // analyse again.
  const std::string contents = job.names.empty() ? folderContents(job.folder) : "";
  auto a = seams_.analyze(job.folder, job.names, [this, gen = job.generation](int phase, int, const std::string& label,
                                                                             int percent, int64_t, const std::string& detail) {
    std::lock_guard lock(progressMu_);
    if (gen < progress_.generation) return;
    progress_.phase = phase;
    // The reading of each document restarts below the first phase's mark: the ring never goes back.
    progress_.percent = std::max(progress_.percent, std::clamp(percent, 0, 100));
    progress_.label = label;
    progress_.detail = detail;
  });
  {
    std::lock_guard lock(progressMu_);
    --progress_.running;
  }
  if (job.stop.stop_requested()) return Fail(ErrorKind::Cancelled, std::string(analysis::kAnalysisCancelled));
  if (a && job.names.empty()) keepFinished(job.folder, contents, *a);
  return a;
}

namespace {

// SHA-256 of a report file's content in hex: a file rewritten in place keeping its size and its
// modification time (copies that keep times, archives, synchronisers) reads as changed. "-" when
// the file cannot be read as a regular file within the reader's size limit.
std::string ContentDigest(const std::string& path) {
  auto f = OpenRegularFile(path, kMaxReportFileBytes);
  if (!f) return "-";
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "-";
  char buf[64 * 1024];
  ssize_t n;
  while ((n = ::read(f->handle.fd(), buf, sizeof buf)) > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (n < 0 || EVP_DigestFinal_ex(ctx.get(), d, &len) != 1) return "-";
  std::string hex;
  static const char* kHex = "0123456789abcdef";
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[d[i] >> 4];
    hex += kHex[d[i] & 15];
  }
  return hex;
}

}  // namespace

std::string folderContents(const std::string& folder) {
  std::string out;
  auto list = [&](const std::string& dir, const std::string& rel, bool descend, auto& self) -> void {
    auto entries = parser::ListDirectory(dir);
    if (!entries) {
      out += rel + "\t?\n";
      return;
    }
    for (const auto& e : *entries) {
      std::string path = dir + "/" + e.name;
      struct stat st {};
      bool known = lstat(path.c_str(), &st) == 0;
      bool report = known && S_ISREG(st.st_mode) && e.skip.empty();
      out += Sprintf("%s%s\t%d\t%s\t%d\t%d.%09d\t%s\n", rel, e.name, e.isDir ? 1 : 0, e.skip, known ? st.st_size : -1,
                     known ? st.st_mtim.tv_sec : 0, known ? st.st_mtim.tv_nsec : 0, report ? ContentDigest(path) : "");
      if (e.isDir && descend && !parser::skippedSubfolder(e.name)) self(path, rel + e.name + "/", false, self);
    }
  };
  list(folder, "", true, list);
  return out;
}

void Api::keepFinished(const std::string& folder, const std::string& contents, const analysis::FullAnalysis& a) {
  // A picture cut short by the time budget is no picture to keep: the next open reads again.
  for (const auto& d : a.patient.Documenti)
    if (d.Errore.find("tempo esaurito") != std::string::npos) return;
  std::lock_guard lock(finishedMu_);
  std::erase_if(finished_, [&](const Finished& f) { return f.folder == folder; });
  constexpr size_t kKeptFolders = 4;
  if (finished_.size() >= kKeptFolders) finished_.erase(finished_.begin());
  finished_.push_back({folder, contents, a.patient, a.texts, a.profile});
}

std::optional<Api::Finished> Api::finishedFor(const std::string& folder, const std::string& contents) {
  std::lock_guard lock(finishedMu_);
  for (const auto& f : finished_)
    if (f.folder == folder && f.contents == contents) return f;
  return std::nullopt;
}

// Whether an analysis runs and, while it does, its last announced phase: the loader polls it.
Response Api::progress(const Request&) {
  std::lock_guard lock(progressMu_);
  if (progress_.running == 0) return JsonAnswer(200, Json{{"attiva", false}});
  return JsonAnswer(200, Json{{"attiva", true},
                              {"fase", progress_.phase},
                              {"fasi", analysis::kTotalPhases},
                              {"etichetta", progress_.label},
                              {"dettaglio", progress_.detail},
                              {"percentuale", progress_.percent}});
}

// What an opened folder gave: its conditions and, only when some of its reports could not be
// read, how many ("nonLetti") and the sentence that says so ("avviso"): a picture missing
// reports must not pass for a whole one.
Json Api::folderAnswer() {
  std::lock_guard lock(mu_);
  int conditions = st_.patient ? static_cast<int>(st_.patient->Conditions.size()) : 0;
  int unread = st_.patient ? analysis::unreadReports(*st_.patient) : 0;
  Json j{{"conditions", conditions}, {"ok", true}};
  if (unread > 0) {
    j["nonLetti"] = unread;
    j["avviso"] = analysis::unreadSummary(unread);
  }
  return j;
}

// ---- Patient routes ----

Response Api::profile(const Request&) {
  auto p = resolveProfile();
  if (!p) return JsonAnswer(500, FailureJson(p.error()));
  if (auto c = correctedView()) return JsonRecord(analysis::ToJson(c->patient));
  return JsonRecord(analysis::ToJson(*p));
}

// A failed analysis leaves the page without a patient and with the failure to show instead.
// The picture follows the physician's corrections, which it carries for the page to show.
Response Api::profileJs(const Request&) {
  auto p = resolveProfile();
  if (p)
    if (auto c = correctedView()) p = std::move(c->patient);
  std::string body = p ? "window.PATIENT = " + DumpJSONForPage(analysis::ToJson(*p)) + ";"
                       : "window.PATIENT = null;\nwindow.ANALISI_FALLITA = " + DumpJSONForPage(Sorted(FailureJson(p.error()))) + ";";
  return Response{200, {{"Content-Type", "application/javascript; charset=utf-8"}}, std::move(body), {}};
}

Response Api::pickFolder(const Request&) {
  auto chosen = seams_.pickFolder();
  if (!chosen) return JsonAnswer(200, Json{{"available", false}});
  return JsonAnswer(200, Json{{"available", true}, {"path", *chosen}});
}

Response Api::pickFiles(const Request&) {
  auto chosen = seams_.pickFiles();
  if (!chosen) return JsonAnswer(200, Json{{"available", false}});
  {
    std::lock_guard lock(mu_);
    pickedPaths_.insert(chosen->begin(), chosen->end());
  }
  Json files = Json::array();
  for (const auto& p : *chosen) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    files.push_back(Sorted(Json{{"name", BaseName(p)}, {"size", ec ? 0 : size}, {"path", p}}));
  }
  return JsonAnswer(200, Json{{"available", true}, {"files", files}});
}

Response Api::open(const Request& r) {
  if (r.method != "POST") return TextError(405, "POST richiesto");
  bool cut = false;
  std::string body = ReadLimited(r, kOpenBodyLimit, &cut);
  Json j = Json::parse(body, nullptr, false);
  std::string dir;
  if (!cut && j.is_object() && j.contains("dir") && j["dir"].is_string()) dir = j["dir"].get<std::string>();
  if (cut || !j.is_object() || text::TrimSpace(dir).empty()) return TextError(400, "cartella mancante");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return TextError(400, "cartella non trovata");
  return openFolder(dir);
}

Response Api::openFolder(const std::string& dir) {
  // The same folder asked again while its analysis runs (a reload, another tab): the request
  // joins that analysis rather than cancelling it and starting over.
  bool join = false;
  {
    std::lock_guard lock(mu_);
    join = st_.folder == dir && st_.uploadDir.empty() && !st_.demo && st_.excluded.empty() &&
           inFlight(st_.generation, cacheKey(dir, {}));
  }
  if (!join) {
    // A folder analysed before whose files are as they were (names, sizes, modification times)
    // shows its finished picture again instead of being read anew.
    std::optional<Finished> done = finishedFor(dir, folderContents(dir));
    dropUploadDir();
    {
      std::lock_guard lock(mu_);
      resetLocked(dir);
      if (done) {
        st_.patient = std::move(done->patient);
        st_.patient->Quadro = NewPictureKey();  // another opening: a tab of the one before is stale
        rememberDocsLocked(*st_.patient);
        st_.texts = std::move(done->texts);
        st_.profile = std::move(done->profile);
        st_.key = cacheKey(dir, {});
      }
    }
    if (done) {
      log::Printf("[api] cartella invariata dall'ultima analisi: quadro ripreso senza rileggerla (%s)", dir);
      return JsonAnswer(200, folderAnswer());
    }
  }
  // The folder stays the state's: a reload shows the failure again and "Riprova" repeats it. An
  // analysis cancelled by a newer open leaves the state to that one.
  if (auto s = warmCache(); !s)
    return JsonAnswer(Cancelled(s.error()) ? 409 : 500, FailureJson({dir, analysis::failureReason(s.error())}));
  return JsonAnswer(200, folderAnswer());
}

Response Api::demo(const Request&) {
  dropUploadDir();
  std::lock_guard lock(mu_);
  resetLocked("");
  st_.demo = true;
  st_.texts = analysis::sampleTexts();
  return Ok();
}

Response Api::demoFolder(const Request&) {
  std::string dir = demoReferralsDir();
  if (dir.empty()) return ErrorJson(404, "cartella referti demo non trovata");
  return openFolder(dir);
}

std::string Api::demoReferralsDir() {
  std::string exe = seams_.exeDir();
  for (const std::string& c :
       {exe + "/Referti demo", exe + "/../demo", std::string("build/demo"), std::string("app/build/demo")}) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) return c;
  }
  return "";
}

Response Api::state(const Request&) { return JsonAnswer(200, Json{{"loaded", hasData()}}); }

Response Api::text(std::string analysis::ComposedTexts::*field) {
  std::string t;
  if (auto c = correctedView()) {
    t = c->texts.*field;
  } else {
    std::lock_guard lock(mu_);
    t = st_.texts.*field;
  }
  if (t.empty()) return JsonAnswer(200, Json{{"note", "Nessun paziente caricato."}, {"text", ""}});
  return JsonAnswer(200, Json{{"text", t}});
}

void Api::scheduleEnd(int delayMs) {
  std::lock_guard lock(mu_);  // two ends at once start one task
  if (!quitTask_.joinable())
    quitTask_ = std::thread([this, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      dropUploadDir();
      seams_.quit();
    });
}

Response Api::quit(const Request&) {
  scheduleEnd(seams_.quitDelayMs);
  return Ok();
}

// ---- Update ----

Response Api::update(const Request&) { return JsonAnswer(200, UpdateCheck(seams_.https)); }

Response Api::updateApply(const Request&) {
  UpdateApplyOutcome o = UpdateApply(seams_.https, seams_.openWithOS, TempRoot());
  // The installer replaces the program: it ends shortly, without leaving patient copies behind.
  if (o.started) scheduleEnd(seams_.installEndDelayMs);
  return JsonAnswer(o.status, o.answer);
}

// ---- Upload ----

namespace {

// The longest name a file may have on the disk, in bytes (accented letters take two or more).
constexpr size_t kMaxNameBytes = 255;
// Room kept for the "_n" an upload adds to a repeated name.
constexpr size_t kNameSuffixRoom = 12;

// A name the disk accepts: one that is too long keeps its extension (when short) and as much of
// its stem as fits, cut between characters, never inside one.
std::string FitName(const std::string& base) {
  if (base.size() + kNameSuffixRoom <= kMaxNameBytes) return base;
  size_t dot = base.rfind('.');
  std::string ext = dot != std::string::npos && base.size() - dot <= 16 ? base.substr(dot) : "";
  std::string stem = base.substr(0, base.size() - ext.size());
  size_t room = kMaxNameBytes - kNameSuffixRoom - ext.size();
  size_t cut = std::min(room, stem.size());
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;  // a UTF-8 continuation byte
  return stem.substr(0, cut) + ext;
}

// The names of one upload's copies: the first of a name keeps it, later ones get "_n" before the
// extension; names compare regardless of case and a copy never replaces another.
class UploadNames {
 public:
  std::string Next(const std::string& original) {
    std::string base = FitName(original);
    std::string low = Lower(base);
    int n = count_[low]++;
    size_t dot = base.rfind('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : base.substr(dot);
    std::string name = n == 0 ? base : stem + "_" + std::to_string(n) + ext;
    while (used_.count(Lower(name))) name = stem + "_" + std::to_string(++n) + ext;
    used_.insert(Lower(name));
    return name;
  }

 private:
  std::map<std::string, int> count_;
  std::set<std::string> used_;
};

// A part's file name reduced to its last element; "" when it is not a usable name.
std::string SafeBaseName(const std::string& name) {
  std::string base = BaseName(name);
  if (base.empty() || base == "." || base == ".." || HasControl(base)) return "";
  return base;
}

// A name that cannot be stored, as the physician is told it: its last element, each control
// character shown as "?". "" when there is no name to tell ("", ".", "..").
std::string UnstorableName(const std::string& name) {
  std::string base = BaseName(name);
  if (base.empty() || base == "." || base == "..") return "";
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return base;
}

struct TooLarge {};

// Copies written into the upload folder, within the caps.
class UploadWriter {
 public:
  explicit UploadWriter(std::string dir) : dir_(std::move(dir)) {}
  ~UploadWriter() { Close(); }

  // Opens the copy of a new file (under a shortened name when its own is too long for the
  // disk); false when it cannot be created: the file is then named among those not copied.
  bool Open(const std::string& base) {
    Close();
    fileBytes_ = 0;
    base_ = base;
    stored_ = names_.Next(base);
    path_ = dir_ + "/" + stored_;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) notCopied.push_back(base);
    return fd_ >= 0;
  }
  // Appends to the open copy; false when the caps are passed (tooLarge is set).
  bool Write(const char* p, size_t n) {
    fileBytes_ += n;
    total_ += n;
    if (fileBytes_ > kMaxUploadFile || total_ > kMaxUpload) {
      tooLarge = true;
      return false;
    }
    while (fd_ >= 0 && n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        Abandon();  // a full disk: the rest of this part is read and dropped
        break;
      }
      p += w;
      n -= w;
    }
    return true;
  }
  // The open copy is incomplete (a write or the read of its source failed): a report cut short
  // would read as a whole one, so it is removed and named among those not copied.
  void Abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
    notCopied.push_back(base_);
  }
  // Ends the open copy; one whose closing fails (the disk did not take it whole) is abandoned.
  void Close() {
    if (fd_ < 0) return;
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      ::unlink(path_.c_str());
      notCopied.push_back(base_);
      return;
    }
    ++copied;
  }
  // The name the open (or last) copy is stored under.
  const std::string& StoredName() const { return stored_; }
  bool tooLarge = false;
  int copied = 0;                      // copies stored whole
  std::vector<std::string> notCopied;  // names whose copy could not be created or written whole

 private:
  std::string dir_, base_, path_, stored_;
  UploadNames names_;
  int fd_ = -1;
  uint64_t fileBytes_ = 0, total_ = 0;
};

Result<std::string> MakeUploadDir() {
  std::string tmpl = TempRoot() + "/breluna_ref_XXXXXX";
  if (!mkdtemp(tmpl.data())) return std::unexpected(Errorf("creazione cartella temporanea: %s", std::string(strerror(errno))));
  // Claimed at once, so another instance's start-up sweep leaves it alone.
  if (auto s = ClaimFolder(tmpl); !s) {
    RemoveAll(tmpl);
    return std::unexpected(s.error());
  }
  return tmpl;
}

}  // namespace

Response Api::upload(const Request& r) {
  if (r.method != "POST") return TextError(405, "POST richiesto");
  auto boundary = MultipartReader::BoundaryOf(r.Header("content-type"));
  if (!boundary) return TextError(400, "upload non valido: il corpo non è un modulo multipart/form-data");
  auto dir = MakeUploadDir();
  if (!dir) return TextError(500, dir.error().message);
  UploadWriter out(*dir);
  int fileParts = 0, parts = 0;
  std::string paths, excludedField;
  // Each file part's stored name, in the order sent ("" for a part not stored): two reports of
  // one name are stored under two names, so an exclusion names the part, not the name.
  std::vector<std::string> storedAs;
  enum { kIgnore, kFile, kPaths, kExcluded } current = kIgnore;
  bool pathsSeen = false, excludedSeen = false, tooManyParts = false;
  MultipartReader reader(*boundary,
                         {.onPart =
                              [&](const std::string& name, const std::string& filename) {
                                current = kIgnore;
                                if (++parts > kMaxUploadParts) {
                                  tooManyParts = true;
                                  return false;
                                }
                                if (name == "files" && !filename.empty()) {
                                  std::string base = SafeBaseName(filename);
                                  storedAs.emplace_back();
                                  if (base.empty()) {
                                    // A name the disk must not hold is still a file the
                                    // physician sent: said, never dropped in silence.
                                    if (std::string shown = UnstorableName(filename); !shown.empty())
                                      out.notCopied.push_back(shown);
                                  } else if (out.Open(base)) {
                                    storedAs.back() = out.StoredName();
                                    ++fileParts;
                                    current = kFile;
                                  }
                                } else if (name == "paths" && !pathsSeen) {
                                  pathsSeen = true;
                                  current = kPaths;
                                } else if (name == "esclusi" && !excludedSeen) {
                                  // Reports added to an open picture keep the physician's
                                  // exclusions of the reports sent again with them, each
                                  // named by the position of its file part among them.
                                  excludedSeen = true;
                                  current = kExcluded;
                                }
                                return true;
                              },
                          .onData =
                              [&](const char* p, size_t n) {
                                if (current == kFile) return out.Write(p, n);
                                if (current == kPaths) {
                                  if (paths.size() + n > kPathsFieldLimit) return false;
                                  paths.append(p, n);
                                }
                                if (current == kExcluded) {
                                  if (excludedField.size() + n > kPathsFieldLimit) return false;
                                  excludedField.append(p, n);
                                }
                                return true;
                              },
                          .onPartEnd =
                              [&] {
                                out.Close();
                                current = kIgnore;
                                return true;
                              }});
  bool read = r.body && r.body([&](const char* p, size_t n) { return reader.Feed(p, n); });
  out.Close();
  if (out.tooLarge || tooManyParts) {
    RemoveAll(*dir);
    return TextError(413, tooManyParts ? "upload con troppe parti" : "upload troppo grande");
  }
  if (!reader.Finish() || !read) {
    RemoveAll(*dir);
    return TextError(400, "upload non valido: " + (reader.error().empty() ? "lettura del corpo fallita" : reader.error()));
  }

  std::vector<std::string> pathList;
  if (std::string_view v = text::TrimSpace(paths); !v.empty()) {
    Json j = Json::parse(v, nullptr, false);
    if (j.is_array())
      for (const auto& e : j)
        if (e.is_string()) pathList.push_back(e.get<std::string>());
  }
  if (fileParts == 0 && pathList.empty() && out.notCopied.empty()) {
    RemoveAll(*dir);
    return TextError(400, "nessun file");
  }
  for (const auto& p : pathList) {
    // Only what the native file dialog returned in this run (never any path a page may send:
    // without a dialog, as when headless, none), as a regular file opened without following a
    // link.
    {
      std::lock_guard lock(mu_);
      if (!pickedPaths_.contains(p)) continue;
    }
    std::string base = SafeBaseName(p);
    if (!fs::path(p).is_absolute()) continue;
    if (base.empty()) {
      if (std::string shown = UnstorableName(p); !shown.empty()) out.notCopied.push_back(shown);
      continue;
    }
    auto in = OpenRegularFile(p, kMaxUploadFile);
    if (!in) {
      if (in.error().kind == ErrorKind::TooLarge) {
        RemoveAll(*dir);
        return TextError(413, "upload troppo grande");
      }
      continue;
    }
    if (!out.Open(base)) continue;
    char buf[64 * 1024];
    ssize_t n;
    while ((n = ::read(in->handle.fd(), buf, sizeof buf)) > 0)
      if (!out.Write(buf, static_cast<size_t>(n))) break;
    if (n < 0) out.Abandon();
    out.Close();
    if (out.tooLarge) {
      RemoveAll(*dir);
      return TextError(413, "upload troppo grande");
    }
  }
  if (out.copied == 0) {
    RemoveAll(*dir);
    if (!out.notCopied.empty()) return TextError(400, "nessun file copiato: " + text::Join(out.notCopied, ", "));
    return TextError(400, "nessun file leggibile");
  }
  std::set<std::string> excluded;
  if (Json j = Json::parse(text::TrimSpace(excludedField), nullptr, false); j.is_array())
    for (const auto& e : j)
      if (e.is_number_unsigned() && e.get<uint64_t>() < storedAs.size())
        if (const std::string& base = storedAs[e.get<size_t>()]; !base.empty()) {
          std::error_code ec;
          if (fs::is_regular_file(fs::path(*dir) / base, ec)) excluded.insert(base);
        }
  dropUploadDir();
  {
    std::lock_guard lock(mu_);
    resetLocked(*dir);
    st_.uploadDir = *dir;
    st_.excluded = std::move(excluded);
  }
  if (auto s = warmCache(); !s) {
    // Cancelled, the upload folder is already the newer state's business (it dropped it).
    if (Cancelled(s.error())) return TextError(409, analysis::failureReason(s.error()));
    dropUploadDir();
    {
      std::lock_guard lock(mu_);
      st_.folder.clear();
    }
    return TextError(500, analysis::failureReason(s.error()));
  }
  Json answer = folderAnswer();
  answer["files"] = out.copied;
  // A file that could not be stored is said, never dropped in silence.
  if (!out.notCopied.empty()) answer["nonCopiati"] = out.notCopied;
  return JsonAnswer(200, answer);
}

Response Api::clear(const Request&) {
  dropUploadDir();
  std::lock_guard lock(mu_);
  resetLocked("");
  return Ok();
}

Response Api::exclude(const Request& r) {
  if (r.method != "POST") return TextError(405, "POST richiesto");
  bool cut = false;
  Json j = Json::parse(ReadLimited(r, kOpenBodyLimit, &cut), nullptr, false);
  std::string id;
  if (!cut && j.is_object() && j.contains("doc") && j["doc"].is_string()) id = j["doc"].get<std::string>();
  if (id.empty()) return TextError(400, "documento mancante");
  bool escluso = j.contains("escluso") && j["escluso"].is_boolean() && j["escluso"].get<bool>();
  // The document by the id of the picture on screen; the exclusion holds its place in the
  // folder, which outlives the ids of one analysis.
  auto doc = docOf(id);
  if (!doc) return ErrorJson(409, "Referto non presente nel quadro aperto: ricaricare la pagina e riprovare.");
  {
    std::lock_guard lock(mu_);
    // Another patient opened meanwhile: the id named a report of the picture before it.
    if (!st_.places.contains(id))
      return ErrorJson(409, "Referto non presente nel quadro aperto: ricaricare la pagina e riprovare.");
    if (escluso) st_.excluded.insert(doc->place);
    else st_.excluded.erase(doc->place);
    supersedeLocked();
    st_.texts = {};
    st_.profile.reset();
    st_.patient.reset();
    st_.key.clear();
    st_.corrected.reset();  // the corrections themselves stay: the new picture follows them
  }
  if (auto s = warmCache(); !s) return ErrorJson(Cancelled(s.error()) ? 409 : 500, s.error().message);
  return Ok();
}

// The physician's corrections of the page, all of them, with the key of the picture they were
// made on: {"quadro", "correzioni": [{"nome", "label", "icd9", "stadio", "lato", "qualif",
// "escluso"}]} in. Corrections made on another picture than the open one (a tab left on
// another patient, or on an analysis since replaced) are refused and change nothing. They
// replace those held before and every later answer follows them (the picture, the texts, the
// print, a new picture after a report's exclusion). The answer is the corrected picture's
// flags, scores and invalidity marks and the three certificate texts.
Response Api::recompose(const Request& r) {
  if (r.method != "POST") return TextError(405, "POST richiesto");
  bool cut = false;
  Json j = Json::parse(ReadLimited(r, kCorrectionsBodyLimit, &cut), nullptr, false);
  if (cut || !j.is_object() || !j.contains("correzioni") || !j["correzioni"].is_array())
    return TextError(400, "correzioni mancanti");
  std::vector<analysis::CondCorrection> corrections;
  for (const auto& c : j["correzioni"])
    if (analysis::CondCorrection k = analysis::CondCorrectionFromJson(c); !k.Nome.empty()) corrections.push_back(std::move(k));
  // The profile kept beside the texts shown, stored and dropped with them: never another
  // patient's.
  const std::string picture = j.contains("quadro") && j["quadro"].is_string() ? j["quadro"].get<std::string>() : "";
  std::optional<analysis::Patient> patient;
  analysis::ComposedTexts texts;
  {
    std::lock_guard lock(mu_);
    if (!st_.profile || !st_.patient) return ErrorJson(409, "Nessun paziente caricato.");
    if (picture.empty() || picture != st_.patient->Quadro)
      return ErrorJson(409, "Correzioni non applicate: si riferiscono a un quadro clinico non più aperto (un altro "
                            "paziente o un'analisi precedente). Ricaricare la pagina e ripeterle sul quadro attuale.");
    st_.corrections = std::move(corrections);
    st_.corrected.reset();
    patient = st_.patient;
    texts = st_.texts;
  }
  if (!hasData()) return ErrorJson(409, "Nessun paziente caricato.");
  if (auto c = correctedView()) {
    patient = std::move(c->patient);
    texts = std::move(c->texts);
  }
  Json marks = Json::array();
  for (const auto& c : patient->Conditions)
    marks.push_back(Json{{"nome", c.Nome}, {"invalidante", c.Invalidante}, {"dmAvviso", c.DmAvviso}, {"dmNota", c.DmNota}});
  const Json vm = analysis::ToJson(*patient);
  return JsonAnswer(200, Json{{"anamnesi", texts.Anamnesi},
                              {"decorso", texts.Decorso},
                              {"diagnosi", texts.Diagnosi},
                              {"flags", vm["flags"]},
                              {"scores", vm["scores"]},
                              {"condizioni", marks}});
}

// ---- Work of the viewer ----

// One page image or extracted text in the making: a slot among kMaxDocWork, and on this thread
// a stop token that fires when the patient it was asked for is no longer the open one or when
// the client that asked has gone away, so the program it runs is killed then.
class Api::DocWork {
 public:
  DocWork(Api& api, std::stop_token patient, std::stop_token client)
      : api_(&api), ends_(std::make_unique<Ends>(std::move(patient), std::move(client))) {
    scope_ = std::make_unique<ScopedStopToken>(ends_->either.get_token());
  }
  DocWork(DocWork&& o) noexcept
      : api_(std::exchange(o.api_, nullptr)), ends_(std::move(o.ends_)), scope_(std::move(o.scope_)) {}
  DocWork& operator=(DocWork&&) = delete;
  ~DocWork() {
    scope_.reset();
    ends_.reset();
    if (!api_) return;
    std::lock_guard lock(api_->docWorkMu_);
    --api_->docWork_;
  }

 private:
  struct Ends {
    Ends(std::stop_token patient, std::stop_token client)
        : onPatient(std::move(patient), [this] { either.request_stop(); }),
          onClient(std::move(client), [this] { either.request_stop(); }) {}
    std::stop_source either;
    std::stop_callback<std::function<void()>> onPatient, onClient;
  };
  Api* api_;
  std::unique_ptr<Ends> ends_;
  std::unique_ptr<ScopedStopToken> scope_;
};

std::optional<Api::DocWork> Api::startDocWork(const Request& r) {
  std::stop_token patient = patientToken();
  std::lock_guard lock(docWorkMu_);
  if (docWork_ >= kMaxDocWork) return std::nullopt;
  ++docWork_;
  return std::optional<DocWork>(std::in_place, *this, std::move(patient), r.clientGone);
}

namespace {
constexpr const char* kDocWorkBusy = "troppe anteprime in preparazione: riprovare tra qualche secondo";
constexpr const char* kDocWorkStopped = "anteprima annullata: nel frattempo è stato aperto un altro paziente";
}  // namespace

// ---- Documents ----

std::optional<Api::DocRef> Api::docOf(const std::string& id) {
  if (id.empty()) return std::nullopt;
  std::string folder, place;
  {
    std::lock_guard lock(mu_);
    folder = effectiveFolderLocked();
    if (auto it = st_.places.find(id); it != st_.places.end()) place = it->second;
  }
  if (folder.empty() || place.empty()) return std::nullopt;
  // Exactly one of the files the folder scan reads now (no link, no special file, not the
  // subfolders it leaves out), compared byte for byte: the name is never matched loosely.
  const std::string want = folder.back() == '/' ? folder + place : folder + "/" + place;
  for (const auto& p : parser::scannedDocumentPaths(folder))
    if (p == want) return DocRef{p, place};
  return std::nullopt;
}

void Api::rememberDocsLocked(const analysis::Patient& p) {
  for (const auto& d : p.Documenti)
    if (!d.DocID.empty()) st_.places[d.DocID] = d.Percorso.empty() ? d.Nome : d.Percorso;
}

std::string Api::docPath(const std::string& id) {
  auto d = docOf(id);
  return d ? d->path : "";
}

Response Api::docView(const Request& r) {
  std::string path = docPath(r.Query("id"));
  std::error_code ec;
  uint64_t size = path.empty() ? 0 : fs::file_size(path, ec);
  if (path.empty() || ec) return TextError(404, "referto non trovato");
  // The browser revalidates with the date it was given; an unchanged file answers 304.
  std::string modified = HttpDate(path);
  if (!modified.empty() && r.Header("if-modified-since") == modified && !r.HasHeader("range"))
    return Response{304, {{"Last-Modified", modified}}, "", {}};
  Response out{200,
               {{"Content-Type", ContentTypeFor(path)},
                {"Last-Modified", modified},
                {"X-Content-Type-Options", "nosniff"},
                {"Content-Security-Policy", "sandbox"},
                {"Accept-Ranges", "bytes"}},
               "",
               FileBody{path, 0, size}};
  bool bad = false;
  if (auto range = SingleRange(r.Header("range"), size, bad)) {
    out.status = 206;
    out.file->offset = range->first;
    out.file->length = range->second - range->first + 1;
    out.headers.push_back({"Content-Range", Sprintf("bytes %d-%d/%d", range->first, range->second, size)});
  } else if (bad) {
    Response e = TextError(416, "intervallo non valido");
    e.headers.push_back({"Content-Range", Sprintf("bytes */%d", size)});
    return e;
  }
  return out;
}

Response Api::docOpen(const Request& r) {
  std::string path = docPath(r.Query("id"));
  if (path.empty()) return ErrorJson(404, "referto non trovato");
  if (auto s = seams_.openWithOS(path); !s) return ErrorJson(500, s.error().message);
  return Ok();
}

Response Api::docDetail(const Request& r) {
  std::string path = docPath(r.Query("id"));
  if (path.empty()) return ErrorJson(200, "referto non trovato");
  auto work = startDocWork(r);
  if (!work) return ErrorJson(503, kDocWorkBusy);
  auto d = seams_.docDetail(path);
  if (StopRequested()) return ErrorJson(409, kDocWorkStopped);
  if (!d) return ErrorJson(200, d.error().message);
  return JsonRecord(analysis::ToJson(*d));
}

// ---- Page images of the viewer ----

namespace {

// The long side of a page image in pixels: an A4 page comes out at about 120 dpi, sharp on a
// screen, and a poster-sized page cannot grow the image without bound.
constexpr int kPageImageSide = 1400;
constexpr int kMaxPageNumber = 9999;
constexpr auto kPageRenderTimeout = std::chrono::seconds(60);
constexpr uint64_t kMaxPageImageBytes = 32ull << 20;

// "1".."9999" as a number; 0 for anything else.
int PageNumber(std::string_view s) {
  if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), ::isdigit)) return 0;
  int n = std::stoi(std::string(s));
  return n >= 1 && n <= kMaxPageNumber ? n : 0;
}

// Whether the opened report's first bytes are "%PDF".
bool StartsAsPdf(int fd) {
  char head[4];
  return ::pread(fd, head, 4, 0) == 4 && std::string_view(head, 4) == "%PDF";
}

Response PageError(int status, std::string_view message) {
  Response r = ErrorJson(status, std::string(message));
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

}  // namespace

void Api::dropPageImages() {
  std::lock_guard lock(pagesMu_);
  pageFiles_.clear();
  pagesDir_.reset();  // the folder goes with everything in it
}

// One page of a PDF report of the open analysis as a PNG image: the report is named as for the
// other document routes (by the id the analysis gave it, never a name or a path) and the page by
// its number. Each page is rendered by pdftoppm at its first request and kept in the
// program's private temporary folder until another patient is opened.
Response Api::docPage(const Request& r) {
  if (r.method != "GET") return TextError(405, "GET richiesto");
  int page = PageNumber(r.Query("n"));
  if (page == 0) return PageError(400, "pagina non valida");
  // Only a report of the analysis on screen: its list of documents names it by its id.
  std::string path = docPath(r.Query("id"));
  if (path.empty()) return PageError(404, "referto non trovato");
  // Opened once, without following a link: the checks below and the program that draws the page
  // all see this file, even if its path is swapped for a link to another patient's report.
  auto file = OpenRegularFile(path, kMaxReportFileBytes);
  if (!file) return PageError(404, "referto non trovato");
  if (!StartsAsPdf(file->handle.fd())) return PageError(415, "anteprima per pagine disponibile solo per i PDF");
  const parser::Tools tools = seams_.tools();
  const parser::ExternalTool& tool = tools["pdftoppm"];
  if (tool.Path.empty()) return PageError(503, "pdftoppm non installato: anteprima non disponibile");

  const struct stat& st = file->st;
  // The document as it is now: a report changed or replaced on disk is rendered again.
  const std::string key = Sprintf("%s\t%d:%d\t%d\t%d.%09d\t%d", path, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                                  st.st_mtim.tv_nsec, page);
  std::string target;
  {
    std::lock_guard lock(pagesMu_);
    if (!pagesDir_) {
      auto made = PrivateTempDir::Create("breluna_pagine_");
      if (!made) return PageError(500, "cartella temporanea: " + made.error().message);
      pagesDir_.emplace(std::move(*made));
    }
    if (auto it = pageFiles_.find(key); it != pageFiles_.end()) target = it->second;
    else target = pageFiles_[key] = pagesDir_->path() + "/pagina-" + std::to_string(++pageSerial_) + ".png";
  }
  auto image = ReadRegularFile(target, kMaxPageImageBytes);
  if (!image) {
    // Rendered under a name of its own, then moved into place: two requests for the same page
    // never read half an image.
    auto work = startDocWork(r);
    if (!work) return PageError(503, kDocWorkBusy);
    std::string prefix = target.substr(0, target.size() - 4) + "-" + std::to_string(::gettid());
    ProcessOptions opt;
    opt.timeout = kPageRenderTimeout;
    opt.maxOutput = 64 * 1024;
    opt.mergeStderr = true;
    std::error_code ec;
    opt.inheritFd = file->handle.fd();
    auto run = RunProcess({tool.Path, "-f", std::to_string(page), "-l", std::to_string(page), "-png", "-singlefile",
                           "-scale-to", std::to_string(kPageImageSide), InheritedPath(opt.inheritFd), prefix},
                          opt);
    std::string made = prefix + ".png";
    bool rendered = run && run->Succeeded() && fs::is_regular_file(made, ec);
    if (!rendered) {
      fs::remove(made, ec);
      if (StopRequested()) return PageError(409, kDocWorkStopped);
      std::string said = run ? std::string(text::TrimSpace(run->output)) : run.error().message;
      // Asked past the last page: the viewer learns where the document ends.
      if (run && run->exitCode == 99 && said.find("page range") != std::string::npos)
        return PageError(404, "pagina non presente nel referto");
      log::Printf("[anteprima] %s pagina %d: pdftoppm fallito (%s) %s", BaseName(path), page,
                  run ? run->Describe() : std::string("avvio"), said.substr(0, 300));
      return PageError(500, "impossibile mostrare la pagina: il PDF non si lascia disegnare");
    }
    if (::rename(made.c_str(), target.c_str()) != 0) fs::remove(made, ec);
    image = ReadRegularFile(target, kMaxPageImageBytes);
    if (!image) return PageError(500, "impossibile mostrare la pagina: " + image.error().message);
  }
  return Response{200,
                  {{"Content-Type", "image/png"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Cache-Control", "private, max-age=300"}},
                  std::move(*image),
                  {}};
}

// ---- Letterhead and log ----

namespace {

// The letterhead the page stores: one object of short texts, only the letterhead's own fields.
constexpr size_t kLetterheadFieldLimit = 2048;
bool IsLetterhead(const Json& j) {
  static const std::set<std::string> kFields = {"medico", "spec", "studio", "indirizzo", "contatti", "albo"};
  if (!j.is_object()) return false;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!kFields.contains(it.key()) || !it.value().is_string() || it.value().get_ref<const std::string&>().size() > kLetterheadFieldLimit)
      return false;
  return true;
}

}  // namespace

Response Api::intestazione(const Request& r) {
  std::string dir = seams_.configDir();
  std::string path = dir + "/intestazione.json";
  if (r.method == "POST") {
    bool cut = false;
    std::string body;
    bool read = !r.body || r.body([&](const char* p, size_t n) {
      size_t take = std::min(n, kIntestazioneLimit - body.size());
      body.append(p, take);
      cut = cut || take < n;
      return take == n;
    });
    if (!read && !cut) return TextError(400, "lettura fallita");
    if (cut || !Json::accept(body)) return TextError(400, "JSON non valido");
    if (!IsLetterhead(Json::parse(body))) return TextError(400, "intestazione non valida");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return TextError(500, ec.message());
    if (auto s = WriteAtomically(path, body); !s) return TextError(500, s.error().message);
    return Ok();
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) bytes = "{}";
  return Response{200, {{"Content-Type", "application/json; charset=utf-8"}}, bytes, {}};
}

Response Api::clientLog(const Request& r) {
  if (r.method != "POST") return Response{405, {}, "", {}};
  Json j = Json::parse(ReadLimited(r, kClientLogLimit), nullptr, false);
  auto field = [&](const char* k) {
    return j.is_object() && j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
  };
  std::string level = field("level");
  if (level.empty()) level = "error";
  log::Printf("[client:%s] %s | view=%s | %s", level, field("msg"), field("url"), field("extra"));
  return Response{204, {}, "", {}};
}

Response Api::diag(const Request&) { return JsonAnswer(200, Json{{"lines", ringLog().recent()}}); }

}  // namespace breluna::app
