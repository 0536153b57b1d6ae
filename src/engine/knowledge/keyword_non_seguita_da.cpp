#include "engine/knowledge/keyword_non_seguita_da.h"

#include <map>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

using RuleTable = std::map<std::string, std::vector<std::string>, std::less<>>;

RuleTable& Rules() {
  static RuleTable r;
  return r;
}

// Keyword -> the words that, right before it, give it another sense ("due mesi fa").
RuleTable& Preceding() {
  static RuleTable r;
  return r;
}

// Keyword -> the words that, anywhere in the keyword's own sentence, show it is another field's
// abbreviation ("OLT a 2 l/min" is oxygen, not a liver transplant).
RuleTable& SentenceSense() {
  static RuleTable r;
  return r;
}

RuleTable readRules(const Json& doc, std::string_view key) {
  RuleTable rules;
  if (auto it = doc.find(key); it != doc.end() && it->is_object()) {
    for (const auto& [k, words] : it->items()) {
      std::string kw = text::ToLower(text::TrimSpace(k));
      if (kw.empty() || jsondoc::IsCommentKey(k) || !words.is_array()) continue;
      std::vector<std::string> ws;
      for (const auto& w : words) {
        if (!w.is_string()) continue;
        std::string l = text::ToLower(text::TrimSpace(w.get<std::string>()));
        if (!l.empty()) ws.push_back(std::move(l));
      }
      if (!ws.empty()) rules[kw] = std::move(ws);
    }
  }
  return rules;
}

}  // namespace

startup::LoadResult initKeywordNonSeguitaDa() {
  Rules().clear();
  Preceding().clear();
  SentenceSense().clear();
  return startup::TableSizes{};
}

startup::LoadResult loadKeywordNonSeguitaDa(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "keyword_non_seguita_da.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Rules() = readRules(*doc, "regole");
  Preceding() = readRules(*doc, "regole_precedenti");
  SentenceSense() = readRules(*doc, "frase_altro_senso");
  log::Printf("[keyword_non_seguita_da] loaded: %d regole, %d precedute, %d sigle di frase", Rules().size(),
              Preceding().size(), SentenceSense().size());
  return startup::TableSizes{{"regole", Rules().size()},
                             {"regole_precedenti", Preceding().size()},
                             {"frase_altro_senso", SentenceSense().size()}};
}

bool keywordSeguitaDaQualificatoreAltrui(std::string_view keyword, std::string_view text, size_t p, size_t n) {
  auto it = Rules().find(text::ToLower(text::TrimSpace(keyword)));
  if (it == Rules().end()) return false;
  size_t i = std::min(p + n, text.size());
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::string_view rest = text.substr(i);
  for (const auto& w : it->second) {
    if (!rest.starts_with(w)) continue;
    if (!text::IsWordAt(rest, w.size())) return true;
  }
  return false;
}

bool keywordPrecedutaDaAltroSenso(std::string_view keyword, std::string_view text, size_t p) {
  if (Preceding().empty()) return false;
  auto it = Preceding().find(text::TrimSpace(keyword));  // the catalogue's keywords are lower case
  if (it == Preceding().end()) return false;
  size_t i = std::min(p, text.size());
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n')) --i;
  std::string_view before = text.substr(0, i);
  for (const auto& w : it->second) {
    if (!before.ends_with(w)) continue;
    if (before.size() == w.size() || !text::IsWordAt(before, before.size() - w.size() - 1)) return true;
  }
  return false;
}

namespace {

// A full stop before a blank or the end, a semicolon or a line break closes a sentence; a dot
// inside a number or an abbreviation ("0.5", "O.L.T.") does not.
bool fineFrase(std::string_view text, size_t i) {
  char c = text[i];
  if (c == '\n' || c == ';') return true;
  if (c != '.') return false;
  return i + 1 >= text.size() || text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\t';
}

}  // namespace

bool keywordInFraseDiAltroSenso(std::string_view keyword, std::string_view text, size_t p, size_t n) {
  if (SentenceSense().empty()) return false;
  auto it = SentenceSense().find(text::TrimSpace(keyword));  // the catalogue's keywords are lower case
  if (it == SentenceSense().end()) return false;
  p = std::min(p, text.size());
  size_t from = p;
  while (from > 0 && !fineFrase(text, from - 1)) --from;
  size_t to = std::min(p + n, text.size());
  while (to < text.size() && !fineFrase(text, to)) ++to;
  std::string_view sentence = text.substr(from, to - from);
  for (const auto& w : it->second)
    for (size_t at = sentence.find(w); at != std::string_view::npos; at = sentence.find(w, at + 1))
      if (at == 0 || !text::IsWordAt(sentence, at - 1)) return true;
  return false;
}

}  // namespace breluna::engine
