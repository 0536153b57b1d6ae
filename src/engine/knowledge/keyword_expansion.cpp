#include "engine/knowledge/keyword_expansion.h"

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

bool FormAppender::Add(const std::string& form) {
  if (form.empty()) return false;
  // Most lists get no new form: the set of present entries is built on the first candidate.
  if (!seenBuilt_) {
    seen_.reserve(list_.size() * 2);
    for (const auto& s : list_) seen_.insert(Key(s));
    seenBuilt_ = true;
  }
  if (!seen_.insert(Key(form)).second) return false;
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
    c.conditions += n > 0;
  }
  return c;
}

}  // namespace breluna::engine
