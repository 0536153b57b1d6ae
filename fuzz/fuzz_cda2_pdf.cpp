// Fuzz target: ExtractCDA2FromPDF on arbitrary bytes (streams, zlib data, truncated markers),
// then ParseCDA2 on whatever it finds. Inflation must stay within its caps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "parser/cda2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (breluna::log::SetStderrEnabled(false), true);
  (void)quiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)breluna::parser::HasCDA2(bytes);
  if (auto xml = breluna::parser::ExtractCDA2FromPDF(bytes)) {
    if (xml->size() > breluna::parser::kCDA2InflateStreamCap && xml->size() > size) __builtin_trap();
    (void)breluna::parser::ParseCDA2(*xml);
  }
  return 0;
}
