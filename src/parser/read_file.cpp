#include "common/safe_file.h"
#include "parser/readers.h"

namespace breluna::parser {

Result<std::string> readWholeFile(const std::string& path) { return ReadRegularFile(path, kMaxReportFileBytes); }

}  // namespace breluna::parser
