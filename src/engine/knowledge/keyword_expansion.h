// Shared pieces of the start-up keyword expanders (accents, hyphens, dotted acronyms, the
// abbreviation "k", fracture qualifiers, plurals).
//
// Reports write one word in several ways; rather than normalising the text (which would move
// byte offsets), each expander adds the other written forms to the catalogue's keyword lists
// once, at start-up. Every expander follows the same rules, kept here:
//   - forms are built from the entries present when the expander reaches a condition, in list
//     order, and appended after them in the order generated;
//   - a form that is empty or already in the list (or already added) is not added;
//   - the orthographic expanders and "k" hand the new keyword the required-context list of the
//     keyword it was built from, so a form never matches more freely than its source.
#pragma once
#include <functional>
#include <cstddef>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/knowledge/conditions.h"

namespace breluna::engine {

// Appends forms to one list, each at most once. With `compareLowered` an entry counts as
// present when its lower-cased text is (the fracture and plural expanders); otherwise the
// comparison is exact.
class FormAppender {
 public:
  FormAppender(std::vector<std::string>& list, bool compareLowered);
  // False (and nothing added) for an empty form or one already present.
  bool Add(const std::string& form);
  size_t added() const { return added_; }

 private:
  std::string Key(std::string_view s) const;
  uint64_t KeyHash(std::string_view s) const;
  bool Present(std::string_view form, uint64_t hash) const;
  void Insert(uint64_t hash, uint32_t position);
  std::vector<std::string>& list_;
  bool lowered_;
  // Hash of an entry's key -> its position in list_ plus one (0: a free slot), open addressing
  // with linear probing: no copy of the entries and no allocation per entry (the expanders
  // index every keyword list of the catalogue at each start).
  std::vector<std::pair<uint64_t, uint32_t>> slots_;
  size_t used_ = 0;
  bool indexBuilt_ = false;
  size_t added_ = 0;
};

// Gives `form` the required-context list of `source` when the condition has such a map,
// `source` has a non-empty list in it and `form` has no entry yet.
void InheritRequiredContext(conditionRule& rule, const std::string& source, const std::string& form);

// Unicode lower case, with a quick path for the ASCII text most keywords are.
std::string LowerForm(std::string_view s);

// The keywords of every condition of the catalogue, counted as the matcher sees them.
size_t CountCatalogueKeywords();

// Variant keywords of every condition, as the resolver sees them.
size_t CountVariantKeywords();

// Runs one expander over every condition: its keywords (the rule passed, so new forms can take
// over the required context) and its anti-keywords (no rule). Counts the keywords added and
// the conditions that gained any.
struct ExpansionCount {
  size_t added = 0;
  size_t conditions = 0;
};
ExpansionCount ExpandCatalogue(const std::function<size_t(std::vector<std::string>&, conditionRule*)>& expand);

}  // namespace breluna::engine
