/*
 * Loads the registry of Italian provinces and recognises a province in free text. The loader fills
 * two maps, one by abbreviation and one by normalised name, and a look-up passes both to
 * RiconosciProvincia, which tries the strictest readings first. The name keys and the searched
 * text go through the same normalisation, so a change to it affects both sides together. The
 * recognition and the row reader hold no table of their own, which lets the experimental registry
 * reuse them.
 */
#include "engine/inps/province_italiane.h"

#include <map>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  std::map<std::string, std::string, std::less<>> bySigla;  // upper-cased abbreviation -> name
  std::map<std::string, std::string, std::less<>> byNome;   // normalised name -> name
};
Tables& T() {
  static Tables t;
  return t;
}

// The first two ASCII letters standing alone between parentheses, upper-cased.
std::optional<std::string> SiglaTraParentesi(std::string_view s) {
  // Adding to i instead of subtracting from size() keeps the unsigned arithmetic from wrapping on
  // texts shorter than four bytes.
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == '(' && text::IsAsciiLetter(s[i + 1]) && text::IsAsciiLetter(s[i + 2]) && s[i + 3] == ')')
      return text::AsciiUpper(s.substr(i + 1, 2));
  return std::nullopt;
}

bool IsCapitalPair(std::string_view w) {
  return w.size() == 2 && w[0] >= 'A' && w[0] <= 'Z' && w[1] >= 'A' && w[1] <= 'Z';
}

std::string_view TrimPunct(std::string_view w) {
  constexpr std::string_view kPunct = ".,;:()";
  while (!w.empty() && kPunct.find(w.front()) != std::string_view::npos) w.remove_prefix(1);
  while (!w.empty() && kPunct.find(w.back()) != std::string_view::npos) w.remove_suffix(1);
  return w;
}

}  // namespace

std::string normalizeProvinciaNome(std::string_view name) {
  std::string s = text::ToLower(text::TrimSpace(name));
  static const std::pair<std::string_view, std::string_view> kAccents[] = {
      {"à", "a"}, {"è", "e"}, {"é", "e"}, {"ì", "i"}, {"ò", "o"}, {"ù", "u"}};
  // The list holds only lower-case letters, so lower-casing has to come first. "Forli'-Cesena" and
  // "Forlì-Cesena" both end as "forli-cesena".
  for (const auto& [from, to] : kAccents) s = text::ReplaceAll(s, from, to);
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\'' && c != '`' && c != ' ') out.push_back(c);
  return out;
}

// The result is only a candidate, checked against no table; the caller has to look it up.
std::string EstraiProvinciaDaIndirizzo(std::string_view address) {
  if (address.empty()) return "";
  if (auto sigla = SiglaTraParentesi(address)) return *sigla;
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Runs one step past the end so that the last piece is closed too. Empty pieces are not stored.
  for (size_t i = 0; i <= address.size(); ++i) {
    if (i < address.size() && address[i] != ',' && address[i] != ';') continue;
    if (i > start) pieces.push_back(address.substr(start, i - start));
    start = i + 1;
  }
  // A piece made only of blanks or of words starting with a digit is passed over: "Via Roma 1,
  // Milano, 20100" gives "Milano".
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    std::vector<std::string_view> words = text::Fields(*it);
    size_t first = 0;
    while (first < words.size() && text::IsAsciiDigit(words[first][0])) ++first;
    if (first == words.size()) continue;
    std::string out;
    for (size_t i = first; i < words.size(); ++i) {
      if (!out.empty()) out.push_back(' ');
      out.append(words[i]);
    }
    return out;
  }
  return "";
}

bool RiconosciProvincia(std::string_view input, const std::function<bool(const std::string&)>& bySigla,
                        const std::function<bool(const std::string&)>& byNome) {
  std::string_view t = text::TrimSpace(input);
  if (t.empty()) return false;
  std::string upper = text::ToUpper(t);
  // Here the abbreviation is the whole text, so lower case is accepted as well: "mi" is looked up
  // as "MI".
  if (upper.size() == 2 && bySigla(upper)) return true;
  if (auto sigla = SiglaTraParentesi(t); sigla && bySigla(*sigla)) return true;
  // The whole name comes before the word scan because a name of several words, such as "Reggio
  // Emilia", would never match word by word.
  if (byNome(normalizeProvinciaNome(t))) return true;
  for (std::string_view w : text::Fields(t)) {
    if (std::string_view bare = TrimPunct(w); IsCapitalPair(bare) && bySigla(std::string(bare))) return true;
    if (byNome(normalizeProvinciaNome(w))) return true;
  }
  return false;
}

std::optional<std::string> IsProvinciaItaliana(std::string_view text) {
  return CercaProvincia(text, T().bySigla, T().byNome);
}

startup::LoadResult ForEachProvinciaRow(const jsondoc::Source& docs, std::string_view document,
                                        const std::function<void(const Json&)>& row) {
  auto doc = jsondoc::LoadObject(docs, document);
  if (!doc) return startup::DocumentFailed(doc.error());
  auto list = doc->find("province");
  if (list == doc->end() || !list->is_array()) return startup::DocumentFailed(Error{"province: attesa una lista"});
  // All rows are checked before the first is handed over, so the callback never sees part of a
  // malformed document.
  for (const auto& p : *list)
    if (!p.is_object()) return startup::DocumentFailed(Error{"province: atteso un oggetto"});
  for (const auto& p : *list) row(p);
  return startup::TableSizes{};
}

startup::LoadResult loadProvinceItaliane(const jsondoc::Source& docs) {
  // Emptied first and filled only after a full read, so a failed load leaves no old or partial
  // entries.
  T() = Tables{};
  Tables t;
  size_t rows = 0;
  auto read = ForEachProvinciaRow(docs, "province_italiane.json", [&](const Json& p) {
    std::string nome = jsondoc::GetString(p, "nome");
    std::string sigla = text::AsciiUpper(jsondoc::GetString(p, "sigla"));
    if (nome.empty()) return;
    ++rows;
    // With a repeated key the first row stays, since emplace does not overwrite; `rows` still
    // counts both. A row without an abbreviation is reachable by name only.
    if (!sigla.empty()) t.bySigla.emplace(sigla, nome);
    t.byNome.emplace(normalizeProvinciaNome(nome), nome);
  });
  if (!read) return read;
  T() = std::move(t);
  return startup::TableSizes{{"province", rows}, {"sigle", T().bySigla.size()}};
}

}  // namespace breluna::engine
