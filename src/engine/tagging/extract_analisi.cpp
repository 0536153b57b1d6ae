/*
 * Decides by a score whether a text is a laboratory report, and turns its rows and sentences into
 * analyte values. A line goes to the dated reader, then the undated one, then, under a qualitative
 * header, the outcome reader, and the first that accepts it wins. When lines yield fewer than
 * three values, the running text is searched too. Written names become canonical names, which
 * serve as the duplicate key, so reading order decides which value survives. The expressions sit
 * in one shared object that initExtractAnalisi tests.
 */
#include "engine/tagging/extract_analisi.h"

#include <array>
#include <set>
#include <span>

#include <re2/re2.h>

#include "common/regex_scan.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/lab_matrix_guard.h"
#include "engine/tagging/lab_name_aliases.h"
#include "engine/tagging/lab_qualitative.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/tagging/metatag_lab.h"
#include "engine/tagging/text_prep.h"

namespace breluna::engine {
namespace {

// The report's expressions, compiled once (UTF-8, so [À-ú] is a range of characters).
struct AnalisiPatterns {
  // Used only to score a text in isAnalisiLab: its last column takes any unbroken word, so a row
  // ending in an outcome counts as well as one ending in a number.
  RE2 tabularRow{R"((?m)^\s*(\d{2}/\d{2}/\d{4})\s{2,}(.+?)\s{2,}(\S+)\s*$)"};
  RE2 flagged{R"(\*\s*$)"};
  // The unit cell admits digits only behind a slash, so «mg/24h» fits. A closing asterisk stays
  // outside the value group.
  RE2 fourColumns{
      R"((?m)^\s*(\d{2}/\d{2}/\d{4})\s{2,}(.+?)\s{2,}([A-Za-z/%\.\-\(\)]+(?:/[A-Za-z\.\d]+)?)\s{2,}([\d.,]+)\*?\s*$)"};
  RE2 threeColumns{R"((?m)^\s*(\d{2}/\d{2}/\d{4})\s{2,}(.+?)\s{2,}([\d.,]+)\*?\s*$)"};
  RE2 columnGap{R"(\s{2,})"};
  // A match ends with its comma, semicolon, bracket or line feed, and estraiValoriNarrativi tests
  // that last character. The name holds at most 21 characters.
  RE2 narrative{
      R"((?i)([A-Za-zÀ-ú][A-Za-zÀ-ú\s\.]{0,20}?)\s+(\d+[.,]?\d*)\s*([A-Za-z/%\-]+(?:/[A-Za-z\d]+)?)?(?:\s*[,;)\n]))"};
  RE2 dataPrelievo{R"((?i)data\s+(?:del\s+)?prelievo\s*:\s*(\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}))"};
  RE2 dataEsame{R"((?i)data\s+(?:esame|campione)\s*:\s*(\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}))"};
};
// The first call builds the object and later calls return the same one, so the expressions tested
// at start are the ones the readers use.
const AnalisiPatterns& P() {
  static const AnalisiPatterns p;
  return p;
}

// The view points into the matched text and must not outlive it; a group that took no part in the
// match gives an empty view.
std::string_view Group(const re2::StringPiece& g) { return std::string_view(g.data(), g.size()); }

// Digits with at most one point, not empty.
bool numeroSemplice(std::string_view v) {
  if (v.empty()) return false;
  int points = 0;
  for (char c : v) {
    if (c == '.') {
      // «1.234,5» arrives here as «1.234.5», its comma already a point, and is refused at the
      // second point.
      if (++points > 1) return false;
    } else if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// The unit the value table writes for an analyte when the report writes none: the first row
// with exactly that name; "" when the table has no such analyte.
std::string unitaPredefinita(std::string_view nomeNorm) {
  for (const auto& row : labTextPatterns())
    if (row.Nome == nomeNorm) return row.DefaultUnit;
  return "";
}

bool containsAny(std::string_view s, std::span<const std::string_view> subs) {
  for (auto p : subs)
    if (text::Contains(s, p)) return true;
  return false;
}

template <size_t N>
int countPresent(std::string_view s, const std::array<std::string_view, N>& subs) {
  // Counts the entries found, not their occurrences: a unit written ten times adds one.
  int n = 0;
  for (auto p : subs)
    if (text::Contains(s, p)) ++n;
  return n;
}

// The name read before a number ends in a comparison («eGFR inferiore a», «creatinina oltre»):
// the number is a threshold.
bool nomeConConfronto(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kConfronti = {
      " inferiore", " superiore", " maggiore", " minore", " oltre", " sotto", " sopra", " fino a", " entro"};
  // Each entry opens with a blank, so it is found only where a word begins; the blank put before
  // the name lets a comparison that opens the name count too.
  const std::string l = " " + text::ToLower(name);
  return containsAny(l, kConfronti);
}

// Appends v unless an earlier value has the same canonical name.
void addUnique(std::vector<ValoreLabEstratto>& out, ValoreLabEstratto v) {
  for (const auto& o : out)
    if (o.NomeNorm == v.NomeNorm) return;
  out.push_back(std::move(v));
}

// One row of date, name, [unit,] value; nullopt when the row is neither shape or its value is
// not a plain number.
std::optional<ValoreLabEstratto> rigaTabellare(std::string_view line, bool flagged) {
  re2::StringPiece g[5];
  re2::StringPiece in(line.data(), line.size());
  // Four columns are tried first: the three-column expression would also fit «12/03/2024  Glicemia
  // mg/dL  110», with «Glicemia  mg/dL» as the name.
  if (P().fourColumns.Match(in, 0, in.size(), RE2::UNANCHORED, g, 5)) {
    std::string name(text::TrimSpace(Group(g[2])));
    std::string unit(text::TrimSpace(Group(g[3])));
    std::string value = normalizzaValore(Group(g[4]));
    if (!name.empty() && numeroSemplice(value)) {
      ValoreLabEstratto v;
      v.NomeNorm = normalizzaNomeLab(name);
      // The unit is checked while name and value are still whole; the moves below leave both
      // strings unspecified.
      v.Unita = unitaCatturataPerAnalita(name, value, unit);
      v.NomeOriginale = std::move(name);
      v.Valore = std::move(value);
      v.FuoriRange = flagged;
      v.Data = estraiPrimaData(Group(g[1]));
      return v;
    }
  }
  if (P().threeColumns.Match(in, 0, in.size(), RE2::UNANCHORED, g, 4)) {
    std::string name(text::TrimSpace(Group(g[2])));
    std::string value = normalizzaValore(Group(g[3]));
    // A dated row without a unit needs a name of at least four bytes, so «TSH» with only a date
    // and a number is not taken here.
    if (numeroSemplice(value) && name.size() > 3) {
      ValoreLabEstratto v;
      v.NomeNorm = normalizzaNomeLab(name);
      v.Unita = unitaPredefinita(v.NomeNorm);
      v.NomeOriginale = std::move(name);
      v.Valore = std::move(value);
      v.FuoriRange = flagged;
      v.Data = estraiPrimaData(Group(g[1]));
      return v;
    }
  }
  return std::nullopt;
}

// A row of a single-date report, which has no date column: name, value (a flag may stick to
// it: «11,8H», «210*»), then flag, unit and reference interval in their columns
// («Leucociti (WBC)   11,8   H   x10^3/uL   4,00 - 10,00»). Columns are parted by two or more
// blanks; anything after the value that is not a flag, a unit or an interval makes the line no row.
std::optional<ValoreLabEstratto> rigaSenzaData(std::string_view line) {
  std::string_view t = text::TrimSpace(line);
  re2::StringPiece in(t.data(), t.size()), gap;
  if (!P().columnGap.Match(in, 0, t.size(), RE2::UNANCHORED, &gap, 1)) return std::nullopt;
  // The gap points into the bytes of t, so the pointer difference is the length of the name cell.
  size_t nameEnd = static_cast<size_t>(gap.data() - t.data());
  std::string_view name = text::TrimSpace(t.substr(0, nameEnd));
  std::string_view rest = text::TrimSpace(t.substr(nameEnd + gap.size()));
  // When the value ends the line no blank is found; the minimum turns that into the cell's full
  // length, and the tail passed on below is empty.
  size_t cellEnd = std::min(rest.find_first_of(" \t"), rest.size());
  std::string_view cell = rest.substr(0, cellEnd);
  std::string flag;
  // A flag stuck to the value.
  for (std::string_view glued : {"**", "*", "HH", "LL", "H", "L", "\u2191", "\u2193"}) {
    // The mark must stand right behind a digit: «11,8H» splits into «11,8» and «H», while a cell
    // of letters such as «HH» stays whole.
    if (cell.size() > glued.size() && cell.ends_with(glued) && text::IsAsciiDigit(static_cast<unsigned char>(cell[cell.size() - glued.size() - 1]))) {
      flag = flagNormalizzato(glued);
      cell.remove_suffix(glued.size());
      break;
    }
  }
  std::string_view digits = cell;
  std::string prefix;
  // The sign is set aside so that the number and unit checks see digits only, and is put back at
  // the end: «<0,5» becomes «<0.5».
  if (!digits.empty() && (digits.front() == '<' || digits.front() == '>')) {
    prefix = std::string(1, digits.front());
    digits.remove_prefix(1);
  }
  std::string value = normalizzaValore(digits);
  if (!numeroSemplice(value) || name.size() < 2) return std::nullopt;
  auto tail = leggiCodaDiRiga(rest.substr(cellEnd));
  if (!tail) return std::nullopt;
  ValoreLabEstratto v;
  v.NomeNorm = normalizzaNomeLab(name);
  // Many plain lines hold words, a gap and a number; without a date to mark a row, only a known
  // analyte name makes one.
  if (v.NomeNorm.empty()) return std::nullopt;
  v.NomeOriginale = std::string(name);
  v.Unita = unitaCatturataPerAnalita(name, value, tail->Unita);
  v.Valore = prefix + value;
  v.Flag = flag.empty() ? tail->Flag : flag;
  // Out of range means that a flag was read; the number is not compared with the printed interval.
  v.FuoriRange = !v.Flag.empty();
  v.Riferimento = std::move(tail->Riferimento);
  return v;
}

}  // namespace

startup::LoadResult initExtractAnalisi() {
  // RE2 does not throw on a bad expression, it only fails every match, so without this test the
  // readers would silently find nothing.
  const AnalisiPatterns& p = P();
  for (const RE2* re : {&p.tabularRow, &p.flagged, &p.fourColumns, &p.threeColumns, &p.columnGap, &p.narrative,
                        &p.dataPrelievo, &p.dataEsame})
    if (!re->ok()) return startup::StopStart(Error(re->error()));
  return startup::TableSizes{};
}

Json ToJson(const ValoreLabEstratto& v) {
  Json j = Json::object();
  j["nome_originale"] = v.NomeOriginale;
  j["nome_norm"] = v.NomeNorm;
  j["valore"] = v.Valore;
  j["unita"] = v.Unita;
  if (v.Data) j["data"] = FormatRFC3339(*v.Data);
  j["fuori_range"] = v.FuoriRange;
  PutIfNotEmpty(j, "flag", v.Flag);
  PutIfNotEmpty(j, "riferimento", v.Riferimento);
  return j;
}

Json ToJson(const DatiAnalisi& d) {
  Json j = Json::object();
  j["laboratorio"] = d.Laboratorio;
  if (d.DataPrelievo) j["data_prelievo"] = FormatRFC3339(*d.DataPrelievo);
  // Starts as an array, so a record without values still writes an empty list.
  Json valori = Json::array();
  for (const auto& v : d.Valori) valori.push_back(ToJson(v));
  j["valori"] = std::move(valori);
  return j;
}

bool isAnalisiLab(std::string_view t) {
  static constexpr std::array<std::string_view, 7> kFrasi = {
      "esami di laboratorio", "esami ematochimici", "analisi cliniche",  "referto analisi",
      "laboratorio analisi",  "centro prelievi",    "campione biologico"};
  static constexpr std::array<std::string_view, 12> kUnita = {"mg/dl", "g/dl",  "mmol/l", "meq/l", "u/l",  "ui/l",
                                                             "ng/ml", "pg/ml", "mcg/l",  "x10^3", "/mm3", "/mmc"};
  static constexpr std::array<std::string_view, 13> kAnaliti = {
      "emocromo",    "glicemia",   "creatinina", "colesterolo",   "trigliceridi", "emoglobina glicata", "hba1c",
      "transaminasi", "bilirubina", "azotemia",   "elettroforesi", "ves ",         "pcr "};
  if (t.size() < 50 || isDimissioneLetter(t)) return false;
  // Phrases, units and analyte names are sought in this lower-cased head, while the dated row and
  // the qualitative header are tested on the whole text.
  const std::string l = text::ToLower(text::CutBytes(t, 3000));
  int score = 0;
  if (containsAny(l, kFrasi)) score += 2;
  // Entries may contain one another: a text whose only unit is «mg/dl» also holds «g/dl», so n is
  // 2 and adds one point.
  if (int n = countPresent(l, kUnita); n >= 3) score += 2;
  else if (n >= 1) score += 1;
  if (RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), P().tabularRow)) score += 2;
  if (hasLabQualHeader(t)) score += 2;
  if (int n = countPresent(l, kAnaliti); n >= 3) score += 2;
  else if (n == 2) score += 1;
  // No signal gives more than 2, so at least two must agree: «esami ematochimici» (2) with one
  // «mmol/l» (1) reaches 3, the phrase alone does not.
  return score >= 3;
}

std::optional<DatiAnalisi> EstraiDatiAnalisi(std::string_view text, std::string_view, Time docDate) {
  if (text.size() < 30) return std::nullopt;
  DatiAnalisi d;
  d.Laboratorio = estraiOspedale(text);
  d.DataPrelievo = estraiDataPrelievo(text);
  d.Valori = estraiValoriTabellari(text);
  if (d.Valori.size() < 3) {
    // «creatinina 3, 4 mg/dL» is one value, never a «3» cut at its comma.
    std::string closed(text);
    // Only this copy is changed; it must stay alive during the next call, whose matches are views
    // into it.
    closeSpacedDecimals(closed);
    for (auto& v : estraiValoriNarrativi(closed, docDate)) addUnique(d.Valori, std::move(v));
  }
  if (d.Valori.empty()) return std::nullopt;
  return d;
}

std::vector<ValoreLabEstratto> estraiValoriTabellari(std::string_view t) {
  const bool qualHeader = hasLabQualHeader(t);
  std::vector<ValoreLabEstratto> out;
  size_t from = 0;
  while (from <= t.size()) {
    size_t nl = t.find('\n', from);
    std::string_view line = t.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    // Moving one past the end after the last line stops the loop, also when the text has no
    // closing line feed.
    from = nl == std::string_view::npos ? t.size() + 1 : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // The shortest dated row has 16 bytes (ten of date, two gaps of two, one each for name and
    // value), so this limit drops none of them; undated rows need 15 bytes too.
    if (line.size() <= 14) continue;
    const bool flagged = RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), P().flagged);
    // rigaSenzaData reads the flag itself, stuck to the value or in its own column, so it gets the
    // line before the asterisks are stripped.
    const std::string_view full = line;
    while (!line.empty() && (line.back() == '*' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::optional<ValoreLabEstratto> v = rigaTabellare(line, flagged);
    if (!v) v = rigaSenzaData(full);
    if (!v && qualHeader) v = parseRigaQualitativa(line, flagged);
    if (!v) continue;
    // The unit may change the canonical name here, so this must come before addUnique, which
    // compares that name.
    v->NomeNorm = riconciliaFormulaLeucocitaria(v->NomeNorm, v->Unita);
    addUnique(out, std::move(*v));
  }
  return out;
}

std::optional<ValoreLabEstratto> parseRigaQualitativa(std::string_view line, bool flagged) {
  std::string trimmed(text::TrimSpace(line));
  std::vector<std::string> cols;
  {
    re2::StringPiece in(trimmed), gap;
    size_t pos = 0;
    // A gap is at least two bytes long, so pos moves on at each turn; the text behind the last gap
    // is added after the loop.
    while (pos <= trimmed.size() && P().columnGap.Match(in, pos, trimmed.size(), RE2::UNANCHORED, &gap, 1)) {
      size_t at = static_cast<size_t>(gap.data() - trimmed.data());
      cols.emplace_back(trimmed.substr(pos, at - pos));
      pos = at + gap.size();
    }
    cols.emplace_back(trimmed.substr(pos));
  }
  if (cols.size() < 2) return std::nullopt;
  std::string nome = normalizzaNomeLab(cols[0]);
  if (nome.empty()) return std::nullopt;
  for (size_t i = 1; i < cols.size(); ++i) {
    std::string_view cell = text::TrimSpace(cols[i]);
    // The outcome is recognised with its blanks collapsed, but the value keeps the cell as
    // written. The first admitted outcome wins.
    if (cell.empty() || !isEsitoQualitativo(normalizzaSpaziSingoli(cell))) continue;
    ValoreLabEstratto v;
    v.NomeOriginale = cols[0];
    // Moving the name inside the loop is sound because this turn ends in a return.
    v.NomeNorm = std::move(nome);
    v.Valore = std::string(cell);
    if (i + 1 < cols.size()) {
      // Only the cell right behind the outcome can be the unit; another outcome word there fails
      // sembraUnitaLab and leaves the unit empty.
      std::string_view unit = text::TrimSpace(cols[i + 1]);
      if (sembraUnitaLab(unit) && unitIsPlausible(unit)) v.Unita = std::string(unit);
    }
    v.FuoriRange = flagged;
    return v;
  }
  return std::nullopt;
}

std::vector<ValoreLabEstratto> estraiValoriNarrativi(std::string_view text, Time docDate) {
  std::vector<ValoreLabEstratto> out;
  std::set<std::string, std::less<>> seen;
  regex::ForEachMatch(P().narrative, text, [&](std::span<const std::string_view> m) {
    // A comma right before a digit is a decimal comma, not the end of the value: the match took
    // «1,45» as «1» followed by a comma, so it holds no value («Creatinina  1,45  mg/dL  0,50 - 1,10»).
    const size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    if (m[0].back() == ',' && end < text.size() && text::IsAsciiDigit(static_cast<unsigned char>(text[end]))) return;
    std::string_view name = text::TrimSpace(m[1]);
    // «eGFR inferiore a 30», «creatinina oltre 2»: a threshold the text compares with, not a value.
    if (nomeConConfronto(name)) return;
    std::string value = normalizzaValore(m[2]);
    std::string nome = normalizzaNomeLab(name);
    // Nearly any word before a number fits the expression, so the alias lookup is what keeps other
    // numbers out. The first mention of an analyte wins.
    if (nome.empty() || !numeroSemplice(value) || seen.count(nome)) return;
    seen.insert(nome);
    ValoreLabEstratto v;
    v.NomeOriginale = std::string(name);
    v.NomeNorm = std::move(nome);
    v.Unita = unitaCatturataPerAnalita(name, value, text::TrimSpace(m[3]));
    v.Valore = std::move(value);
    // A value written in running text was measured on the date its sentence gives («Esami del
    // 10/03/2025: creatinina 1,42 mg/dL»), not on the day the report was written.
    if (Time d = dataLabAdiacente(text, static_cast<size_t>(m[0].data() - text.data()), docDate); !IsZero(d))
      v.Data = d;
    out.push_back(std::move(v));
  });
  return out;
}

std::string normalizzaNomeLab(std::string_view name) {
  std::string key = text::ToLower(text::TrimSpace(name));
  while (!key.empty() && (key.back() == ' ' || key.back() == '.')) key.pop_back();
  std::string canonical;
  if (auto exact = labNameAlias(key)) {
    canonical = std::move(*exact);
  } else {
    const auto& aliases = labNameAliases();
    // The ordered list is computed once and shared (the key cache never recomputes a list).
    static const std::vector<std::string>& longestFirst = [&]() -> const std::vector<std::string>& {
      std::vector<std::string> keys;
      keys.reserve(aliases.size());
      for (const auto& kv : aliases) keys.push_back(kv.first);
      return chiaviPiuLunghePrimaKeys("lab_name_aliases", std::move(keys));
    }();
    // With the longest alias first, a name opening with «emoglobina glicata» is not taken by a
    // shorter alias «emoglobina» when the table has both.
    for (const auto& alias : longestFirst) {
      if (!key.starts_with(alias)) continue;
      if (auto it = aliases.find(alias); it != aliases.end()) {
        canonical = it->second;
        break;
      }
    }
  }
  // Tested on the written key, because the canonical name may have lost the words that tell the
  // sample.
  if (!canonical.empty() && matriceNonEmatica(key) && !canonicoNonEmatico(canonical)) return "";
  return canonical;
}

std::string normalizzaValore(std::string_view t) {
  std::string v(text::TrimSpace(t));
  // «1,45» becomes «1.45». A second comma stays in place and makes numeroSemplice refuse the text.
  if (size_t c = v.find(','); c != std::string::npos) v[c] = '.';
  return v;
}

std::string unitaCatturataPerAnalita(std::string_view name, std::string_view value, std::string_view unit) {
  if (!unitIsPlausible(unit)) return "";
  std::string u(unit);
  if (u.empty()) return u;
  std::optional<double> number = text::ParseDecimal(value);
  // A value that does not parse cannot be held against the limits, so its unit is kept unchecked.
  if (!number) return u;
  if (unitaImplausibilePerValore(normalizzaNomeLab(name), u, *number).first) return "";
  return u;
}

bool sembraUnitaLab(std::string_view s) {
  if (s.empty() || text::RuneCount(s) > 12) return false;
  if (isEsitoQualitativo(normalizzaSpaziSingoli(s))) return false;
  bool letter = false, digit = false;
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    char32_t c = text::DecodeRune(s, i, &len);
    // The micro sign and the Greek mu look alike but are two code points, and reports may use
    // either.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == U'\u00B5' || c == U'\u03BC') letter = true;
    if (c >= '0' && c <= '9') digit = true;
    // Moves on by at least one byte, so the loop ends even if a decoding reports no length.
    i += len > 0 ? static_cast<size_t>(len) : 1;
  }
  if (!letter) return false;
  // «x10^3/uL» passes through its «^» and «/», while a word such as «B12» is refused.
  if (digit && !text::Contains(s, "^") && !text::Contains(s, "/")) return false;
  return !text::Contains(s, " - ");
}

std::optional<Time> estraiDataPrelievo(std::string_view text) {
  std::string_view head = text::CutBytes(text, 1500);
  re2::StringPiece in(head.data(), head.size()), date;
  // A sampling line whose date is impossible gives no date: the exam date is no substitute.
  if (RE2::PartialMatch(in, P().dataPrelievo, &date) || RE2::PartialMatch(in, P().dataEsame, &date))
    return estraiPrimaData(Group(date));
  return std::nullopt;
}

}  // namespace breluna::engine
