/*
 * Builds throwaway files, folders and ZIP archives under a unique temporary folder, and reads
 * files back for comparison. Relative paths are resolved against that folder, and missing parents
 * are created first.
 */
#include "testutil.h"

#include <zip.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace breluna::testutil {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "breluna-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl then holds the real
  // path.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p.string();
}

std::string TempDir::Mkdir(std::string_view rel) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p);
  return p.string();
}

std::string TempDir::WriteZip(std::string_view rel, const std::map<std::string, std::string>& entries) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    // libzip reads the buffer only at zip_close and frees it itself (last argument 1), so it must
    // come from malloc; one byte is the minimum because malloc(0) may return null.
    void* buf = std::malloc(content.size() ? content.size() : 1);
    std::memcpy(buf, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(za, buf, content.size(), 1);
    if (name.ends_with("/")) {
      // A directory entry takes no source, so it is freed here, along with its buffer.
      zip_source_free(src);
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
  }
  zip_close(za);
  return p.string();
}

std::string ReadFile(const std::string& path) {
  // A file that can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SourceDir() {
  if (const char* s = std::getenv("BRELUNA_SOURCE_DIR")) return s;
  return BRELUNA_SOURCE_DIR_DEFAULT;
}

}  // namespace breluna::testutil
