#include "engine/tagging/extract_dimissione.h"

#include <algorithm>
#include <array>
#include <span>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/farmaci_atc.h"

namespace breluna::engine {
namespace {

// The drug-line expressions, compiled once.
struct DrugPatterns {
  RE2 strengthLine{R"((?i)^[\s\-•*]*([A-Za-zÀ-ú][A-Za-zÀ-ú0-9\-/]+(?:\s+[A-Za-zÀ-ú]+)?)\s+(\d+(?:[/.,]\d+)?\s*(?:mg|mcg|g|UI|ml|µg|unit[aà]))\s*(.*)$)"};
  RE2 formLine{R"((?i)^[\s\-•*]*([A-Za-zÀ-ú][A-Za-zÀ-ú0-9\-/]+(?:\s+[A-Za-zÀ-ú0-9]+)?)\s+(?:collirio\s+|gel\s+|pomata\s+|sciroppo\s+|bustine?\s+|fiale?\s+|cerotto\s+)?([\dIVXivx]+\s*(?:cp|cpr|c|fl|f|bust|gtt|inal|ml|µg|mcg|mg|g|UI|unit[aà])\b.*)$)"};
  RE2 asNeeded{R"((?i)(?:al\s+bisogno|se\s+(?:dolore|necessario|insonnia|febbre)|al\s+need|prn|max\s+\d+/die))"};
  RE2 duration{R"((?i)(?:per\s+(?:ulteriori\s+)?\d+\s*(?:gg|giorni|settiman[ae]|mes[ei])|fino\s+a\s+\w+|x\s*\d+\s*gg))"};
  RE2 continuation{R"(^\d+\s*(?:c|cp|cpr|fl|f|bust|gtt|inal)\b)"};
  RE2 doseNear{R"((?i)\b(\d+(?:[/.,]\d+)?\s*(?:mg|mcg|µg|g|UI|ml|unit[aà]))\b)"};
  RE2 concentrationTail{R"((?i)^\s*/\s*(?:m\s*l|dl|d\s*l|l|100\s*ml)\b)"};
  RE2 posologyNear{R"((?i)\b([\dIVXivx]+\s*(?:cp|cpr|c|fl|f|bust|gtt|inal|fiala|fiale|compresse?|capsule|spray|puff)\b[^,;\n]{0,50}))"};
  RE2 packSize{R"((?i)\b\d{1,4}cp[rs]\b)"};
  RE2 gluedForm{R"((?i)\b(rivestit[ae]|riv|effervescen[ti]+|eff|unid|rp|mr|sr|cr)(\d))"};
  RE2 nextDrugCaps{R"([A-Z]{4,}[A-Z /]*\()"};
};
const DrugPatterns& P() {
  static const DrugPatterns p;
  return p;
}

bool startsWithAny(std::string_view lower, std::span<const std::string_view> prefixes) {
  for (auto p : prefixes)
    if (lower.starts_with(p)) return true;
  return false;
}

// The as-needed flag and the duration of a piece, read on its lower-cased form.
void readClauses(std::string_view piece, FarmacoEstratto& f) {
  std::string lower = text::ToLower(piece);
  f.AlBisogno = RE2::PartialMatch(lower, P().asNeeded);
  re2::StringPiece m;
  if (P().duration.Match(lower, 0, lower.size(), RE2::UNANCHORED, &m, 1)) f.Durata = std::string(m.data(), m.size());
}

enum class Flavour { Dimissione, Visita };

std::vector<FarmacoEstratto> readDrugList(std::string_view section, Flavour flavour) {
  static constexpr std::array<std::string_view, 7> kSkipDimissione = {
      "prescrizioni", "terapia", "avvertenze", "note:", "//", "---", "___"};
  static constexpr std::array<std::string_view, 20> kSkipVisita = {
      "si consiglia", "si raccomanda", "dieta", "attivita", "evitare", "riposo", "non guidare",
      "prossim", "controllo", "rivalutazione", "follow", "ambulatori", "consiglio:", "consigli:",
      "indicazioni", "note:", "terapia:", "//", "---", "___"};
  std::vector<FarmacoEstratto> out;
  for (const auto& raw : joinContinuationLines(text::Split(section, "\n"))) {
    std::string_view line = text::TrimSpace(raw);
    if (line.size() <= 2) continue;
    std::string lower = text::ToLower(line);
    std::span<const std::string_view> skip = kSkipVisita;
    if (flavour == Flavour::Dimissione) skip = kSkipDimissione;
    if (startsWithAny(lower, skip)) continue;
    for (const auto& p : splitFarmaciLine(line)) {
      std::string_view piece = text::TrimSpace(p);
      if (piece.size() < 3) continue;
      FarmacoEstratto f = parseSingleFarmaco(piece);
      if (f.Nome.empty() && flavour == Flavour::Visita) {
        f.Nome = matchKnownDrug(piece);
        if (!f.Nome.empty()) readClauses(piece, f);
      }
      if (!f.Nome.empty()) out.push_back(std::move(f));
    }
  }
  return out;
}

bool isTherapyKeyword(std::string_view word) {
  for (const auto& k : therapyKeywords())
    if (k.Keyword == word) return true;
  return false;
}

}  // namespace

startup::LoadResult initExtractDimissione() {
  const DrugPatterns& p = P();
  for (const RE2* re : {&p.strengthLine, &p.formLine, &p.asNeeded, &p.duration, &p.continuation, &p.doseNear,
                        &p.concentrationTail, &p.posologyNear, &p.packSize, &p.gluedForm, &p.nextDrugCaps})
    if (!re->ok()) return startup::StopStart(Error(re->error()));
  return startup::TableSizes{};
}

Json ToJson(const FarmacoEstratto& f) {
  Json j = Json::object();
  j["nome"] = f.Nome;
  PutIfNotEmpty(j, "dose", f.Dose);
  PutIfNotEmpty(j, "posologia", f.Posologia);
  PutIfNotEmpty(j, "durata", f.Durata);
  j["al_bisogno"] = f.AlBisogno;
  return j;
}

std::vector<std::string> splitFarmaciLine(std::string_view line) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t i = 0; i + 2 < line.size(); ++i) {
    if (line[i] == ',' && line[i + 1] == ' ' && line[i + 2] >= 'A' && line[i + 2] <= 'Z') {
      out.emplace_back(line.substr(from, i - from));
      from = i + 2;
    }
  }
  out.emplace_back(line.substr(from));
  return out;
}

std::vector<std::string> joinContinuationLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    std::string_view t = text::TrimSpace(l);
    if (t.empty()) continue;
    if (!out.empty() && RE2::PartialMatch(t, P().continuation)) {
      out.back() += ' ';
      out.back() += t;
    } else {
      out.emplace_back(t);
    }
  }
  return out;
}

FarmacoEstratto parseSingleFarmaco(std::string_view piece) {
  FarmacoEstratto f;
  re2::StringPiece in(piece.data(), piece.size());
  std::string name, dose, rest;
  if (RE2::FullMatch(in, P().strengthLine, &name, &dose, &rest)) {
    f.Nome = std::string(text::TrimSpace(name));
    f.Dose = std::string(text::TrimSpace(dose));
    f.Posologia = std::string(text::TrimSpace(rest));
  } else if (RE2::FullMatch(in, P().formLine, &name, &rest)) {
    f.Nome = std::string(text::TrimSpace(name));
    f.Posologia = std::string(text::TrimSpace(rest));
  } else {
    return {};
  }
  readClauses(piece, f);
  return f;
}

std::vector<FarmacoEstratto> estraiFarmaci(std::string_view section) { return readDrugList(section, Flavour::Dimissione); }
std::vector<FarmacoEstratto> estraiFarmaciVisita(std::string_view section) {
  return readDrugList(section, Flavour::Visita);
}

std::string matchKnownDrug(std::string_view piece) {
  static constexpr std::string_view kTrim = ".,:;()[]!?/\"'";
  for (auto w : text::Fields(piece)) {
    size_t a = w.find_first_not_of(kTrim);
    if (a == std::string_view::npos) continue;
    size_t b = w.find_last_not_of(kTrim);
    std::string word = text::ToLower(w.substr(a, b - a + 1));
    if (word.size() <= 2) continue;
    if (isFarmacoKey(word) || isTherapyKeyword(word)) return word;
  }
  return "";
}

std::pair<std::string, std::string> extractDosePosologyNearDrug(std::string_view s, size_t start, size_t length) {
  if (start >= s.size() || start + length >= s.size()) return {};
  std::string_view after = s.substr(start + length);
  std::string window(text::CutBytes(after, 100));
  size_t cut = window.find_first_of(";\n");
  for (std::string_view sep : {", ", ". "}) cut = std::min(cut, window.find(sep));
  if (cut != std::string::npos) window.resize(cut);
  RE2::GlobalReplace(&window, P().packSize, " ");
  RE2::GlobalReplace(&window, P().gluedForm, R"(\1 \2)");

  std::string dose;
  std::string_view rest = window;
  re2::StringPiece m[2];
  if (P().doseNear.Match(window, 0, window.size(), RE2::UNANCHORED, m, 2)) {
    size_t end = static_cast<size_t>(m[0].data() - window.data()) + m[0].size();
    rest = std::string_view(window).substr(end);
    if (!RE2::PartialMatch(rest, P().concentrationTail)) dose = std::string(text::TrimSpace(std::string_view(m[1].data(), m[1].size())));
  }
  re2::StringPiece caps;
  if (P().nextDrugCaps.Match(rest, 0, rest.size(), RE2::UNANCHORED, &caps, 1))
    rest = rest.substr(0, static_cast<size_t>(caps.data() - rest.data()));
  std::string posologia;
  if (P().posologyNear.Match(rest, 0, rest.size(), RE2::UNANCHORED, m, 2))
    posologia = std::string(text::TrimSpace(std::string_view(m[1].data(), m[1].size())));
  return {dose, posologia};
}

bool isDimissioneLetter(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kFrasi = {
      "lettera di dimissione", "diagnosi alla dimissione", "diagnosi di dimissione", "data di dimissione",
      "dimesso in data", "dimettiamo in data", "prescrizioni terapeutiche", "stato funzionale alla dimissione",
      "nosologico", "tipo dimissione"};
  if (text.size() < 100) return false;
  const std::string lower = text::ToLower(text::CutBytes(text, 3000));
  int n = 0;
  for (auto f : kFrasi)
    if (text::Contains(lower, f)) ++n;
  return n >= 2;
}

std::string estraiOspedale(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kMarcatori = {
      "ospedale", "ospedali", "olven", "ervos", "irccs", "clinica", "casa di cura", "rsa", "presidio"};
  auto lines = text::Split(text, "\n");
  for (size_t i = 0; i < lines.size() && i < 8; ++i) {
    std::string lower = text::ToLower(lines[i]);
    for (auto m : kMarcatori)
      if (text::Contains(lower, m)) return std::string(text::TrimSpace(lines[i]));
  }
  return "";
}

std::optional<Time> estraiPrimaData(std::string_view text) {
  static const RE2 re(R"((\d{1,2})[/.\-](\d{1,2})[/.\-](\d{4}))");
  int d = 0, m = 0, y = 0;
  if (text.empty() || !RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &d, &m, &y)) return std::nullopt;
  return MakeDate(y, m, d);
}

}  // namespace breluna::engine
