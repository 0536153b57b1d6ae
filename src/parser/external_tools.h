// The external programs of the document reader: pdftotext and pdftoppm (Poppler) and tesseract
// (OCR with Italian data). Each is looked for once, at its first use, and kept for the process:
//
//   1. the folder named by TORMEX_TOOLS_DIR (the program itself, or the tool patterns inside it
//      or inside its tools/ subfolder), the user's explicit choice;
//   2. the system search path (absolute entries only): the distribution's packages; a Poppler
//      candidate whose banner does not name Poppler is refused;
//   3. the known system places (/usr/local/bin, /usr/bin);
//   4. last, the tools/ folder inside the program's own installation folder.
// A program from a folder (steps 1 and 4) is run only when that folder and every entry down to
// the program are no links, belong to root or to the user, and no other user may write them.
// No folder above the installation's and no working folder is ever searched: anyone may create
// /tmp/tools or a "tools" folder among the reports.
//
// What runs them is handed the programs as a value, a Tools: the program hands on the installed
// ones (a default Tools), a test its own records.
//
//   void read(const Tools& tools) { if (!tools.Has("pdftotext")) ...; RunProcess({tools["pdftotext"].Path, ...}, ...); }
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"

namespace breluna::parser {

// The Poppler version the programs in the tools/ folder are meant to be; another one is used
// with a remark.
inline constexpr std::string_view kExpectedPopplerVersion = "25.12.0";

struct ExternalTool {
  std::string Name;     // "pdftotext", "pdftoppm" or "tesseract"
  std::string Path;     // "" when not found
  std::string Version;  // from the banner; "" when none was read
  std::string Origin;   // where it was found, or "non trovato"
  std::string Note;     // remarks joined by "; "
};
Json ToJson(const ExternalTool& t);

// The resolved record of an installed program (resolving it at the first call).
const ExternalTool& externalTool(std::string_view name);

// The programs a reading runs. A default Tools is the installed programs (externalTool); one made
// from records (a test: a hidden or a stand-in program) answers with those records for the names
// they give and with the installed programs for the others.
class Tools {
 public:
  Tools() = default;
  explicit Tools(std::vector<ExternalTool> given) : given_(std::move(given)) {}
  const ExternalTool& operator[](std::string_view name) const;
  // Whether the program was found.
  bool Has(std::string_view name) const { return !(*this)[name].Path.empty(); }

 private:
  std::vector<ExternalTool> given_;
};

// Where the search looks; the defaults are the running program's folder, the environment and the
// known system places.
struct ToolSearch {
  std::optional<std::string> toolsDirEnv;  // TORMEX_TOOLS_DIR
  std::string exeDir;                      // "" when unknown: step skipped
  std::string pathEnv;                     // PATH
  std::vector<std::string> knownPlaces = {"/usr/local/bin", "/usr/bin"};
  static ToolSearch FromEnvironment();
};
ExternalTool resolveTool(std::string_view name, const ToolSearch& where);
ExternalTool resolveTool(std::string_view name);

// The program's "-v" (tesseract: "--version") output, standard output and error together,
// trimmed; "" when the path is empty or the program said nothing within 5 seconds.
std::string versionBanner(std::string_view name, const std::string& path);
// The last word of the banner's first line without a leading "v", when the line has at least
// two words; else "".
std::string versionFromBanner(std::string_view banner);
// The Italian advice for a missing program.
std::string missingToolHint(std::string_view name);

// The environment additions for tesseract: OMP_THREAD_LIMIT=1 (pages run in parallel already)
// and TESSDATA_PREFIX when a tessdata folder lies beside the executable.
std::vector<std::pair<std::string, std::string>> tesseractEnvironment(const std::string& tesseractPath);

}  // namespace breluna::parser
