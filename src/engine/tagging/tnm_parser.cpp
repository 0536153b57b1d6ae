#include "engine/tagging/tnm_parser.h"

#include <re2/re2.h>

#include <memory>

#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// The categories are matched on lower-cased text, the stage in any case.
constexpr const char* kTPattern = R"(\b(?:yp|rp|yc|p|c|r|u)?t(?:is|[0-4][a-d]?|x)\b)";
constexpr const char* kNPattern = R"(\bn([0-3x])(?:[a-d]|\(sn\)|mi|\(i[+\-]\)|\(mol[+\-]\))?\b)";
constexpr const char* kMPattern = R"(\bm([01x])\b)";
constexpr const char* kStagePattern = R"((?i)\bstadio\s*:?\s*(IV|III|II[AB]?|I[AB]?|0)\b)";
// The N and M categories belong to the T category only this close after it.
constexpr size_t kWindow = 80;

struct Tables {
  std::unique_ptr<RE2> t, n, m, stage;
  std::vector<std::string> localized, metastatic;
};
Tables& tables() {
  static Tables t;
  return t;
}

// Whether `phrase` occurs where a word begins.
bool containsAtWordStart(std::string_view s, std::string_view phrase) {
  if (phrase.empty()) return false;
  for (size_t at = s.find(phrase); at != std::string_view::npos; at = s.find(phrase, at + 1))
    if (at == 0 || !text::IsWordAt(s, at - 1)) return true;
  return false;
}

bool anyAtWordStart(std::string_view s, const std::vector<std::string>& phrases) {
  for (const auto& p : phrases)
    if (containsAtWordStart(s, p)) return true;
  return false;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The captured character of the first match of `re` in text[from, to), read with the text
// around the window as context, so a category cut by the window's end is no category.
std::string firstCategory(const RE2& re, std::string_view s, size_t from, size_t to) {
  re2::StringPiece groups[2];
  if (!re.Match(re2::StringPiece(s.data(), s.size()), from, to, RE2::UNANCHORED, groups, 2)) return "";
  return upper(std::string_view(groups[1].data(), groups[1].size()));
}

}  // namespace

startup::LoadResult initTNMParser() {
  Tables& t = tables();
  t.localized.clear();
  t.metastatic.clear();
  const std::pair<std::unique_ptr<RE2>*, const char*> patterns[] = {
      {&t.t, kTPattern}, {&t.n, kNPattern}, {&t.m, kMPattern}, {&t.stage, kStagePattern}};
  for (auto [slot, pattern] : patterns) {
    *slot = std::make_unique<RE2>(pattern, RE2::Quiet);
    if (!(*slot)->ok()) return startup::StopStart(Errorf("tnm_parser: %s: %s", pattern, (*slot)->error()));
  }
  return startup::TableSizes{{"patterns", 4}};
}

void setTNMPhrases(std::vector<std::string> localized, std::vector<std::string> metastatic) {
  tables().localized = std::move(localized);
  tables().metastatic = std::move(metastatic);
}

tnmResult parseTNM(std::string_view lower) {
  const Tables& tb = tables();
  tnmResult r;
  if (!tb.t) return r;  // the engine has not started
  const re2::StringPiece whole(lower.data(), lower.size());
  auto localize = [&r] { r.Localized = r.N0 = r.M0 = true; };

  if (anyAtWordStart(lower, tb.localized)) {
    r.Found = true;
    r.Stage = "LOCAL";
    localize();
  }
  const bool metastaticPhrase = anyAtWordStart(lower, tb.metastatic);
  if (metastaticPhrase) {
    r.Found = true;
    r.Stage = "META";
  }

  re2::StringPiece tMatch;
  if (tb.t->Match(whole, 0, lower.size(), RE2::UNANCHORED, &tMatch, 1)) {
    r.Found = true;
    r.T = "T?";
    const size_t from = static_cast<size_t>(tMatch.data() - lower.data()) + tMatch.size();
    const size_t to = std::min(lower.size(), from + kWindow);
    if (std::string n = firstCategory(*tb.n, lower, from, to); !n.empty()) {
      r.N = "N" + n;
      if (n == "0") r.N0 = true;
    }
    if (std::string m = firstCategory(*tb.m, lower, from, to); !m.empty()) {
      r.M = "M" + m;
      if (m == "0") r.M0 = true;
    }
    if (r.N0 && r.M0) r.Localized = true;
  }

  if (std::string stage = firstCategory(*tb.stage, lower, 0, lower.size()); !stage.empty()) {
    r.Found = true;
    r.Stage = stage;
    if (stage == "0" || stage == "I" || stage == "IA" || stage == "IB") localize();
  }

  // Negative nodes or clear margins beside named metastases describe treated primary disease,
  // not a localised tumour.
  if (metastaticPhrase || r.M == "M1") r.Localized = false;
  return r;
}

}  // namespace breluna::engine
