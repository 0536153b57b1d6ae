/*
 * Groups the conditions of an anamnesi by the specialty named in their qualifier and writes each
 * large enough group as one phrase. One configuration object behind C() is filled by the load step
 * and read by the extraction and both aggregations, so loading must finish before other threads
 * aggregate. Both passes share a shape: collect indices per specialty, test the minimums, emit the
 * phrases, then copy over whatever was not taken. The pass within a date key comes first; the pass
 * across years skips the entries it made, recognising them by their name prefix.
 */
#include "compose/anamnesis_aggregation.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::compose {
namespace {

// Marks the entries built here. The cross-year pass tests for it, so a phrase that is already a
// list is never nested inside another.
constexpr std::string_view kAggregatedPrefix = "_aggregated_";

// The only instance, built on first use. Its initialisation is thread-safe, but a later assignment
// through the reference is not synchronised with readers.
anamnesisAggregationConfig& C() {
  static anamnesisAggregationConfig c;
  return c;
}

Result<anamnesisAggregationConfig> parse(const Json& doc) {
  anamnesisAggregationConfig c;
  // The braced list runs all three reads before the loop looks at a result; the first error in
  // list order is the one returned.
  for (auto st : {jsondoc::ReadInt(doc, "min_conds_for_aggregation", c.MinCondsForAggregation),
                  jsondoc::ReadText(doc, "specialty_prefix_pattern", c.SpecialtyPrefixPattern),
                  jsondoc::ReadText(doc, "aggregation_template", c.AggregationTemplate)})
    if (!st) return std::unexpected(st.error());
  auto names = jsondoc::ReadStringMap(doc, "specialty_name_map");
  if (!names) return std::unexpected(names.error());
  for (auto& [k, v] : *names)
    if (!jsondoc::IsCommentKey(k)) c.SpecialtyNameMap.emplace(k, v);
  // A missing key and an explicit null are alike: CrossYear keeps its initial values, with Enabled
  // false. Any other non-object is an error that rejects the whole document.
  if (auto it = doc.find("cross_year_aggregation"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Fail("cross_year_aggregation: atteso un oggetto");
    crossYearConfig& y = c.CrossYear;
    for (auto st : {jsondoc::ReadBool(*it, "enabled", y.Enabled), jsondoc::ReadInt(*it, "min_conds_cross_year", y.MinCondsCrossYear),
                    jsondoc::ReadInt(*it, "min_distinct_years", y.MinDistinctYears),
                    jsondoc::ReadText(*it, "date_format_year_only", y.DateFormatYearOnly),
                    jsondoc::ReadText(*it, "label_with_date_template", y.LabelWithDateTmpl),
                    jsondoc::ReadText(*it, "phrase_template", y.PhraseTemplate),
                    jsondoc::ReadText(*it, "placement", y.Placement)})
      if (!st) return std::unexpected(st.error());
  }
  return c;
}

// Falls back to the key itself when the map has no name for it or an empty one, so a phrase never
// reads "In ambito : …".
std::string printedName(const std::string& key) {
  auto it = C().SpecialtyNameMap.find(key);
  return it == C().SpecialtyNameMap.end() || it->second.empty() ? key : it->second;
}

bool isLowerLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || c == U'à' || c == U'è' || c == U'é' || c == U'ì' || c == U'ò' || c == U'ù';
}
char32_t lowerFirst(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  switch (c) {
    case U'À': return U'à';
    case U'È': return U'è';
    case U'É': return U'é';
    case U'Ì': return U'ì';
    case U'Ò': return U'ò';
    case U'Ù': return U'ù';
    default: return c;
  }
}

struct bucket {
  std::string specialty;
  std::vector<size_t> idxList;
};

// A condition eligible for a cross-year phrase. The two indices point into the caller's groups, so
// they stay valid when the candidates are sorted.
struct candidate {
  size_t groupIdx = 0, condIdx = 0;
  std::string anno, label, nome;
};

struct aggSpec {
  std::string specialty;
  std::vector<candidate> candidates;
};

}  // namespace

void loadAnamnesisAggregation(const jsondoc::Source& docs) {
  anamnesisAggregationConfig c;
  auto doc = jsondoc::LoadObject(docs, "anamnesis_aggregation.json");
  // Folds a failed load and a failed parse into one result, so both end in the same warning and
  // reset.
  Result<anamnesisAggregationConfig> parsed = doc ? parse(*doc) : std::unexpected(doc.error());
  if (!parsed) {
    log::Printf("WARN: anamnesis_aggregation.json: %v", parsed.error().message);
    // The zero minimum makes aggregateConds return its input, and Enabled false does the same for
    // aggregateCrossYearConds.
    C() = anamnesisAggregationConfig{};
    return;
  }
  c = std::move(*parsed);
  if (c.MinCondsForAggregation < 2) c.MinCondsForAggregation = 2;
  if (c.SpecialtyPrefixPattern.empty()) c.SpecialtyPrefixPattern = "in follow-up ";
  // The floor and the default differ here: a configured 2 is kept, while 1, 0 or a negative number
  // becomes 3.
  if (c.CrossYear.MinCondsCrossYear < 2) c.CrossYear.MinCondsCrossYear = 3;
  if (c.CrossYear.MinDistinctYears < 2) c.CrossYear.MinDistinctYears = 2;
  if (c.CrossYear.Placement.empty()) c.CrossYear.Placement = "end";
  C() = std::move(c);
}

const anamnesisAggregationConfig& anamnesisAggregation() { return C(); }

std::string extractSpecialtySuffix(std::string_view qualifierInline) {
  const std::string& prefix = C().SpecialtyPrefixPattern;
  // Only the qualifier is lower-cased, so the configured prefix and the map's keys must be in
  // lower case to match. "In follow-up Cardiologico " becomes "in follow-up cardiologico" and
  // yields "cardiologico" if that is a key; with further words after it, the lookup fails and the
  // result is "".
  std::string q(text::TrimSpace(text::ToLower(qualifierInline)));
  if (prefix.empty() || !q.starts_with(prefix)) return "";
  std::string rest(text::TrimSpace(std::string_view(q).substr(prefix.size())));
  return C().SpecialtyNameMap.contains(rest) ? rest : "";
}

std::string sanitizeAggregatedLabel(std::string_view label) {
  std::string s(text::TrimSpace(label));
  if (s.empty()) return s;
  bool hasLower = false;
  // Advances by the decoded length, not by one byte, so an accented letter is tested whole.
  for (size_t i = 0; i < s.size() && !hasLower;) {
    int len = 1;
    hasLower = isLowerLetter(text::DecodeRune(s, i, &len));
    i += static_cast<size_t>(len);
  }
  if (text::RuneCount(s) >= 2 && hasLower) {
    int len = 1;
    char32_t first = text::DecodeRune(s, 0, &len);
    std::string head;
    text::AppendRune(head, lowerFirst(first));
    s = head + s.substr(static_cast<size_t>(len));
  }
  // The callers join labels with ", ", so an inner one would look like a new item: "Ipertensione,
  // stadio 2" becomes "ipertensione - stadio 2".
  return text::ReplaceAll(s, ", ", " - ");
}

std::string extractYearFromAnnoKey(std::string_view anno) {
  std::string_view k = text::TrimSpace(anno);
  // Keeps what follows the last slash, or the whole key without one: "03/2018" gives "2018", while
  // "2018/03" leaves "03" and fails the length test below.
  if (size_t slash = k.rfind('/'); slash != std::string_view::npos) k = k.substr(slash + 1);
  k = text::TrimSpace(k);
  if (k.size() != 4 || !std::ranges::all_of(k, [](char c) { return c >= '0' && c <= '9'; })) return "";
  return std::string(k);
}

std::vector<CondEntry> aggregateConds(const std::vector<CondEntry>& conds) {
  if (C().MinCondsForAggregation <= 1 || conds.size() <= 1) return conds;
  std::map<std::string, bucket> buckets;  // by specialty key, in byte order
  for (size_t i = 0; i < conds.size(); ++i) {
    std::string spec = extractSpecialtySuffix(conds[i].QualifierInline);
    if (spec.empty()) continue;
    auto& b = buckets[spec];
    b.specialty = spec;
    b.idxList.push_back(i);
  }
  std::vector<CondEntry> out;
  std::vector<bool> taken(conds.size(), false);
  for (const auto& [spec, b] : buckets) {
    // Entries of a specialty below the minimum stay unmarked in taken, so the final loop returns
    // them in their original place among the others.
    if (static_cast<int>(b.idxList.size()) < C().MinCondsForAggregation) continue;
    std::vector<std::string> labels;
    for (size_t i : b.idxList) {
      labels.push_back(sanitizeAggregatedLabel(conds[i].Label));
      taken[i] = true;
    }
    out.push_back({std::string(kAggregatedPrefix) + spec, "In ambito " + printedName(spec) + ": " + text::Join(labels, ", "), ""});
  }
  if (out.empty()) return conds;
  for (size_t i = 0; i < conds.size(); ++i)
    if (!taken[i]) out.push_back(conds[i]);
  return out;
}

std::vector<EntriesAnno> aggregateCrossYearConds(const std::vector<EntriesAnno>& groups) {
  const crossYearConfig& y = C().CrossYear;
  if (!y.Enabled || y.MinCondsCrossYear <= 1 || groups.empty()) return groups;
  std::map<std::string, aggSpec> specs;  // by specialty key, in byte order
  for (size_t g = 0; g < groups.size(); ++g) {
    std::string anno = extractYearFromAnnoKey(groups[g].Anno);
    if (anno.empty()) continue;
    for (size_t i = 0; i < groups[g].Conds.size(); ++i) {
      const CondEntry& e = groups[g].Conds[i];
      // When aggregateConds ran first, a specialty that reached its minimum under a date key adds
      // nothing from that key here.
      if (e.Nome.starts_with(kAggregatedPrefix)) continue;
      std::string spec = extractSpecialtySuffix(e.QualifierInline);
      if (spec.empty()) continue;
      auto& s = specs[spec];
      s.specialty = spec;
      s.candidates.push_back({g, i, anno, e.Label, e.Nome});
    }
  }
  // Group and condition positions in the input, which is not modified, so they still identify the
  // entries when the groups are rebuilt.
  std::set<std::pair<size_t, size_t>> taken;
  std::vector<EntriesAnno> aggregated;
  for (auto& [spec, s] : specs) {
    std::set<std::string> years;
    for (const auto& c : s.candidates) years.insert(c.anno);
    // Both minimums must hold. With 3 entries and 2 years required, three conditions all from 2024
    // stay where they are; "03/2018" and "2018" count as one year.
    if (static_cast<int>(s.candidates.size()) < y.MinCondsCrossYear || static_cast<int>(years.size()) < y.MinDistinctYears)
      continue;
    // Years are four digits, so comparing them as text is chronological. Within a year the
    // original labels decide in byte order, and equal ones keep their input order.
    std::ranges::stable_sort(s.candidates, [](const candidate& a, const candidate& b) {
      return std::tie(a.anno, a.label) < std::tie(b.anno, b.label);
    });
    std::vector<std::string> items;
    for (const auto& c : s.candidates) {
      taken.emplace(c.groupIdx, c.condIdx);
      items.push_back(sanitizeAggregatedLabel(c.label) + " (" + c.anno + ")");
    }
    // This name must keep beginning with kAggregatedPrefix, or a repeated pass would no longer
    // recognise the entry by its name. The empty date key makes it undated.
    aggregated.push_back(
        {"", {{"_aggregated_cross_" + spec, "In ambito " + printedName(spec) + ": " + text::Join(items, ", "), ""}}});
  }
  if (aggregated.empty()) return groups;
  std::vector<EntriesAnno> rebuilt;
  for (size_t g = 0; g < groups.size(); ++g) {
    EntriesAnno kept{groups[g].Anno, {}};
    for (size_t i = 0; i < groups[g].Conds.size(); ++i)
      if (!taken.contains({g, i})) kept.Conds.push_back(groups[g].Conds[i]);
    // Once something has been aggregated, this also drops date keys that arrived with no
    // conditions; the early returns above leave such keys in.
    if (!kept.Conds.empty()) rebuilt.push_back(std::move(kept));
  }
  if (y.Placement == "start") {
    aggregated.insert(aggregated.end(), std::make_move_iterator(rebuilt.begin()), std::make_move_iterator(rebuilt.end()));
    return aggregated;
  }
  rebuilt.insert(rebuilt.end(), std::make_move_iterator(aggregated.begin()), std::make_move_iterator(aggregated.end()));
  return rebuilt;
}

}  // namespace breluna::compose
