#include "app/lifecycle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/ring_log.h"
#include "app/web_files.h"
#include "common/log.h"

namespace breluna::app {
namespace fs = std::filesystem;
namespace {

std::mutex quitMu;
std::function<void()> quitFn;

}  // namespace

void SetQuitFunction(std::function<void()> quit) {
  std::lock_guard lock(quitMu);
  quitFn = std::move(quit);
}

void Quit() {
  std::function<void()> fn;
  {
    std::lock_guard lock(quitMu);
    fn = quitFn;
  }
  if (fn) return fn();
  // Other threads may still be working: end without running destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

void startTelemetryEvent() {}

void sweepStaleUploadDirs() {
  const char* t = std::getenv("TMPDIR");
  std::string root = t && *t ? t : "/tmp";
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!p.filename().string().starts_with("breluna_ref_")) continue;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    std::error_code rm;
    if (S_ISDIR(st.st_mode)) fs::remove_all(p, rm);  // links inside are removed, not followed
    else unlink(p.c_str());
  }
}

Result<std::unique_ptr<Api>> buildHandler(Seams seams) {
  initLogging();
  startTelemetryEvent();
  sweepStaleUploadDirs();
  auto web = EmbeddedWebFiles();
  if (!web) {
    log::Printf("[breluna] errore fatale: %s", web.error().message);
    return std::unexpected(web.error());
  }
  seams.staticFiles = *web;
  seams.quit = Quit;
  return std::make_unique<Api>(std::move(seams));
}

}  // namespace breluna::app
