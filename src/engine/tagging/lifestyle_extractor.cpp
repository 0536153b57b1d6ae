#include "engine/tagging/lifestyle_extractor.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/tagging/anti_sections.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/tagging/context_guards.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/text_prep.h"

namespace breluna::engine {
namespace {

struct StatusRule {
  std::string status;
  std::vector<std::string> keywords;
};
struct HabitRule {
  std::string nome;
  std::vector<StatusRule> statuses;
  std::vector<std::string> mentions;
  std::vector<std::string> antiKeywords;
};
struct LifestyleConfig {
  bool enabled = false;
  size_t clauseBackWindow = 70;
  std::vector<std::string> denyMarkers;
  std::set<std::string, std::less<>> denySuffixWords;
  std::set<std::string, std::less<>> denyDirectSuffixWords;
  std::vector<HabitRule> habits;
};
LifestyleConfig& config() {
  static LifestyleConfig c;
  return c;
}

// A keyword occurrence in the working text.
struct KeywordMatch {
  size_t start = 0, end = 0;
  std::string status;
  std::string keyword;
};

int statusRank(std::string_view s) { return s == "no" ? 0 : s == "pregresso" ? 1 : 2; }

bool isIdentByte(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '_'; }

// Every occurrence of the keyword (overlapping ones included) with no ASCII letter, digit or
// underscore on either side.
std::vector<size_t> wordBoundaryIndexes(std::string_view s, std::string_view kw) {
  std::vector<size_t> out;
  if (kw.empty()) return out;
  for (size_t p = s.find(kw); p != std::string_view::npos; p = s.find(kw, p + 1)) {
    bool leftOk = p == 0 || !isIdentByte(static_cast<unsigned char>(s[p - 1]));
    size_t e = p + kw.size();
    bool rightOk = e >= s.size() || !isIdentByte(static_cast<unsigned char>(s[e]));
    if (leftOk && rightOk) out.push_back(p);
  }
  return out;
}

// A word of the list stands word-bounded in the clause before pos: the clause_back_window bytes
// before it, from after the last ".", ";" or line break (and, when commas cut, ", ").
bool lifestyleClauseContainsAny(std::string_view s, size_t pos, const std::vector<std::string>& words, bool cutAtCommas) {
  if (words.empty() || pos == 0) return false;
  pos = std::min(pos, s.size());
  size_t from = pos > config().clauseBackWindow ? pos - config().clauseBackWindow : 0;
  std::string_view clause = s.substr(from, pos - from);
  if (size_t b = clause.find_last_of(".;\n"); b != std::string_view::npos) clause.remove_prefix(b + 1);
  if (cutAtCommas)
    if (size_t c = clause.rfind(", "); c != std::string_view::npos) clause.remove_prefix(c + 1);
  for (const auto& w : words)
    if (hasWordBoundaryMatch(clause, w)) return true;
  return false;
}

// A denying word right after the occurrence: after ":" or "=" one of deny_suffix_words, directly
// one of deny_direct_suffix_words.
bool lifestyleDenySuffix(std::string_view s, size_t end) {
  size_t i = end;
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skipBlanks();
  bool separator = false;
  if (i < s.size() && (s[i] == ':' || s[i] == '=')) {
    separator = true;
    ++i;
    skipBlanks();
  }
  size_t a = i;
  while (i < s.size() && isIdentByte(static_cast<unsigned char>(s[i]))) ++i;
  if (i == a) return false;
  std::string_view word = s.substr(a, i - a);
  return separator ? config().denySuffixWords.contains(word) : config().denyDirectSuffixWords.contains(word);
}

// The working text 60 bytes either side of the occurrence, trimmed, at most 160 bytes; no cut
// splits a character.
std::string lifestyleContext(std::string_view s, size_t start, size_t end) {
  size_t a = text::RuneStartAtOrAfter(s, start > 60 ? start - 60 : 0);
  size_t b = text::RuneStartAtOrBefore(s, std::min(s.size(), end + 60));
  return std::string(text::CutBytes(text::TrimSpace(s.substr(a, b - a)), 160));
}

struct WorkingText {
  std::string prepared;  // normalised, own case
  std::string lower;
  std::vector<SectionRange> antiSections;
};

bool lifestyleMatchSuppressed(const WorkingText& w, const HabitRule& h, size_t start) {
  for (const auto& r : w.antiSections)
    if (start >= r.Start && start < r.End) return true;
  return lifestyleClauseContainsAny(w.lower, start, h.antiKeywords, true) || hasFamilyHistoryContext(w.lower, start) ||
         isHypotheticalContext(w.lower, start);
}

ClinicalTag habitTag(const HabitRule& h, std::string_view status, std::string excerpt, std::string_view source, Time date) {
  ClinicalTag t;
  t.Categoria = "abitudine";
  t.Nome = h.nome;
  t.Valore = std::string(status);
  t.Sorgente = std::string(source);
  t.Data = date;
  t.Contesto = std::move(excerpt);
  return t;
}

std::vector<ClinicalTag> lifestyleHabitTags(const WorkingText& w, const HabitRule& h, std::string_view source, Time date) {
  const std::string& s = w.lower;
  std::vector<KeywordMatch> all;
  for (const auto& st : h.statuses)
    for (const auto& kw : st.keywords)
      for (size_t p : wordBoundaryIndexes(s, kw)) all.push_back({p, p + kw.size(), st.status, kw});

  std::vector<KeywordMatch> order = all;
  std::stable_sort(order.begin(), order.end(), [](const KeywordMatch& a, const KeywordMatch& b) {
    if (a.keyword.size() != b.keyword.size()) return a.keyword.size() > b.keyword.size();
    if (statusRank(a.status) != statusRank(b.status)) return statusRank(a.status) < statusRank(b.status);
    return a.start < b.start;
  });
  std::vector<KeywordMatch> kept;
  for (const auto& m : order) {
    bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const KeywordMatch& k) { return m.start < k.end && k.start < m.end; });
    if (!overlaps) kept.push_back(m);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const KeywordMatch& a, const KeywordMatch& b) { return a.start < b.start; });

  std::vector<ClinicalTag> out;
  std::set<std::string> emitted;
  for (const auto& m : kept) {
    if (lifestyleMatchSuppressed(w, h, m.start)) continue;
    std::string status = m.status;
    if (status != "no") {
      if (lifestyleDenySuffix(s, m.end) || lifestyleClauseContainsAny(s, m.start, config().denyMarkers, true))
        status = "no";
      else if (hasNegationPrefix(s, m.start, w.prepared))
        continue;
    }
    if (!emitted.insert(status).second) continue;
    out.push_back(habitTag(h, status, lifestyleContext(s, m.start, m.end), source, date));
  }
  if (emitted.contains("no")) return out;

  for (const auto& mention : h.mentions) {
    for (size_t p : wordBoundaryIndexes(s, mention)) {
      size_t e = p + mention.size();
      bool overlaps = std::any_of(all.begin(), all.end(), [&](const KeywordMatch& k) { return p < k.end && k.start < e; });
      if (overlaps || lifestyleMatchSuppressed(w, h, p)) continue;
      if (lifestyleDenySuffix(s, e) || lifestyleClauseContainsAny(s, p, config().denyMarkers, false)) {
        out.push_back(habitTag(h, "no", lifestyleContext(s, p, e), source, date));
        return out;
      }
    }
  }
  return out;
}

std::vector<std::string> lowered(std::vector<std::string> words) {
  for (auto& w : words) w = text::ToLower(text::TrimSpace(w));
  return words;
}

}  // namespace

startup::LoadResult loadLifestyleKeywords(const jsondoc::Source& docs) {
  config() = LifestyleConfig{};
  auto fail = [](const Error& e) { return startup::StopStart(Errorf("lifestyle_keywords.json: %w", e)); };
  auto doc = jsondoc::LoadObject(docs, "lifestyle_keywords.json");
  if (!doc) return fail(doc.error());
  LifestyleConfig c;
  c.enabled = jsondoc::GetBool(*doc, "enabled", false);
  long long window = jsondoc::GetInt(*doc, "clause_back_window", 70);
  c.clauseBackWindow = window < 1 ? 70 : static_cast<size_t>(window);
  auto markers = jsondoc::ReadStringList(*doc, "deny_markers");
  if (!markers) return fail(markers.error());
  c.denyMarkers = lowered(std::move(*markers));
  for (auto [key, set] : {std::pair{"deny_suffix_words", &c.denySuffixWords}, std::pair{"deny_direct_suffix_words", &c.denyDirectSuffixWords}}) {
    auto words = jsondoc::ReadStringList(*doc, key);
    if (!words) return fail(words.error());
    for (auto& w : lowered(std::move(*words))) set->insert(std::move(w));
  }
  std::optional<Error> contentError;
  auto habits = jsondoc::ReadRecordList(*doc, "habits", [&](const Json& j, size_t) -> Result<HabitRule> {
    if (!j.is_object()) return Fail("habits: atteso un oggetto");
    HabitRule h;
    if (auto st = jsondoc::ReadText(j, "nome", h.nome); !st) return Fail(st.error());
    if (text::TrimSpace(h.nome).empty()) {
      contentError = Error("lifestyle_keywords.json: habit senza nome");
      return Fail("habit senza nome");
    }
    auto statuses = jsondoc::ReadRecordList(j, "statuses", [&](const Json& sj, size_t) -> Result<StatusRule> {
      if (!sj.is_object()) return Fail("statuses: atteso un oggetto");
      StatusRule r;
      if (auto st = jsondoc::ReadText(sj, "status", r.status); !st) return Fail(st.error());
      if (r.status != "attivo" && r.status != "pregresso" && r.status != "no") {
        contentError = Errorf("lifestyle_keywords.json: status %q non valido (habit %s)", r.status, h.nome);
        return Fail("status non valido");
      }
      auto kws = jsondoc::ReadStringList(sj, "keywords");
      if (!kws) return Fail(kws.error());
      r.keywords = lowered(std::move(*kws));
      return r;
    });
    if (!statuses) return Fail(statuses.error());
    h.statuses = std::move(*statuses);
    auto mentions = jsondoc::ReadStringList(j, "mention_keywords");
    if (!mentions) return Fail(mentions.error());
    h.mentions = lowered(std::move(*mentions));
    auto anti = jsondoc::ReadStringList(j, "anti_keywords");
    if (!anti) return Fail(anti.error());
    h.antiKeywords = lowered(std::move(*anti));
    return h;
  });
  if (contentError) return startup::StopStart(*contentError);
  if (!habits) return fail(habits.error());
  c.habits = std::move(*habits);
  config() = std::move(c);
  return startup::TableSizes{{"habits", config().habits.size()},
                             {"deny_markers", config().denyMarkers.size()},
                             {"deny_suffix_words", config().denySuffixWords.size()},
                             {"deny_direct_suffix_words", config().denyDirectSuffixWords.size()}};
}

std::vector<ClinicalTag> LifestyleTagsFromText(std::string_view textIn, std::string_view source, Time date) {
  if (!config().enabled || text::TrimSpace(textIn).empty()) return {};
  WorkingText w;
  PreparedText prep = collassaConConfini(taggerCleanEncoding(textIn));
  w.prepared = std::move(prep.text);
  w.lower = text::ToLowerKeep(w.prepared);
  w.antiSections = findAntiSectionRanges(w.lower, &prep.boundaries);
  std::vector<ClinicalTag> out;
  for (const auto& h : config().habits)
    for (auto& t : lifestyleHabitTags(w, h, source, date)) out.push_back(std::move(t));
  return out;
}

}  // namespace breluna::engine
