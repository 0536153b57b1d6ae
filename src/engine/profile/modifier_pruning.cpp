#include "engine/profile/modifier_pruning.h"

#include <algorithm>
#include <array>
#include <deque>

#include "common/text.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/tagging/modifiers.h"
#include "engine/tagging/record.h"
#include "engine/tagging/text_prep.h"

namespace breluna::engine {
namespace {

// The nearest keyword is looked for this far on each side of an occurrence; a keyword on the
// right counts this much farther, so a word goes to the diagnosis it follows.
constexpr size_t kOwnerWindow = 80;
constexpr int kRightBias = 10;

// How a side is written in a phrase.
const std::vector<std::string>& sideVariants(std::string_view lato) {
  static const std::vector<std::string> dx = {"destra", "destro", "destre", "destri", "dx", "dt"};
  static const std::vector<std::string> sn = {"sinistra", "sinistro", "sinistre", "sinistri", "sn", "sx"};
  static const std::vector<std::string> bilat = {"bilaterale", "bilaterali", "bilateralmente", "bilat"};
  static const std::vector<std::string> none;
  if (lato == "dx") return dx;
  if (lato == "sn") return sn;
  if (lato == "bilat") return bilat;
  return none;
}

std::string lowerTrim(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

// The owners of every occurrence of v (lower-cased) inside the scopes, in scope order.
template <class F>
void forEachOwner(const std::vector<derivScope>& scopes, std::string_view v, const kwOwnerLookup& index, F&& f) {
  for (const auto& sc : scopes)
    for (auto [s, e] : wordBoundedOccurrences(sc.text, v, sc.from, sc.to))
      if (!f(closestKwOwnerAt(sc.text, s, e, index, kOwnerWindow, kRightBias))) return;
}

}  // namespace

derivScope derivSearchScope(const Derivazione& d, const reportTexts& texts, std::string& phrase) {
  phrase = text::ToLower(d.FraseVerbatim);
  if (!phrase.empty())
    if (auto it = texts.find(d.File); it != texts.end()) {
      std::string collapsed = collassaConConfini(phrase).text;
      if (size_t at = collapsed.empty() ? std::string::npos : it->second.find(collapsed); at != std::string::npos)
        return {it->second, at, at + collapsed.size()};
    }
  return {phrase, 0, phrase.size()};
}

bool modifierInherentToKw(const std::vector<std::string>& values, const std::vector<Derivazione>& derivs) {
  for (const auto& d : derivs) {
    std::string kw = text::ToLower(d.Keyword);
    if (kw.empty()) continue;
    for (const auto& v : values)
      if (std::string lv = lowerTrim(v); !lv.empty() && text::Contains(kw, lv)) return true;
  }
  return false;
}

bool modifierMisattributed(const std::vector<std::string>& values, const std::vector<derivScope>& scopes, int i,
                           const kwOwnerLookup& index) {
  bool found = false, own = false, other = false;
  for (const auto& v : values) {
    std::string lv = lowerTrim(v);
    if (lv.empty()) continue;
    forEachOwner(scopes, lv, index, [&](int owner) {
      found = true;
      own = own || owner == i;
      other = other || (owner >= 0 && owner != i);
      return !own;
    });
    if (own) return false;
  }
  return found && other;
}

bool sedeInerenteAllaKw(std::string_view site, const std::vector<Derivazione>& derivs) {
  std::string stem = lowerTrim(site);
  while (stem.size() > 4 && std::string_view("aeio").find(stem.back()) != std::string_view::npos) stem.pop_back();
  if (stem.size() <= 3) return false;
  return std::any_of(derivs.begin(), derivs.end(),
                     [&](const Derivazione& d) { return text::Contains(text::ToLower(d.Keyword), stem); });
}

bool isOwnerOfSedeInDerivazioni(const std::vector<derivScope>& scopes, std::string_view site, int i,
                                const kwOwnerLookup& index) {
  std::string s = lowerTrim(site);
  if (s.empty()) return false;
  bool owned = false;
  forEachOwner(scopes, s, index, [&](int owner) {
    owned = owner == i;
    return !owned;
  });
  return owned;
}

bool isRightAttachingCertaintyQualif(std::string_view q) {
  static constexpr std::array<std::string_view, 15> kWords = {
      "presunta", "presunte", "presunti", "presunto", "sospetta",   "sospette",  "sospetti",   "sospetto",
      "possibile", "possibili", "probabile", "probabili", "verosimile", "verosimili", "presunzione"};
  std::string lq = lowerTrim(q);
  return std::find(kWords.begin(), kWords.end(), lq) != kWords.end();
}

void PruneModifiersByClosestLeftKw(ClinicalProfile& profile) {
  auto& conds = profile.Condizioni;
  if (conds.empty()) return;
  std::vector<kwOwner> keywords = buildKeywordIndex(conds);
  if (keywords.empty()) return;
  kwOwnerLookup index(keywords);
  // The text each report was tagged on, lower-cased and collapsed once by the tagger, however
  // many modifiers are looked up in it.
  reportTexts texts;
  for (const auto& r : profile.Referti)
    if (!r.NomeFile.empty() && r.LunghezzaTesto > 0) texts[r.NomeFile] = TestoMinuscoloDelReferto(r);

  for (size_t pos = 0; pos < conds.size(); ++pos) {
    ProfiloCondizione& c = conds[pos];
    int i = static_cast<int>(pos);
    const auto& derivs = c.Derivazioni;
    std::deque<std::string> phrases;  // the scopes that fall back to their phrase point into these
    std::vector<derivScope> scopes;
    for (const auto& d : derivs) {
      if (d.FraseVerbatim.empty()) continue;
      phrases.emplace_back();
      scopes.push_back(derivSearchScope(d, texts, phrases.back()));
    }
    auto misattributed = [&](const std::vector<std::string>& values) {
      return !modifierInherentToKw(values, derivs) && modifierMisattributed(values, scopes, i, index);
    };
    ConditionModifiers& m = c.Modifiers;

    std::erase_if(m.Sedi, [&](const std::string& s) {
      return !sedeInerenteAllaKw(s, derivs) && !isOwnerOfSedeInDerivazioni(scopes, s, i, index);
    });
    if (!m.Sedi.empty() && labelIsNoVertebralSite(text::ToLower(c.Label)))
      std::erase_if(m.Sedi, [](const std::string& s) { return isVertebralLevel(lowerTrim(s)); });

    if (misattributed(sideVariants(m.Lato))) m.Lato.clear();
    std::erase_if(m.Qualificatori, [&](const std::string& q) {
      return !isRightAttachingCertaintyQualif(q) && misattributed({q});
    });
    for (std::string* field : {&m.Stadio, &m.TempoQualitativo})
      if (!field->empty() && misattributed({lowerTrim(*field)})) field->clear();
  }
}

}  // namespace breluna::engine
