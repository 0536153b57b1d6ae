#include "engine/tagging/extract_analisi.h"

#include "common/text.h"
#include "engine/tagging/lab_qualitative.h"

namespace breluna::engine {

bool sembraUnitaLab(std::string_view s) {
  if (s.empty() || text::RuneCount(s) > 12) return false;
  if (isEsitoQualitativo(normalizzaSpaziSingoli(s))) return false;
  bool letter = false, digit = false;
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    char32_t c = text::DecodeRune(s, i, &len);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == U'\u00B5' || c == U'\u03BC') letter = true;
    if (c >= '0' && c <= '9') digit = true;
    i += len > 0 ? static_cast<size_t>(len) : 1;
  }
  if (!letter) return false;
  if (digit && !text::Contains(s, "^") && !text::Contains(s, "/")) return false;
  return !text::Contains(s, " - ");
}

}  // namespace breluna::engine
