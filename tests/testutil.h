// Small fixtures for tests: private temporary folders, files and ZIP archives built in place.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace breluna::testutil {

// A private temporary folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file (creating parent folders) and returns its full path.
  std::string Write(std::string_view rel, std::string_view content) const;
  std::string Mkdir(std::string_view rel) const;
  // Writes a ZIP archive whose entries are name -> content.
  std::string WriteZip(std::string_view rel, const std::map<std::string, std::string>& entries) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
// The repository's root (for the bundled demonstration reports).
std::string SourceDir();

}  // namespace breluna::testutil
