#include "engine/knowledge/score_conversions.h"

#include <optional>

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {

struct Tables {
  std::vector<kpsToEcogRange> kpsToEcog;
  std::vector<ecogToKpsEntry> ecogToKps;
  std::map<std::string, ScaleConsistencyPair> pairs;
};
Tables& T() {
  static Tables t;
  return t;
}

// The decoders answer nullopt when a member does not have the expected shape; only that
// member's table then stays empty.
bool isInt(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() || it->is_number_integer();
}
bool isNum(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() || it->is_number();
}
bool isText(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() || it->is_string();
}

const Json* rangesOf(const Json& member) {
  if (!member.is_object()) return nullptr;
  auto it = member.find("ranges");
  if (it == member.end() || !it->is_array()) return nullptr;
  return &*it;
}

std::optional<std::vector<kpsToEcogRange>> decodeKpsToEcog(const Json& member) {
  const Json* ranges = rangesOf(member);
  if (!ranges) return std::nullopt;
  std::vector<kpsToEcogRange> out;
  for (const auto& r : *ranges) {
    if (!r.is_object() || !isInt(r, "kps_min") || !isInt(r, "kps_max") || !isInt(r, "ecog") || !isText(r, "descrizione"))
      return std::nullopt;
    out.push_back({static_cast<int>(jsondoc::GetInt(r, "kps_min")), static_cast<int>(jsondoc::GetInt(r, "kps_max")),
                   static_cast<int>(jsondoc::GetInt(r, "ecog")), jsondoc::GetString(r, "descrizione")});
  }
  return out;
}

std::optional<std::vector<ecogToKpsEntry>> decodeEcogToKps(const Json& member) {
  const Json* ranges = rangesOf(member);
  if (!ranges) return std::nullopt;
  std::vector<ecogToKpsEntry> out;
  for (const auto& r : *ranges) {
    if (!r.is_object() || !isInt(r, "ecog") || !isInt(r, "kps") || !isText(r, "descrizione")) return std::nullopt;
    out.push_back({static_cast<int>(jsondoc::GetInt(r, "ecog")), static_cast<int>(jsondoc::GetInt(r, "kps")),
                   jsondoc::GetString(r, "descrizione")});
  }
  return out;
}

std::optional<std::map<std::string, ScaleConsistencyPair>> decodePairs(const Json& member) {
  if (!member.is_object()) return std::nullopt;
  std::map<std::string, ScaleConsistencyPair> out;
  for (const auto& [name, p] : member.items()) {
    if (jsondoc::IsCommentKey(name)) continue;
    if (!p.is_object() || !isText(p, "_source") || !isText(p, "scale_a") || !isText(p, "scale_b")) return std::nullopt;
    ScaleConsistencyPair pair{jsondoc::GetString(p, "_source"), jsondoc::GetString(p, "scale_a"),
                              jsondoc::GetString(p, "scale_b"), {}};
    if (auto eq = p.find("equivalence"); eq != p.end() && !eq->is_null()) {
      if (!eq->is_array()) return std::nullopt;
      for (const auto& e : *eq) {
        if (!e.is_object() || !isNum(e, "a") || !isNum(e, "b_min") || !isNum(e, "b_max")) return std::nullopt;
        pair.Equivalence.push_back(
            {jsondoc::GetNumber(e, "a"), jsondoc::GetNumber(e, "b_min"), jsondoc::GetNumber(e, "b_max")});
      }
    }
    out.emplace(name, std::move(pair));
  }
  return out;
}

}  // namespace

startup::LoadResult loadScoreConversions(const jsondoc::Source& docs) {
  T() = Tables{};
  auto doc = jsondoc::LoadObject(docs, "score_conversions.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Tables t;
  if (auto it = doc->find("karnofsky_to_ecog"); it != doc->end())
    if (auto v = decodeKpsToEcog(*it)) t.kpsToEcog = std::move(*v);
  if (auto it = doc->find("ecog_to_karnofsky"); it != doc->end())
    if (auto v = decodeEcogToKps(*it)) t.ecogToKps = std::move(*v);
  if (auto it = doc->find("consistency_pairs"); it != doc->end())
    if (auto v = decodePairs(*it)) t.pairs = std::move(*v);
  T() = std::move(t);
  return startup::TableSizes{{"kpsToEcogRanges", T().kpsToEcog.size()},
                             {"ecogToKpsEntries", T().ecogToKps.size()},
                             {"scaleConsistencyPairs", T().pairs.size()}};
}

const std::vector<kpsToEcogRange>& kpsToEcogRanges() { return T().kpsToEcog; }
const std::vector<ecogToKpsEntry>& ecogToKpsEntries() { return T().ecogToKps; }
const std::map<std::string, ScaleConsistencyPair>& scaleConsistencyPairs() { return T().pairs; }

}  // namespace breluna::engine
