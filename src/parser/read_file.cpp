#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/msgfmt.h"
#include "parser/readers.h"

namespace breluna::parser {

Result<std::string> readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail(Sprintf("open %s: %s", path, std::strerror(errno)));
  std::string out;
  char buf[64 * 1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool failed = std::ferror(f);
  int err = errno;
  std::fclose(f);
  if (failed) return Fail(Sprintf("read %s: %s", path, std::strerror(err)));
  return out;
}

}  // namespace breluna::parser
