#include "engine/knowledge/keyword_index.h"

#include <algorithm>
#include <deque>

namespace breluna::engine {

namespace {
constexpr uint32_t kNone = UINT32_MAX;
}

KeywordIndex::KeywordIndex(const std::vector<std::string>& keywords) {
  // Keywords are numbered in order of first appearance.
  std::unordered_map<std::string_view, uint32_t> seen;  // views into the caller's keywords
  seen.reserve(keywords.size());
  for (const auto& kw : keywords)
    if (!kw.empty() && seen.emplace(kw, static_cast<uint32_t>(patterns_.size())).second) patterns_.push_back(kw);
  ids_.reserve(patterns_.size());
  for (uint32_t id = 0; id < patterns_.size(); ++id) ids_.emplace(patterns_[id], id);
  // The trie is built from the keywords in byte order: a keyword shares with the one before it
  // the nodes of their common prefix, and each node's children are created in ascending byte
  // order, so no per-node map is needed.
  std::vector<uint32_t> order(patterns_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return patterns_[x] < patterns_[y]; });
  struct RawEdge {
    uint32_t parent;
    unsigned char byte;
    uint32_t to;
  };
  std::vector<RawEdge> raw;
  std::vector<int32_t> pattern(1, -1);
  std::vector<uint32_t> path(1, 0);  // the nodes of the previous keyword, by depth
  std::string_view prev;
  for (uint32_t id : order) {
    std::string_view kw = patterns_[id];
    size_t common = 0;
    while (common < prev.size() && common < kw.size() && prev[common] == kw[common]) ++common;
    path.resize(common + 1);
    for (size_t i = common; i < kw.size(); ++i) {
      uint32_t next = static_cast<uint32_t>(pattern.size());
      pattern.push_back(-1);
      raw.push_back({path.back(), static_cast<unsigned char>(kw[i]), next});
      path.push_back(next);
    }
    pattern[path.back()] = static_cast<int32_t>(id);
    prev = kw;
  }
  // Edges grouped by parent, keeping their ascending byte order.
  nodes_.resize(pattern.size());
  for (const auto& e : raw) ++nodes_[e.parent].edgeCount;
  uint32_t first = 0;
  for (size_t n = 0; n < nodes_.size(); ++n) {
    nodes_[n].firstEdge = first;
    first += nodes_[n].edgeCount;
    nodes_[n].pattern = pattern[n];
  }
  edges_.resize(raw.size());
  std::vector<uint32_t> filled(nodes_.size(), 0);
  for (const auto& e : raw) edges_[nodes_[e.parent].firstEdge + filled[e.parent]++] = {e.byte, e.to};
  for (unsigned c = 0; c < 256; ++c) root_[c] = 0;
  // Failure and output links, breadth first.
  std::deque<uint32_t> queue;
  for (uint32_t e = nodes_[0].firstEdge; e < nodes_[0].firstEdge + nodes_[0].edgeCount; ++e) {
    root_[edges_[e].byte] = edges_[e].to;
    nodes_[edges_[e].to].fail = 0;
    queue.push_back(edges_[e].to);
  }
  while (!queue.empty()) {
    uint32_t n = queue.front();
    queue.pop_front();
    for (uint32_t e = nodes_[n].firstEdge; e < nodes_[n].firstEdge + nodes_[n].edgeCount; ++e) {
      auto [c, to] = edges_[e];
      uint32_t f = nodes_[n].fail;
      uint32_t target = kNone;
      for (;;) {
        target = f == 0 ? root_[c] : child(f, c);
        if (target != kNone && target != 0) break;
        if (f == 0) {
          target = 0;
          break;
        }
        f = nodes_[f].fail;
      }
      if (target == to) target = 0;
      nodes_[to].fail = target;
      nodes_[to].outLink = nodes_[target].pattern >= 0 ? static_cast<int32_t>(target) : nodes_[target].outLink;
      queue.push_back(to);
    }
  }
}

uint32_t KeywordIndex::child(uint32_t node, unsigned char c) const {
  const Node& n = nodes_[node];
  auto first = edges_.begin() + n.firstEdge, last = first + n.edgeCount;
  auto it = std::lower_bound(first, last, c, [](const Edge& e, unsigned char b) { return e.byte < b; });
  return it != last && it->byte == c ? it->to : kNone;
}

KeywordHits KeywordIndex::Scan(std::string_view text) const {
  KeywordHits hits;
  hits.index_ = this;
  std::vector<std::pair<uint32_t, uint32_t>> found;  // (pattern, start)
  if (!patterns_.empty()) {
    uint32_t state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      for (;;) {
        uint32_t next = state == 0 ? root_[c] : child(state, c);
        if (next != kNone) {
          state = next;
          break;
        }
        state = nodes_[state].fail;
      }
      for (int32_t n = nodes_[state].pattern >= 0 ? static_cast<int32_t>(state) : nodes_[state].outLink; n >= 0;
           n = nodes_[n].outLink) {
        uint32_t id = static_cast<uint32_t>(nodes_[n].pattern);
        found.emplace_back(id, static_cast<uint32_t>(i + 1 - patterns_[id].size()));
      }
    }
  }
  std::sort(found.begin(), found.end());
  hits.start_.assign(patterns_.size() + 1, 0);
  hits.offsets_.reserve(found.size());
  size_t k = 0;
  for (uint32_t id = 0; id < patterns_.size(); ++id) {
    hits.start_[id] = static_cast<uint32_t>(hits.offsets_.size());
    if (k < found.size() && found[k].first == id) hits.found_.push_back(id);
    while (k < found.size() && found[k].first == id) hits.offsets_.push_back(found[k++].second);
  }
  hits.start_[patterns_.size()] = static_cast<uint32_t>(hits.offsets_.size());
  return hits;
}

std::optional<uint32_t> KeywordIndex::Id(std::string_view keyword) const {
  auto it = ids_.find(keyword);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::string_view KeywordHits::Keyword(uint32_t id) const { return index_->patterns_[id]; }

std::optional<std::span<const uint32_t>> KeywordHits::Find(std::string_view keyword) const {
  if (!index_) return std::nullopt;
  auto id = index_->Id(keyword);
  if (!id) return std::nullopt;
  return At(*id);
}

}  // namespace breluna::engine
