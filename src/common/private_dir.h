// A private temporary folder (mkdtemp, mode 0700) that is removed with everything in it when
// the object dies, whatever happened in between.
//
//   auto dir = PrivateTempDir::Create("tormex-ocr-");
//   if (!dir) return Errorf("creazione dir temp: %w", dir.error());
//   dir->path() + "/page"
#pragma once
#include <string>
#include <string_view>

#include "common/error.h"

namespace breluna {

// A folder of this process's patient data (an upload's copies, OCR pages) carries a claim: the
// file "<folder>.lock" beside it, locked for as long as the process runs. The lock goes with the
// process however it ends (even SIGKILL), so a later start tells a dead instance's leftovers
// (unlocked) from a live instance's folder (locked) and never touches the latter.
Status ClaimFolder(const std::string& dir);
// Drops the claim (the lock file is deleted); call after removing the folder.
void ReleaseFolder(const std::string& dir);
// Whether a live process holds the folder's claim (this one included).
bool FolderClaimed(const std::string& dir);
// Removes every folder this process still claims, with its lock file: the end by a signal.
void RemoveClaimedFolders();

class PrivateTempDir {
 public:
  // A new folder in the system's temporary folder ($TMPDIR, else /tmp) named prefix + a unique
  // suffix, claimed by this process.
  static Result<PrivateTempDir> Create(std::string_view prefix);
  PrivateTempDir(PrivateTempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  const std::string& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

}  // namespace breluna
