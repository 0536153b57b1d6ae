// The local API the page talks to: one transport-free handler that routes a Request to the
// state of the open patient (folder, exclusions, cached view model and texts) and answers a
// Response. The headless server and the window's shell both call Handle; neither knows routes.
//
//   app::Api api;                                   // one per process; Seams for tests
//   app::Response r = api.Handle(request);
//
// The lock of the state is held only to copy, reset or store it, never during an analysis or a
// file operation. An analysis result is stored only while the state still has the folder and
// exclusions it was computed from, so a slow analysis never leaves texts of a patient that is no
// longer open. Every change of the state (another folder, an upload, the demonstration, clear,
// an exclusion) cancels the analyses of the state before it: they stop between documents, their
// running tools are killed, and they publish nothing.
#pragma once
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analyze_full.h"
#include "app/http.h"
#include "app/updater.h"
#include "common/error.h"
#include "common/private_dir.h"
#include "parser/external_tools.h"

namespace breluna::app {

// The replaceable parts of the handler: the analysis, the native pickers, the quit, the system's
// file opener (which also starts a downloaded installer), the https client of the update routes
// and the folders the handler looks in.
struct Seams {
  // The analysis; `progress` (never empty) takes its phases for the page's loader.
  std::function<Result<analysis::FullAnalysis>(const std::string& dir, const std::vector<std::string>& excluded,
                                                const analysis::ProgressFunc& progress)>
      analyze;
  // The chosen folder ("" when cancelled); nullopt when no dialog is available here.
  std::function<std::optional<std::string>()> pickFolder;
  // The chosen files in the dialog's order; nullopt when no dialog is available here.
  std::function<std::optional<std::vector<std::string>>()> pickFiles;
  std::function<void()> quit;
  std::function<Status(const std::string& path)> openWithOS;
  std::function<Result<analysis::DocDetailRecord>(const std::string& path)> docDetail;
  // The programs the viewer runs (pdftoppm draws the page images), asked for at each use: the
  // installed ones.
  std::function<parser::Tools()> tools = [] { return parser::Tools{}; };
  std::function<std::string()> exeDir;     // the program's folder
  std::function<std::string()> configDir;  // the per-user folder holding "intestazione.json"
  // The page's files (for every path no route takes); the default knows none and answers 404.
  std::function<std::optional<Response>(const Request&)> staticFiles;
  HttpsClient https;  // the hub's client (HttpsFetch)
  int quitDelayMs = 250;
  // After an installer has been started the program ends this much later: the installer
  // replaces the program's files.
  int installEndDelayMs = 1500;
};

// Why the open folder has no picture: the folder and the reason, in Italian, for the physician.
struct AnalysisFailure {
  std::string folder, reason;
};

// The defaults: AnalyzeFullEx, no pickers, exit(0), xdg-open, the real folders.
Seams DefaultSeams();

// Upload caps, per file and per upload.
inline constexpr uint64_t kMaxUploadFile = 200ull << 20;
inline constexpr uint64_t kMaxUpload = 1ull << 30;
// The parts one upload may carry (files and fields together).
inline constexpr int kMaxUploadParts = 2000;
// The viewer's page images and extracted texts made at once: each runs an external program, and
// a page asking for many at a time must not start one per request.
inline constexpr int kMaxDocWork = 4;

// The key of a cached result: the folder, "|", then the excluded names sorted by bytes, each
// written as its byte length, ":" and the name, so that no two distinct sets share a key
// ({"a,b.pdf"} and {"a","b.pdf"} differ).
std::string cacheKey(const std::string& folder, std::vector<std::string> excluded);

// A JSON answer of the API: keys ascending, "<", ">", "&" escaped, a closing line break.
Response JsonAnswer(int status, const Json& object);
// A plain-text error: the message and a line break, nosniff.
Response TextError(int status, std::string_view message);

class Api {
 public:
  explicit Api(Seams seams = DefaultSeams());
  ~Api();

  Response Handle(const Request& r);

  // Analyses the state's folder and caches the result when the state has not moved on.
  Status warmCache();
  // The view model for the page: the cached one or a new analysis of the state's folder; the
  // demonstration patient only when no folder is set. A failed analysis is answered as such,
  // never with another patient, and nothing of it is cached.
  std::expected<analysis::Patient, AnalysisFailure> resolveProfile();
  // Takes the upload folder out of the state and deletes it (errors ignored), and with it the
  // page images of the viewer: nothing of a patient stays on disk once another one is open.
  void dropUploadDir();
  bool hasData();
  // The file of the open picture's document `id` (the id its analysis issued), found again
  // among the files the folder scan reads now (the folder or a direct subfolder, no link
  // followed); "" when the picture has no such document or the file is gone.
  std::string docPath(const std::string& id);
  std::string demoReferralsDir();
  // Stops when the patient open now is no longer the open one (another folder, an upload, the
  // demonstration, clear); a report's exclusion keeps the patient. What is handed out for one
  // patient (a report's ticket, a page image in the making) ends with it.
  std::stop_token patientToken();

 private:
  struct State {
    std::string folder, uploadDir;
    bool demo = false;
    std::set<std::string> excluded;
    analysis::ComposedTexts texts;
    std::shared_ptr<const engine::ClinicalProfile> profile;  // the one the texts were written from
    std::optional<analysis::Patient> patient;
    // The physician's corrections of the open patient's conditions: they outlive a report's
    // exclusion (the new picture follows them too), not another folder. `corrected` is the
    // picture and texts with them, made once per picture and corrections.
    std::vector<analysis::CondCorrection> corrections;
    std::optional<analysis::CorrectedAnalysis> corrected;
    std::string key;
    // The documents of every picture of this folder shown so far, by id: their place in the
    // folder. Kept across a report's exclusion (a page still showing the picture before it
    // names its reports by these ids), dropped with the folder.
    std::map<std::string, std::string> places;
    // The analyses of this state; both are renewed at each change of it.
    std::stop_source stop;
    uint64_t generation = 0;
    // Renewed only when another patient is opened (not at a report's exclusion).
    std::stop_source patientStop;
  };
  // What one analysis works on, copied from the state under the lock.
  struct Job {
    std::string folder;
    std::vector<std::string> names;
    std::stop_token stop;
    uint64_t generation = 0;
  };
  Job jobLocked() const;
  // Cancels the analyses of the state as it was: the state has changed.
  void supersedeLocked();
  void resetLocked(const std::string& folder);
  std::string effectiveFolderLocked() const;
  // The open picture's document `id`: its file and its place in the folder.
  struct DocRef {
    std::string path, place;
  };
  std::optional<DocRef> docOf(const std::string& id);
  void rememberDocsLocked(const analysis::Patient& p);
  // Stores a result when the state still has the folder and names it came from, under a new key
  // of the picture; the picture as stored, or none when the state had moved on.
  std::optional<analysis::Patient> storeIfCurrent(const std::string& folder, const std::vector<std::string>& names,
                                                  const analysis::FullAnalysis& a);
  Json folderAnswer();
  // The open picture and its texts with the physician's corrections; none without corrections
  // or without a picture.
  std::optional<analysis::CorrectedAnalysis> correctedView();

  Response profile(const Request&);
  Response profileJs(const Request&);
  Response pickFolder(const Request&);
  Response pickFiles(const Request&);
  Response open(const Request&);
  Response openFolder(const std::string& dir);
  Response demo(const Request&);
  Response demoFolder(const Request&);
  Response intestazione(const Request&);
  Response quit(const Request&);
  Response state(const Request&);
  Response upload(const Request&);
  Response clear(const Request&);
  Response text(std::string analysis::ComposedTexts::*field);
  Response exclude(const Request&);
  Response recompose(const Request&);
  Response docView(const Request&);
  Response docOpen(const Request&);
  Response docDetail(const Request&);
  Response docPage(const Request&);
  Response clientLog(const Request&);
  Response diag(const Request&);
  Response progress(const Request&);
  Response update(const Request&);
  Response updateApply(const Request&);
  // Once: after the delay, the upload folder is deleted and the quit function called.
  void scheduleEnd(int delayMs);
  // Runs the seam's analysis with the progress the page polls while it runs, cancelled with its
  // state; a cancelled one fails with analysis::kAnalysisCancelled. A request for a state (its
  // generation, folder and exclusions) whose analysis is already running waits for that one and
  // shares its result.
  Result<analysis::FullAnalysis> analyzeTracked(const Job& job);
  Result<analysis::FullAnalysis> analyzeUnshared(const Job& job);
  bool inFlight(uint64_t generation, const std::string& key);

  Seams seams_;
  std::mutex mu_;
  State st_;
  std::thread quitTask_;  // joined on destruction
  // The running analyses and the last phase the newest of them announced.
  struct Progress {
    int running = 0, phase = 0, percent = 0;
    std::string label, detail;
    uint64_t generation = 0;  // of the state whose analysis reports here
  };
  std::mutex progressMu_;
  Progress progress_;
  std::set<std::string> pickedPaths_;  // what the native file dialog returned in this run
  // The analyses running now, by generation and cache key (lock order: mu_, then flightsMu_).
  std::mutex flightsMu_;
  std::map<std::pair<uint64_t, std::string>, std::shared_future<Result<analysis::FullAnalysis>>> flights_;

  // The viewer's page images: rendered once per document state (path, size, modification time)
  // and page into a private temporary folder made at the first request.
  std::mutex pagesMu_;
  std::optional<PrivateTempDir> pagesDir_;
  std::map<std::string, std::string> pageFiles_;  // document state and page -> image file
  uint64_t pageSerial_ = 0;
  void dropPageImages();
  // The page images and extracted texts being made now, at most kMaxDocWork. Each runs until
  // the patient it was asked for is no longer the open one or its client has gone away: either
  // kills its program.
  std::mutex docWorkMu_;
  int docWork_ = 0;
  class DocWork;
  std::optional<DocWork> startDocWork(const Request& r);

  // The last whole-folder result of each recently analysed folder, with what the folder held
  // then: opening it again unchanged shows that picture instead of analysing it anew.
  struct Finished {
    std::string folder, contents;
    analysis::Patient patient;
    analysis::ComposedTexts texts;
    std::shared_ptr<const engine::ClinicalProfile> profile;  // the texts' own, for recomposing them
  };
  std::mutex finishedMu_;
  std::vector<Finished> finished_;  // newest last
  void keepFinished(const std::string& folder, const std::string& contents, const analysis::FullAnalysis& a);
  std::optional<Finished> finishedFor(const std::string& folder, const std::string& contents);
};

// The report files a folder analysis would read, each with its size, modification time and
// content digest, one line per file in scan order: two equal strings mean the analysis would
// read the same files with the same content.
std::string folderContents(const std::string& folder);

}  // namespace breluna::app
