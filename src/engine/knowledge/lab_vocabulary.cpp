#include "engine/knowledge/lab_vocabulary.h"

#include <optional>

#include "common/jsondoc.h"

namespace breluna::engine {

std::map<std::string, LabRangeEntry> labRanges;
std::map<std::string, std::pair<double, double>> labNormalRange;
std::map<std::string, std::pair<double, double>> labPlausibleRange;
std::map<std::string, std::string> labSynonyms;
std::map<std::string, std::string> labAliases;
std::map<std::string, std::string> fseLabNames;

namespace {

// One row of lab_ranges.json: an object whose known keys hold numbers (the unit a text, the
// display flag a boolean); an absent or null key reads as zero. Anything else does not decode.
std::optional<LabRangeEntry> decodeRange(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  LabRangeEntry e;
  const std::pair<const char*, double*> numbers[] = {
      {"ref_min", &e.RefMin}, {"ref_max", &e.RefMax}, {"abs_min", &e.AbsMin}, {"abs_max", &e.AbsMax}};
  for (const auto& [key, field] : numbers) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) continue;
    if (!it->is_number()) return std::nullopt;
    *field = it->get<double>();
  }
  if (auto it = v.find("unita"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    e.Unita = it->get<std::string>();
  }
  if (auto it = v.find("non_lab_display"); it != v.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    e.NonLabDisplay = it->get<bool>();
  }
  return e;
}

// The text members of an object-shaped name table, commentary and non-text values skipped.
std::map<std::string, std::string> textMembers(const Json& doc) {
  std::map<std::string, std::string> out;
  for (const auto& [key, v] : doc.items()) {
    if (jsondoc::IsCommentKey(key) || !v.is_string()) continue;
    out[key] = v.get<std::string>();
  }
  return out;
}

}  // namespace

const LabRangeEntry* labRangeOf(std::string_view name) {
  auto it = labRanges.find(std::string(name));
  return it == labRanges.end() ? nullptr : &it->second;
}

startup::LoadResult loadLabRanges(const jsondoc::Source& docs) {
  labRanges.clear();
  labNormalRange.clear();
  labPlausibleRange.clear();
  auto doc = jsondoc::LoadObject(docs, "lab_ranges.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  for (const auto& [key, v] : doc->items()) {
    if (jsondoc::IsCommentKey(key)) continue;
    auto e = decodeRange(v);
    if (!e) continue;
    labNormalRange[key] = {e->RefMin, e->RefMax};
    labPlausibleRange[key] = {e->AbsMin, e->AbsMax};
    labRanges[key] = std::move(*e);
  }
  return startup::TableSizes{{"labRanges", labRanges.size()},
                             {"labNormalRange", labNormalRange.size()},
                             {"labPlausibleRange", labPlausibleRange.size()}};
}

startup::LoadResult loadLabSynonyms(const jsondoc::Source& docs) {
  labSynonyms.clear();
  auto doc = jsondoc::LoadObject(docs, "lab_synonyms.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, std::string> table;
  for (const auto& [key, v] : doc->items()) {
    if (!v.is_string()) return startup::DocumentFailed(Errorf("%s: atteso un testo", key));
    table[key] = v.get<std::string>();
  }
  labSynonyms = std::move(table);
  return startup::TableSizes{{"labSynonyms", labSynonyms.size()}};
}

startup::LoadResult loadLabAliases(const jsondoc::Source& docs) {
  labAliases.clear();
  auto doc = jsondoc::LoadObject(docs, "lab_aliases.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  labAliases = textMembers(*doc);
  return startup::TableSizes{{"labAliases", labAliases.size()}};
}

namespace {
KeywordIndex& fseIndex() {
  static KeywordIndex index;
  return index;
}
}  // namespace

const KeywordIndex& fseLabIndex() { return fseIndex(); }

startup::LoadResult loadFSELabMapping(const jsondoc::Source& docs) {
  fseLabNames.clear();
  fseIndex() = KeywordIndex();
  auto doc = jsondoc::LoadObject(docs, "fse_lab_mapping.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  fseLabNames = textMembers(*doc);
  std::vector<std::string> labels;
  for (const auto& [label, name] : fseLabNames) labels.push_back(label);
  fseIndex() = KeywordIndex(labels);
  return startup::TableSizes{{"fseLabNames", fseLabNames.size()}};
}

}  // namespace breluna::engine
