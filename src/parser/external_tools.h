// The external programs of the document reader: pdftotext and pdftoppm (Poppler) and tesseract
// (OCR with Italian data). Each is looked for once, at its first use, and kept for the process:
//
//   1. the folder named by TORMEX_TOOLS_DIR (the program itself, or the tool patterns inside it
//      or inside its tools/ subfolder);
//   2. the tools/ folder beside the program, or beside one of up to four folders above it;
//   3. the system search path (absolute entries only); a Poppler candidate whose banner does not
//      name Poppler is refused;
//   4. the known system places (/usr/local/bin, /usr/bin);
//   5. last, the tools/ folders climbing from the working folder.
// The working folder comes after the system places so that a program left in a folder of
// reports cannot be run in place of the installed one.
//
//   if (!isPdftotextAvailable()) ...; RunProcess({toolPath("pdftotext"), ...}, ...)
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

bool isPdftotextAvailable();
bool isPdftoppmAvailable();
bool isTesseractAvailable();
// The resolved record of a program (resolving it at the first call).
const ExternalTool& externalTool(std::string_view name);

// Where the search looks; the defaults are the running program's folder, the working folder,
// the environment and the known system places.
struct ToolSearch {
  std::optional<std::string> toolsDirEnv;  // TORMEX_TOOLS_DIR
  std::string exeDir;                      // "" when unknown: step skipped
  std::string workDir;                     // "" when unknown: step skipped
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

// Replaces the resolved records for the lifetime of the object (tests: hidden or fake tools).
// Names not given keep their normal resolution.
class ScopedExternalTools {
 public:
  explicit ScopedExternalTools(std::vector<ExternalTool> tools);
  ~ScopedExternalTools();
  ScopedExternalTools(const ScopedExternalTools&) = delete;
  ScopedExternalTools& operator=(const ScopedExternalTools&) = delete;

 private:
  std::vector<ExternalTool> previous_;
};

}  // namespace breluna::parser
