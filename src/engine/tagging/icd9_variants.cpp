#include "engine/tagging/icd9_variants.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <span>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/tagging/assertion.h"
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

// Words that name a secondary lesion: a bare organ word («polmonari», «fegato») is a metastasis
// site only inside a phrase built on one of them.
constexpr std::string_view kSecondaryMarkers[] = {
    "metasta",         "secondarism",         "secondariz",         "lesioni secondarie", "lesione secondaria",
    "localizzazioni secondarie", "localizzazione secondaria", "noduli secondari", "nodulo secondario",
    "ripetizion",      "ripetitiv",           "carcinos",           "carcinomatos",       "krukenberg"};
// After the organ word only an adjective can make it secondary: «lesioni epatiche secondarie».
constexpr std::string_view kSecondaryAfterMarkers[] = {"metasta", "secondari", "ripetitiv"};
// How far the organ word may stand from the word that makes it a secondary lesion, within one
// clause: «lesioni secondarie osteoaddensanti ai corpi vertebrali» still holds the site.
constexpr size_t kSecondaryPhraseBefore = 90;
constexpr size_t kSecondaryPhraseAfter = 40;
// How far after the organ word «di natura secondaria» may close the lesion's description.
constexpr size_t kSecondaryNatureAfter = 80;

constexpr size_t kOncologyWindow = 40;
constexpr size_t kAntiKeywordWindow = 200;

const VariantNegationGuards& ProductionGuards() {
  static const VariantNegationGuards g{
      // A ward's name («Nefrologia e Dialisi») or a plan («valutazione per dialisi») does not say
      // what the patient has, no more than a negation does.
      [](std::string_view lower, size_t p, std::string_view source) {
        return hasNegationPrefix(lower, p, source) || isInstitutionalContext(lower, p) ||
               inNomeDiStruttura(lower, source, p) || isHypotheticalContext(lower, p);
      },
      [](std::string_view lower, size_t e, std::string_view source) { return hasPostNegation(lower, e, source); }};
  return g;
}

bool IsWord(std::string_view t, size_t i) { return text::IsWordAt(t, i); }

bool Bounded(std::string_view text, size_t p, size_t len) {
  if (p > 0 && IsWord(text, p - 1)) return false;
  return p + len >= text.size() || !IsWord(text, p + len);
}

// A side written as a variant («destra», «sinistra»): of two sides the one nearest the finding is
// its side, whatever the length of the words.
bool IsSideKeyword(std::string_view lowerKeyword) {
  static constexpr std::string_view kSides[] = {"destra", "destro", "sinistra", "sinistro", "dx", "sn",
                                                "emisoma destro", "emisoma sinistro", "bilaterale"};
  return std::ranges::find(kSides, lowerKeyword) != std::end(kSides);
}

bool IsHistoryKeyword(std::string_view lowerKeyword) {
  return std::ranges::any_of(kHistoryKeywordStarts, [&](auto s) { return lowerKeyword.starts_with(s); });
}

// Everything a call needs about its text, computed once.
struct Prepared {
  const VariantNegationGuards* guards = nullptr;
  const std::vector<icd9Variant>* variants = nullptr;
  std::string lower;
  std::string_view negation;  // the text in its own case when lengths agree, else `lower`
  std::string anchor;
  std::vector<size_t> anchors;
  bool oncologyGuard = false;
  bool remissione = false;
  bool metastasisSite = false;  // sites of secondaries: only inside a secondary-lesion phrase
  bool primarySite = false;     // sites of a primary tumour: never the place it spread to
  bool allergy = false;         // the condition is itself an allergy: its allergen is its variant
  // For a remission: the sentences that hold its own words, when one of them names a site.
  std::vector<std::pair<size_t, size_t>> ownSentences;
  // For a remission: the sentences that hold its own words, whether or not they name a site.
  std::vector<std::pair<size_t, size_t>> keywordSentences;
};


// The variant word at [at, at+len) stands in a clause that gives it to a relative, advises against
// it, only plans it or, for a condition that is no allergy, names it as an allergy: «allergia al
// mezzo di contrasto» is no cause of a kidney injury, a father's «colon» no site of the patient's
// tumour, a prosthesis «in lista d'attesa» no prosthesis the patient carries, the psychotic
// features of a past episode no quality of the depression now. It is judged as a
// placement, so the rows of a placement only foreseen reach it too, as do those of a status held
// over a span that ended («emodialisi dal 2013 al 2017»).
bool notOfThePatients(const Prepared& p, size_t at, size_t len) {
  const Verdetto v = AsserzioneIn(p.lower, at, at + std::max<size_t>(len, 1), "dispositivo");
  const Asserzione a = v.stato;
  // A plan written after a colon speaks of what the colon opens («Coxartrosi sinistra severa:
  // protesi indicata, rinviata»), not of the words before it.
  if (a == Asserzione::Programmata && !v.innesco.empty()) {
    const size_t end = std::min(p.lower.size(), at + len);
    const size_t trigger = p.lower.find(v.innesco, end);
    if (trigger != std::string_view::npos && trigger - end < 200 &&
        p.lower.substr(end, trigger - end).find(':') != std::string_view::npos)
      return false;
  }
  return a == Asserzione::Familiare || a == Asserzione::Sconsigliata || a == Asserzione::Programmata ||
         (a == Asserzione::Allergia && !p.allergy) || TrattoDiEpisodioPassato(v) || PeriodoConcluso(v);
}

// The variant word at `at` is a quality the report denies in the same phrase: a denial word among
// the four words before it, with no clause break between («senza sintomi psicotici», «in assenza
// di aura», «non complicato»). The denied quality is the opposite of the variant, so the variant is
// not read there; «con sintomi psicotici» keeps it.
bool qualitaNegata(std::string_view lower, size_t at) {
  static constexpr std::string_view kDenials[] = {"senza", "non", "assenza", "privo", "priva", "privi", "prive", "né"};
  constexpr size_t kReach = 48, kWords = 4;
  std::string_view before = lower.substr(at > kReach ? at - kReach : 0, std::min(at, kReach));
  if (size_t cut = before.find_last_of(",;:.()\n"); cut != std::string_view::npos) before.remove_prefix(cut + 1);
  size_t words = 0;
  size_t end = before.size();
  while (words < kWords) {
    while (end > 0 && !text::IsWordAt(before, end - 1)) --end;
    if (end == 0) break;
    size_t start = end;
    while (start > 0 && text::IsWordAt(before, start - 1)) --start;
    std::string_view w = before.substr(start, end - start);
    if (std::ranges::find(kDenials, w) != std::end(kDenials)) return true;
    ++words;
    end = start;
  }
  return false;
}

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
    // A keyword the report writes inside a longer word («protesi d'anca» in «endoprotesi d'anca»)
    // still stands where it is written: without it every site and side of the excerpt would be
    // the mention's, the next item's of a list among them.
    if (!p.anchor.empty() && p.anchors.empty())
      for (size_t at = p.lower.find(p.anchor); at != std::string::npos; at = p.lower.find(p.anchor, at + 1))
        p.anchors.push_back(at);
  }
  p.oncologyGuard = condName == "neoplasia_attiva" || (form == Form::Single && condName == "neoplasia_metastatica");
  p.remissione = condName == "neoplasia_remissione";
  p.metastasisSite = condName == "neoplasia_metastatica";
  p.primarySite = condName == "neoplasia_attiva";
  p.allergy = text::Contains(condName, "allerg");
  // A remission takes its site from its own sentence when that sentence names one: «carcinoma
  // della mammella ... in remissione completa» is the breast's history, whatever tumour of another
  // organ the next sentence tells is under way.
  if (p.remissione) {
    const std::string kw = text::ToLower(text::TrimSpace(matchedKeyword));
    for (size_t at : kw.empty() ? std::vector<size_t>{} : occorrenzeParola(p.lower, kw)) {
      auto sentence = sentenceAtStops(p.lower, at);
      const std::string_view body = std::string_view(p.lower).substr(sentence.first, sentence.second - sentence.first);
      const bool namesSite = std::ranges::any_of(*p.variants, [&](const icd9Variant& v) {
        return !text::TrimSpace(v.Keyword).empty() && !occorrenzeParola(body, text::ToLower(v.Keyword)).empty();
      });
      if (namesSite) p.ownSentences.push_back(sentence);
      p.keywordSentences.push_back(sentence);
    }
  }
  return true;
}

bool namesSecondaryLesion(std::string_view lowerKeyword) {
  return std::ranges::any_of(kSecondaryMarkers, [&](auto m) { return text::Contains(lowerKeyword, m); });
}

// The nearest secondary-lesion word in [from, to), searching from the end (before) or from the
// start (after); npos when none.
size_t nearestSecondaryMarker(std::string_view lower, size_t from, size_t to, bool fromEnd) {
  std::string_view span = lower.substr(from, to - from);
  size_t best = std::string_view::npos;
  auto markers = fromEnd ? std::span<const std::string_view>(kSecondaryMarkers)
                         : std::span<const std::string_view>(kSecondaryAfterMarkers);
  for (auto m : markers) {
    size_t q = fromEnd ? span.rfind(m) : span.find(m);
    if (q == std::string_view::npos) continue;
    if (best == std::string_view::npos || (fromEnd ? q > best : q < best)) best = q;
  }
  return best == std::string_view::npos ? best : from + best;
}

// The start of the word holding offset q.
size_t wordStart(std::string_view t, size_t q) {
  while (q > 0 && IsWord(t, q - 1)) --q;
  return q;
}

// A coordinating «né» (also «ne'») between two offsets: the organ word continues a denied list.
bool deniedListBetween(std::string_view lower, size_t from, size_t to) {
  std::string_view span = lower.substr(from, to - from);
  for (std::string_view ne : {"n\xc3\xa9", "ne'"}) {
    for (size_t q = span.find(ne); q != std::string_view::npos; q = span.find(ne, q + 1)) {
      bool startOk = q == 0 || !IsWord(span, q - 1);
      size_t e = q + ne.size();
      bool endOk = e >= span.size() || !IsWord(span, e);
      if (startOk && endOk) return true;
    }
  }
  return false;
}

// The organ word at `at` is where secondaries are said to be: a secondary-lesion word stands in
// its clause (before it, or right after it: «noduli polmonari metastatici»), that word is not
// denied, and no «né» list of a denial runs between them.
bool insideSecondaryPhrase(const Prepared& p, size_t at, size_t len) {
  const auto& g = *p.guards;
  const std::string_view lower = p.lower;
  size_t from = at > kSecondaryPhraseBefore ? at - kSecondaryPhraseBefore : 0;
  size_t m = nearestSecondaryMarker(lower, from, at, true);
  if (m != std::string_view::npos) {
    size_t ms = wordStart(lower, m);
    if (!hasSentenceBarrier(p.negation, static_cast<long>(ms), static_cast<long>(at))) {
      if (deniedListBetween(lower, ms, at)) return false;
      // The denial governs the whole phrase: «senza lesioni secondarie epatiche».
      size_t phrase = ms;
      for (size_t k = 0; k < 2; ++k) {  // up to two words before the marker, blanks only between them
        size_t q = phrase;
        while (q > 0 && (lower[q - 1] == ' ' || lower[q - 1] == '\t')) --q;
        if (q == 0 || q == phrase || q + 3 < phrase || !IsWord(lower, q - 1)) break;
        size_t ws = wordStart(lower, q);
        if (ws + 12 < q) break;
        phrase = ws;
      }
      return !(g.negatedBefore && (g.negatedBefore(lower, ms, p.negation) || g.negatedBefore(lower, phrase, p.negation)));
    }
  }
  size_t to = std::min(lower.size(), at + len + kSecondaryPhraseAfter);
  size_t after = nearestSecondaryMarker(lower, at + len, to, false);
  // «lesione encefalica di 14 mm con edema perilesionale, di natura ripetitiva»: the nature a
  // report gives a lesion closes its description, past its size and its features.
  if (after == std::string_view::npos) {
    const size_t reach = std::min(lower.size(), at + len + kSecondaryNatureAfter);
    for (std::string_view nature : {"di natura secondaria", "di natura ripetitiva"})
      if (size_t q = lower.substr(at + len, reach - (at + len)).find(nature); q != std::string_view::npos) {
        const size_t found = at + len + q;
        if (lower.substr(at + len, q).find(';') == std::string_view::npos &&
            (after == std::string_view::npos || found < after))
          after = found;
      }
  }
  if (after == std::string_view::npos) return false;
  if (hasSentenceBarrier(p.negation, static_cast<long>(at + len), static_cast<long>(after))) return false;
  // «fegato senza lesioni secondarie»: a denial between the organ and the adjective governs it.
  std::string_view between = lower.substr(at + len, after - (at + len));
  for (std::string_view neg : {" senza ", " non ", " no ", " n\xc3\xa9 ", " assenza "})
    if (text::Contains(between, neg)) return false;
  return !(g.negatedBefore && g.negatedBefore(lower, wordStart(lower, after), p.negation));
}

// An organ word right after a word of spread («metastatico all'osso», «secondarismi al fegato»)
// names where the tumour went, not a second primary.
bool afterSpreadWord(const Prepared& p, size_t at) {
  size_t from = at > 30 ? at - 30 : 0;
  size_t m = nearestSecondaryMarker(p.lower, from, at, true);
  if (m == std::string_view::npos) return false;
  return !hasSentenceBarrier(p.negation, static_cast<long>(m), static_cast<long>(at));
}

// Words that name a focal finding of an organ («lesioni», «noduli», «formazioni»): denied, they say
// the organ is free of disease.
constexpr std::string_view kLesionWords[] = {"lesion", "nodul", "formazion", "focalit"};
// How far, within one clause, a lesion word may stand from the organ word it speaks of: «lesioni
// focali epatiche», «fegato di dimensioni regolari, senza lesioni focali».
constexpr size_t kOrganLesionBefore = 30;
constexpr size_t kOrganLesionAfter = 45;

// The organ word at `at` is one whose lesions are denied, whichever comes first: «nessuna lesione
// polmonare», «assenza di lesioni ossee», «fegato senza lesioni focali», «surreni privi di
// lesioni», «encefalo: lesioni focali non evidenti». The denial of the lesion is the matcher's own.
bool organLesionDenied(const Prepared& p, size_t at, size_t len) {
  const auto& g = *p.guards;
  const std::string_view lower = p.lower;
  auto lesionAt = [&](size_t q) {
    return (q == 0 || !IsWord(lower, q - 1)) &&
           std::ranges::any_of(kLesionWords, [&](auto w) { return lower.substr(q).starts_with(w); });
  };
  auto denied = [&](size_t q) {
    size_t e = q;
    while (e < lower.size() && IsWord(lower, e)) ++e;
    return (g.negatedBefore && g.negatedBefore(lower, q, p.negation)) ||
           (g.negatedAfter && g.negatedAfter(lower, e, p.negation));
  };
  // The nearest lesion word before the organ in its clause is the organ's lesion: «lesione epatica
  // di 4 cm, non lesioni ossee» keeps the liver.
  for (size_t q = at, from = at > kOrganLesionBefore ? at - kOrganLesionBefore : 0; q-- > from;) {
    if (!lesionAt(q)) continue;
    if (!hasSentenceBarrier(p.negation, static_cast<long>(q), static_cast<long>(at))) return denied(q);
    break;
  }
  // An organ word that names the tumour itself («carcinoma epatico multifocale, senza lesioni
  // ossee») is not the subject of a later denial.
  std::string_view before = lower.substr(at > 22 ? at - 22 : 0, std::min<size_t>(at, 22));
  if (size_t cut = before.find_last_of(",;:.\n"); cut != std::string_view::npos) before.remove_prefix(cut + 1);
  if (std::ranges::any_of(kOncologyMarkers, [&](auto m) { return text::Contains(before, m); })) return false;
  for (size_t q = at + len, to = std::min(lower.size(), at + len + kOrganLesionAfter); q < to; ++q) {
    if (!lesionAt(q)) continue;
    return !hasSentenceBarrier(p.negation, static_cast<long>(at + len), static_cast<long>(q)) && denied(q);
  }
  return false;
}

// The sentence at `at` tells of a tumour or of its treatment.
bool sentenceOfATumourCourse(std::string_view lower, size_t at) {
  static constexpr std::string_view kCourse[] = {"radioterap", "chemioterap", "ormonoterap", "immunoterap", "ripresa di malattia",
                                                 "recidiv",    "ectomia",     "resezion",    "intervento"};
  auto [s, e] = sentenceAtStops(lower, at);
  const std::string_view sentence = lower.substr(s, e - s);
  return std::ranges::any_of(kOncologyMarkers, [&](std::string_view m) { return text::Contains(sentence, m); }) ||
         std::ranges::any_of(kCourse, [&](std::string_view m) { return text::Contains(sentence, m); });
}

// A grade word written as one end of a pair of grades («moderato-severo», «medio-grave»,
// «moderata/grave», «lieve-moderato»): the pair is the grade between them, not its top or its
// bottom alone.
bool upperEndOfAGradePair(std::string_view lower, size_t at, std::string_view keyword) {
  const std::string kw = text::ToLower(keyword);
  // The mild end works the same way the other round: «di grado lieve-moderato» is no early phase.
  if (kw.ends_with("lieve") || kw.ends_with("iniziale")) {
    static const RE2 kHarder(R"(^\s*[-–/]\s*(?:moderat|medi|intermedi|grav|sever))");
    const std::string_view after = lower.substr(std::min(lower.size(), at + kw.size()));
    return RE2::PartialMatch(re2::StringPiece(after.data(), std::min<size_t>(after.size(), 24)), kHarder);
  }
  if (!kw.starts_with("grav") && !kw.starts_with("sever")) return false;
  static const RE2 kMilder(R"((?:lieve|moderat[oaie]|medi[oaie]|intermedi[oaie])\s*[-–/]\s*$)");
  const std::string_view before = lower.substr(0, at);
  const std::string_view tail = before.substr(before.size() > 24 ? before.size() - 24 : 0);
  return RE2::PartialMatch(re2::StringPiece(tail.data(), tail.size()), kMilder);
}

bool Rejected(const Prepared& p, const icd9Variant& v, size_t at, Form form) {
  const size_t len = v.Keyword.size();
  if (upperEndOfAGradePair(p.lower, at, v.Keyword)) return true;
  if (p.oncologyGuard && !isSelfOncologyKeyword(text::ToLower(v.Keyword)) && !hasOncologyMarkerNear(p.lower, at))
    return true;
  // A remission names the organ of a tumour, never one an examination found normal («fegato e milza
  // nei limiti» a paragraph before «libera da malattia»): an organ word outside the remission's own
  // sentences counts only in a sentence of the tumour or of its course (its surgery, its
  // radiotherapy, a scan «negativa per ripresa di malattia»).
  if (p.remissione && !p.keywordSentences.empty() && !isSelfOncologyKeyword(text::ToLower(v.Keyword)) &&
      std::ranges::none_of(p.keywordSentences, [&](const auto& s) { return s.first <= at && at < s.second; }) &&
      !hasOncologyMarkerNear(p.lower, at) && !sentenceOfATumourCourse(p.lower, at))
    return true;
  if (variantAntiKeywordHit(p.lower, at, len, v.AntiKeywords)) return true;
  if (!p.ownSentences.empty() &&
      std::ranges::none_of(p.ownSentences, [&](const auto& s) { return s.first <= at && at < s.second; }))
    return true;
  if (p.metastasisSite && !namesSecondaryLesion(v.Keyword) && !insideSecondaryPhrase(p, at, len)) return true;
  if (p.primarySite && !isSelfOncologyKeyword(text::ToLower(v.Keyword)) && afterSpreadWord(p, at)) return true;
  // An organ said to be free of lesions holds no tumour, whatever the oncology words around it.
  if ((p.primarySite || p.remissione) && !isSelfOncologyKeyword(text::ToLower(v.Keyword)) &&
      organLesionDenied(p, at, len))
    return true;
  // A remission is often written as "non evidenza di malattia": the negation belongs to the
  // disease, not to the site, so the single form keeps the variant.
  if (form == Form::Single && p.remissione) return false;
  const auto& g = *p.guards;
  if (g.negatedBefore && g.negatedBefore(p.lower, at, p.negation)) return true;
  if (qualitaNegata(p.lower, at)) return true;
  if (g.negatedAfter && g.negatedAfter(p.lower, at + len, p.negation)) return true;
  return notOfThePatients(p, at, len);
}

struct Occurrence {
  size_t offset = 0;
  size_t distance = 0;
  bool found = false;
};

// The keyword titles an item of a list («Piede destro:», «Piede diabetico:», «Anca:»): one word at
// most, then a colon. Such a heading names the region the item's findings lie in, not a finding
// itself.
bool siteHeading(const Prepared& p, size_t at, size_t len) {
  static const RE2 kRest(R"(^\s*(?:[a-z]+\s*)?:)");
  const std::string_view after = std::string_view(p.lower).substr(std::min(p.lower.size(), at + len));
  return RE2::PartialMatch(re2::StringPiece(after.data(), std::min<size_t>(after.size(), 24)), kRest);
}

// The keyword opens a heading of its own after the mention («… artroprotesi (2020) Ginocchio
// sinistro: artrosi …»): a capital letter, then a site heading. What follows such a heading is
// another item of the list, so its site is not the mention's.
bool headingOfALaterItem(const Prepared& p, size_t at, size_t len) {
  return at < p.negation.size() && p.negation[at] >= 'A' && p.negation[at] <= 'Z' && siteHeading(p, at, len);
}

// The words between a mention and a later site hold an «e» followed by a word of its own
// («artrosi del ginocchio destro e dolore alle anche»): the site is said of that other word, not
// of the mention. Sites coordinated under the mention's noun («… e delle anche») have only
// articles, prepositions and sides after the «e».
bool anotherNounAfterAnd(std::string_view gap) {
  static const std::set<std::string, std::less<>> kLinks = {
      "e",       "ed",       "di",       "del",     "della",    "dello",     "dei",      "degli",  "delle",
      "a",       "al",       "alla",     "allo",    "ai",       "agli",      "alle",     "il",     "la",
      "lo",      "i",        "gli",      "le",      "destro",   "destra",    "sinistro", "sinistra", "destri",
      "destre",  "sinistri", "sinistre", "dx",      "sn",       "sx",        "bilaterale"};
  std::vector<std::string> words;
  std::string w;
  for (char ch : gap) {
    if (text::IsAsciiLetter(static_cast<unsigned char>(ch))) {
      w += ch;
    } else {
      // «dell'», «all'»: the elided article is a link like its full form.
      if (ch == '\'' && !w.empty()) w = w == "dell" ? "della" : w == "all" ? "alla" : w;
      if (!w.empty()) words.push_back(std::move(w));
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
  const auto andAt = std::ranges::find_if(words, [](const std::string& x) { return x == "e" || x == "ed"; });
  if (andAt == words.end()) return false;
  return std::any_of(andAt + 1, words.end(), [](const std::string& x) { return !kLinks.contains(x); });
}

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
        // A side written before a comma belongs to the item of the list it closes: «gonartrosi
        // bilaterale, protesi d'anca destra» puts no prosthesis on both sides. So does a site, when
        // the list of every site is asked: «artroprotesi d'anca sinistra (2018), gonartrosi» gives
        // the arthrosis no hip.
        if (o < a && gapStart < gapEnd && (IsSideKeyword(kw) || form == Form::List) &&
            p.lower.substr(gapStart, gapEnd - gapStart).find_first_of(",;") != std::string::npos)
          continue;
        // A side after a comma and the next item's words is that item's: «protesi di spalla
        // sinistra (2017), coxartrosi bilaterale» is one shoulder, not two. Set off by commas on its
        // own («protesi articolare, bilaterale, …») it is still the mention's.
        if (o > a && gapStart < gapEnd && IsSideKeyword(kw)) {
          const std::string_view gap = std::string_view(p.lower).substr(gapStart, gapEnd - gapStart);
          const size_t comma = gap.find_last_of(",;");
          if (comma != std::string_view::npos &&
              std::ranges::any_of(gap.substr(comma + 1), [](char ch) { return text::IsAsciiLetter(static_cast<unsigned char>(ch)); }))
            continue;
        }
        if (o > a && headingOfALaterItem(p, o, len)) continue;
        if (o > a && gapStart < gapEnd && form == Form::List && anotherNounAfterAnd(p.lower.substr(gapStart, gapEnd - gapStart)))
          continue;
        d = a > o ? a - o : o - a;
      }
      if (!best.found || d < best.distance) best = {o, d, true};
    }
  }
  return best;
}

bool Blank(const icd9Variant& v) { return text::TrimSpace(v.Keyword).empty(); }

// Whether a word-bounded occurrence of the keyword stands in a clause that writes it as the
// present state («episodio depressivo attuale», «attualmente in fase maniacale»).
bool writtenAsPresent(std::string_view lower, std::string_view keyword) {
  static constexpr std::string_view kNow[] = {"attuale", "attualmente", "in corso", "in atto", "odierno", "tuttora"};
  const std::string kw = text::ToLower(text::TrimSpace(keyword));
  if (kw.empty()) return false;
  for (size_t at = lower.find(kw); at != std::string_view::npos; at = lower.find(kw, at + 1)) {
    if (!Bounded(lower, at, kw.size())) continue;
    size_t from = lower.find_last_of(".;,:\n", at);
    from = from == std::string_view::npos ? 0 : from + 1;
    size_t to = lower.find_first_of(".;,\n", at + kw.size());
    if (to == std::string_view::npos) to = lower.size();
    const std::string_view clause = lower.substr(from, to - from);
    for (std::string_view w : kNow)
      for (size_t k = clause.find(w); k != std::string_view::npos; k = clause.find(w, k + 1))
        if (Bounded(clause, k, w.size())) return true;
  }
  return false;
}

// Every place the phase's keyword is written tells an episode that is over («nel 2021 episodio
// depressivo», «episodio maniacale … Dimesso in compenso»): a phase the patient went through, not
// the one he is in.
bool phaseWrittenAsOver(std::string_view lower, std::string_view keyword) {
  const std::string kw = text::ToLower(text::TrimSpace(keyword));
  bool any = false;
  for (size_t at = lower.find(kw); at != std::string_view::npos; at = lower.find(kw, at + 1)) {
    if (!Bounded(lower, at, kw.size())) continue;
    if (!EpisodioConcluso(lower, at, at + kw.size())) return false;
    any = true;
  }
  return any;
}

// Two grades of one finding where one keyword holds the other («proliferante», «non
// proliferante»), each written in a place of its own (one per eye): the graver grade is the
// patient's, whichever keyword is longer. +1 when `v` is the graver, -1 when `best` is, 0 when the
// two are not such a pair or one stands inside the other's words.
int gradeWrittenApart(const Prepared& p, const icd9Variant& v, size_t vAt, const icd9Variant& best, size_t bestAt) {
  if (v.GravityOverride == best.GravityOverride) return 0;
  const std::string a = text::ToLower(v.Keyword), b = text::ToLower(best.Keyword);
  if (a == b || !(text::Contains(a, b) || text::Contains(b, a))) return 0;
  const bool vShorter = a.size() < b.size();
  const std::string& longer = vShorter ? b : a;
  const size_t shortAt = vShorter ? vAt : bestAt;
  for (size_t q : occorrenzeParola(p.lower, longer))
    if (q <= shortAt && shortAt < q + longer.size()) return 0;
  return v.GravityOverride > best.GravityOverride ? 1 : -1;
}

ICD9VariantChoice resolveICD9Variant(std::string_view condName, std::string_view context,
                                     std::string_view matchedKeyword, const VariantNegationGuards& guards,
                                     bool sidesOnly = false) {
  Prepared p;
  p.guards = &guards;
  if (!Prepare(condName, context, matchedKeyword, Form::Single, p)) return {};
  const bool temporal = temporalPostMarkerPresent(p.lower);
  const icd9Variant* best = nullptr;
  size_t bestD = 0, bestL = 0, bestOffset = 0;
  bool bestH = false;
  const icd9Variant* phase = nullptr;
  const icd9Variant* presentPhase = nullptr;
  const icd9Variant* type = nullptr;  // a type of the illness written beside its phases («di tipo II»)
  bool typesDiffer = false;
  bool phasesDiffer = false, presentPhasesDiffer = false;
  for (const auto& v : *p.variants) {
    if (Blank(v)) continue;
    if (sidesOnly && !IsSideKeyword(v.Keyword)) continue;
    Occurrence occ = occorrenzaVarianteConAncora(p, v, Form::Single);
    if (!occ.found) continue;
    // A label that names an episode names a phase of an illness that changes over time: a
    // history of a depressive and a manic episode says which phases there were, not which one
    // is the patient's now. A single episode is no phase but the course so far: in remission
    // («episodio singolo, in remissione parziale») it is still single, never recurrent.
    if (const std::string label = text::ToLower(v.Label);
        text::Contains(label, "episodio") && !text::Contains(label, "episodio singolo")) {
      if (phaseWrittenAsOver(p.lower, v.Keyword)) continue;
      if (phase && phase->Label != v.Label) phasesDiffer = true;
      phase = &v;
      if (writtenAsPresent(p.lower, v.Keyword)) {
        if (presentPhase && presentPhase->Label != v.Label) presentPhasesDiffer = true;
        presentPhase = &v;
      }
    }
    if (!v.Surrogato && text::Contains(text::ToLower(v.Label), " di tipo ")) {
      if (type && type->Label != v.Label) typesDiffer = true;
      type = &v;
    }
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
    } else if (IsSideKeyword(v.Keyword) && IsSideKeyword(best->Keyword)) {
      replace = occ.distance < bestD;
    } else if (const int g = gradeWrittenApart(p, v, occ.offset, *best, bestOffset); g != 0) {
      replace = g > 0;
    } else if (const bool hv = siteHeading(p, occ.offset, L), hb = siteHeading(p, bestOffset, bestL); hv != hb) {
      // The level the item writes («Piede destro: amputazione del II dito») is more than the
      // region its heading names.
      replace = hb;
    } else {
      replace = L > bestL || (L == bestL && occ.distance < bestD);
    }
    if (replace) {
      best = &v;
      bestOffset = occ.offset;
      bestD = occ.distance;
      bestL = L;
      bestH = H;
    }
  }
  if (!best) return {};
  if (phasesDiffer && text::Contains(text::ToLower(best->Label), "episodio")) {
    // The phase the report writes as the present one («episodio depressivo attuale») is the
    // patient's; without one, none is.
    if (!presentPhase || presentPhasesDiffer) return {};
    best = presentPhase;
  }
  // The phase written as the present one of an illness whose type is written too («disturbo
  // bipolare di tipo II, episodio attuale depressivo»): the label keeps both, the code is the type's.
  if (type && !typesDiffer && presentPhase && !presentPhasesDiffer && best->Label == presentPhase->Label) {
    const std::string& episode = best->Label;
    const size_t comma = episode.find(", ");
    if (comma != std::string::npos && type->Label.starts_with(episode.substr(0, comma)))
      return {type->Code, type->Label + episode.substr(comma), std::max(type->GravityOverride, best->GravityOverride),
              true};
  }
  return {best->Code, best->Label, best->GravityOverride, true, best->Surrogato};
}

std::vector<std::string> resolveICD9VariantsAll(std::string_view condName, std::string_view context,
                                                std::string_view matchedKeyword, const VariantNegationGuards& guards) {
  Prepared p;
  p.guards = &guards;
  if (!Prepare(condName, context, matchedKeyword, Form::List, p)) return {};
  std::vector<std::pair<size_t, std::string>> found;
  std::vector<std::pair<size_t, std::string>> surrogates;
  std::set<std::string> headings;
  for (const auto& v : *p.variants) {
    if (Blank(v)) continue;
    auto& into = v.Surrogato ? surrogates : found;
    if (std::ranges::any_of(into, [&](const auto& f) { return f.second == v.Label; })) continue;
    Occurrence occ = occorrenzaVarianteConAncora(p, v, Form::List);
    if (occ.found) into.emplace_back(occ.offset, v.Label);
    if (occ.found && siteHeading(p, occ.offset, v.Keyword.size())) headings.insert(v.Label);
  }
  // A heading's region beside a level the item writes is that level's region, no further site.
  if (std::ranges::any_of(found, [&](const auto& f) { return !headings.contains(f.second); }))
    std::erase_if(found, [&](const auto& f) { return headings.contains(f.second); });
  // A variant that stands in for a site the report leaves unwritten («trattata con osteosintesi»)
  // tells how the finding was treated, not a further place of it: beside a written site it is that
  // site's, and the list gets no second entry for the one fracture.
  if (found.empty()) found = std::move(surrogates);
  std::ranges::stable_sort(found, {}, &std::pair<size_t, std::string>::first);
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace

ICD9VariantChoice ResolveICD9VariantWithGravity(std::string_view condName, std::string_view context,
                                                const VariantNegationGuards& guards) {
  return resolveICD9Variant(condName, context, "", guards);
}
ICD9VariantChoice ResolveICD9VariantPerKeyword(std::string_view condName, std::string_view context,
                                               std::string_view matchedKeyword, const VariantNegationGuards& guards) {
  return resolveICD9Variant(condName, context, matchedKeyword, guards);
}
ICD9VariantChoice ResolveSideVariantPerKeyword(std::string_view condName, std::string_view context,
                                               std::string_view matchedKeyword, const VariantNegationGuards& guards) {
  return resolveICD9Variant(condName, context, matchedKeyword, guards, true);
}
std::vector<std::string> ResolveICD9VariantsAll(std::string_view condName, std::string_view context,
                                                const VariantNegationGuards& guards) {
  return resolveICD9VariantsAll(condName, context, "", guards);
}
std::vector<std::string> ResolveICD9VariantsAllPerKeyword(std::string_view condName, std::string_view context,
                                                          std::string_view matchedKeyword,
                                                          const VariantNegationGuards& guards) {
  return resolveICD9VariantsAll(condName, context, matchedKeyword, guards);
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
  const std::string_view written = lowerText.substr(offset, std::min(keywordLength, lowerText.size() - offset));
  for (const auto& a : antiKeywords) {
    // An empty anti-keyword would veto every occurrence; it is a data slip, not a veto.
    if (a.empty()) continue;
    const std::string anti = text::ToLower(a);
    // A longer form of the keyword itself («non proliferante» for «proliferante») vetoes only the
    // occurrence it is written around: the other eye's «proliferante» a sentence away stands.
    if (!written.empty() && text::Contains(anti, written)) {
      const size_t inside = anti.find(written);
      if (offset >= inside && lowerText.substr(offset - inside).starts_with(anti)) return true;
      continue;
    }
    if (text::Contains(window, anti)) return true;
  }
  return false;
}

const VariantNegationGuards& variantNegationGuards() { return ProductionGuards(); }

}  // namespace breluna::engine
