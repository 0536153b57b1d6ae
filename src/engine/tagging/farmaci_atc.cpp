#include "engine/tagging/farmaci_atc.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/lazy_table.h"

namespace breluna::engine {
namespace {

struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Index = std::unordered_map<std::string, size_t, Hash, std::equal_to<>>;

struct Table {
  std::vector<std::string> formulazioni;
  std::vector<FarmacoATCEntry> entries;
  Index byPrincipio, byBrand;  // key -> position in entries; the later entry wins
};

// Every written name of the loaded table, lower case, for one scan per document: built at the
// first scan (the entries are fixed by then), so the start does not wait for it.
LazyTable<KeywordIndex>& names() {
  static LazyTable<KeywordIndex> n;
  return n;
}

// A name a report may write as it stands: the ingredient with blanks for "_", every brand;
// names under four characters are kept only where a therapy list gives them a strength (the
// caller's check: «asa 100 mg», never the anaesthetic class «ASA 2»), and a name that
// only adds words after another name of its own entry («allopurinolo mylan» after
// «allopurinolo»): the shorter one finds the same drug at the same place.
std::vector<std::string> writtenNames(const std::vector<FarmacoATCEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::vector<std::string> own;
    auto add = [&](std::string_view raw) {
      std::string n = text::ToLower(text::TrimSpace(raw));
      if (n.size() >= 2 && std::ranges::find(own, n) == own.end()) own.push_back(std::move(n));
    };
    add(text::ReplaceAll(e.Principio, "_", " "));
    // A combination is written with a slash between its molecules as often as with a blank
    // («levodopa/benserazide»): found whole, its first molecule is not read as another product.
    if (text::Contains(e.Principio, "_") && std::any_of(e.Brands.begin(), e.Brands.end(), [](const std::string& b) {
          return text::Contains(b, "/");
        }))
      add(text::ReplaceAll(e.Principio, "_", "/"));
    for (const auto& b : e.Brands) {
      add(b);
      // A combination's molecules are as often written by their first word alone
      // («olmesartan/idroclorotiazide» for «olmesartan medoxomil/idroclorotiazide»).
      if (!text::Contains(b, "/")) continue;
      std::string shortName;
      bool shortened = false;
      for (std::string_view side : text::Split(text::ToLower(text::TrimSpace(b)), "/")) {
        auto words = text::Fields(side);
        if (words.empty()) {
          shortName.clear();
          break;
        }
        std::string_view first = words.front();
        static constexpr std::string_view kKindWords[] = {"acido", "insulina", "sodio", "calcio", "potassio", "magnesio"};
        const bool kind = first.size() < 6 || std::ranges::find(kKindWords, first) != std::end(kKindWords);
        shortened = shortened || (words.size() > 1 && !kind);
        if (!shortName.empty()) shortName += '/';
        shortName += kind ? std::string(side) : std::string(first);
      }
      if (shortened && !shortName.empty()) add(shortName);
    }
    for (const auto& n : own) {
      bool extends = std::any_of(own.begin(), own.end(), [&](const std::string& o) {
        return o.size() < n.size() && n.starts_with(o) && n[o.size()] == ' ';
      });
      if (!extends) out.push_back(n);
    }
  }
  return out;
}

Table& Current() {
  static Table t;
  return t;
}

std::string_view trimTrailing(std::string_view s) {
  while (!s.empty()) {
    char c = s.back();
    if (c == '.' || c == ',' || c == ':' || c == ';' || c == '/' || c == '\\' || c == ' ' || c == '\t' ||
        c == '\n' || c == '\r')
      s.remove_suffix(1);
    else
      break;
  }
  return s;
}

const FarmacoATCEntry* lookup(const Table& t, std::string_view key) {
  if (auto it = t.byPrincipio.find(key); it != t.byPrincipio.end()) return &t.entries[it->second];
  if (auto it = t.byBrand.find(key); it != t.byBrand.end()) return &t.entries[it->second];
  return nullptr;
}

}  // namespace

std::string normalizeFarmacoKey(std::string_view name) {
  std::string lower = text::ToLower(text::TrimSpace(name));
  std::string_view s = trimTrailing(lower);
  std::string kept;
  kept.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    char32_t c = text::DecodeRune(s, i, &len);
    bool keep = c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    kept += keep ? static_cast<char>(c) : ' ';
    i += static_cast<size_t>(len);
  }
  std::string cur(text::TrimSpace(kept));
  const auto& forms = Current().formulazioni;
  for (bool removed = true; removed;) {
    removed = false;
    for (const auto& f : forms) {
      if (!f.empty() && cur.ends_with(f)) {
        cur = std::string(text::TrimSpace(std::string_view(cur).substr(0, cur.size() - f.size())));
        removed = true;
      }
    }
  }
  std::string out;
  for (auto w : text::Fields(cur)) {
    if (!out.empty()) out += '_';
    out += w;
  }
  return out;
}

namespace {

// Salt and hydrate words that follow a molecule's name and say nothing of which molecule it is.
constexpr std::string_view kSaltWords[] = {"cloridrato", "dicloridrato", "idrocloruro", "bromidrato", "maleato",
                                           "mesilato",   "besilato",     "tartrato",    "succinato",  "fumarato",
                                           "emifumarato", "citrato",     "sodico",      "sodica",     "potassico",
                                           "potassica",  "idrato",       "monoidrato",  "diidrato",   "triidrato"};

bool isSaltWord(std::string_view w) {
  return std::find(std::begin(kSaltWords), std::end(kSaltWords), w) != std::end(kSaltWords);
}

// The molecules of a combination written «A/B» or «A + B», each as its key without salt words
// and without the strength after it; a piece that opens with a number («25MG/2ML») is a
// strength, not a molecule.
std::vector<std::string> combinationParts(std::string_view name) {
  std::string lower = text::ToLower(name);
  for (char& c : lower)
    if (c == '+') c = '/';
  std::vector<std::string> parts;
  for (std::string_view piece : text::Split(lower, "/")) {
    const std::string spaced = text::ReplaceAll(normalizeFarmacoKey(piece), "_", " ");
    std::string kept;
    for (auto w : text::Fields(spaced)) {
      if (!w.empty() && w.front() >= '0' && w.front() <= '9') break;
      if (isSaltWord(w)) continue;
      if (!kept.empty()) kept += '_';
      kept += w;
    }
    if (!kept.empty()) parts.push_back(std::move(kept));
  }
  return parts;
}

}  // namespace

std::optional<FarmacoATCEntry> ResolveFarmaco(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const Table& t = Current();
  std::string key = normalizeFarmacoKey(name);
  if (key.empty()) return std::nullopt;
  if (const auto* e = lookup(t, key)) return *e;
  // A combination is the combination or nothing: its first molecule alone is another drug
  // («levodopa/benserazide» is not the levodopa of the carbidopa products).
  if (std::vector<std::string> parts = combinationParts(name); parts.size() > 1) {
    std::sort(parts.begin(), parts.end());
    do {
      if (const auto* e = lookup(t, text::Join(parts, "_"))) return *e;
    } while (std::next_permutation(parts.begin(), parts.end()));
    // Each molecule written short («olmesartan» for olmesartan medoxomil): the combination of the
    // ingredients the table gives them.
    std::vector<std::string> principi;
    for (const auto& part : parts) {
      const auto* e = lookup(t, part);
      if (!e) return std::nullopt;
      principi.push_back(normalizeFarmacoKey(e->Principio));
    }
    std::sort(principi.begin(), principi.end());
    do {
      if (const auto* e = lookup(t, text::Join(principi, "_"))) return *e;
    } while (std::next_permutation(principi.begin(), principi.end()));
    return std::nullopt;
  }
  std::string spaced = text::ReplaceAll(key, "_", " ");
  auto words = text::Fields(spaced);
  if (words.empty()) return std::nullopt;
  // The longest run of leading words the table knows, so that the variant written after a
  // molecule («epoetina beta 6000 UI») is kept rather than its bare first word.
  size_t named = 0;
  while (named < words.size() && !(words[named].front() >= '0' && words[named].front() <= '9')) ++named;
  for (size_t n = std::min(named, words.size() - 1); n >= 2; --n) {
    std::string lead(words.front());
    for (size_t i = 1; i < n; ++i) (lead += '_') += words[i];
    if (const auto* e = lookup(t, lead)) return *e;
  }
  if (const auto* e = lookup(t, words.front())) return *e;
  return std::nullopt;
}

bool isFarmacoKey(std::string_view key) { return !key.empty() && lookup(Current(), key) != nullptr; }

const std::vector<FarmacoATCEntry>& farmaciATC() { return Current().entries; }
const KeywordIndex& farmaciNameIndex() { return names().Get(); }
const std::vector<std::string>& formulazioniStrippate() { return Current().formulazioni; }

startup::LoadResult loadFarmaciATC(const jsondoc::Source& docs) {
  Current() = Table{};
  names().Reset();
  auto doc = jsondoc::Load(docs, "farmaci_atc.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  Table t;
  auto forms = jsondoc::ReadStringList(*doc, "formulazioni_strippate");
  if (!forms) return startup::DocumentFailed(forms.error());
  t.formulazioni = std::move(*forms);
  // Brands spelled as an ordinary word of a report («laser», «target») would turn a treatment or
  // a goal into a drug no report prescribes: they are not read as drug names at all.
  auto common = jsondoc::ReadStringList(*doc, "marchi_parole_comuni");
  if (!common) return startup::DocumentFailed(common.error());
  std::set<std::string> commonWords;
  for (const auto& w : *common) commonWords.insert(text::ToLower(text::TrimSpace(w)));
  auto list = doc->find("farmaci");
  if (list != doc->end() && !list->is_null()) {
    if (!list->is_array()) return startup::DocumentFailed(Error("farmaci: attesa una lista"));
    for (const auto& r : *list) {
      if (!r.is_object()) return startup::DocumentFailed(Error("farmaci: attesa una lista di oggetti"));
      FarmacoATCEntry e;
      e.Principio = jsondoc::GetString(r, "principio");
      e.ATC = jsondoc::GetString(r, "atc");
      e.Classe = jsondoc::GetString(r, "classe");
      auto brands = jsondoc::ReadStringList(r, "brands");
      if (!brands) return startup::DocumentFailed(brands.error());
      e.Brands = std::move(*brands);
      std::erase_if(e.Brands, [&](const std::string& b) { return commonWords.contains(text::ToLower(text::TrimSpace(b))); });
      e.ManualCuration = jsondoc::GetBool(r, "_manual_curation");
      e.Source = jsondoc::GetString(r, "_source");
      t.entries.push_back(std::move(e));
    }
  }
  // The keys depend on the formulation words, so the table must know them first.
  Current().formulazioni = t.formulazioni;
  size_t brands = 0;
  for (size_t i = 0; i < t.entries.size(); ++i) {
    const auto& e = t.entries[i];
    if (auto k = normalizeFarmacoKey(e.Principio); !k.empty()) t.byPrincipio[k] = i;
    for (const auto& b : e.Brands) {
      if (auto k = normalizeFarmacoKey(b); !k.empty()) t.byBrand[k] = i;
      ++brands;
    }
  }
  Current() = std::move(t);
  names().Reset([] { return KeywordIndex(writtenNames(Current().entries)); });
  return startup::TableSizes{{"farmaci", Current().entries.size()},
                             {"principi", Current().byPrincipio.size()},
                             {"brands", brands},
                             {"brandKeys", Current().byBrand.size()},
                             {"formulazioni_strippate", Current().formulazioni.size()}};
}

}  // namespace breluna::engine
