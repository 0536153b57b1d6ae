#include "common/private_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/msgfmt.h"

namespace breluna {
namespace {

struct Claims {
  std::mutex mu;
  std::map<std::string, int> locks;  // folder -> descriptor holding its lock
};
Claims& TheClaims() {
  static Claims* c = new Claims;  // never destroyed: a signal may end the process at any time
  return *c;
}

std::string LockPath(const std::string& dir) { return dir + ".lock"; }

}  // namespace

Status ClaimFolder(const std::string& dir) {
  // O_CLOEXEC: a child tool inheriting the lock would keep a dead instance's folder alive.
  int fd = ::open(LockPath(dir).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Sprintf("blocco %s: %s", LockPath(dir), std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(Sprintf("blocco %s: %s", LockPath(dir), std::strerror(err)));
  }
  // The pid is for people reading the folder; the lock is what counts.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t written = ::write(fd, pid.data(), pid.size());
    (void)written;
  }
  Claims& c = TheClaims();
  std::lock_guard lock(c.mu);
  if (auto it = c.locks.find(dir); it != c.locks.end()) ::close(it->second);
  c.locks[dir] = fd;
  return {};
}

void ReleaseFolder(const std::string& dir) {
  Claims& c = TheClaims();
  std::lock_guard lock(c.mu);
  auto it = c.locks.find(dir);
  if (it == c.locks.end()) return;
  ::unlink(LockPath(dir).c_str());
  ::close(it->second);
  c.locks.erase(it);
}

bool FolderClaimed(const std::string& dir) {
  int fd = ::open(LockPath(dir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the shared lock taken when nobody held it
  return held;
}

void RemoveClaimedFolders() {
  Claims& c = TheClaims();
  std::lock_guard lock(c.mu);
  for (auto& [dir, fd] : c.locks) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ::unlink(LockPath(dir).c_str());
    ::close(fd);
  }
  c.locks.clear();
}

Result<PrivateTempDir> PrivateTempDir::Create(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return Fail(Sprintf("mkdtemp %s: %s", tmpl, std::strerror(errno)));
  if (auto s = ClaimFolder(tmpl); !s) {
    std::error_code rm;
    std::filesystem::remove_all(tmpl, rm);
    return Fail(s.error());
  }
  return PrivateTempDir(std::move(tmpl));
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  ReleaseFolder(path_);
}

}  // namespace breluna
