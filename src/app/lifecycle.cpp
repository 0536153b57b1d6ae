#include "app/lifecycle.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/ring_log.h"
#include "app/telemetry_start.h"
#include "app/web_files.h"
#include "common/log.h"
#include "common/private_dir.h"
#include "common/process.h"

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

void sweepStaleUploadDirs() {
  const char* t = std::getenv("TMPDIR");
  std::string root = t && *t ? t : "/tmp";
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (!name.starts_with("breluna_ref_") && !name.starts_with("tormex-ocr-") && !name.starts_with("breluna_pagine_"))
      continue;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    // A folder whose claim is held belongs to a running instance; so does its lock file.
    std::string folder = name.ends_with(".lock") ? p.string().substr(0, p.string().size() - 5) : p.string();
    if (FolderClaimed(folder)) continue;
    std::error_code rm;
    if (S_ISDIR(st.st_mode)) fs::remove_all(p, rm);  // links inside are removed, not followed
    else unlink(p.c_str());
  }
}

namespace {
int signalPipe[2] = {-1, -1};
// Only what is safe in a handler: the byte wakes the cleanup thread, whichever thread got it.
void OnTerminate(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(signalPipe[1], &b, 1);
  (void)n;
}
}  // namespace

void InstallTerminationCleanup() {
  if (pipe2(signalPipe, O_CLOEXEC) != 0) return;
  std::thread([] {
    unsigned char b = 0;
    while (read(signalPipe[0], &b, 1) != 1) {
    }
    int sig = b;
    log::Printf("[breluna] segnale %d: rimozione delle copie temporanee e uscita", sig);
    KillRunningChildren();
    RemoveClaimedFolders();
    std::fflush(nullptr);
    std::_Exit(128 + sig);
  }).detach();
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

Result<std::unique_ptr<Api>> buildHandler(Seams seams) {
  initLogging();
  fireAppStart(seams);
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
