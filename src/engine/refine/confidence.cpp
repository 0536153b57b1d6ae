/*
 * Scores each condition by adding weights for the evidence behind it and subtracting for signs of
 * doubt. The weights and the section and phrase sets are module state: initConfidence fills the
 * sets and zeroes the weights, so it has to run before loadConfidenceConfig, and both before any
 * scoring. The negation test works on the sentence around each derivation's keyword; its answer
 * feeds the score and is also stored on the condition by applyConfidenceToProfile.
 */
#include "engine/refine/confidence.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {

std::set<std::string> diagnosisSections;
std::set<std::string> admissionReasonSections;
std::vector<std::string> uncertaintyMarkers;

namespace {

constexpr std::string_view kHistorySection = "anamnesi";
constexpr size_t kShortKeywordBytes = 8;

confidenceConfig& Config() {
  static confidenceConfig c;
  return c;
}

// The document's keys with the fields they fill, in the record's order.
std::vector<std::pair<const char*, int confidenceConfig::*>> Fields() {
  using C = confidenceConfig;
  // Pairing each key with a pointer to member lets the loader fill the record in one loop; a new
  // weight needs a field and a row here, or its key is ignored.
  return {{"base", &C::base},
          {"weight_sorgente_unique", &C::weight_sorgente_unique},
          {"max_sorgente_boost", &C::max_sorgente_boost},
          {"weight_derivazione", &C::weight_derivazione},
          {"max_deriv_boost", &C::max_deriv_boost},
          {"boost_kw_principale", &C::boost_kw_principale},
          {"boost_sezione_alta", &C::boost_sezione_alta},
          {"penalty_sezione_bassa", &C::penalty_sezione_bassa},
          {"penalty_anamnesi_only", &C::penalty_anamnesi_only},
          {"boost_stadio", &C::boost_stadio},
          {"boost_sede_esplicita", &C::boost_sede_esplicita},
          {"boost_storia", &C::boost_storia},
          {"penalty_contesto_incerto", &C::penalty_contesto_incerto},
          {"penalty_ambiguous_scope", &C::penalty_ambiguous_scope},
          {"penalty_single_token_kw", &C::penalty_single_token_kw},
          {"ui_threshold_high", &C::ui_threshold_high},
          {"ui_threshold_mid", &C::ui_threshold_mid}};
}

bool isTerminator(char c) { return c == '.' || c == '!' || c == '?' || c == '\n'; }

}  // namespace

const confidenceConfig& confidenceWeights() { return Config(); }

startup::LoadResult initConfidence() {
  diagnosisSections = {"diagnosi", "conclusioni", "epicrisi", "giudizio_diagnostico", "decorso", "quadro_clinico"};
  admissionReasonSections = {"motivo_ricovero"};
  // The trailing blank keeps a marker from matching inside a longer word: "probabile " does not
  // occur in "probabilmente" or "probabile.".
  uncertaintyMarkers = {"possibile ",  "probabile ",     "verosimile ",      "sospetto ",
                        "sospetta ",   "da escludere ",  "in accertamento ", "differenziale "};
  Config() = {};
  return startup::TableSizes{{"diagnosisSections", diagnosisSections.size()},
                             {"admissionReasonSections", admissionReasonSections.size()},
                             {"uncertaintyMarkers", uncertaintyMarkers.size()}};
}

startup::LoadResult loadConfidenceConfig(const jsondoc::Source& docs) {
  // Reset first, so that a failed load leaves zero weights instead of older ones.
  Config() = {};
  auto doc = jsondoc::LoadObject(docs, "confidence_config.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  confidenceConfig c;
  size_t keys = 0;
  for (const auto& [key, field] : Fields()) {
    auto it = doc->find(key);
    // A missing or null key leaves its weight at 0 and is not counted among the keys read.
    if (it == doc->end() || it->is_null()) continue;
    // Large unsigned values are tested apart because converting them to long long first could turn
    // them negative and let them pass. 2147483648 is refused, as is 1.5, which is not an integer.
    if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<unsigned long long>() > INT_MAX) ||
        (!it->is_number_unsigned() && (it->get<long long>() < INT_MIN || it->get<long long>() > INT_MAX)))
      return startup::DocumentFailed(Errorf("%s: atteso un intero", key));
    c.*field = static_cast<int>(it->get<long long>());
    ++keys;
  }
  // This also catches a document without "base", whose value stays 0. Equal thresholds are refused
  // too.
  if (c.base <= 0 || c.ui_threshold_high <= c.ui_threshold_mid)
    return startup::StopStart(Errorf("confidence_config.json: base=%d threshold_high=%d threshold_mid=%d (high deve essere > mid)",
                                     c.base, c.ui_threshold_high, c.ui_threshold_mid));
  Config() = c;
  return startup::TableSizes{{"keys", keys}};
}

std::set<std::string> uniqueStringSet(const std::vector<std::string>& list) {
  std::set<std::string> out;
  for (const auto& s : list)
    if (std::string v = text::ToLower(text::TrimSpace(s)); !v.empty()) out.insert(std::move(v));
  return out;
}

// Works on bytes and is case-sensitive, so the caller lower-cases both arguments. In "nega febbre.
// ipertensione nota. dimesso" the keyword "ipertensione" gives "ipertensione nota".
std::string sentenceContainingKeyword(std::string_view s, std::string_view keyword) {
  if (s.empty() || keyword.empty()) return "";
  const size_t at = s.find(keyword);
  if (at == std::string_view::npos) return "";
  size_t start = at;
  while (start > 0 && !isTerminator(s[start - 1])) --start;
  // The search for the end starts after the keyword, so a point inside the keyword does not cut
  // the sentence short.
  size_t end = at + keyword.size();
  while (end < s.size() && !isTerminator(s[end])) ++end;
  return std::string(text::TrimSpace(s.substr(start, end - start)));
}

bool hasAmbiguousNegationInDeriv(const std::vector<Derivazione>& derivations) {
  const auto& phrases = negationPatterns().sentenceScopeVerbs;
  if (phrases.empty()) return false;
  for (const auto& d : derivations) {
    const std::string ctx = text::ToLower(d.FraseVerbatim);
    if (ctx.empty()) continue;
    const std::string kw = text::ToLower(text::TrimSpace(d.Keyword));
    const std::string sentence = sentenceContainingKeyword(ctx, kw);
    // An empty keyword, or one that does not occur in the phrase, yields no sentence; the whole
    // context is searched instead.
    if (containsPhraseAtWordStart(sentence.empty() ? ctx : sentence, phrases)) return true;
  }
  return false;
}

bool allDerivationsViaShortKw(const std::vector<Derivazione>& derivations) {
  if (derivations.empty()) return false;
  for (const auto& d : derivations) {
    const std::string_view kw = text::TrimSpace(d.Keyword);
    // One keyword that is empty, has several words or is long enough settles the answer for the
    // whole list. "diabete" (7 bytes) counts as short, "ipertensione" (12) does not; the length is
    // in bytes, so an accented letter in UTF-8 counts as two.
    if (kw.empty() || kw.find_first_of(" \t-") != std::string_view::npos || kw.size() >= kShortKeywordBytes) return false;
  }
  return true;
}

namespace {

// The score with the negation test already made (the pass needs its answer twice).
int scoreWith(const ProfiloCondizione& c, bool ambiguousNegation) {
  const confidenceConfig& w = Config();
  // Summed at full width: weights are any int the document holds.
  long long score = w.base;
  // Sources that differ only in case or outer blanks count once. With a weight of 5 and a cap of
  // 15, four distinct sources would add 15, not 20.
  const long long sources = static_cast<long long>(uniqueStringSet(c.Sorgenti).size());
  score += std::min<long long>(w.max_sorgente_boost, sources * w.weight_sorgente_unique);
  const long long derivations = static_cast<long long>(c.Derivazioni.size());
  score += std::min<long long>(w.max_deriv_boost, derivations * w.weight_derivazione);

  // The flags gather evidence over all derivations, so each boost or penalty below is applied at
  // most once however many derivations trigger it.
  bool principal = false, high = false, low = false, history = false, other = false, uncertain = false;
  for (const auto& d : c.Derivazioni) {
    principal = principal || d.Principale;
    // Section names are compared exactly, and each derivation falls into one group only.
    if (diagnosisSections.contains(d.Sezione)) high = true;
    else if (admissionReasonSections.contains(d.Sezione)) low = true;
    else if (d.Sezione == kHistorySection) history = true;
    else other = true;
    uncertain = uncertain || text::ContainsAny(text::ToLower(d.FraseVerbatim), uncertaintyMarkers);
  }
  if (principal) score += w.boost_kw_principale;
  if (high) score += w.boost_sezione_alta;
  // A high section cancels this penalty, while an unlisted section does not.
  if (low && !high) score += w.penalty_sezione_bassa;
  // Applies when history is backed by neither a high nor an unlisted section. An admission-reason
  // section does not prevent it, so history plus admission reason takes both penalties.
  if (history && !high && !other) score += w.penalty_anamnesi_only;

  if (!c.Modifiers.Stadio.empty()) score += w.boost_stadio;
  if (!c.Modifiers.Sedi.empty()) score += w.boost_sede_esplicita;
  if (!c.Storia.empty()) score += w.boost_storia;

  if (uncertain) score += w.penalty_contesto_incerto;
  if (ambiguousNegation) score += w.penalty_ambiguous_scope;
  if (allDerivationsViaShortKw(c.Derivazioni)) score += w.penalty_single_token_kw;
  // Clamped before narrowing, so the cast to int cannot overflow.
  return static_cast<int>(std::clamp(score, 0LL, 100LL));
}

}  // namespace

int computeCondConfidence(const ProfiloCondizione& c) {
  return scoreWith(c, hasAmbiguousNegationInDeriv(c.Derivazioni));
}

// Runs the negation test once per condition and passes the answer on, which keeps the stored flag
// and the score consistent.
void applyConfidenceToProfile(std::vector<ProfiloCondizione>& conditions) {
  for (auto& c : conditions) {
    c.AmbiguousNegationNearby = hasAmbiguousNegationInDeriv(c.Derivazioni);
    c.Confidence = scoreWith(c, c.AmbiguousNegationNearby);
  }
}

}  // namespace breluna::engine
