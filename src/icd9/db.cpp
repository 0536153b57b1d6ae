/*
 * Reads a label table into an in-memory catalogue of codes and answers queries on it. BuildDB
 * parses the lines and hands the entries to FromCodes, which fills the list, the map from code to
 * position and three vectors of prepared strings. These share one index, so they must grow
 * together and the list must not be reordered. Search prepares the query words with the same
 * normalizeText as the descriptions, so a change there affects both sides.
 */
#include "icd9/db.h"

#include <algorithm>
#include <array>

#include "common/embedded.h"
#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::icd9 {
namespace {

// Compared byte for byte with lower-cased words, so entries must be lower case.
constexpr std::array<std::string_view, 23> kStopWords = {
    "di", "del", "della", "delle", "dei", "il", "la", "le", "lo", "gli", "un", "in",
    "con", "per", "da", "al", "alla", "non", "che", "una", "e", "a", "o"};

// In this order: a longer numeral is replaced before the numerals it contains.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kNumerals = {{
    {" xii ", " 12 "}, {" xi ", " 11 "}, {" x ", " 10 "}, {" ix ", " 9 "}, {" viii ", " 8 "}, {" vii ", " 7 "},
    {" vi ", " 6 "}, {" v ", " 5 "}, {" iv ", " 4 "}, {" iii ", " 3 "}, {" ii ", " 2 "}, {" i ", " 1 "}}};

// Lower case only, so the text must be lower-cased before normalizeText. In UTF-8 these letters
// take two bytes, hence strings and not single characters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kAccents = {{
    {"à", "a"}, {"è", "e"}, {"é", "e"}, {"ì", "i"}, {"ò", "o"}, {"ù", "u"}}};

// Inner marks stay: "(250.0)," becomes "250.0". A word made only of these marks becomes empty.
std::string_view trimPunct(std::string_view f) {
  constexpr std::string_view cut = ".,;:()[]";
  while (!f.empty() && cut.find(f.front()) != std::string_view::npos) f.remove_prefix(1);
  while (!f.empty() && cut.find(f.back()) != std::string_view::npos) f.remove_suffix(1);
  return f;
}

// One line of the label table: "code;description";; (a spreadsheet export). False for a line
// that does not fit.
bool parseLabelLine(std::string_view line, std::string& code, std::string& desc) {
  // The trailing semicolons must go before the quotes are tested, since they stand outside them:
  // "250.0;Diabete";; loses ;; first, then its quotes, and splits into 250.0 and Diabete.
  line = text::TrimSpace(line);
  while (line.ends_with(';')) line.remove_suffix(1);
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
  // Only the first semicolon separates; later ones stay in the description.
  size_t semi = line.find(';');
  if (semi == std::string_view::npos) return false;
  code = std::string(text::TrimSpace(line.substr(0, semi)));
  desc = std::string(text::TrimSpace(line.substr(semi + 1)));
  return !code.empty() && !desc.empty();
}

}  // namespace

std::vector<std::string> tokenize(std::string_view input) {
  const auto fields = text::Fields(input);
  std::vector<std::string> out;
  // Works on a copy of each field, so the fallback below still has the words as split.
  for (auto f : fields) {
    f = trimPunct(f);
    if (f.size() <= 1) continue;
    if (std::find(kStopWords.begin(), kStopWords.end(), f) != kStopWords.end()) continue;
    out.emplace_back(f);
  }
  // Without this a query such as "di" would leave no words and Search could match it only against
  // codes.
  if (out.empty())
    for (auto f : fields) out.emplace_back(f);
  return out;
}

std::string normalizeText(std::string_view input) {
  std::string s;
  s.reserve(input.size() + 2);
  // The padding lets a numeral at either end match its spaced form: "tipo ii" becomes " tipo ii ",
  // then " tipo 2 ", and is trimmed to "tipo 2". It also makes a single query word such as "ii"
  // become "2".
  s.push_back(' ');
  s.append(input);
  s.push_back(' ');
  for (auto [from, to] : kNumerals) s = text::ReplaceAll(s, from, to);
  s = std::string(text::TrimSpace(s));
  for (auto [from, to] : kAccents) s = text::ReplaceAll(s, from, to);
  return s;
}

std::string TipoOf(std::string_view code) {
  size_t dot = code.find('.');
  // For "250.0" this is 5 - 3 - 1 = 1. A point with nothing after it gives 0, and more than two
  // characters still give the last kind.
  size_t digits = dot == std::string_view::npos ? 0 : code.size() - dot - 1;
  if (digits == 0) return kTipoCategoria;
  if (digits == 1) return kTipoSottocategoria;
  return kTipoSottoclassificazione;
}

DB DB::FromCodes(std::vector<Codice> codes) {
  DB db;
  db.lista_.reserve(codes.size());
  for (auto& c : codes) {
    std::string key = text::ToUpper(text::TrimSpace(c.Codice));
    // The size before the push is the position the entry will get. Skipping a duplicate here,
    // before the pushes, keeps the four vectors in step; the first entry wins.
    if (!db.codici_.emplace(key, db.lista_.size()).second) continue;
    db.upperCode_.push_back(text::ToUpper(c.Codice));
    db.lowerCode_.push_back(text::ToLower(c.Codice));
    db.normDesc_.push_back(normalizeText(text::ToLower(c.Descrizione)));
    // Last, because the move takes the strings the lines above read.
    db.lista_.push_back(std::move(c));
  }
  return db;
}

std::pair<Codice, bool> DB::Lookup(std::string_view code) const {
  auto it = codici_.find(text::ToUpper(text::TrimSpace(code)));
  if (it == codici_.end()) return {Codice{}, false};
  return {lista_[it->second], true};
}

std::vector<Codice> DB::Search(std::string_view query, int limit) const {
  std::vector<Codice> out;
  const std::string_view trimmed = text::TrimSpace(query);
  if (trimmed.empty()) return out;
  if (limit < 1) limit = 100;
  const std::string q = text::ToUpper(trimmed);
  // tokens and normTokens run in parallel: codes are compared with the word as typed, descriptions
  // with its normalised form.
  const std::vector<std::string> tokens = tokenize(text::ToLower(trimmed));
  std::vector<std::string> normTokens;
  for (const auto& t : tokens) normTokens.push_back(normalizeText(t));

  std::vector<size_t> exact, prefix, full;
  std::vector<std::pair<int, size_t>> partial;  // score, index
  for (size_t i = 0; i < lista_.size(); ++i) {
    const std::string& c = upperCode_[i];
    if (c == q) {
      exact.push_back(i);
    } else if (c.starts_with(q)) {
      prefix.push_back(i);
    } else {
      // Each word counts once, whether the description or the code holds it. With three query
      // words, an entry holding two goes to partial with score 2.
      int n = 0;
      for (size_t t = 0; t < tokens.size(); ++t)
        if (text::Contains(normDesc_[i], normTokens[t]) || text::Contains(lowerCode_[i], tokens[t])) ++n;
      if (n == 0) continue;
      if (n == static_cast<int>(tokens.size())) full.push_back(i);
      else partial.emplace_back(n, i);
    }
  }
  // Equal scores keep the catalogue order, so the same query always answers the same list.
  std::stable_sort(partial.begin(), partial.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  // The limit applies only after the whole list was scanned, since an exact code near its end must
  // still come first.
  const size_t max = static_cast<size_t>(limit);
  auto take = [&](size_t i) {
    if (out.size() < max) out.push_back(lista_[i]);
  };
  for (size_t i : exact) take(i);
  for (size_t i : prefix) take(i);
  for (size_t i : full) take(i);
  for (const auto& [score, i] : partial) take(i);
  return out;
}

std::vector<Codice> DB::SearchPrefix(std::string_view prefix, int limit) const {
  std::vector<Codice> out;
  const std::string_view trimmed = text::TrimSpace(prefix);
  if (trimmed.empty()) return out;
  if (limit <= 0) limit = 20;
  const std::string p = text::ToUpper(trimmed);
  // Nothing is ranked here, so the scan can stop as soon as the limit is reached.
  for (size_t i = 0; i < lista_.size() && out.size() < static_cast<size_t>(limit); ++i)
    if (upperCode_[i].starts_with(p)) out.push_back(lista_[i]);
  return out;
}

std::size_t DB::CountByTipo(std::string_view tipo) const {
  return static_cast<std::size_t>(
      std::count_if(lista_.begin(), lista_.end(), [&](const Codice& c) { return c.Tipo == tipo; }));
}

Result<DB> BuildDB(const jsondoc::Source& docs) {
  auto raw = jsondoc::Raw(docs, kDiagnosesDocument);
  if (!raw) return Fail(std::string("icd9: ") + kDiagnosesDocument + ": documento non trovato");
  std::vector<Codice> codes;
  bool header = true;
  for (const auto& line : text::Split(*raw, "\n")) {
    std::string code, desc;
    if (!parseLabelLine(line, code, desc)) continue;
    // Only the first well-formed line is tested as a header, so a table without one keeps its
    // first code.
    if (header) {  // "icd9cm;descrizione"
      header = false;
      if (code == "icd9cm") continue;
    }
    // Computed before the code is moved away in the next statement.
    std::string tipo = TipoOf(code);
    codes.push_back({std::move(code), std::move(desc), std::move(tipo)});
  }
  return DB::FromCodes(std::move(codes));
}

}  // namespace breluna::icd9
