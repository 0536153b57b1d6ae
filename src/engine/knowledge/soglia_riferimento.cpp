#include "engine/knowledge/soglia_riferimento.h"

#include <algorithm>

#include <re2/re2.h>

#include "common/msgfmt.h"

namespace breluna::engine {
namespace {

const RE2& comparison() {
  static const RE2 re(R"re([<>≤≥](?:=)?\s*-?\d+(?:[.,]\d+)?\s*$)re", RE2::Quiet);
  return re;
}
const RE2& range() {
  static const RE2 re(R"re((?:^|[\s(;])-?\d+(?:[.,]\d+)?\s*[-–]\s*-?\d+(?:[.,]\d+)?\s*$)re", RE2::Quiet);
  return re;
}

}  // namespace

startup::LoadResult initSogliaRiferimento() {
  for (const RE2* re : {&comparison(), &range()})
    if (!re->ok()) return startup::StopStart(Errorf("soglia_riferimento: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{};
}

bool sogliaDiRiferimento(std::string_view text, size_t pos) {
  pos = std::min(pos, text.size());
  if (pos < 1) return false;
  size_t from = pos > 24 ? pos - 24 : 0;
  std::string_view w = text.substr(from, pos - from);
  size_t cut = w.find_last_of(":);");
  if (cut != std::string_view::npos) w.remove_prefix(cut + 1);
  return RE2::PartialMatch(w, comparison()) || RE2::PartialMatch(w, range());
}

}  // namespace breluna::engine
