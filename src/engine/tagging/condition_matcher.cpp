#include "engine/tagging/condition_matcher.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "engine/knowledge/anamnesis_positive_context.h"
#include "engine/knowledge/anti_keyword_altra_lesione.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/catalogue_scan.h"
#include "engine/tagging/context_guards.h"
#include "engine/knowledge/keyword_non_seguita_da.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/organo_estraneo.h"
#include "engine/knowledge/sezioni_assertive.h"
#include "engine/knowledge/soglia_riferimento.h"
#include "engine/knowledge/tumour_organs.h"
#include "engine/knowledge/window_config.h"
#include "engine/tagging/tnm_letter.h"

namespace breluna::engine {
namespace {

bool wordByte(std::string_view t, size_t i) { return text::IsWordAt(t, i); }

// Calls f(offset) for each occurrence of kw in lower, left to right, overlapping ones included,
// until f returns true; answers whether it did.
template <class F>
bool eachOccurrence(std::string_view lower, const std::string& kw, const KeywordHits* hits, F&& f) {
  if (auto occ = hits ? hits->Find(kw) : std::nullopt) {
    for (uint32_t at : *occ)
      if (f(static_cast<size_t>(at))) return true;
    return false;
  }
  for (size_t at = lower.find(kw); at != std::string_view::npos; at = lower.find(kw, at + 1))
    if (f(at)) return true;
  return false;
}

// The up to 50 bytes after e, past leading blanks and tabs, begin with a blocking modifier.
bool blockedAfter(std::string_view lower, size_t e, const std::vector<std::string>& modifiers) {
  std::string_view after = lower.substr(std::min(e, lower.size()), 50);
  while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
  for (const auto& m : modifiers)
    if (!m.empty() && after.starts_with(m)) return true;
  return false;
}

// The word that holds an occurrence glued to a prefix ("leuco" + "encefalopatia") is, from its
// first letter, a keyword of other conditions and not of this one: the word names them. The
// document's keyword scan says which words are keywords; without one, the catalogue's.
bool parolaDiAltraCondizione(std::string_view lower, size_t p, size_t e, const conditionRule& rule,
                             const KeywordHits* hits) {
  size_t ws = p;
  while (ws > 0 && (wordByte(lower, ws - 1) || lower[ws - 1] == '-')) --ws;
  size_t we = e;
  while (we < lower.size() && wordByte(lower, we)) ++we;
  std::shared_ptr<const CatalogueScan> scan;
  if (!hits) scan = CurrentCatalogueScan();
  bool other = false;
  for (size_t end = e; end <= we; ++end) {
    std::string_view word = lower.substr(ws, end - ws);
    bool keyword = hits ? hits->Indexed(word) : scan->index.Id(word).has_value();
    if (!keyword) continue;
    if (std::find(rule.Keywords.begin(), rule.Keywords.end(), word) != rule.Keywords.end()) return false;
    other = true;
  }
  return other;
}


// A sentence names a tumour of an organ when it holds a word of malignancy and one of the organ's
// stems (knowledge/tumour_organs.h); an organ is told by its place in that table.
constexpr std::string_view kTumourWords[] = {"carcinom", "neoplas", "tumor", "sarcom", "melanom", "linfom", "mielom"};

std::vector<size_t> tumourOrgansOf(std::string_view sentence) {
  std::vector<size_t> out;
  if (std::ranges::none_of(kTumourWords, [&](std::string_view w) { return text::Contains(sentence, w); })) return out;
  const std::vector<TumourOrgan>& organs = tumourOrgans();
  for (size_t g = 0; g < organs.size(); ++g)
    if (namesOrgan(sentence, organs[g], OrganReading::TumourSentence)) out.push_back(g);
  return out;
}

// An anti-keyword of a tumour rule written in another sentence, one that names a tumour of an
// organ the keyword's own sentence does not name, tells the state of that other tumour: a breast
// cancer «in remissione completa» does not make the lung cancer of the next sentence a past one,
// nor do the lung's metastases make the breast cancer's remission an active disease. Without an
// organ in either sentence the anti-keyword keeps its veto.
// Only the words of a tumour's course are read so: a relative's tumour, a benign or a suspected
// lesion keep their veto wherever they stand.
constexpr std::string_view kTumourStateWords[] = {"remission", "libera da malattia", "libero da malattia", " ned ",
                                                  "pregress",  "metasta",           "secondaris",         "progressione",
                                                  "ripresa di malattia", "recidiva", "chemioterap", "radioterap"};

// An anti-keyword that gives a tumour to a relative speaks of the relative's tumour only: the
// patient's own tumour, told in another clause, keeps its mention.
constexpr std::string_view kRelativeTumourWords[] = {"familiarit", "madre deceduta", "padre deceduto"};

bool isRelativeTumourWord(std::string_view anti) {
  return std::ranges::any_of(kRelativeTumourWords, [&](std::string_view w) { return text::Contains(anti, w); });
}

bool sameClause(std::string_view lower, size_t p, size_t antiAt) {
  auto [ks, ke] = sentenceAtStops(lower, p);
  return antiAt >= ks && antiAt < ke;
}

// An anti-keyword that writes an injury healed without outcome («consolidata senza esiti»,
// «guarita senza postumi») speaks of the injury of its own sentence only: a fracture told in
// another sentence keeps its outcome.
bool healedWithoutOutcome(std::string_view anti) {
  return text::Contains(anti, "senza esiti") || text::Contains(anti, "senza postumi");
}

bool isTumourStateWord(std::string_view anti) {
  return std::ranges::any_of(kTumourStateWords, [&](std::string_view w) { return text::Contains(anti, w); });
}

bool antiOfAnotherTumour(std::string_view lower, size_t p, size_t antiAt) {
  auto [ks, ke] = sentenceAtStops(lower, p);
  if (antiAt >= ks && antiAt < ke) return false;
  auto [as, ae] = sentenceAtStops(lower, antiAt);
  const std::vector<size_t> own = tumourOrgansOf(lower.substr(ks, ke - ks));
  std::vector<size_t> other = tumourOrgansOf(lower.substr(as, ae - as));
  // A clause of state words alone («...; in remissione completa») speaks of the tumour of the
  // clause before it, up to the keyword's own clause.
  while (other.empty() && as > 0 && lower[as - 1] == ';') {
    auto [ps, pe] = sentenceAtStops(lower, as - 1);
    if (ps == ks) return false;
    as = ps;
    other = tumourOrgansOf(lower.substr(ps, pe - ps));
  }
  if (own.empty() || other.empty()) return false;
  return std::ranges::none_of(other, [&](size_t g) { return std::ranges::find(own, g) != own.end(); });
}

// The remission words at antiAt speak of the tumour of the keyword at p: they stand in its
// clause, or in a clause that names a tumour of the same organ (or, with no tumour of its own,
// continues one on the same line).
bool underWayInClause(std::string_view lower, size_t p) {
  static constexpr std::string_view kUnderWay[] = {"recidiv", "progressione", "ripresa", "metasta", "chemioterap",
                                                   "radioterap", "immunoterap", "ormonoterap", "in trattamento", "in corso"};
  auto [s, e] = sentenceAtStops(lower, p);
  const std::string_view clause = lower.substr(s, e - s);
  return std::ranges::any_of(kUnderWay, [&](std::string_view w) { return text::Contains(clause, w); });
}

// The keyword's own clause says the tumour came back or grows again.
bool relapseInClause(std::string_view lower, size_t p) {
  static constexpr std::string_view kBack[] = {"recidiv", "ripresa di malattia", "progressione di malattia", "in progressione"};
  auto [s, e] = sentenceAtStops(lower, p);
  const std::string_view clause = lower.substr(s, e - s);
  return std::ranges::any_of(kBack, [&](std::string_view w) { return text::Contains(clause, w); });
}

// The report writes an anticancer treatment still going on: an adjuvant hormone therapy taken
// for years after the operation («dal 2024 in terapia adiuvante con tamoxifene», «prosegue
// letrozolo»), a chemotherapy or an immunotherapy under way. A tumour «libero da malattia» under
// such a treatment is disease in treatment, not a past one. A course the sentence closes
// («conclusa», «dal 2014 al 2019») or the report denies, plans or advises against goes on no more.
bool anticancerTreatmentGoingOn(std::string_view lower) {
  static constexpr std::string_view kTreatments[] = {
      "ormonoterap",  "terapia ormonale", "terapia adiuvante", "tamoxifen",    "letrozol",    "anastrozol",
      "exemestan",    "fulvestrant",      "goserelin",         "leuprorelin",  "triptorelin", "bicalutamid",
      "enzalutamid",  "abirateron",       "apalutamid",        "darolutamid",  "degarelix",   "chemioterap",
      "immunoterap",  "pembrolizumab",    "nivolumab",         "atezolizumab", "trastuzumab", "palbociclib",
      "ribociclib",   "abemaciclib"};
  static constexpr std::string_view kClosed[] = {"conclus", "terminat", "complet",     "ultimat", "sospes",
                                                 "interrott", "sospensione", "fino al", "eseguit", "effettuat"};
  static const RE2 kRange(R"(\bal\s+(?:\d{1,2}/)?(?:19|20)\d\d\b)");
  for (std::string_view t : kTreatments)
    for (size_t at = lower.find(t); at != std::string_view::npos; at = lower.find(t, at + 1)) {
      auto [s, e] = sentenceAtStops(lower, at);
      const std::string_view sentence = lower.substr(s, e - s);
      if (std::ranges::any_of(kClosed, [&](std::string_view w) { return text::Contains(sentence, w); })) continue;
      if (RE2::PartialMatch(re2::StringPiece(sentence.data(), sentence.size()), kRange)) continue;
      if (AsserzioneIn(sentence, at - s, at - s + t.size(), "terapia").stato != Asserzione::Presente) continue;
      return true;
    }
  return false;
}

// The report tells the tumour of one organ only, the keyword's: a treatment it writes is that
// tumour's (a colon cancer's chemotherapy says nothing of a prostate cancer healed years ago).
bool onlyThisTumour(std::string_view lower, size_t p) {
  auto [ks, ke] = sentenceAtStops(lower, p);
  const std::vector<size_t> own = tumourOrgansOf(lower.substr(ks, ke - ks));
  if (own.empty()) return false;
  const std::vector<size_t> all = tumourOrgansOf(lower);
  return std::ranges::all_of(all, [&](size_t g) { return std::ranges::find(own, g) != own.end(); });
}

bool remissionOfTheSameTumour(std::string_view lower, size_t p, size_t antiAt) {
  auto [ks, ke] = sentenceAtStops(lower, p);
  if (antiAt >= ks && antiAt < ke) return true;
  const std::vector<size_t> own = tumourOrgansOf(lower.substr(ks, ke - ks));
  auto [as, ae] = sentenceAtStops(lower, antiAt);
  std::vector<size_t> other = tumourOrgansOf(lower.substr(as, ae - as));
  while (other.empty() && as > 0 && lower[as - 1] == ';') {
    auto [ps, pe] = sentenceAtStops(lower, as - 1);
    if (ps == ks) return true;
    as = ps;
    other = tumourOrgansOf(lower.substr(ps, pe - ps));
  }
  // A conclusion that names no organ («Conclusioni: non evidenza di malattia.») speaks of the
  // report's tumour when the report tells the tumour of one organ only.
  if (other.empty() && !own.empty()) {
    const std::vector<size_t> all = tumourOrgansOf(lower);
    return std::ranges::all_of(all, [&](size_t g) { return std::ranges::find(own, g) != own.end(); });
  }
  return std::ranges::any_of(other, [&](size_t g) { return std::ranges::find(own, g) != own.end(); });
}

const SectionRange* firstRangeAt(const std::vector<SectionRange>& ranges, size_t p) {
  for (const auto& r : ranges)
    if (r.Start <= p && p < r.End) return &r;
  return nullptr;
}

// Words between two offsets of one clause (a word is a run of word bytes).
int wordsBetween(std::string_view lower, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from; i < to && i < lower.size(); ++i)
    if (wordByte(lower, i) && (i == from || !wordByte(lower, i - 1))) ++n;
  return n;
}

// The keyword names the disease itself, as its label does («epilessia focale» of «Epilessia»),
// not one of its signs («crisi tonico-cloniche»): a sign may be the very episode another entity's
// words explain, the disease's name is a diagnosis of its own.
bool keywordNamesTheDisease(const std::string& kw, const conditionRule& rule) {
  auto code = conditionCodes.find(rule.Nome);
  if (code == conditionCodes.end()) return false;
  const std::string label = text::ToLower(code->second.Label);
  size_t end = 0;
  while (end < label.size() && wordByte(label, end)) ++end;
  if (end < 6) return false;
  return kw.find(std::string_view(label).substr(0, end - 1)) != std::string::npos;
}


// Whether the two places are items of one list of a sentence: a semicolon between them and no
// full stop or line break.
bool otherItemOfTheList(std::string_view lower, size_t a, size_t b) {
  if (a > b) std::swap(a, b);
  bool item = false;
  for (size_t i = a; i < b; ++i) {
    const char c = lower[i];
    if (c == '\n' || (c == '.' && i + 1 < lower.size() && lower[i + 1] == ' ')) return false;
    item = item || c == ';';
  }
  return item;
}

// Whether the words are a keyword of another condition: the name of a finding of its own.
bool keywordOfAnotherRule(std::string_view words, std::string_view self) {
  for (const auto& r : conditionRules)
    if (r.Nome != self && std::ranges::find(r.Keywords, words) != r.Keywords.end()) return true;
  return false;
}

// The anti-keyword is another thing's name that merely holds one of the rule's acronyms («ckd-epi»
// is a filtrate formula, «scala mrc» a dyspnoea scale, «psa totale» a blood test): it exists to
// stop that acronym inside it, and says nothing of a mention it does not cover. «Malattia renale
// cronica» stays where a line further on quotes the CKD-EPI filtrate. An anti-keyword that
// asserts something of the acronym («hiv negativo», «sospetta sla», «pregresso ima») keeps
// vetoing the whole window, and so does any anti-keyword against the bare acronym itself.
bool namesAnotherThingWithTheAcronym(std::string_view anti, const std::string& kw, const conditionRule& rule) {
  for (const auto& k : rule.Keywords) {
    std::string_view acronym = text::TrimSpace(k);
    if (acronym.empty() || acronym.size() > 5 || acronym.find(' ') != std::string_view::npos) continue;
    if (text::TrimSpace(kw) == acronym) return false;
    for (size_t at = anti.find(acronym); at != std::string_view::npos; at = anti.find(acronym, at + 1)) {
      const size_t end = at + acronym.size();
      if ((at > 0 && wordByte(anti, at - 1)) || (end < anti.size() && wordByte(anti, end))) continue;
      if (anti.size() == acronym.size()) return false;
      if (AsserzioneIn(anti, at, end).stato == Asserzione::Presente) return true;
    }
  }
  return false;
}
// The anti-keyword at [q, q+len) stands in a parenthetical aside that tells a story of its own,
// not of the keyword at [p, e): the aside does not hold the keyword, does not open right after it
// (a gloss of the mention itself, «crisi tonico-cloniche (convulsioni febbrili)»), and has words
// of its own before the anti-keyword. «epilessia focale, esordio in età scolare (primi episodi
// febbrili, ritenuti convulsioni febbrili)» speaks of the first episodes, not of the epilepsy:
// the exclusion words of another entity written there exclude nothing of this mention. A
// tumour's state words (remission, healed) speak of the tumour wherever they stand, so tumours
// do not ask this.
bool antiInAsideOfItsOwn(std::string_view lower, size_t p, size_t e, size_t q, size_t len) {
  size_t open = std::string_view::npos;
  for (size_t i = q; i-- > 0;) {
    const char c = lower[i];
    if (c == ')' || c == '\n' || c == '.' || c == ';') return false;
    if (c == '(') {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) return false;
  size_t close = q + len;
  while (close < lower.size() && lower[close] != ')' && lower[close] != '\n') ++close;
  if (close >= lower.size() || lower[close] != ')') return false;
  if (open < p && p < close) return false;                          // the keyword is in the aside
  if (e <= open && wordsBetween(lower, e, open) <= 3) return false;  // a gloss of the keyword
  return wordsBetween(lower, open + 1, q) >= 3;
}

// The side a clause names: 1 right, 2 left, 3 both or «bilaterale», 0 none.
int latoDellInciso(std::string_view clause) {
  // «OD»/«OS» are the eyes' sides as eye reports write them.
  static const RE2 right(R"(\bdestr[oaie]\b|\bdx\b|\bod\b|\bo\.d\.)"),
      left(R"(\bsinistr[oaie]\b|\bsn\b|\bsx\b|\bos\b|\bo\.s\.)"),
      both(R"(\bbilateral\w*|\bentramb\w*|\bambo\b|\bambedue\b)");
  const re2::StringPiece sp(clause.data(), clause.size());
  if (RE2::PartialMatch(sp, both)) return 3;
  return (RE2::PartialMatch(sp, right) ? 1 : 0) | (RE2::PartialMatch(sp, left) ? 2 : 0);
}

// The side of the clause around [at, at+len) bounded by a comma as well, else of its sentence.
int latoAttorno(std::string_view lower, size_t at) {
  auto [s, e] = sentenceAtStops(lower, at);
  size_t cs = at, ce = at;
  while (cs > s && lower[cs - 1] != ',') --cs;
  while (ce < e && lower[ce] != ',') ++ce;
  if (const int side = latoDellInciso(lower.substr(cs, ce - cs))) return side;
  return latoDellInciso(lower.substr(s, e - s));
}

// A normality or an exclusion written for the other side of a paired organ says nothing of this
// side's finding: «ipoacusia neurosensoriale destra; orecchio sinistro normoacusico» keeps the
// right ear's loss. Both the keyword and the anti-keyword must name one side each, and not the
// same: an exam «normale bilateralmente» or written without a side keeps its veto.
bool antiOfTheOtherSide(std::string_view lower, size_t p, size_t antiAt) {
  const int own = latoAttorno(lower, p), other = latoAttorno(lower, antiAt);
  return (own == 1 || own == 2) && (other == 1 || other == 2) && own != other;
}

struct Occurrence {
  std::string_view source, lower;
  const std::vector<SectionRange>& ranges;
  const conditionRule& rule;
  const std::vector<sectionSpan>& spans;
  WindowSize window;
  const KeywordHits* hits;
  const std::vector<size_t>* breaks;
  // Set by an occurrence of a tumour the report concludes free of disease that passes every
  // other test: rejected as a tumour under way, it is kept as the patient's past tumour.
  mutable bool freeOfDisease = false;
};

// The line of the prepared text that holds [p, e): from the structural break before p (unless the
// line before it ends in a colon, a heading over the lines below) to the one after e.
std::pair<size_t, size_t> rigaStrutturaleDi(std::string_view lower, const std::vector<size_t>* breaks, size_t p,
                                            size_t e) {
  size_t from = 0, to = lower.size();
  if (breaks == nullptr || breaks->empty()) return {from, to};
  auto after = std::lower_bound(breaks->begin(), breaks->end(), e);
  if (after != breaks->end()) to = std::min(to, *after);
  for (auto b = std::lower_bound(breaks->begin(), breaks->end(), p); b != breaks->begin();) {
    --b;
    size_t k = *b;
    while (k > 0 && (lower[k - 1] == ' ' || lower[k - 1] == '\t')) --k;
    if (k > 0 && lower[k - 1] == ':') break;
    from = std::min(*b + 1, p);
    break;
  }
  return {from, std::max(from, to)};
}

// A required-context term counts somewhere in the window.
bool contextTermCounts(const Occurrence& o, std::string_view window, size_t windowStart, const std::string& raw) {
  std::string_view term = raw;
  bool left = false, both = false;
  bool blankOnly = text::TrimSpace(term).empty();
  if (term.size() >= 2 && term.front() == ' ' && term.back() == ' ' && !blankOnly) {
    term = text::TrimSpace(term);
    both = left = true;
  } else if (!term.empty() && term.front() == ' ') {
    term.remove_prefix(1);
    left = true;
  }
  if (term.empty()) return false;
  for (size_t at = window.find(term); at != std::string_view::npos; at = window.find(term, at + 1)) {
    size_t q = windowStart + at;
    if (left && q > 0 && wordByte(o.lower, q - 1)) continue;
    if (both && wordByte(o.lower, q + term.size())) continue;
    if (occorrenzaContestoValida(o.lower, o.source, q, o.ranges)) return true;
  }
  return false;
}

// Steps 4 to 19 for the occurrence of kw at p.
std::string_view withoutLeadingBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// What follows «libera da malattia» lets it conclude the report: the sentence ends, or only the
// acronym in brackets and the time since the operation come («(NED) a 37 mesi dall'intervento»,
// «da cinque anni»). Any other phrase bounds a place («… a distanza»), never the whole disease.
bool closesTheSentence(std::string_view after) {
  after = withoutLeadingBlanks(after);
  if (after.starts_with('(')) {
    const size_t close = after.find(')');
    if (close == std::string_view::npos || close > 12) return false;
    after = withoutLeadingBlanks(after.substr(close + 1));
  }
  if (after.empty() || after.front() == '.' || after.front() == ';' || after.front() == ',') return true;
  static const RE2 since(
      R"((?:a|da|dopo)\s+(?:\d+|un|una|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|dodici|diciotto|ventiquattro|trentasei)\s+(?:mesi|mese|anni|anno)\b|dal\s+\d)");
  re2::StringPiece head(after.data(), std::min<size_t>(after.size(), 40));
  return RE2::Consume(&head, since);
}

bool acceptedApartFromItsPhase(const Occurrence& o, const std::string& kw, size_t p);

bool accepted(const Occurrence& o, const std::string& kw, size_t p) {
  std::string_view lower = o.lower;
  const conditionRule& rule = o.rule;
  const size_t n = lower.size();
  const size_t e = p + kw.size();
  // 4. A word byte before the keyword only after a combining prefix ("emi" + "paresi").
  if (p > 0 && wordByte(kw, 0) && wordByte(lower, p - 1) && !prefissoCombinante(lower, p)) return false;
  // A name after the prefix «pre» set apart by a hyphen or a blank («pre-diabete», «pre dialisi»,
  // «pre-trapianto») is the state before the thing, not the thing.
  if (p >= 4 && lower.substr(p - 4, 3) == "pre" && (lower[p - 1] == '-' || lower[p - 1] == ' ') &&
      (p == 4 || !wordByte(lower, p - 5)))
    return false;
  // A stoma joined to the organ it is sewn to («pancreatico-digiunostomia», «gastro- digiunostomia»
  // broken at the line's end, «epaticodigiunostomia») is an anastomosis inside the abdomen, no stoma
  // the patient carries.
  if (kw.ends_with("stomia")) {
    if (p > 0 && wordByte(lower, p - 1)) return false;  // «epaticodigiunostomia», its hyphen lost at a line's end
    size_t q = p;
    while (q > 0 && (lower[q - 1] == ' ' || lower[q - 1] == '\n')) --q;
    if (q >= 2 && lower[q - 1] == '-' && text::IsAsciiLetter(static_cast<unsigned char>(lower[q - 2]))) return false;
  }
  // 5. Word boundary for short keywords, flagged rules and keywords whose first word is tiny.
  size_t firstBlank = kw.find(' ');
  if (kw.size() <= 5 || rule.WordBoundary || firstBlank == 1 || firstBlank == 2) {
    if ((p > 0 && wordByte(lower, p - 1)) || wordByte(lower, e)) return false;
  }
  if (p > 0 && wordByte(lower, p - 1) && parolaDiAltraCondizione(lower, p, e, rule, o.hits)) return false;
  // A lone TNM letter counts only where the clause speaks of staging.
  if (isTNMLetter(kw) && letteraTNMSenzaContesto(lower, p, e)) return false;
  // 6. A question right after the keyword, or a comparison around it.
  for (size_t i = e; i < std::min(n, e + 3); ++i) {
    char c = lower[i];
    if (c == ' ' || c == ')') continue;
    if (c == '?') return false;
    break;
  }
  if (kwAdiacenteAVs(lower, p, e)) return false;
  // 7. Anti-sections; a ticked box of a disease checklist still counts.
  if (const SectionRange* r = firstRangeAt(o.ranges, p))
    if (r->Name != "checklist_patologie" || !casellaBarrata(lower, p)) return false;
  // A denial before the keyword is read within the keyword's own line of the report's structure.
  const auto [lineFrom, lineTo] = rigaStrutturaleDi(lower, o.breaks, p, e);
  const bool sameSize = o.source.size() == lower.size();
  const std::string_view lineLower = lower.substr(lineFrom, lineTo - lineFrom);
  const std::string_view lineSource = sameSize ? o.source.substr(lineFrom, lineTo - lineFrom) : std::string_view();
  if (hasNegationPrefix(lineLower, p - lineFrom, lineSource)) return false;  // 8
  if (sogliaDiRiferimento(lower, p)) return false;                                  // 9
  if (organoEstraneo(rule.Nome, lower, p, kw.size())) return false;                 // 10
  if (keywordSeguitaDaQualificatoreAltrui(kw, lower, p, kw.size())) return false;  // 11
  if (keywordPrecedutaDaAltroSenso(kw, lower, p)) return false;
  if (keywordInFraseDiAltroSenso(kw, lower, p, kw.size())) return false;
  if (hasNegationInSentence(lineLower, p - lineFrom, lineSource)) return false;      // 12
  if (hasUncertaintyPrefixCond(lineLower, p - lineFrom, rule.Nome)) return false;  // 13
  if (hasFamilyHistoryContext(lower, p)) return false;                              // 14
  if (isHypotheticalContext(lower, p) || isInstitutionalContext(lower, p)) return false;  // 15
  // 16. A tumour's problem-list row closed «– guarito» is a past tumour, kept as history by the
  // tagger, not a denial of it.
  const bool healedTumourRow = isOncologicCondName(rule.Nome) && rule.Nome != "neoplasia_remissione" &&
                               rule.Nome != "neoplasia_metastatica" && !ListRowHealedState(lower, e).empty();
  if (!healedTumourRow && hasPostNegation(lower, e, o.source)) return false;
  if (!rule.BlockingModifiers.empty() && blockedAfter(lower, e, rule.BlockingModifiers)) return false;  // 17
  // 18. Anti-keywords in the window around the keyword.
  size_t ws = p > static_cast<size_t>(std::max(o.window.Before, 0)) ? p - std::max(o.window.Before, 0) : 0;
  size_t we = std::min(n, e + static_cast<size_t>(std::max(o.window.After, 0)));
  std::string_view window = lower.substr(ws, we - ws);
  const bool tumourRule = rule.Nome.starts_with("neoplasia_");
  // Read only when an anti-keyword is found.
  std::optional<bool> namesTheDisease;
  auto keywordNamesIt = [&] {
    if (!namesTheDisease) namesTheDisease = !tumourRule && keywordNamesTheDisease(kw, rule);
    return *namesTheDisease;
  };
  auto asideOfItsOwn = [&](size_t q, size_t len) { return keywordNamesIt() && antiInAsideOfItsOwn(lower, p, e, q, len); };
  // An anti-keyword the report denies says nothing against the condition: «in remissione
  // completa, senza segni di ripresa di malattia» keeps the remission.
  auto deniedThere = [&](size_t q, size_t len) {
    auto [s, t] = FraseAttorno(lower, q, q + len);
    return AsserzioneIn(lower.substr(s, t - s), q - s, q - s + len).stato == Asserzione::Negata;
  };
  // An anti-keyword a sentence of its own gives to a relative («Familiarità per diabete mellito»
  // on the line above) speaks of the relative: the patient's own finding in another sentence,
  // the next section's «Diabete mellito tipo 2 dal 2012», stays.
  auto relativesElsewhere = [&](size_t q, size_t len) {
    auto [s, t] = o.breaks ? FraseAttorno(lower, q, q + len, *o.breaks) : FraseAttorno(lower, q, q + len);
    if (s <= p && e <= t) return false;
    // Judged at the anti-keyword's last word, the finding its first words give to the relative.
    const std::string_view phrase = lower.substr(q, len);
    const size_t last = phrase.find_last_of(' ') == std::string_view::npos ? 0 : phrase.find_last_of(' ') + 1;
    return AsserzioneIn(lower.substr(s, t - s), q + last - s, q + len - s).stato == Asserzione::Familiare;
  };
  for (const auto& anti : rule.AntiKeywords) {
    if (anti.empty() || antiKeywordDisarmata(anti, window)) continue;
    const bool state = tumourRule && isTumourStateWord(anti);
    // A remission under an anticancer treatment still taken is disease in treatment.
    if (state && rule.Nome != "neoplasia_remissione" && onlyThisTumour(lower, p) && anticancerTreatmentGoingOn(lower))
      continue;
    const bool relative = tumourRule && isRelativeTumourWord(anti);
    // A remission the report tells of the past («già in remissione dal 2021») says nothing against
    // the relapse the keyword's own clause writes («recidiva di linfoma follicolare»).
    const bool pastRemission = isOncologicCondName(rule.Nome) && rule.Nome != "neoplasia_remissione" &&
                               (text::Contains(anti, "remission") || text::Contains(anti, "pregress"));
    // Read only once the anti-keyword is found: most are not, and this asks the assertion engine.
    std::optional<bool> onlyItsOwnAcronym;
    for (size_t at = window.find(anti); at != std::string_view::npos; at = window.find(anti, at + 1)) {
      if (!onlyItsOwnAcronym) onlyItsOwnAcronym = namesAnotherThingWithTheAcronym(anti, kw, rule);
      if (*onlyItsOwnAcronym && (ws + at >= e || ws + at + anti.size() <= p)) continue;
      if (relativesElsewhere(ws + at, anti.size())) continue;
      if (healedWithoutOutcome(anti) && !sameClause(lower, p, ws + at)) continue;
      if (relative) {
        if (sameClause(lower, p, ws + at)) return false;
        continue;
      }
      if (pastRemission && !sameClause(lower, p, ws + at) && relapseInClause(lower, p)) continue;
      if (asideOfItsOwn(ws + at, anti.size()) || antiOfTheOtherSide(lower, p, ws + at)) continue;
      // Another finding named in an item of its own of the same list («Incontinenza urinaria;
      // occasionale incontinenza fecale») stands beside this one: it vetoes only a keyword that
      // does not name the disease. In another sentence it may be this finding's fuller name.
      if (otherItemOfTheList(lower, p, ws + at) && keywordNamesIt() && keywordOfAnotherRule(anti, rule.Nome)) continue;
      if ((!state || !antiOfAnotherTumour(lower, p, ws + at)) && !deniedThere(ws + at, anti.size())) return false;
    }
  }
  // A tumour the report calls «in remissione» anywhere in a clause of its own organ is over,
  // unless the keyword's own clause says it is under way again; a partial remission is disease
  // still there.
  // So is one a report concludes free of disease («non evidenza di malattia.», «libera da
  // malattia»), but not where the words bound a place («non evidenza di malattia a distanza»).
  const bool tumourOfAnOrgan = rule.Nome.starts_with("neoplasia_") && rule.Nome != "neoplasia_remissione" &&
                               rule.Nome != "neoplasia_metastatica";
  if ((rule.Nome == "neoplasia_attiva" || tumourOfAnOrgan) && !underWayInClause(lower, p)) {
    static constexpr std::string_view kOver[] = {"in remissione",          "non evidenza di malattia",
                                                 "nessuna evidenza di malattia", "senza evidenza di malattia",
                                                 "libera da malattia",     "libero da malattia"};
    for (std::string_view phrase : kOver)
      for (size_t at = lower.find(phrase); at != std::string_view::npos; at = lower.find(phrase, at + 1)) {
        std::string_view after = lower.substr(at + phrase.size());
        if (phrase == "in remissione" ? withoutLeadingBlanks(after).starts_with("parzial") : !closesTheSentence(after))
          continue;
        // Read only once a remission of this tumour is found: the whole report is scanned for it.
        if (remissionOfTheSameTumour(lower, p, at) && !(onlyThisTumour(lower, p) && anticancerTreatmentGoingOn(lower))) {
          // Not under way; the rest of the tests decide whether it is the patient's past tumour.
          o.freeOfDisease = false;
          if (acceptedApartFromItsPhase(o, kw, p)) o.freeOfDisease = true;
          return false;
        }
      }
  }
  return acceptedApartFromItsPhase(o, kw, p);
}

// The tests after a tumour's phase: the context the rule requires.
bool acceptedApartFromItsPhase(const Occurrence& o, const std::string& kw, size_t p) {
  std::string_view lower = o.lower;
  const conditionRule& rule = o.rule;
  const size_t n = lower.size();
  const size_t e = p + kw.size();
  size_t ws = p > static_cast<size_t>(std::max(o.window.Before, 0)) ? p - std::max(o.window.Before, 0) : 0;
  size_t we = std::min(n, e + static_cast<size_t>(std::max(o.window.After, 0)));
  std::string_view window = lower.substr(ws, we - ws);
  // 19. Required context.
  auto it = rule.RequireContext.find(kw);
  if (it == rule.RequireContext.end() || it->second.empty()) return true;
  for (const auto& term : it->second)
    if (contextTermCounts(o, window, ws, term)) return true;
  if (rule.RequireContextStrict) return false;
  // An anamnesis heading says whose the condition is, not which one an abbreviation stands for.
  if (keywordSigla(kw)) return false;
  if (hasAnamnesisPositiveContext(lower, p)) return true;
  if (!sezioniAssertiveAbilitate() || o.spans.empty()) return false;
  std::string_view section = "corpo";
  for (const auto& s : o.spans)
    if (s.start <= p && p < s.end) {
      section = s.nome;
      break;
    }
  return isSezioneAssertiva(section);
}

}  // namespace

MatchResult matchConditionCtxLayoutSez(std::string_view source, std::string_view lower,
                                       const std::vector<SectionRange>& ranges, std::string_view layout,
                                       const conditionRule& rule, const tnmResult& tnm,
                                       const std::vector<sectionSpan>& spans, const KeywordHits* hits,
                                       const std::vector<size_t>* breaks) {
  MatchResult none;
  if (lower.empty() || rule.Keywords.empty()) return none;
  // 1. The anti-keyword window of the document's layout.
  Occurrence o{source, lower, ranges, rule, spans, antiKwWindow(layout), hits, breaks};
  // 2. A localised tumour is not metastatic, whatever the keywords say.
  if (rule.Nome == "neoplasia_metastatica" && tnm.Found && tnm.Localized) return none;
  // 3. A blocking modifier after any occurrence turns the whole document to another condition.
  if (rule.BlockingModifiersDocScope && !rule.BlockingModifiers.empty()) {
    for (const auto& kw : rule.Keywords) {
      if (kw.empty()) continue;
      bool blocked = eachOccurrence(lower, kw, hits, [&](size_t at) {
        return blockedAfter(lower, at + kw.size(), rule.BlockingModifiers);
      });
      if (blocked) return none;
    }
  }
  // Nodes of the tumour's own region, in a report that stages it M0, are no distant spread: «3/14
  // linfonodi metastatici … pN1a M0» is a tumour of stage II, not a metastatic one.
  const bool stagedWithoutDistantSpread = rule.Nome == "neoplasia_metastatica" && tnm.Found && tnm.M0 && tnm.M != "M1";
  auto regionalNodesOnly = [&](size_t at) {
    const size_t from = at > 80 ? at - 80 : 0;
    const std::string_view around = lower.substr(from, std::min(lower.size(), at + 80) - from);
    if (around.find("linfonod") == std::string_view::npos) return false;
    static constexpr std::string_view kDistant[] = {"epatic", "fegato", "osse", "ossa", "scheletr", "polmon", "cerebr",
                                                    "encefal", "surren", "periton", "pleur", "a distanza", "m1"};
    return std::ranges::none_of(kDistant, [&](std::string_view w) { return around.find(w) != std::string_view::npos; });
  };
  // The first occurrence concluded free of disease, kept in case no occurrence is under way.
  MatchResult freeOfDisease;
  for (const auto& kw : rule.Keywords) {
    if (kw.empty()) continue;
    size_t found = 0;
    if (eachOccurrence(lower, kw, hits, [&](size_t at) {
          if (stagedWithoutDistantSpread && regionalNodesOnly(at)) return false;
          o.freeOfDisease = false;
          const bool ok = accepted(o, kw, found = at);
          if (!ok && o.freeOfDisease && !freeOfDisease.Found) freeOfDisease = MatchResult{true, kw, static_cast<long>(at), true};
          return ok;
        }))
      return MatchResult{true, kw, static_cast<long>(found)};
  }
  return freeOfDisease;
}

std::vector<std::pair<size_t, size_t>> ClausesOfOtherTumours(std::string_view lower, size_t at) {
  struct Clause {
    size_t start, end;
    std::vector<size_t> organs;
  };
  std::vector<Clause> clauses;
  size_t own = SIZE_MAX;
  for (size_t pos = 0; pos < lower.size();) {
    auto [s, e] = sentenceAtStops(lower, pos);
    std::vector<size_t> organs = tumourOrgansOf(lower.substr(s, e - s));
    // A clause without a tumour of its own continues the one before it on the same line.
    if (organs.empty() && !clauses.empty() && s > 0 && lower[s - 1] != '\n') organs = clauses.back().organs;
    if (s <= at && at < std::max(e, s + 1)) own = clauses.size();
    clauses.push_back({s, e, std::move(organs)});
    pos = e + 1;
  }
  std::vector<std::pair<size_t, size_t>> out;
  if (own == SIZE_MAX || clauses[own].organs.empty()) return out;
  const std::vector<size_t>& mine = clauses[own].organs;
  // A relative's tumour is another tumour whatever its organ: the father's operation is not
  // the patient's.
  auto ofARelative = [&](const Clause& c) {
    const std::string_view body = lower.substr(c.start, c.end - c.start);
    for (std::string_view w : kTumourWords)
      if (size_t q = body.find(w); q != std::string_view::npos && hasFamilyHistoryContext(lower, c.start + q)) return true;
    return false;
  };
  for (size_t i = 0; i < clauses.size(); ++i) {
    const Clause& c = clauses[i];
    if (c.organs.empty()) continue;
    if (i != own && ofARelative(c)) {
      out.emplace_back(c.start, c.end);
      continue;
    }
    if (std::ranges::any_of(c.organs, [&](size_t g) { return std::ranges::find(mine, g) != mine.end(); })) continue;
    out.emplace_back(c.start, c.end);
  }
  return out;
}

MatchResult matchConditionCtx(std::string_view source, std::string_view lower,
                              const std::vector<SectionRange>& ranges, const conditionRule& rule,
                              const tnmResult& tnm, const KeywordHits* hits) {
  static const std::vector<sectionSpan> kNoSpans;
  return matchConditionCtxLayoutSez(source, lower, ranges, "default", rule, tnm, kNoSpans, hits);
}

}  // namespace breluna::engine
