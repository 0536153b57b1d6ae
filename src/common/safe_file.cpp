#include "common/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/msgfmt.h"

namespace breluna {
namespace {

std::string LastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SizeText(uint64_t bytes) { return Sprintf("%.1f MB", static_cast<double>(bytes) / 1048576.0); }

}  // namespace

std::string NonRegularReason(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISLNK(st.st_mode)) return "collegamento simbolico: non seguito";
  if (S_ISDIR(st.st_mode)) return "cartella, non un file";
  if (S_ISFIFO(st.st_mode)) return "FIFO: non è un file regolare";
  if (S_ISSOCK(st.st_mode)) return "socket: non è un file regolare";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "dispositivo: non è un file regolare";
  return "non è un file regolare";
}

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FileHandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<OpenedFile> OpenRegularFile(const std::string& path, uint64_t maxBytes) {
  // O_NONBLOCK: opening a FIFO without a writer must not hang the analysis; O_NOFOLLOW: a link
  // in the folder must not make an outside file a report.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  std::string name = LastElement(path);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) return Fail(Sprintf("%s: collegamento simbolico: non seguito", name));
    if (err == EACCES || err == EPERM) return Fail(Sprintf("%s: permesso negato", name));
    if (err == ENXIO) return Fail(Sprintf("%s: socket: non è un file regolare", name));
    return Fail(Sprintf("%s: apertura non riuscita (%s)", name, std::strerror(err)));
  }
  OpenedFile f;
  f.handle = FileHandle(fd);
  if (::fstat(fd, &f.st) != 0) return Fail(Sprintf("%s: apertura non riuscita (%s)", name, std::strerror(errno)));
  if (std::string why = NonRegularReason(f.st); !why.empty()) return Fail(Sprintf("%s: %s", name, why));
  f.size = static_cast<uint64_t>(f.st.st_size);
  if (f.size > maxBytes)
    return Fail(ErrorKind::TooLarge, Sprintf("%s: file troppo grande (%s, limite %s)", name, SizeText(f.size), SizeText(maxBytes)));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return f;
}

Result<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes) {
  auto f = OpenRegularFile(path, maxBytes);
  if (!f) return Fail(f.error());
  std::string out;
  out.reserve(f->size);
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(f->handle.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Sprintf("%s: lettura non riuscita (%s)", LastElement(path), std::strerror(errno)));
    if (n == 0) break;
    if (out.size() + static_cast<uint64_t>(n) > maxBytes)
      return Fail(ErrorKind::TooLarge, Sprintf("%s: file troppo grande (limite %s)", LastElement(path), SizeText(maxBytes)));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<CreatedFile> CreateExclusiveFile(const std::string& prefix) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char raw[12];
    if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
      return Fail(Sprintf("nome casuale non disponibile: %s", std::strerror(errno)));
    std::string path = prefix;
    for (unsigned char b : raw) path += kAlphabet[b % (sizeof kAlphabet - 1)];
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return CreatedFile{FileHandle(fd), std::move(path)};
    if (errno != EEXIST) return Fail(Sprintf("creazione %s: %s", LastElement(path), std::strerror(errno)));
  }
  return Fail(Sprintf("creazione %s*: troppi nomi già presenti", LastElement(prefix)));
}

Status ReplaceFileAtomically(const std::string& target, std::string_view bytes) {
  auto tmp = CreateExclusiveFile(target + ".tmp-");
  if (!tmp) return Fail(tmp.error());
  int fd = tmp->handle.fd();
  bool ok = true;
  for (size_t off = 0; ok && off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  int err = ok ? 0 : errno;
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  if (::close(tmp->handle.release()) != 0 && ok) ok = false, err = errno;
  if (ok && std::rename(tmp->path.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(tmp->path.c_str());
    return Fail(Sprintf("scrittura %s: %s", LastElement(target), std::strerror(err)));
  }
  return {};
}

}  // namespace breluna
