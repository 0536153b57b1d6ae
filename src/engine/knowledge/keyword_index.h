// All occurrences of many keywords in one pass over a text (Aho-Corasick).
//
// The matcher tries every catalogue rule on every document; searching each of the thousands of
// catalogue keywords separately scans the document once per keyword. The index is built once
// from the catalogue's keywords and scans a document once, giving for each keyword the same
// occurrences a plain substring search would find, overlapping ones included:
//
//   KeywordIndex index(keywordsOf(conditionRules));   // once, after start-up
//   KeywordHits hits = index.Scan(lower);             // once per document
//   matchConditionCtxLayoutSez(..., &hits);           // per rule
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace breluna::engine {

class KeywordHits;

class KeywordIndex {
 public:
  KeywordIndex() = default;
  // Empty keywords are left out; repeated keywords are indexed once.
  explicit KeywordIndex(const std::vector<std::string>& keywords);
  // The lookup table points into the index's own keywords: it moves, it is never copied.
  KeywordIndex(const KeywordIndex&) = delete;
  KeywordIndex& operator=(const KeywordIndex&) = delete;
  KeywordIndex(KeywordIndex&&) = default;
  KeywordIndex& operator=(KeywordIndex&&) = default;

  // The keyword's number in this index, for KeywordHits::At; nullopt when it was not indexed.
  std::optional<uint32_t> Id(std::string_view keyword) const;

  // The occurrences of every indexed keyword in text.
  KeywordHits Scan(std::string_view text) const;

  size_t size() const { return patterns_.size(); }

 private:
  friend class KeywordHits;
  struct Edge {
    unsigned char byte;
    uint32_t to;
  };
  struct Node {
    uint32_t firstEdge = 0, edgeCount = 0;  // children, sorted by byte, in edges_
    uint32_t fail = 0;
    int32_t pattern = -1;    // the keyword ending exactly here
    int32_t outLink = -1;    // nearest node on the fail chain that ends a keyword
  };
  uint32_t child(uint32_t node, unsigned char c) const;  // UINT32_MAX when none

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  uint32_t root_[256] = {};  // the root's transitions, dense
  std::vector<std::string> patterns_;
  // Views into patterns_, whose strings never move once built (the vector's buffer moves whole).
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// The occurrences of one scan; valid while its index lives where it was when it scanned.
class KeywordHits {
 public:
  // Whether the keyword was indexed (when not, the caller searches by itself).
  bool Indexed(std::string_view keyword) const { return Find(keyword).has_value(); }
  // The start offsets of the keyword in ascending order (empty when it does not occur).
  std::span<const uint32_t> Occurrences(std::string_view keyword) const {
    return Find(keyword).value_or(std::span<const uint32_t>{});
  }
  // Both in one lookup: nullopt when the keyword was not indexed.
  std::optional<std::span<const uint32_t>> Find(std::string_view keyword) const;
  // The start offsets of the keyword numbered id by KeywordIndex::Id (no lookup by text).
  std::span<const uint32_t> At(uint32_t id) const {
    return std::span<const uint32_t>(offsets_).subspan(start_[id], start_[id + 1] - start_[id]);
  }
  // The keyword numbered id.
  std::string_view Keyword(uint32_t id) const;
  // The numbers of the keywords that occur at least once, ascending.
  std::span<const uint32_t> Found() const { return found_; }

 private:
  friend class KeywordIndex;
  const KeywordIndex* index_ = nullptr;
  std::vector<uint32_t> start_;  // per pattern id: its first position in offsets_ (size ids+1)
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> found_;
};

// The keywords of a list of rules, each once, in rule order.
template <class Rules>
std::vector<std::string> keywordsOf(const Rules& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.insert(out.end(), r.Keywords.begin(), r.Keywords.end());
  return out;
}

}  // namespace breluna::engine
