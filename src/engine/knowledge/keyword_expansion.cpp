/*
 * Grows keyword lists in place without repeating a form, and walks the catalogue so that one
 * expander function reaches every condition. Add looks a candidate up in a hash table of list
 * positions and appends it only when no entry has the same key. Because positions are stored, the
 * list must outlive its appender and, once indexed, change only through it.
 */
#include "engine/knowledge/keyword_expansion.h"

#include <algorithm>

#include "common/text.h"

namespace breluna::engine {

FormAppender::FormAppender(std::vector<std::string>& list, bool compareLowered)
    : list_(list), lowered_(compareLowered) {}

std::string LowerForm(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return text::ToLower(s);
  }
  return text::AsciiLower(s);
}

std::string FormAppender::Key(std::string_view s) const {
  return lowered_ ? LowerForm(s) : std::string(s);
}

// FNV-1a of the key, lower-casing ASCII on the fly so most keywords are hashed without a copy.
uint64_t FormAppender::KeyHash(std::string_view s) const {
  // Keys that compare equal must hash alike, so the ASCII path folds as LowerForm does: 'K' (75)
  // becomes 'k' (107).
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  if (lowered_ && !ascii) {
    lowered = LowerForm(s);
    s = lowered;
  }
  uint64_t h = 1469598103934665603ull;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (lowered_ && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

namespace {
size_t slotOf(uint64_t hash, size_t mask) { return static_cast<size_t>(hash ^ (hash >> 29)) & mask; }
}  // namespace

void FormAppender::Insert(uint64_t hash, uint32_t position) {
  // At least half of the slots stay free, so a probe always meets a free one and ends. With 16
  // slots the ninth entry gives 18 > 16 and doubles the table; the mask needs sizes that are
  // powers of two.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> old = std::move(slots_);
    slots_.assign(std::max<size_t>(16, old.size() * 2), {0, 0});
    used_ = 0;
    for (const auto& e : old)
      if (e.second != 0) Insert(e.first, e.second - 1);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = slotOf(hash, mask);
  while (slots_[i].second != 0) i = (i + 1) & mask;
  slots_[i] = {hash, position + 1};
  ++used_;
}

bool FormAppender::Present(std::string_view form, uint64_t hash) const {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  std::string key;
  for (size_t i = slotOf(hash, mask); slots_[i].second != 0; i = (i + 1) & mask) {
    if (slots_[i].first != hash) continue;
    // Different texts can share a hash, so the entry itself decides.
    const std::string& entry = list_[slots_[i].second - 1];
    if (!lowered_) {
      if (entry == form) return true;
      continue;
    }
    if (key.empty()) key = Key(form);
    if (Key(entry) == key) return true;
  }
  return false;
}

bool FormAppender::Add(const std::string& form) {
  if (form.empty()) return false;
  // Most lists get no new form: the index of present entries is built on the first candidate.
  if (!indexBuilt_) {
    // Reserves four slots per entry: 5 entries ask for 20 and get 32, so 11 forms can follow
    // before the table grows.
    size_t capacity = 16;
    while (capacity < list_.size() * 4) capacity *= 2;
    slots_.assign(capacity, {0, 0});
    for (size_t i = 0; i < list_.size(); ++i) Insert(KeyHash(list_[i]), static_cast<uint32_t>(i));
    indexBuilt_ = true;
  }
  uint64_t h = KeyHash(form);
  if (Present(form, h)) return false;
  // Indexed before the append, while the size is still the position the form will take.
  Insert(h, static_cast<uint32_t>(list_.size()));
  list_.push_back(form);
  ++added_;
  return true;
}

void InheritRequiredContext(conditionRule& rule, const std::string& source, const std::string& form) {
  if (rule.RequireContext.empty()) return;
  auto src = rule.RequireContext.find(source);
  if (src == rule.RequireContext.end() || src->second.empty()) return;
  if (rule.RequireContext.contains(form)) return;
  rule.RequireContext.emplace(form, src->second);
}

size_t CountCatalogueKeywords() {
  size_t n = 0;
  for (const auto& r : conditionRules) n += r.Keywords.size();
  return n;
}

size_t CountVariantKeywords() {
  size_t n = 0;
  for (const auto& [name, vs] : conditionVariants) n += vs.size();
  return n;
}

ExpansionCount ExpandCatalogue(const std::function<size_t(std::vector<std::string>&, conditionRule*)>& expand) {
  ExpansionCount c;
  for (auto& rule : conditionRules) {
    expand(rule.AntiKeywords, nullptr);
    size_t n = expand(rule.Keywords, &rule);
    c.added += n;
    // Adds one for a condition that gained anything: gains of 3, 0 and 2 give 5 added and 2
    // conditions.
    c.conditions += n > 0;
  }
  return c;
}

}  // namespace breluna::engine
