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

class PrivateTempDir {
 public:
  // A new folder in the system's temporary folder ($TMPDIR, else /tmp) named prefix + a unique
  // suffix.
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
