// stripRTF and its destination-group pass on arbitrary bytes: no crash, no hang, and the output
// never holds the paragraph placeholder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = breluna::parser::stripRTF(in);
  if (out.find('\0') != std::string::npos && in.find('\0') == std::string_view::npos) std::abort();
  breluna::parser::stripRTFDestinationGroups(in);
  return 0;
}
