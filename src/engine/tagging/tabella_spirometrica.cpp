#include "engine/tagging/tabella_spirometrica.h"

#include <algorithm>
#include <optional>

#include <re2/re2.h>

#include "common/text.h"

namespace breluna::engine {

namespace {

// How far above a row its header may stand, in lines (the rows of the other parameters between).
constexpr int kRigheSopraLaTabella = 12;

struct LineaDiTesto {
  size_t start = 0, end = 0;  // [start, end) in the text, without the line break
};

std::vector<LineaDiTesto> lineeDelTesto(std::string_view t) {
  std::vector<LineaDiTesto> out;
  size_t start = 0;
  while (start <= t.size()) {
    size_t end = t.find('\n', start);
    if (end == std::string_view::npos) end = t.size();
    out.push_back({start, end});
    if (end == t.size()) break;
    start = end + 1;
  }
  return out;
}

bool haCifre(std::string_view s) {
  return std::ranges::any_of(s, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); });
}

// One cell of a row: a number, with a percent sign glued or not, or a dash for an empty cell.
struct CellaSpiro {
  std::string testo;  // the number as written, without its percent sign; "" for an empty cell
  size_t inizio = 0, fine = 0;
};

bool cellaNumerica(std::string_view tok) {
  if (tok.ends_with("%")) tok.remove_suffix(1);
  if (tok.empty() || !text::IsAsciiDigit(static_cast<unsigned char>(tok.front()))) return false;
  return std::ranges::all_of(tok, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)) || c == ',' || c == '.'; });
}

bool cellaTrattino(std::string_view tok) { return tok == "-" || tok == "–" || tok == "—" || tok == "n.d." || tok == "nd"; }

// The cells of a stretch of a row, in order, from `offset` in the text; nothing when a word
// stands among them (a sentence, not a row).
std::optional<std::vector<CellaSpiro>> celleDellaRiga(std::string_view stretch, size_t offset) {
  std::vector<CellaSpiro> out;
  size_t i = 0;
  while (i < stretch.size()) {
    const char c = stretch[i];
    if (c == ' ' || c == '\t' || c == '|' || c == '\r') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < stretch.size() && stretch[j] != ' ' && stretch[j] != '\t' && stretch[j] != '|' && stretch[j] != '\r') ++j;
    std::string_view tok = stretch.substr(i, j - i);
    if (cellaNumerica(tok)) {
      std::string_view n = tok.ends_with("%") ? tok.substr(0, tok.size() - 1) : tok;
      out.push_back({std::string(n), offset + i, offset + i + n.size()});
    } else if (cellaTrattino(tok)) {
      out.push_back({"", offset + i, offset + j});
    } else {
      return std::nullopt;
    }
    i = j;
  }
  return out;
}

// The start of a row: its parameter's name, an optional unit in brackets or alone, and where
// its cells begin. Group 1 the name, group 2 the bracketed unit, group 3 the bare unit.
const RE2& nomeDellaRiga() {
  static const RE2 re(
      R"(^[ \t|]*(fev\s*1|vems|fvc|cvf)(?:\s*\(\s*(l|lt|litri|%|l/s)\s*\))?(?:[ \t]+(l|lt|litri)\b)?)");
  return re;
}

// A ratio of the two volumes («FEV1/FVC», «FEV1%FVC», «FEV1/CV») is the row of neither.
bool rapportoDiVolumi(std::string_view afterName) {
  static const RE2 re(R"(^\s*[/%]\s*(?:fvc|cvf|vc|cv)\b)");
  return RE2::PartialMatch(re2::StringPiece(afterName.data(), afterName.size()), re);
}

// A line of a table's body: a name (one or two words, a unit in brackets) and only cells, a cell
// alone, or a parameter's name alone with its unit or its digit («FVC (L)», «FEV1»): a scan that
// writes each cell on its own line.
bool lineaDiCorpo(std::string_view low) {
  static const RE2 re(R"(^[ \t|]*(?:[a-z][a-z0-9/%.]*(?:[ \t]+[a-z][a-z0-9/%.]*)?(?:\s*\([^()]{1,8}\))?)?[ \t|]*)");
  re2::StringPiece in(low.data(), low.size());
  if (!RE2::Consume(&in, re)) return false;
  const std::string_view name(low.data(), static_cast<size_t>(in.data() - low.data()));
  std::string_view rest(in.data(), in.size());
  auto cells = celleDellaRiga(rest, 0);
  if (!cells) return false;
  if (!cells->empty()) return true;
  return !text::TrimSpace(name).empty() && (haCifre(name) || name.find('(') != std::string_view::npos);
}

enum class Colonna { PercentoDelTeorico, AltraPercentuale, Teorico, Misurato };

// A column's name in a header: group 1 the predicted's percentage, group 2 another percentage
// (a change, «% post»), group 3 a measured value; the rest a predicted or reference value.
const RE2& nomeDiColonna() {
  static const RE2 re(
      R"((%\s*(?:del\s+|of\s+)?(?:teor\w*|pred\w*|prev\w*|rif\w*|ref\w*)\.?)|)"
      R"((%\s*(?:var\w*|chg|change|diff\w*|post|pre)?)|)"
      R"(\b(?:teor\w*|pred(?:etto|etti|icted)?|prev(?:isto|isti)?|rif(?:erimento)?|ref(?:erence)?|lln|uln|z[- ]?score)\b|)"
      R"(\b(misurat\w*|osservat\w*|rilevat\w*|mis|oss|valore|best|migliore|attuale|pre|post|basale)\b)");
  return re;
}

// The columns a header line names, in order; empty when the line names none, or when it holds
// more other words than a header's row label («parametro», «u.m.») beside its columns: a title
// («spirometria pre e post broncodilatatore») is no header.
std::vector<Colonna> colonneDellIntestazione(std::string_view low) {
  const RE2& re = nomeDiColonna();
  std::vector<Colonna> out;
  re2::StringPiece in(low.data(), low.size());
  re2::StringPiece m[4];
  size_t pos = 0;
  while (pos < low.size() && re.Match(in, pos, low.size(), RE2::UNANCHORED, m, 4)) {
    if (m[1].data()) out.push_back(Colonna::PercentoDelTeorico);
    else if (m[2].data()) out.push_back(Colonna::AltraPercentuale);
    else if (m[3].data()) out.push_back(Colonna::Misurato);
    else out.push_back(Colonna::Teorico);
    const size_t end = static_cast<size_t>(m[0].data() - low.data()) + m[0].size();
    pos = std::max(end, pos + 1);
  }
  if (out.empty()) return out;
  std::string rest(low);
  RE2::GlobalReplace(&rest, re, " ");
  size_t others = 0;
  for (std::string_view w : text::Fields(rest))
    if (std::ranges::count_if(w, [](char c) { return c >= 'a' && c <= 'z'; }) >= 2) ++others;
  if (others > std::max<size_t>(1, out.size() - 1)) return {};
  return out;
}

// The columns of the header standing above line `row`: the lines right above it that name
// columns and hold no figure, read as one (a scan breaks a header's words over lines), past the
// rows of the other parameters between. Empty when there is none.
std::vector<Colonna> intestazioneSopra(std::string_view t, const std::vector<LineaDiTesto>& ls, size_t row) {
  std::string header;
  bool found = false;
  for (size_t k = 1; k <= kRigheSopraLaTabella && k <= row; ++k) {
    const LineaDiTesto& l = ls[row - k];
    const std::string low = text::ToLowerKeep(t.substr(l.start, l.end - l.start));
    if (text::TrimSpace(low).empty()) break;
    if (!haCifre(low) && !colonneDellIntestazione(low).empty()) {
      header = low + " " + header;
      found = true;
      continue;
    }
    if (found || !lineaDiCorpo(low)) break;
  }
  return found ? colonneDellIntestazione(header) : std::vector<Colonna>{};
}

bool plausibile(std::string_view cell, double min, double max) {
  auto v = text::ParseDecimal(text::ReplaceAll(cell, ",", "."));
  return v && *v >= min && *v <= max;
}

}  // namespace

std::vector<RigaSpirometrica> righeSpirometriche(std::string_view t) {
  std::vector<RigaSpirometrica> out;
  const std::vector<LineaDiTesto> ls = lineeDelTesto(t);
  for (size_t li = 0; li < ls.size(); ++li) {
    const std::string low = text::ToLowerKeep(t.substr(ls[li].start, ls[li].end - ls[li].start));
    re2::StringPiece in(low.data(), low.size());
    std::string name, bracketUnit, bareUnit;
    if (!RE2::Consume(&in, nomeDellaRiga(), &name, &bracketUnit, &bareUnit)) continue;
    const size_t cellsAt = static_cast<size_t>(in.data() - low.data());
    if (cellsAt < low.size() && text::IsWordAt(low, cellsAt)) continue;  // «fvcx», not a row
    if (rapportoDiVolumi(std::string_view(low).substr(cellsAt))) continue;
    std::vector<Colonna> cols = intestazioneSopra(t, ls, li);
    if (cols.size() < 2) continue;
    auto cells = celleDellaRiga(std::string_view(low).substr(cellsAt), ls[li].start + cellsAt);
    if (!cells) continue;  // a sentence that starts with the name
    size_t endLine = li;
    // The name alone on its line: the scan wrote each cell on a line of its own below it.
    if (cells->empty())
      while (cells->size() < cols.size() && endLine + 1 < ls.size()) {
        const LineaDiTesto& next = ls[endLine + 1];
        auto one = celleDellaRiga(t.substr(next.start, next.end - next.start), next.start);
        if (!one || one->size() != 1) break;
        cells->push_back(one->front());
        ++endLine;
      }
    RigaSpirometrica r;
    r.Nome = name.starts_with("fvc") || name == "cvf" ? "FVC" : "FEV1";
    r.Inizio = ls[li].start + static_cast<size_t>(low.find_first_not_of(" \t|"));
    r.Fine = cells->empty() ? ls[li].end : cells->back().fine;
    if (cells->size() != cols.size()) {
      r.Incerta = true;
      out.push_back(std::move(r));
      continue;
    }
    const auto pct = std::ranges::count(cols, Colonna::PercentoDelTeorico);
    if (pct == 1) {
      const size_t at = static_cast<size_t>(std::ranges::find(cols, Colonna::PercentoDelTeorico) - cols.begin());
      const CellaSpiro& c = (*cells)[at];
      if (!c.testo.empty() && plausibile(c.testo, 5, 200)) {
        r.Percento = c.testo;
        r.PercentoInizio = c.inizio;
        r.PercentoFine = c.fine;
      }
    }
    const bool litres = bracketUnit == "l" || bracketUnit == "lt" || bracketUnit == "litri" || !bareUnit.empty();
    if (litres && std::ranges::count(cols, Colonna::Misurato) == 1) {
      const size_t at = static_cast<size_t>(std::ranges::find(cols, Colonna::Misurato) - cols.begin());
      if (const CellaSpiro& c = (*cells)[at]; !c.testo.empty() && plausibile(c.testo, 0.1, 9)) r.Litri = c.testo;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace breluna::engine
