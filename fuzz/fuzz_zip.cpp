// The DOCX and package readers on arbitrary archive bytes: every input ends in a document (text
// or error), never a crash, a hang or a read past the entry limits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser/read_budget.h"
#include "parser/readers.h"

namespace {
std::string TempPath() {
  static std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/breluna-fuzz-" + std::to_string(::getpid()) + ".zip";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = TempPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  breluna::parser::ParsedDocument docx, pkg;
  breluna::parser::parseDOCX(path, docx);
  breluna::parser::parseZIPWithText(path, pkg);
  breluna::parser::extractCDA2FromZIP(path);
  if (pkg.Testo.size() > breluna::parser::kMaxReportTextBytes + 4096) std::abort();
  return 0;
}
