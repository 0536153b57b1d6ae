// The folder scan: every readable report of a patient's folder and of its direct subfolders
// becomes a ParsedDocument, in ascending byte order of the names.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "parser/document.h"

namespace breluna::parser {

using ProgressFn = std::function<void(int done, int total, const std::string& name)>;

// Reads the folder to depth 1. progress may be empty; when set, the readable files are counted
// first and progress(done, total, name) runs before each file is read.
Result<std::vector<ParsedDocument>> ParseDirectoryProgress(const std::string& folder, const ProgressFn& progress);

// Whether a file name is a readable document (.pdf .png .jpg .jpeg .rtf .docx, and not a filled
// certificate "certificato_" / "certificato-").
bool documentoDaLeggere(std::string_view name);
// The number of readable documents a scan to that depth would read (0 when unreadable).
int contaDocumenti(const std::string& folder, int depth);
// The scan itself; onFile runs with each readable file's name before it is read.
Result<std::vector<ParsedDocument>> parseDirectoryMaxDepth(const std::string& folder, int depth,
                                                           const std::function<void(const std::string&)>& onFile);

// One entry of a folder listing.
struct DirEntry {
  std::string name;
  bool isDir = false;
};
// The folder listing seam: tests replace it to make a listing fail. Returns the entries in
// ascending byte order of their names.
using DirLister = std::function<Result<std::vector<DirEntry>>(const std::string& folder)>;
Result<std::vector<DirEntry>> ListDirectory(const std::string& folder);
class ScopedDirLister {
 public:
  explicit ScopedDirLister(DirLister fn);
  ~ScopedDirLister();

 private:
  DirLister previous_;
};

}  // namespace breluna::parser
