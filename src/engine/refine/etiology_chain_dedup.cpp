#include "engine/refine/etiology_chain_dedup.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/profile/causal_chains.h"
#include "common/timeutil.h"

namespace breluna::engine {
namespace {

// Group 1 the connector, group 2 the cause as short as possible; an optional nested
// parenthesised part before the closing parenthesis belongs to the match.
constexpr std::string_view kChainPattern = R"re((?i)\((in|da)\s+([^()]+?)(?:\s*\([^)]+\))?\))re";

std::unique_ptr<RE2>& Chain() {
  static std::unique_ptr<RE2> re;
  return re;
}

std::string causeOf(std::string_view raw) { return std::string(text::TrimSpace(text::ToLower(raw))); }

// Every match of the chain pattern in `s`: group 0 and the cause (group 2).
template <class F>
void eachChain(const RE2& re, std::string_view s, F&& f) {
  re2::StringPiece in(s.data(), s.size());
  re2::StringPiece m[3];
  size_t pos = 0;
  while (pos <= s.size() && re.Match(in, pos, s.size(), RE2::UNANCHORED, m, 3)) {
    f(std::string_view(m[0].data(), m[0].size()), std::string_view(m[2].data(), m[2].size()));
    pos = static_cast<size_t>(m[0].data() - s.data()) + std::max<size_t>(m[0].size(), 1);
  }
}

// Every cause of one label: each chain's own cause, then the causes nested inside it.
void collectCauses(const RE2& re, std::string_view label, std::set<std::string, std::less<>>& causes) {
  eachChain(re, label, [&](std::string_view whole, std::string_view cause) {
    std::string outer = causeOf(cause);
    if (outer.empty()) return;
    causes.insert(outer);
    eachChain(re, whole.substr(1, whole.size() - 2), [&](std::string_view, std::string_view inner) {
      std::string nested = causeOf(inner);
      if (!nested.empty() && nested != outer) causes.insert(nested);
    });
  });
}

}  // namespace

startup::LoadResult initEtiologyChainDedup() {
  Chain() = std::make_unique<RE2>(kChainPattern, RE2::Quiet);
  if (!Chain()->ok()) return startup::StopStart(Errorf("etiology_chain_dedup: %s: %s", kChainPattern, Chain()->error()));
  return startup::TableSizes{};
}

std::vector<ProfiloCondizione> applyEtiologyChainDedup(const std::vector<ProfiloCondizione>& conds) {
  if (conds.size() <= 1 || !Chain()) return conds;
  std::set<std::string, std::less<>> causes;
  for (const auto& c : conds) collectCauses(*Chain(), c.Label, causes);
  if (causes.empty()) return conds;

  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size());
  std::vector<std::pair<std::string, Time>> onsets;  // a dropped disease's cause and its written onset
  for (const auto& c : conds) {
    std::string lower = text::ToLower(c.Label);
    const std::string* by = nullptr;
    for (const auto& cause : causes) {
      if (!lower.starts_with(cause)) continue;
      if (text::Contains(lower, "(" + cause) || text::Contains(lower, " in " + cause)) continue;
      // The cause is named by its disease alone («(in Diabete mellito tipo 1)»): the disease coded
      // with or without its complications is it, a complication written as the disease's own form
      // («Diabete mellito tipo 1 con nefropatia») is another condition.
      if (formaDellaMalattia(lower, cause)) continue;
      by = &cause;
      break;
    }
    if (!by) out.push_back(c);
    else if (!IsZero(c.DataPrimaDiagnosi)) onsets.emplace_back(*by, c.DataPrimaDiagnosi);
  }
  // The disease named with its complication and told within itself («Diabete mellito tipo 2 con
  // nefropatia (in diabete mellito tipo 2 …)») is as old as what the reports write of the disease:
  // the disease's onset dates the combined condition, not the later report that first named the
  // complication. A complication headed by its own name («Retinopatia diabetica (in diabete
  // mellito)») and a consequence told with its cause («Scompenso cardiaco (da cardiopatia
  // ischemica)») keep their own dates.
  auto firstWord = [](std::string_view s) { return s.substr(0, s.find(' ')); };
  for (auto& c : out) {
    const std::string lower = text::ToLower(c.Label);
    for (const auto& [cause, onset] : onsets)
      if (((text::Contains(lower, "(in " + cause) && firstWord(lower) == firstWord(cause)) || formaDellaMalattia(lower, cause)) &&
          (IsZero(c.DataPrimaDiagnosi) || onset < c.DataPrimaDiagnosi))
        c.DataPrimaDiagnosi = onset;
  }
  // So is one written as the disease's own form beside the disease coded on its own («Diabete
  // mellito tipo 2 con nefropatia» beside «Diabete mellito tipo 2 con complicanze oculari»): the
  // texts keep the first, so it carries the disease's onset.
  std::vector<std::pair<std::string, Time>> kept;  // each dated condition's disease and onset
  for (const auto& d : out)
    if (!IsZero(d.DataPrimaDiagnosi)) kept.emplace_back(malattiaDellaEtichetta(d.Label), d.DataPrimaDiagnosi);
  for (auto& c : out) {
    const std::string lower = text::ToLower(c.Label);
    for (const auto& [disease, onset] : kept)
      if (formaDellaMalattia(lower, disease) && (IsZero(c.DataPrimaDiagnosi) || onset < c.DataPrimaDiagnosi))
        c.DataPrimaDiagnosi = onset;
  }
  return out;
}

}  // namespace breluna::engine
