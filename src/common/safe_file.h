// Opening files that came from outside (a patient's folder, an archive, an upload) so that a
// planted link, a FIFO, a device or an endless file can neither redirect, block nor exhaust the
// program: the path is opened without following a final link and without blocking, then the
// open file itself is checked to be a regular file within the size cap.
//
//   auto f = OpenRegularFile(path, kMaxReportFileBytes);
//   if (!f) doc.Errore = f.error().message;   // Italian, ready for the page
//   auto bytes = ReadRegularFile(path, kMaxReportFileBytes);
//
//   auto tmp = CreateExclusiveFile(dir + "/.cache-");   // never follows or reuses a name
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace breluna {

// The cap on any report file read whole or handed to a reader: larger files are refused before
// a byte is read.
inline constexpr uint64_t kMaxReportFileBytes = 200ull << 20;

// The Italian reason for refusing an entry whose lstat is st, "" for a regular file.
std::string NonRegularReason(const struct stat& st);

// An open descriptor, closed with the object.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int fd() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release();

 private:
  int fd_ = -1;
};

struct OpenedFile {
  FileHandle handle;
  uint64_t size = 0;
  struct stat st {};
};

// The path opened read-only as a regular file no larger than maxBytes (blocking reads restored).
// A final link, a FIFO, a device, a socket or a folder is refused without reading; so is a file
// over the cap («file troppo grande», ErrorKind::TooLarge). Errors are Italian and name the
// file's last element.
Result<OpenedFile> OpenRegularFile(const std::string& path, uint64_t maxBytes);
// The whole content through OpenRegularFile; a file that grows past the cap while read is
// refused too.
Result<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes);

// A new file named prefix + 12 random characters, created with O_CREAT|O_EXCL|O_NOFOLLOW and
// mode 0600, so an existing file or a planted link is never opened. Returns the descriptor and
// the name chosen.
struct CreatedFile {
  FileHandle handle;
  std::string path;
};
Result<CreatedFile> CreateExclusiveFile(const std::string& prefix);
// Writes bytes to a new exclusive file beside target, fsyncs it and renames it over target: the
// target is then the new file whatever it was before (a link is replaced, never followed).
Status ReplaceFileAtomically(const std::string& target, std::string_view bytes);

}  // namespace breluna
