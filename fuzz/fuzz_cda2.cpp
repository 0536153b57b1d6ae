// Fuzz target: ParseCDA2 on arbitrary bytes. It must return a result or an error, never crash,
// hang or read out of bounds, whatever the XML declares.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "parser/cda2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (breluna::log::SetStderrEnabled(false), true);
  (void)quiet;
  auto r = breluna::parser::ParseCDA2(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) {
    // Touch what the callers read, so the sanitizers see every string built.
    size_t n = r->DocumentType.size() + r->PatientName.size();
    for (const auto& s : r->Sections) n += s.Text.size();
    for (const auto& o : r->Observations) n += o.DisplayName.size() + o.Value.size();
    (void)n;
  }
  return 0;
}
