#include "engine/knowledge/icd9_variants.h"

#include <algorithm>
#include <cstdlib>

#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/tagging/context_guards.h"
#include "engine/tagging/negation_guards.h"
#include "engine/knowledge/self_oncology_keywords.h"

namespace breluna::engine {
namespace {

// Words that show a tumour is being talked about, tried in this order.
constexpr std::string_view kOncologyMarkers[] = {
    "carcinoma", "adenocarcinoma", "neoplasia", "tumor", "neoplasia maligna", "sarcoma", "mesotelioma",
    "linfoma",   "mieloma",        "metastas",  "secondariz", "neoplastic", "maligno", "maligna",
    "oncolog",   "cancer",         "adenoca",   "adeno ca", " ca ", " ca.", " ca'", ",ca ", ";ca ", "(ca ",
    "\nca ",     " k ",            " k.",       " k'",      ",k ", ";k ", "(k ", "\nk ", "primitiv",
    "lesione produttiva", "massa neoplast"};
static_assert(std::size(kOncologyMarkers) == 35);

// Fragments that place the text in the patient's past.
constexpr std::string_view kTemporalPostMarkers[] = {"postumi di", "postumi ",    "esiti di ",
                                                     "esiti ",     "pregresso ",  "pregressa ",
                                                     "storia di ", "anamnesi di ", "in anamnesi"};

constexpr std::string_view kHistoryKeywordStarts[] = {"esiti", "postumi", "pregresso", "pregressa", "storia di",
                                                      "anamnesi di"};

constexpr size_t kOncologyWindow = 40;
constexpr size_t kAntiKeywordWindow = 200;

VariantNegationGuards& Guards() {
  static VariantNegationGuards g{
      // A ward's name («Nefrologia e Dialisi») or a plan («valutazione per dialisi») does not say
      // what the patient has, no more than a negation does.
      [](std::string_view lower, size_t p, std::string_view source) {
        return hasNegationPrefix(lower, p, source) || isInstitutionalContext(lower, p) ||
               isHypotheticalContext(lower, p);
      },
      [](std::string_view lower, size_t e, std::string_view source) { return hasPostNegation(lower, e, source); }};
  return g;
}

bool IsWord(std::string_view t, size_t i) { return text::IsWordAt(t, i); }

bool Bounded(std::string_view text, size_t p, size_t len) {
  if (p > 0 && IsWord(text, p - 1)) return false;
  return p + len >= text.size() || !IsWord(text, p + len);
}

bool IsHistoryKeyword(std::string_view lowerKeyword) {
  return std::ranges::any_of(kHistoryKeywordStarts, [&](auto s) { return lowerKeyword.starts_with(s); });
}

// Everything a call needs about its text, computed once.
struct Prepared {
  const std::vector<icd9Variant>* variants = nullptr;
  std::string lower;
  std::string_view negation;  // the text in its own case when lengths agree, else `lower`
  std::string anchor;
  std::vector<size_t> anchors;
  bool oncologyGuard = false;
  bool remissione = false;
};

enum class Form { Single, List };

// Returns false when the condition has no variants.
bool Prepare(std::string_view condName, std::string_view context, std::string_view matchedKeyword, Form form,
             Prepared& p) {
  auto it = conditionVariants.find(std::string(condName));
  if (it == conditionVariants.end() || it->second.empty()) return false;
  p.variants = &it->second;
  p.lower = text::ToLower(context);
  p.negation = p.lower.size() == context.size() ? context : std::string_view(p.lower);
  // Neoplasm conditions match on generic words ("neoplasia"), so the site may stand anywhere in
  // the excerpt rather than next to the matched word.
  if (!condName.starts_with("neoplasia")) {
    p.anchor = text::ToLower(text::TrimSpace(matchedKeyword));
    if (!p.anchor.empty()) p.anchors = occorrenzeParola(p.lower, p.anchor);
  }
  p.oncologyGuard = condName == "neoplasia_attiva" || (form == Form::Single && condName == "neoplasia_metastatica");
  p.remissione = condName == "neoplasia_remissione";
  return true;
}

bool Rejected(const Prepared& p, const icd9Variant& v, size_t at, Form form) {
  const size_t len = v.Keyword.size();
  if (p.oncologyGuard && !isSelfOncologyKeyword(text::ToLower(v.Keyword)) && !hasOncologyMarkerNear(p.lower, at))
    return true;
  if (variantAntiKeywordHit(p.lower, at, len, v.AntiKeywords)) return true;
  // A remission is often written as "non evidenza di malattia": the negation belongs to the
  // disease, not to the site, so the single form keeps the variant.
  if (form == Form::Single && p.remissione) return false;
  const auto& g = Guards();
  if (g.negatedBefore && g.negatedBefore(p.lower, at, p.negation)) return true;
  if (g.negatedAfter && g.negatedAfter(p.lower, at + len, p.negation)) return true;
  return false;
}

struct Occurrence {
  size_t offset = 0;
  size_t distance = 0;
  bool found = false;
};

// The best accepted occurrence of one variant keyword: nearest to an anchor (pairs split by a
// sentence end do not count), or without anchors the first one, measured from the centre.
Occurrence occorrenzaVarianteConAncora(const Prepared& p, const icd9Variant& v, Form form) {
  Occurrence best;
  const std::string_view kw = v.Keyword;
  const size_t len = kw.size();
  const size_t anchorLen = p.anchor.size();
  for (size_t o : occorrenzeParola(p.lower, kw)) {
    if (Rejected(p, v, o, form)) continue;
    if (p.anchors.empty()) {
      long centre = static_cast<long>(p.lower.size() / 2);
      return {o, static_cast<size_t>(std::labs(static_cast<long>(o) - centre)), true};
    }
    for (size_t a : p.anchors) {
      size_t d;
      if (o == a && len < anchorLen) {
        // The variant keyword is the start of the matched phrase itself: the weakest evidence.
        d = p.lower.size();
      } else {
        size_t gapStart = a < o ? a + anchorLen : o + len;
        size_t gapEnd = std::max(a, o);
        if (gapStart < gapEnd &&
            hasSentenceBarrier(p.negation, static_cast<long>(gapStart), static_cast<long>(gapEnd)))
          continue;
        d = a > o ? a - o : o - a;
      }
      if (!best.found || d < best.distance) best = {o, d, true};
    }
  }
  return best;
}

bool Blank(const icd9Variant& v) { return text::TrimSpace(v.Keyword).empty(); }

ICD9VariantChoice resolveICD9Variant(std::string_view condName, std::string_view context,
                                     std::string_view matchedKeyword) {
  Prepared p;
  if (!Prepare(condName, context, matchedKeyword, Form::Single, p)) return {};
  const bool temporal = temporalPostMarkerPresent(p.lower);
  const icd9Variant* best = nullptr;
  size_t bestD = 0, bestL = 0;
  bool bestH = false;
  for (const auto& v : *p.variants) {
    if (Blank(v)) continue;
    Occurrence occ = occorrenzaVarianteConAncora(p, v, Form::Single);
    if (!occ.found) continue;
    const size_t L = v.Keyword.size();
    const bool H = IsHistoryKeyword(v.Keyword);
    bool replace;
    if (!best) {
      replace = true;
    } else if (v.Surrogato != best->Surrogato) {
      // Indirect evidence (a surgery, a device) only stands when nothing names the disease.
      replace = best->Surrogato;
    } else if (temporal && H != bestH) {
      replace = H;
    } else {
      replace = L > bestL || (L == bestL && occ.distance < bestD);
    }
    if (replace) {
      best = &v;
      bestD = occ.distance;
      bestL = L;
      bestH = H;
    }
  }
  if (!best) return {};
  return {best->Code, best->Label, best->GravityOverride, true};
}

std::vector<std::string> resolveICD9VariantsAll(std::string_view condName, std::string_view context,
                                                std::string_view matchedKeyword) {
  Prepared p;
  if (!Prepare(condName, context, matchedKeyword, Form::List, p)) return {};
  std::vector<std::pair<size_t, std::string>> found;
  for (const auto& v : *p.variants) {
    if (Blank(v)) continue;
    if (std::ranges::any_of(found, [&](const auto& f) { return f.second == v.Label; })) continue;
    Occurrence occ = occorrenzaVarianteConAncora(p, v, Form::List);
    if (occ.found) found.emplace_back(occ.offset, v.Label);
  }
  std::ranges::stable_sort(found, {}, &std::pair<size_t, std::string>::first);
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace

ICD9VariantChoice ResolveICD9VariantWithGravity(std::string_view condName, std::string_view context) {
  return resolveICD9Variant(condName, context, "");
}
ICD9VariantChoice ResolveICD9VariantPerKeyword(std::string_view condName, std::string_view context,
                                               std::string_view matchedKeyword) {
  return resolveICD9Variant(condName, context, matchedKeyword);
}
std::vector<std::string> ResolveICD9VariantsAll(std::string_view condName, std::string_view context) {
  return resolveICD9VariantsAll(condName, context, "");
}
std::vector<std::string> ResolveICD9VariantsAllPerKeyword(std::string_view condName, std::string_view context,
                                                          std::string_view matchedKeyword) {
  return resolveICD9VariantsAll(condName, context, matchedKeyword);
}

std::vector<size_t> occorrenzeParola(std::string_view text, std::string_view word) {
  std::vector<size_t> out;
  if (word.empty()) return out;
  for (size_t p = text.find(word); p != std::string_view::npos; p = text.find(word, p + 1)) {
    if (Bounded(text, p, word.size())) out.push_back(p);
  }
  return out;
}

long indexWordBoundary(std::string_view text, std::string_view word) {
  if (word.empty()) return -1;
  for (size_t p = text.find(word); p != std::string_view::npos; p = text.find(word, p + 1)) {
    if (Bounded(text, p, word.size())) return static_cast<long>(p);
  }
  return -1;
}

bool temporalPostMarkerPresent(std::string_view lowerText) {
  return std::ranges::any_of(kTemporalPostMarkers, [&](auto m) { return text::Contains(lowerText, m); });
}

bool hasOncologyMarkerNear(std::string_view lowerText, size_t offset) {
  offset = std::min(offset, lowerText.size());
  size_t from = offset > kOncologyWindow ? offset - kOncologyWindow : 0;
  std::string_view window = lowerText.substr(from, offset - from);
  return std::ranges::any_of(kOncologyMarkers, [&](auto m) { return text::Contains(window, m); });
}

bool variantAntiKeywordHit(std::string_view lowerText, size_t offset, size_t keywordLength,
                           const std::vector<std::string>& antiKeywords) {
  if (antiKeywords.empty()) return false;
  offset = std::min(offset, lowerText.size());
  size_t from = offset > kAntiKeywordWindow ? offset - kAntiKeywordWindow : 0;
  size_t to = std::min(lowerText.size(), offset + keywordLength + kAntiKeywordWindow);
  std::string_view window = lowerText.substr(from, to - from);
  for (const auto& a : antiKeywords) {
    // An empty anti-keyword would veto every occurrence; it is a data slip, not a veto.
    if (a.empty()) continue;
    if (text::Contains(window, text::ToLower(a))) return true;
  }
  return false;
}

const VariantNegationGuards& variantNegationGuards() { return Guards(); }

ScopedVariantNegationGuards::ScopedVariantNegationGuards(VariantNegationGuards g) : previous_(Guards()) {
  Guards() = std::move(g);
}
ScopedVariantNegationGuards::~ScopedVariantNegationGuards() { Guards() = std::move(previous_); }

}  // namespace breluna::engine
