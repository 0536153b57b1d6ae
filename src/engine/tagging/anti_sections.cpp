/*
 * Finds the stretches of a report that run from an opening phrase to the nearest closing: a
 * closing phrase, a structural break, a sentence end or a maximum length. The rules sit in one
 * shared table that the loader fills and each search reads without a lock, so loading must be
 * finished before searches run. With an empty table a search returns nothing. Phrases are
 * lower-cased on loading but the text is not, so callers pass it already lower-cased.
 */
#include "engine/tagging/anti_sections.h"

#include <algorithm>
#include <set>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {
namespace {

struct SectionRule {
  std::string name;
  std::vector<std::string> start, notPrecededBy, end;
  // Counted in bytes from the start of the opening phrase, not from its end.
  size_t maxLen = 500;
  bool chiudeACapo = false;
  bool chiudeAFrase = false;
};

std::vector<SectionRule>& Rules() {
  static std::vector<SectionRule> r;
  return r;
}

// Abbreviations after which a full stop does not end a sentence.
const std::set<std::string, std::less<>>& abbreviations() {
  static const std::set<std::string, std::less<>> s = {"dott", "dr",  "prof", "sig", "sigg", "ecc", "cfr",
                                                        "pag",  "fig", "tab",  "cap", "art",  "egr", "spett",
                                                        "es",   "vs",  "tel",  "avv", "ing",  "rev", "abs"};
  return s;
}

std::vector<std::string> lowerAll(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  out.reserve(in.size());
  for (const auto& s : in) out.push_back(text::ToLower(s));
  return out;
}

}  // namespace

startup::LoadResult initAntiSections() {
  Rules().clear();
  return startup::TableSizes{};
}

startup::LoadResult loadAntiSections(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "anti_sections.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::vector<SectionRule> rules;
  auto it = doc->find("sections");
  if (it != doc->end() && it->is_array()) {
    for (const auto& s : *it) {
      SectionRule r;
      r.name = jsondoc::GetString(s, "name");
      r.start = lowerAll(jsondoc::GetStrings(s, "start_patterns"));
      r.notPrecededBy = lowerAll(jsondoc::GetStrings(s, "start_not_preceded_by"));
      r.end = lowerAll(jsondoc::GetStrings(s, "end_patterns"));
      long long max = jsondoc::GetInt(s, "max_len", 0);
      // Zero or a negative number falls back to 500, so the length is at least 1 and the search
      // can advance.
      r.maxLen = max > 0 ? static_cast<size_t>(max) : 500;
      r.chiudeACapo = jsondoc::GetBool(s, "chiude_a_capo");
      r.chiudeAFrase = jsondoc::GetBool(s, "chiude_a_frase");
      rules.push_back(std::move(r));
    }
  }
  // Replaced only once the whole document is read: a failed load returns earlier and leaves the
  // previous rules in force.
  Rules() = std::move(rules);
  return startup::TableSizes{{"sections", Rules().size()}};
}

long fineFrase(std::string_view text, long from, long to) {
  long n = static_cast<long>(text.size());
  for (long i = std::max(from, 0L); i < std::min(to, n); ++i) {
    if (text[i] != '.' || i == 0) continue;
    bool endOk = i + 1 >= n || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n' || text[i + 1] == '\r';
    if (!endOk) continue;
    // A digit before the period marks a number, a date or a list item («3. »), so the sentence
    // runs on.
    if (text::IsAsciiDigit(static_cast<unsigned char>(text[i - 1]))) continue;
    long k = i;
    while (k > 0 && text::IsAsciiLetter(static_cast<unsigned char>(text[k - 1]))) --k;
    // Runs of up to two letters count as abbreviations: the last period of «p.o. » follows one
    // letter and is passed over.
    if (i - k <= 2) continue;
    std::string word = text::AsciiLower(text.substr(k, i - k));
    if (abbreviations().count(word)) continue;
    return i + 1;
  }
  return -1;
}

bool parlaDiParenti(std::string_view sentence) {
  if (sentence.find("familiarit") != std::string_view::npos || sentence.find("anamnesi familiare") != std::string_view::npos)
    return true;
  for (const auto& rel : negationPatterns().familyRelatives)
    if (occorrenzaConConfine(sentence, rel, true) >= 0) return true;
  return false;
}

// Looks one sentence ahead. With sentences A, B and C where only B names relatives, the first
// round moves the start to the end of A, and the second returns the end of B because C names none.
// Gives -1 when a sentence naming relatives has no end before the limit, or after twelve rounds.
long fineFraseSenzaParenti(std::string_view text, long from, long to) {
  long n = static_cast<long>(text.size());
  long limit = std::min(to, n);
  for (int round = 0; round < 12; ++round) {
    long c = fineFrase(text, from, limit);
    if (c < 0) return -1;
    long next = fineFrase(text, c, limit);
    long nextEnd = next < 0 ? limit : next;
    if (nextEnd < c) nextEnd = c;
    if (!parlaDiParenti(text.substr(c, nextEnd - c))) return c;
    if (next < 0) return -1;
    // The next sentence names relatives too: it belongs to the section, whose end is now
    // looked for from the start of that sentence (so it closes at the sentence's end).
    from = c;
  }
  return -1;
}

std::vector<SectionRange> findAntiSectionRanges(std::string_view text, const std::vector<size_t>* boundaries) {
  std::vector<SectionRange> out;
  const auto& rules = Rules();
  size_t n = text.size();
  for (const auto& r : rules) {
    for (const auto& pat : r.start) {
      if (pat.empty()) continue;
      size_t from = 0;
      while (from <= n) {
        size_t f = text.find(pat, from);
        if (f == std::string_view::npos) break;
        size_t e = f + pat.size();
        if (!r.notPrecededBy.empty()) {
          // Only the 25 bytes before the opening phrase are examined, so a longer excluding phrase
          // can never match.
          size_t lb = f > 25 ? f - 25 : 0;
          std::string_view before = text.substr(lb, f - lb);
          if (text::ContainsAny(before, r.notPrecededBy)) {
            from = e;
            continue;
          }
        }
        size_t g = std::min(f + r.maxLen, n);
        // The opening phrase alone uses up the allowed length or the text, so no range is made.
        if (e >= g) {
          from = g > f ? g : f + 1;
          continue;
        }
        size_t b = g;
        if (r.chiudeACapo && boundaries) {
          // Takes the first break past the opening phrase, which is the nearest only if the list
          // is in ascending order.
          for (size_t bd : *boundaries) {
            if (bd > e && bd < g) {
              b = bd;
              break;
            }
          }
        }
        if (r.chiudeAFrase) {
          long h = fineFraseSenzaParenti(text, static_cast<long>(e), static_cast<long>(b));
          if (h > 0 && static_cast<size_t>(h) < b) b = static_cast<size_t>(h);
        }
        // Closings compete by position: with a phrase at 100 to 120, a break at 300, a sentence
        // end at 250 and a closing phrase at 180, the range is [100, 180).
        std::string_view span = text.substr(e, g - e);
        for (const auto& endPat : r.end) {
          if (endPat.empty()) continue;
          size_t at = span.find(endPat);
          if (at != std::string_view::npos && e + at < b) b = e + at;
        }
        out.push_back({f, b, r.name});
        // Resuming at the range's end keeps ranges of one opening phrase from overlapping.
        from = b > f ? b : f + 1;
      }
    }
  }
  return out;
}

}  // namespace breluna::engine
