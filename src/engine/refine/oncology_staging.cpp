/*
 * Searches a condition's context with configured RE2 patterns and turns the matches into display
 * values. Loading parses all markers, then compiles them into one shared table. Both public
 * extractors run the same template over it, which selects markers by condition and context words,
 * passes over denied findings and score addends, checks which condition owns the match and only
 * then derives the value. The later filter looks each result up by marker name in that same table,
 * so it depends on the table that produced the results still being loaded.
 */
#include "engine/refine/oncology_staging.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/tagging/assertion.h"

namespace breluna::engine {
namespace {

// Loading clears and refills this vector, so references to its elements do not survive a reload.
std::vector<oncologyStagingMarker>& T() {
  static std::vector<oncologyStagingMarker> t;
  return t;
}

// The ownership test looks 80 bytes around a match and favours a keyword on its right by 10.
constexpr size_t kOwnerWindow = 80;
constexpr int kOwnerRightBias = 10;

// Quiet stops RE2 from logging the error itself; the warning passed in reports it with the
// marker's name. The result is null on failure, and callers must test it before use.
std::shared_ptr<const RE2> compile(std::string_view nome, const std::string& pattern, std::string_view warning) {
  auto re = std::make_shared<const RE2>(pattern, RE2::Quiet);
  if (re->ok()) return re;
  log::Printf(warning, nome, re->error());
  return nullptr;
}

// Absent or null fields keep their defaults, but one field of the wrong type rejects the whole
// document, unlike a pattern that does not compile, which costs only itself.
Result<oncologyStagingMarker> readMarker(const Json& j, size_t at) {
  if (!j.is_object()) return Fail(Sprintf("markers[%d]: atteso un oggetto", at));
  oncologyStagingMarker m;
  for (auto [key, dest] : {std::pair{"nome", &m.nome}, std::pair{"label_prefix", &m.labelPrefix},
                           std::pair{"before_spread", &m.beforeSpread}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return Fail(Sprintf("markers[%d].%s: atteso un testo", at, key));
    *dest = it->get<std::string>();
  }
  for (auto [key, dest] : {std::pair{"applies_to", &m.appliesTo}, std::pair{"applies_context", &m.appliesContext},
                           std::pair{"patterns", &m.patterns}}) {
    auto list = jsondoc::ReadStringList(j, key);
    if (!list) return Fail(Sprintf("markers[%d]: %s", at, list.error().message));
    *dest = std::move(*list);
  }
  for (auto [key, dest] : {std::pair{"value_normalize", &m.valueNormalize},
                           std::pair{"value_map_regex", &m.valueMapRegex}}) {
    auto map = jsondoc::ReadStringMap(j, key);
    if (!map) return Fail(Sprintf("markers[%d]: %s", at, map.error().message));
    *dest = std::move(*map);
  }
  if (auto it = j.find("finding"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Fail(Sprintf("markers[%d].finding: atteso un booleano", at));
    m.finding = it->get<bool>();
  }
  return m;
}

void compileMarker(oncologyStagingMarker& m) {
  for (const auto& p : m.patterns) {
    // Patterns run on the context in its original case, so that captured values keep the report's
    // spelling; the flag makes the match ignore case.
    std::string full = p.starts_with("(?i)") ? p : "(?i)" + p;
    if (auto re = compile(m.nome, full, "WARN: oncology_staging pattern invalido per %s: %v")) m.compiled.push_back(re);
  }
  if (!m.beforeSpread.empty())
    m.compiledBeforeSpread =
        compile(m.nome, "(?i)" + m.beforeSpread, "WARN: oncology_staging before_spread invalido per %s: %v");
  // Longest pattern text first; the map already holds equal lengths in byte order.
  std::vector<std::pair<std::string, std::string>> entries(m.valueMapRegex.begin(), m.valueMapRegex.end());
  // valueOf returns the first entry that matches, so the order decides. With the entries "positiv"
  // (7 characters) and "debolmente positiv" (18), a text holding both must meet the longer one
  // first, or the qualifier would be lost.
  std::ranges::stable_sort(entries, std::greater<>{}, [](const auto& e) { return e.first.size(); });
  for (const auto& [pattern, output] : entries)
    if (auto re = compile(m.nome, "(?i)" + pattern, "WARN: oncology_staging value_map pattern invalido per %s: %v"))
      m.compiledValueMap.emplace_back(re, output);
}

// The display value of one match, or "" when it gives none.
std::string valueOf(const oncologyStagingMarker& m, const RE2& re, const re2::StringPiece* groups) {
  // A non-empty first group takes precedence and never reaches the value map. The map serves
  // patterns without a group, or whose group took no part in the match, and is searched over the
  // whole match.
  if (re.NumberOfCapturingGroups() >= 1 && !groups[1].empty())
    return normalizeStagingValue(std::string_view(groups[1].data(), groups[1].size()), m);
  for (const auto& [vre, output] : m.compiledValueMap)
    if (RE2::PartialMatch(groups[0], *vre)) return output;
  return "";
}

}  // namespace

const std::vector<oncologyStagingMarker>& oncologyStagingMarkers() { return T(); }

startup::LoadResult loadOncologyStaging(const jsondoc::Source& docs) {
  // Cleared before the document is read, so every early return leaves an empty table and
  // extraction finds nothing.
  T().clear();
  auto doc = jsondoc::LoadObject(docs, "oncology_staging.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::vector<oncologyStagingMarker> markers;
  if (auto it = doc->find("markers"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("markers: attesa una lista"));
    for (size_t i = 0; i < it->size(); ++i) {
      auto m = readMarker((*it)[i], i);
      if (!m) return startup::DocumentFailed(m.error());
      markers.push_back(std::move(*m));
    }
  }
  size_t patterns = 0;
  for (auto& m : markers) {
    compileMarker(m);
    // Counts the patterns that compiled, so the reported size can be lower than the number listed
    // in the document.
    patterns += m.compiled.size();
  }
  T() = std::move(markers);
  return startup::TableSizes{{"markers", T().size()}, {"patterns", patterns}};
}

// The caller lower-cases the context; the marker's own words are lowered here at each call.
bool markerContextMatches(std::string_view lowerContext, const oncologyStagingMarker& m) {
  if (m.appliesContext.empty()) return true;
  return std::ranges::any_of(m.appliesContext,
                             [&](const auto& w) { return text::Contains(lowerContext, text::ToLower(w)); });
}

std::string normalizeStagingValue(std::string_view value, const oncologyStagingMarker& m) {
  // Only the captured value is trimmed and lowered, not the map's keys, so a key written with
  // capitals is never found. A captured " III " looks up "iii"; without an entry it comes back
  // with its blanks.
  if (auto it = m.valueNormalize.find(text::ToLower(text::TrimSpace(value))); it != m.valueNormalize.end())
    return it->second;
  return std::string(value);
}

namespace {

// The words at [start, end) of the lower-cased context are denied by their own sentence.
bool markerDenied(std::string_view lower, size_t start, size_t end) {
  const auto [s, t] = FraseAttorno(lower, start, end);
  // The offsets are rebased on the sentence: for a sentence starting at 40, a match at 55 to 65 is
  // judged at 15 to 25.
  return AsserzioneIn(lower.substr(s, t - s), start - s, end - s).stato == Asserzione::Negata;
}

// The figure captured is one addend of a written sum («Nottingham 3+2+2»): the components of a
// score are not its grade, which the report writes on its own («G2») or as the total.
bool sumComponent(std::string_view context, const re2::StringPiece& value) {
  if (value.empty()) return false;
  // The pointer subtraction requires value to be a view into context itself, not into a copy.
  size_t at = static_cast<size_t>(value.data() - context.data()) + value.size();
  while (at < context.size() && context[at] == ' ') ++at;
  // A plus alone is not enough: a digit must follow, blanks aside. The 3 of "3 + 2" is an addend,
  // while the 2 of "G2 + N1" is not.
  if (at >= context.size() || context[at] != '+') return false;
  for (++at; at < context.size() && context[at] == ' ';) ++at;
  return at < context.size() && std::isdigit(static_cast<unsigned char>(context[at]));
}

// `index()` gives the keyword index; it is called only for a match whose owner is checked.
template <class IndexFn>
std::vector<OncologyStagingResult> extractScoped(std::string_view context, std::string_view condName, IndexFn&& index,
                                                 int ownerPos) {
  std::vector<OncologyStagingResult> out;
  if (context.empty()) return out;
  // Same byte length as the context, so match offsets hold in both.
  const std::string lower = text::ToLowerKeep(context);
  std::set<std::string, std::less<>> seen;
  const re2::StringPiece in(context.data(), context.size());
  for (const auto& m : T()) {
    // A tumour named by its organ reads the figures written for the active tumour.
    if (std::ranges::find(m.appliesTo, condName) == m.appliesTo.end() &&
        std::ranges::find(m.appliesTo, tumourRowsOf(condName)) == m.appliesTo.end())
      continue;
    if (!markerContextMatches(lower, m)) continue;
    for (const auto& re : m.compiled) {
      // Leaves room for group 1 even when the pattern captures nothing. RE2 then sets it to an
      // empty piece, which sumComponent and valueOf both accept.
      const int n = 1 + std::max(1, re->NumberOfCapturingGroups());
      std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
      // A finding its own clause denies («senza sintomi B», «sintomi B: assenti») says the tumour
      // lacks it: the next match of the pattern is the one that may qualify it.
      bool found = false;
      for (size_t from = 0; from <= in.size() && re->Match(in, from, in.size(), RE2::UNANCHORED, groups.data(), n);) {
        const size_t start = static_cast<size_t>(groups[0].data() - context.data());
        const size_t end = start + groups[0].size();
        const bool grade = n < 2 || !sumComponent(context, groups[1]);
        if (grade && (!m.finding || !markerDenied(lower, start, end))) {
          found = true;
          break;
        }
        // An empty match ends where it starts, so start + 1 is what moves the search forward and
        // ends the loop.
        from = std::max(end, start + 1);
      }
      if (!found) continue;
      // A negative ownerPos turns the ownership check off and is tested first, so that the index
      // is not built for it.
      if (ownerPos >= 0 && !index().empty()) {
        size_t start = static_cast<size_t>(groups[0].data() - context.data());
        int owner = closestKwOwnerInClause(lower, start, start + groups[0].size(), index(), kOwnerWindow,
                                           kOwnerRightBias);
        // Only a known owner other than ownerPos rejects the match; a negative answer keeps it.
        // After a rejection the marker's next pattern is tried.
        if (owner >= 0 && owner != ownerPos) continue;
      }
      std::string value = valueOf(m, *re, groups.data());
      if (value.empty()) continue;
      // Two table entries may share a name; the same value found through both is reported once.
      if (!seen.insert(m.nome + "=" + value).second) continue;
      out.push_back({m.nome, m.labelPrefix, std::move(value)});
      // The first pattern that yields a new value settles the marker, so the order of patterns in
      // the document is their priority.
      break;
    }
  }
  // Being stable, the sort keeps results of equal name in document order.
  std::ranges::stable_sort(out, {}, &OncologyStagingResult::Nome);
  return out;
}

}  // namespace

std::vector<OncologyStagingResult> ExtractOncologyStagingScoped(std::string_view context, std::string_view condName,
                                                                const std::vector<kwOwner>& kwIndex, int ownerPos) {
  // The spelled-out return type makes the lambda hand back a reference; a deduced one would copy
  // the whole index at each call.
  return extractScoped(context, condName, [&]() -> const std::vector<kwOwner>& { return kwIndex; }, ownerPos);
}

std::vector<OncologyStagingResult> ExtractOncologyStagingScopedLazy(std::string_view context, std::string_view condName,
                                                                    const std::function<std::vector<kwOwner>()>& buildIndex,
                                                                    int ownerPos) {
  // The optional separates an index not yet built from one built and found empty, which must not
  // be built again. The template asks for the index twice per checked match.
  std::optional<std::vector<kwOwner>> built;
  auto index = [&]() -> const std::vector<kwOwner>& {
    if (!built) built = buildIndex();
    return *built;
  };
  return extractScoped(context, condName, index, ownerPos);
}

std::vector<OncologyStagingResult> WithoutStagingBeforeSpread(std::vector<OncologyStagingResult> results) {
  std::erase_if(results, [](const OncologyStagingResult& r) {
    auto m = std::ranges::find(T(), r.Nome, &oncologyStagingMarker::nome);
    // The test runs on the display value, after normalisation, so before_spread must be written
    // for that form. It matches anywhere in the value unless it anchors itself. Results whose
    // marker is not in the table, or has no such pattern, are kept.
    return m != T().end() && m->compiledBeforeSpread && RE2::PartialMatch(r.Value, *m->compiledBeforeSpread);
  });
  return results;
}

std::string FormatOncologyStagingSuffix(const std::vector<OncologyStagingResult>& results) {
  std::vector<std::string> items;
  items.reserve(results.size());
  for (const auto& r : results) items.push_back(r.LabelPrefix + " " + r.Value);
  return text::Join(items, ", ");
}

}  // namespace breluna::engine
