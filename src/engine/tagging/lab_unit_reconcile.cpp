/*
 * Brings unit spellings to one form, converts values and ranges between units, and reads what
 * stands around a number in a report: unit, flag, interval, multiplier. Units pass through
 * baseNormalizeUnit and the alias table before they are compared, so tables and queries share one
 * form. Stored factors run from the range table's unit to the other unit: a range is multiplied by
 * them, a value divided. initLabUnitReconcile empties the shared tables, so it has to run before
 * the two loaders, each of which replaces its own table.
 */
#include "engine/tagging/lab_unit_reconcile.h"

#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <vector>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/lab_vocabulary.h"

namespace breluna::engine {
namespace {
// Declared ahead because initLabUnitReconcile calls it above its definition.
std::string riferimentoPatternsError();

// The units held here are already in canonical form, so a query has to go through canonicalUnit
// before it looks anything up.
struct UnitTables {
  std::map<std::string, std::string, std::less<>> alias;      // base form -> canonical base form
  std::map<std::string, double, std::less<>> generic;         // "from|to" -> factor
  // Analyte name -> (target unit, factor). The starting unit is not stored: it is the unit of that
  // analyte's entry in the range table.
  std::map<std::string, std::vector<std::pair<std::string, double>>, std::less<>> byParam;
};
UnitTables& units() {
  static UnitTables t;
  return t;
}
// Analyte name -> trimmed, lower-cased words that change the meaning of the name when they stand
// just before it.
std::map<std::string, std::vector<std::string>, std::less<>>& antiPrefix() {
  static std::map<std::string, std::vector<std::string>, std::less<>> m;
  return m;
}

// The token starts with a letter, a percent sign or a slash before one of these, so a following
// number is not taken for a unit. In " g/dL, poi" the comma has no digit after it and the capture
// ends at "g/dL".
const RE2& unitAfterValueRe() {
  // A comma inside a unit only before a digit («mL/min/1,73m²»); after it, the prose goes on.
  static const RE2 re(
      R"(^[ \t]{0,3}(/?[%a-zA-Z\x{00B5}\x{03BC}](?:[%a-zA-Z0-9/^.*\x{00B5}\x{03BC}\x{00B2}\x{00B3}\-]|,\d)*))");
  return re;
}
// Applied to the text after the slash: "uL 250" matches, while "uL" with no number after it does
// not.
const RE2& unitMultiplierRe() {
  static const RE2 re(R"(^[A-Za-z0-9^.\x{00B5}\x{03BC}]+[ \t]+\d)");
  return re;
}

// Units that are plausible on their own although no table lists them.
const std::set<std::string, std::less<>>& bareUnits() {
  static const std::set<std::string, std::less<>> s = {
      "g",   "l",   "m",   "u",   "cl",  "cm",  "dl",   "eq",   "fl",   "iu",   "kg",   "mg",
      "ml",  "mm",  "ng",  "pg",  "ug",  "ui",  "meq",  "sec",  "min",  "mol",  "bpm",  "kpa",
      "kua", "mua", "mui", "mmhg", "mmol", "mosm", "nmol", "umol", "titolo"};
  return s;
}

// A unit without an alias comes back in its base form, so two spellings of an unlisted unit still
// compare equal when they normalise alike.
std::string canonicalUnit(std::string_view unit) {
  std::string base = baseNormalizeUnit(unit);
  if (auto it = units().alias.find(base); it != units().alias.end()) return it->second;
  return base;
}

}  // namespace

bool stessaUnita(std::string_view a, std::string_view b) { return canonicalUnit(a) == canonicalUnit(b); }

namespace {
// The factor from the range unit to the given canonical unit: the analyte's own conversion
// first, then the generic pair.
std::optional<double> factorFor(std::string_view name, const std::string& rangeUnit, const std::string& unit) {
  // The first row with this target wins. An analyte that has rows but none for this unit still
  // falls through to the generic pair.
  if (auto it = units().byParam.find(name); it != units().byParam.end())
    for (const auto& [to, f] : it->second)
      if (to == unit) return f;
  // The key is directional, range unit first. The reverse pair is not tried, nor is its factor
  // inverted.
  if (auto it = units().generic.find(rangeUnit + "|" + unit); it != units().generic.end()) return it->second;
  return std::nullopt;
}

// A missing or null key reads as 0 and is no error; only a value of another type fails the
// document. textOf does the same with an empty string.
Result<double> number(const Json& obj, std::string_view key, std::string_view what) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0.0;
  if (!it->is_number()) return Fail(Errorf("%s.%s: atteso un numero", what, key));
  return it->get<double>();
}

Result<std::string> textOf(const Json& obj, std::string_view key, std::string_view what) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(Errorf("%s.%s: atteso un testo", what, key));
  return it->get<std::string>();
}

// The aliases have to be read before the conversions, whose units are resolved through them. The
// first error abandons the whole result, so a half-read document never reaches the shared tables.
Result<UnitTables> parseConversions(const Json& doc) {
  UnitTables t;
  if (auto it = doc.find("aliases"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Fail(Error("aliases: atteso un oggetto"));
    for (const auto& [canon, _] : it->items()) {
      if (jsondoc::IsCommentKey(canon)) continue;
      auto list = jsondoc::ReadStringList(*it, canon);
      if (!list) return Fail(list.error());
      std::string c = baseNormalizeUnit(canon);
      // The canonical form is entered as its own alias, so that unitIsPlausible, which looks only
      // at the keys, accepts it too.
      t.alias[c] = c;
      for (const auto& f : *list) t.alias[baseNormalizeUnit(f)] = c;
    }
  }
  // Resolves through the table being built. canonicalUnit would not do here, because it reads the
  // shared table, which the loader has just emptied.
  auto canon = [&](std::string_view u) {
    std::string b = baseNormalizeUnit(u);
    auto it = t.alias.find(b);
    return it == t.alias.end() ? b : it->second;
  };
  if (auto it = doc.find("conversions"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return Fail(Error("conversions: attesa una lista"));
    for (const auto& c : *it) {
      if (!c.is_object()) return Fail(Error("conversions: atteso un oggetto"));
      auto from = textOf(c, "from", "conversions");
      auto to = textOf(c, "to", "conversions");
      auto f = number(c, "factor", "conversions");
      if (!from) return Fail(from.error());
      if (!to) return Fail(to.error());
      if (!f) return Fail(f.error());
      // A pair listed twice keeps its last factor, unlike the rows of an analyte, where factorFor
      // takes the first.
      t.generic[canon(*from) + "|" + canon(*to)] = *f;
    }
  }
  if (auto it = doc.find("conversions_by_param"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Fail(Error("conversions_by_param: atteso un oggetto"));
    for (const auto& [name, list] : it->items()) {
      if (jsondoc::IsCommentKey(name)) continue;
      std::string what = "conversions_by_param." + name;
      if (!list.is_array()) return Fail(Errorf("%s: attesa una lista", what));
      // The entry is created before its rows are read, so an analyte with an empty list still
      // counts in the size reported for byParam.
      auto& rows = t.byParam[name];
      for (const auto& c : list) {
        if (!c.is_object()) return Fail(Errorf("%s: atteso un oggetto", what));
        auto to = textOf(c, "to", what);
        auto f = number(c, "factor", what);
        if (!to) return Fail(to.error());
        if (!f) return Fail(f.error());
        rows.emplace_back(canon(*to), *f);
      }
    }
  }
  return t;
}

}  // namespace

// Also compiles the patterns of this module. RE2 does not throw on a bad pattern, it only records
// the error, so without this check the pattern would simply fail to match later on.
startup::LoadResult initLabUnitReconcile() {
  units() = UnitTables{};
  antiPrefix().clear();
  if (!unitAfterValueRe().ok()) return startup::StopStart(Error(unitAfterValueRe().error()));
  if (!unitMultiplierRe().ok()) return startup::StopStart(Error(unitMultiplierRe().error()));
  if (std::string err = riferimentoPatternsError(); !err.empty()) return startup::StopStart(Error(err));
  return startup::TableSizes{};
}

startup::LoadResult loadLabUnitConversions(const jsondoc::Source& docs) {
  units() = UnitTables{};
  auto doc = jsondoc::LoadObject(docs, "lab_unit_conversions.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto t = parseConversions(*doc);
  if (!t) return startup::DocumentFailed(t.error());
  // Replaced only after the whole document has parsed; on an error the table stays empty.
  units() = std::move(*t);
  return startup::TableSizes{{"alias", units().alias.size()},
                             {"generic", units().generic.size()},
                             {"byParam", units().byParam.size()}};
}

startup::LoadResult loadLabAntiPrefix(const jsondoc::Source& docs) {
  antiPrefix().clear();
  auto doc = jsondoc::LoadObject(docs, "lab_anti_prefix.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, std::vector<std::string>, std::less<>> rules;
  if (auto it = doc->find("regole"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("regole: atteso un oggetto"));
    for (const auto& [name, _] : it->items()) {
      if (jsondoc::IsCommentKey(name)) continue;
      auto list = jsondoc::ReadStringList(*it, name);
      if (!list) return startup::DocumentFailed(list.error());
      std::vector<std::string> ws;
      for (const auto& w : *list) {
        // Lower-cased because nomeQualificatoDaAltro compares against lower-cased text. Empty
        // words are dropped: each string ends with the empty one, so a single such word would
        // qualify each occurrence of the name past offset 0.
        std::string l = text::ToLower(text::TrimSpace(w));
        if (!l.empty()) ws.push_back(std::move(l));
      }
      rules[name] = std::move(ws);
    }
  }
  antiPrefix() = std::move(rules);
  return startup::TableSizes{{"regole", antiPrefix().size()}};
}

// Lower-casing comes first, so "Micro" is caught by the replacement of "micro". Examples: "µmol /
// L" becomes "umol/l", and "mL/min/1,73 m²" becomes "ml/min/1.73m2".
std::string baseNormalizeUnit(std::string_view unit) {
  std::string s = text::ToLower(text::TrimSpace(unit));
  s = text::ReplaceAll(s, "\xC2\xB5", "u");  // µ micro sign
  s = text::ReplaceAll(s, "\xCE\xBC", "u");  // μ Greek mu
  s = text::ReplaceAll(s, "micro", "u");
  s = text::ReplaceAll(s, "\xC2\xB2", "2");  // ²
  std::string out;
  for (auto f : text::Fields(s)) out += f;
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

namespace {
// The analytes of a blood gas, which an analysis writes one after the other on a line
// («pH 7,41 pCO2 47 mmHg pO2 61 mmHg HCO3 29»): the next one's name is never the unit of the
// value before it, though it carries a figure as a unit often does.
bool nomeDiAnalitaDelGas(std::string_view b) {
  // Compared with the output of baseNormalizeUnit, hence the lower case.
  static constexpr std::string_view kGas[] = {"po2", "pco2", "pao2", "paco2", "hco3", "hco3-", "so2",
                                              "sao2", "spo2", "fio2", "o2hb", "tco2", "be", "ph"};
  for (std::string_view g : kGas)
    if (b == g) return true;
  return false;
}
}  // namespace

bool unitIsPlausible(std::string_view unit) {
  std::string b = baseNormalizeUnit(unit);
  while (!b.empty() && (b.back() == ':' || b.back() == '=')) b.pop_back();
  // Has to come before the test for figures below, which would accept "pco2" because of its 2.
  if (nomeDiAnalitaDelGas(b)) return false;
  // A slash, caret, percent sign or figure is enough, without any table: "10^3/ul" passes here. A
  // token of letters only, such as "con", has to be an alias or a bare unit.
  if (b.empty() || b.find_first_of("/^%0123456789") != std::string::npos) return true;
  return units().alias.contains(b) || bareUnits().contains(b);
}

// The factor leads from the range unit to the given one, so the way back is a division. With a
// factor of 0.0555 from mg/dL to mmol/L, 7 mmol/L gives 7 / 0.0555, about 126.1 mg/dL.
std::pair<bool, double> reconcileLabValue(std::string_view name, std::string_view unit, double value) {
  const LabRangeEntry* e = labRangeOf(name);
  if (!e) return {true, value};
  std::string from = canonicalUnit(e->Unita), to = canonicalUnit(unit);
  if (from.empty() || to.empty() || from == to) return {true, value};
  auto f = factorFor(name, from, to);
  // A factor of 0 counts as no conversion, which also keeps the division defined.
  if (f && *f != 0) return {true, value / *f};
  return {false, value};
}

ReconciledRange reconcileLabRange(std::string_view name, std::string_view unit) {
  const LabRangeEntry* e = labRangeOf(name);
  // No range for the name: Ok is false and Message is empty, which sets this case apart from units
  // that cannot be compared.
  if (!e) return {};
  std::string from = canonicalUnit(e->Unita), to = canonicalUnit(unit);
  if (from.empty() || to.empty() || from == to) return {e->RefMin, e->RefMax, true, ""};
  if (auto f = factorFor(name, from, to)) {
    // Only a real upper bound is scaled. With a factor of 88.4, a range of 0.6-1.2 becomes about
    // 53.0-106.1, while a RefMax of 999 stays 999.
    double hi = e->RefMax < 900 ? e->RefMax * *f : e->RefMax;
    return {e->RefMin * *f, hi, true, ""};
  }
  ReconciledRange r;
  r.Message = "unità \"" + std::string(text::TrimSpace(unit)) + "\" non confrontabile col range (atteso " + e->Unita + ")";
  return r;
}

std::pair<bool, std::string> unitaImplausibilePerValore(std::string_view name, std::string_view unit, double value) {
  const LabRangeEntry* e = labRangeOf(name);
  // Two limits of 0 mean that the entry sets no physical limits, so there is nothing to judge
  // against.
  if (!e || (e->AbsMin == 0 && e->AbsMax == 0)) return {false, ""};
  std::string from = canonicalUnit(e->Unita), to = canonicalUnit(unit);
  // Judges only a unit that differs from the range unit; a value already in the range unit gets no
  // verdict here, however extreme.
  if (from.empty() || to.empty() || from == to) return {false, ""};
  auto [ok, v] = reconcileLabValue(name, unit, value);
  // Without a factor ok is false and no verdict is given. With a factor of 0.0555 and an upper
  // limit of 1500, 90 mmol/L would be about 1622 mg/dL, so the unit is reported as implausible.
  if (ok && (v < e->AbsMin || v > e->AbsMax))
    return {true, Sprintf("%v %s corrisponderebbe a %v %s, fuori dai limiti fisici %v-%v", value, unit, v, e->Unita,
                          e->AbsMin, e->AbsMax)};
  return {false, ""};
}

// Wider than flagNormalizzato: "-" is accepted as a flag cell here but has no verdict there. The
// fallback also brings in lower case and surrounding blanks.
bool flagDiReferto(std::string_view cell) {
  static constexpr std::string_view kFlags[] = {"H", "L", "HH", "LL", "*", "**", "+", "-", "\u2191", "\u2193", "(H)", "(L)"};
  for (auto f : kFlags)
    if (cell == f) return true;
  return !flagNormalizzato(cell).empty();  // «alto», «basso», «(H)» written out
}

// The whole cell has to match, so a word that merely begins with "h" or "l" is no flag. The three
// lists share no entry, so their order does not matter.
std::string flagNormalizzato(std::string_view cell) {
  std::string c = text::ToLower(text::TrimSpace(cell));
  static constexpr std::string_view kHigh[] = {"h", "hh", "(h)", "\u2191", "alto", "alta", "elevato", "+h"};
  static constexpr std::string_view kLow[] = {"l", "ll", "(l)", "\u2193", "basso", "bassa", "ridotto"};
  static constexpr std::string_view kSide[] = {"*", "**", "+", "(*)"};
  for (auto f : kHigh)
    if (c == f) return "H";
  for (auto f : kLow)
    if (c == f) return "L";
  for (auto f : kSide)
    if (c == f) return "A";
  return "";
}

namespace {
// Accepts a decimal comma by turning it into a point before parsing.
std::optional<double> numeroDiRiferimento(std::string_view s) {
  std::string v = text::ReplaceAll(text::TrimSpace(s), ",", ".");
  return text::ParseDecimal(v);
}
// The patterns are anchored at the start only; what follows the match is left for the caller to
// judge. The numbers are captured without a sign.
struct RiferimentoRe {
  // «4,00 - 10,00», «3.5-5.1», «0,2 – 1,0»
  RE2 interval{R"(^(\d+(?:[.,]\d+)?)\s*(?:-|\x{2013}|\x{2014}|÷)\s*(\d+(?:[.,]\d+)?))"};
  // «< 31», «<= 5», «≤ 5», «fino a 40», «inferiore a 125»
  RE2 upper{R"((?i)^(?:<=?|\x{2264}|fino\s+a|inf(?:eriore|\.)?\s+a|minore\s+di)\s*(\d+(?:[.,]\d+)?))"};
  // «> 60», «>= 60», «≥ 60», «superiore a 60»
  RE2 lower{R"((?i)^(?:>=?|\x{2265}|sup(?:eriore|\.)?\s+a|maggiore\s+di)\s*(\d+(?:[.,]\d+)?))"};
};
const RiferimentoRe& RR() {
  static const RiferimentoRe r;
  return r;
}
std::string riferimentoPatternsError() {
  for (const RE2* re : {&RR().interval, &RR().upper, &RR().lower})
    if (!re->ok()) return re->error();
  return "";
}
// The interval at the start of s and how many bytes it takes, or nothing.
std::optional<std::pair<IntervalloRiferimento, size_t>> riferimentoInTesta(std::string_view s) {
  // Consume advances this piece past the match, and its distance from the start of s gives the
  // length used. The captures point into the same text, so nothing is copied.
  re2::StringPiece in(s.data(), s.size()), a, b;
  IntervalloRiferimento r;
  if (RE2::Consume(&in, RR().interval, &a, &b)) {
    r.Min = numeroDiRiferimento(std::string_view(a.data(), a.size()));
    r.Max = numeroDiRiferimento(std::string_view(b.data(), b.size()));
    // A reversed pair such as "10 - 4" is refused, while equal bounds are accepted.
    if (!r.Min || !r.Max || *r.Min > *r.Max) return std::nullopt;
  } else if (RE2::Consume(&in, RR().upper, &a)) {
    r.Max = numeroDiRiferimento(std::string_view(a.data(), a.size()));
  } else if (RE2::Consume(&in, RR().lower, &a)) {
    r.Min = numeroDiRiferimento(std::string_view(a.data(), a.size()));
  } else {
    return std::nullopt;
  }
  if (!r.Min && !r.Max) return std::nullopt;
  // For "4,00 - 10,00 H" this is 12, the bytes up to the end of "10,00".
  return std::pair{r, static_cast<size_t>(in.data() - s.data())};
}
}  // namespace

std::optional<IntervalloRiferimento> leggiRiferimento(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  auto r = riferimentoInTesta(t);
  // The interval has to be the whole text: "< 31" is read, "< 31 mg" is not.
  if (!r || !text::TrimSpace(t.substr(r->second)).empty()) return std::nullopt;
  return r->first;
}

// Takes one cell per turn from the front of s. "H  x10^3/uL  4,00 - 10,00" gives the flag "H",
// then the unit as written, then the interval. A text with nothing but blanks and bars gives an
// empty result, not nullopt.
std::optional<CodaDiRiga> leggiCodaDiRiga(std::string_view rest, bool untilForeign) {
  CodaDiRiga out;
  constexpr std::string_view kBlanks = " \t\r|";
  std::string_view s = rest;
  while (true) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) break;
    s.remove_prefix(b);
    // Tried before the text is cut at blanks, because an interval may contain them. Once one is
    // found, a second is treated as foreign text.
    if (out.Riferimento.empty()) {
      if (auto r = riferimentoInTesta(s)) {
        out.Riferimento = std::string(text::TrimSpace(s.substr(0, r->second)));
        s.remove_prefix(r->second);
        continue;
      }
    }
    size_t e = std::min(s.find_first_of(kBlanks), s.size());
    std::string_view cell = s.substr(0, e);
    s.remove_prefix(e);
    if (std::string f = flagNormalizzato(cell); !f.empty()) {
      // The first flag is kept; later ones are skipped without ending the row.
      if (out.Flag.empty()) out.Flag = std::move(f);
      continue;
    }
    // The D-dimer's calibration after its unit («ng/mL FEU»).
    if (!out.Unita.empty() && (text::ToLower(cell) == "feu" || text::ToLower(cell) == "ddu")) continue;
    // Bytes from 0x80 up count as letters, so that a unit written with a non-ASCII sign such as µ
    // qualifies.
    bool hasLetter = false;
    for (char c : cell)
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '%' || static_cast<unsigned char>(c) >= 0x80) hasLetter = true;
    // Stricter than unitIsPlausible alone, which accepts any token with a figure except the blood
    // gas names: "b12" would pass there, but here it has no slash, caret or percent sign and is no
    // bare unit.
    if (out.Unita.empty() && hasLetter && (cell.find('/') != std::string_view::npos || cell == "%" || cell.find('^') != std::string_view::npos ||
                                           bareUnits().contains(baseNormalizeUnit(cell))) &&
        unitIsPlausible(cell)) {
      out.Unita = std::string(cell);
      continue;
    }
    // A flag alone does not prove that a table row was read, since a lone "L" or "+" can stand in
    // prose. It needs a unit beside it, or there must be an interval.
    if (untilForeign && (!out.Riferimento.empty() || (!out.Flag.empty() && !out.Unita.empty()))) return out;
    return std::nullopt;
  }
  return out;
}

// For "12,1  L  g/dL" with the anchor "12,1", the rest begins two blanks before "L"; the flag is
// skipped and the search starts again at "g/dL".
std::string unitaScrittaDopoValore(std::string_view text, std::string_view anchor) {
  size_t at = text.find(anchor);
  if (at == std::string_view::npos) return "";
  std::string_view rest = text.substr(at + anchor.size());
  // A flag column between the value and the unit («12,1  L  g/dL») is no unit: the unit is the
  // next cell, and a flag with no unit after it gives none.
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t b = rest.find_first_not_of(kBlanks);
  // A cell further than three blanks away is not tested as a flag; the pattern below allows the
  // same distance for the unit.
  if (b != std::string_view::npos && b <= 3) {
    size_t e = std::min(rest.find_first_of(kBlanks, b), rest.size());
    if (flagDiReferto(rest.substr(b, e - b))) {
      size_t c = rest.find_first_not_of(kBlanks, e);
      // More than 12 blanks after the flag means that the next cell is not taken as this value's
      // unit.
      if (c == std::string_view::npos || c - e > 12) return "";
      rest = rest.substr(c);
    }
  }
  std::string_view after = text::CutBytes(rest, 24);
  re2::StringPiece unit;
  if (!RE2::PartialMatch(re2::StringPiece(after.data(), after.size()), unitAfterValueRe(), &unit)) return "";
  std::string_view u = text::TrimSpace(std::string_view(unit.data(), unit.size()));
  // Catches a second flag after a skipped one. It also means that a lone "L" is read as the low
  // flag, although "l" is among the bare units.
  if (flagDiReferto(u)) return "";
  return unitIsPlausible(u) ? std::string(u) : "";
}

// The whole text has to be one number. from_chars takes no leading plus sign, so it is removed
// first.
bool potenzaDiDieci(std::string_view number) {
  std::string s(number);
  if (auto c = s.find(','); c != std::string::npos) s[c] = '.';
  std::string_view t = text::TrimSpace(s);
  if (t.starts_with('+')) t.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size() || v < 10) return false;
  // Powers of ten up to 1e9 are exact in a double, so equality is reliable: "100" matches on the
  // second turn, "150" on none.
  for (double pow = 10; pow <= 1e9; pow *= 10)
    if (v == pow) return true;
  return false;
}

// In "10^3/uL 250" the offset is that of the slash, and "uL 250" is what the pattern sees. An
// offset past the end gives false.
bool moltiplicatoreDiUnita(std::string_view text, size_t offset) {
  if (offset >= text.size() || text[offset] != '/') return false;
  std::string_view rest = text.substr(offset + 1);
  return RE2::PartialMatch(re2::StringPiece(rest.data(), rest.size()), unitMultiplierRe());
}

bool nomeQualificatoDaAltro(std::string_view name, std::string_view text, size_t offset) {
  auto it = antiPrefix().find(name);
  if (it == antiPrefix().end() || it->second.empty() || offset == 0) return false;
  // An offset beyond the text is brought back to its end, so the substring below stays in range.
  offset = std::min(offset, text.size());
  size_t start = offset > 24 ? offset - 24 : 0;
  // For "eGFR sec CK" with CK at offset 9 this is "egfr sec "; the loop below drops the blank, and
  // a rule word "sec" then matches the end.
  std::string before = text::ToLower(text.substr(start, offset - start));
  while (!before.empty() && std::string_view(" \t:;-").find(before.back()) != std::string_view::npos) before.pop_back();
  for (const auto& w : it->second)
    if (before.ends_with(w)) return true;
  return false;
}

}  // namespace breluna::engine
