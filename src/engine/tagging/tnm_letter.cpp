#include "engine/tagging/tnm_letter.h"

#include <algorithm>
#include <array>

namespace breluna::engine {
namespace {

constexpr size_t kReach = 60;

bool asciiWord(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Words that make a lone letter a stage: the staging vocabulary and the metastasis words, as
// stems ("metasta" covers "metastasi" and "metastatico").
constexpr std::array<std::string_view, 8> kStagingWords = {"stadio",    "stage",     "tnm",     "metasta",
                                                           "secondari", "localizzaz", "ripetiz", "mts"};

bool clauseEnd(char c) { return c == '.' || c == ';' || c == '\n'; }

// The TNM category of a TNM element ('t', 'n' or 'm'), or 0 for any other word.
char tnmCategory(std::string_view k) {
  while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
  while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
  if (k.size() >= 3 && (k[0] == 'p' || k[0] == 'c' || k[0] == 'y' || k[0] == 'r') &&
      (k[1] == 't' || k[1] == 'n' || k[1] == 'm'))
    k.remove_prefix(1);
  if (k.size() < 2 || (k[0] != 't' && k[0] != 'n' && k[0] != 'm')) return 0;
  std::string_view rest = k.substr(1);
  if (rest == "x" || rest == "is") return k[0];
  if (rest[0] < '0' || rest[0] > '4') return 0;
  return rest.size() == 1 || (rest.size() == 2 && rest[1] >= 'a' && rest[1] <= 'd') ? k[0] : 0;
}

}  // namespace

bool isTNMLetter(std::string_view keyword) { return tnmCategory(keyword) != 0; }

bool letteraTNMSenzaContesto(std::string_view lower, size_t p, size_t e) {
  e = std::min(e, lower.size());
  if (p >= e) return true;
  // The clause around the letter, at most kReach bytes on each side.
  size_t from = p;
  while (from > 0 && p - from < kReach && !clauseEnd(lower[from - 1])) --from;
  size_t to = e;
  // A decimal point or an abbreviation's period inside the clause is no clause end: only a period
  // followed by a blank or the end stops the clause.
  while (to < lower.size() && to - e < kReach) {
    char c = lower[to];
    if (c == ';' || c == '\n' || (c == '.' && (to + 1 >= lower.size() || lower[to + 1] == ' '))) break;
    ++to;
  }
  std::string_view clause = lower.substr(from, to - from);
  for (std::string_view w : kStagingWords)
    for (size_t at = clause.find(w); at != std::string_view::npos; at = clause.find(w, at + 1))
      if (at == 0 || !asciiWord(clause[at - 1])) return false;
  // A TNM element of another category among the clause's words: "segmento M2" beside "tratto M1"
  // names two arterial segments, "T2 N1" beside "M1" a stage.
  const char own = tnmCategory(lower.substr(p, e - p));
  for (size_t i = 0; i < clause.size();) {
    if (!asciiWord(clause[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < clause.size() && asciiWord(clause[j])) ++j;
    size_t abs = from + i;
    char cat = abs != p ? tnmCategory(clause.substr(i, j - i)) : 0;
    if (cat != 0 && cat != own) return false;
    i = j;
  }
  return true;
}

}  // namespace breluna::engine
