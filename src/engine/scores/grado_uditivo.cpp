#include "engine/scores/grado_uditivo.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/text.h"
#include "engine/scores/referto_piu_recente.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

enum class VoceUdito { Destra, Sinistra, Entrambe, Soglia };

struct PezzoUdito {
  VoceUdito voce;
  size_t inizio, fine;
  double db = -1;
};

std::vector<PezzoUdito> pezziUdito(std::string_view s) {
  // Groups: 1 right ear, 2 left ear, 3 both ears, 4 a threshold in dB.
  static const RE2 re(
      R"((\bod\b|orecchio\s+destro|\ba\s+destra\b|\bdx\b)|(\bos\b|orecchio\s+sinistro|\ba\s+sinistra\b|\bsx\b)|)"
      R"((\bbilateralmente\b|entrambe\s+le\s+orecchie|entrambi\s+i\s+lati)|)"
      R"(\b(\d{2,3}(?:[.,]\d)?)\s*db\b)");
  std::vector<PezzoUdito> out;
  constexpr int kGroups = 5;
  std::array<re2::StringPiece, kGroups> g;
  size_t at = 0;
  while (at < s.size() && re.Match(re2::StringPiece(s.data(), s.size()), at, s.size(), RE2::UNANCHORED, g.data(), kGroups)) {
    const size_t start = static_cast<size_t>(g[0].data() - s.data()), end = start + g[0].size();
    if (g[1].data()) out.push_back({VoceUdito::Destra, start, end});
    else if (g[2].data()) out.push_back({VoceUdito::Sinistra, start, end});
    else if (g[3].data()) out.push_back({VoceUdito::Entrambe, start, end});
    else if (auto v = text::ParseDecimal(std::string_view(g[4].data(), g[4].size())); v && *v <= 130)
      out.push_back({VoceUdito::Soglia, start, end, *v});
    at = std::max(end, start + 1);
  }
  return out;
}

bool lato(VoceUdito v) { return v != VoceUdito::Soglia; }

}  // namespace

SoglieUditive soglieNellaFrase(std::string_view s) {
  SoglieUditive out;
  // A mean threshold: the sentence names the mean, the loss or the audiometry; a sentence of
  // single frequencies («70 dB a 4000 Hz») without a mean gives none.
  static const RE2 kMedia(R"(\bsoglia|\bpta\b|\bmedia\b|perdita|audiometri|ipoacusi)");
  static const RE2 kFrequenza(R"(\d\s*k?hz\b)");
  if (!RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), kMedia)) return out;
  const bool media = text::Contains(s, "media") || text::Contains(s, "pta");
  if (!media && RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), kFrequenza)) return out;
  const std::vector<PezzoUdito> p = pezziUdito(s);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].voce != VoceUdito::Soglia) continue;
    // The side written right after the value within its clause («72 dB a destra»), else the last
    // one before it («OD 75 dB»).
    std::optional<VoceUdito> side;
    if (i + 1 < p.size() && lato(p[i + 1].voce) &&
        s.substr(p[i].fine, p[i + 1].inizio - p[i].fine).find_first_of(",;") == std::string_view::npos)
      side = p[i + 1].voce;
    for (size_t j = i; j-- > 0 && !side;)
      if (lato(p[j].voce)) side = p[j].voce;
    if (!side) continue;
    if (*side == VoceUdito::Destra || *side == VoceUdito::Entrambe) out.destra = p[i].db;
    if (*side == VoceUdito::Sinistra || *side == VoceUdito::Entrambe) out.sinistra = p[i].db;
  }
  return out;
}

std::string gradoDaSoglia(double db) {
  if (db <= 20) return "";
  if (db <= 40) return "lieve";
  if (db <= 55) return "medio";
  if (db <= 70) return "medio-grave";
  if (db <= 90) return "grave";
  return "profondo";
}

namespace {

// The newest audiometry's reading: the score and both ears' thresholds it was made of.
struct LetturaUditiva {
  ScoreClinico score;
  SoglieUditive ears;
};

std::optional<LetturaUditiva> letturaUditiva(const ClinicalProfile& profile) {
  static const RE2 anchor(R"(\bdb\b)");
  return LetturaDelRefertoPiuRecente(profile, [&](const RefertoAnnotato& r) -> std::optional<LetturaUditiva> {
    SoglieUditive ears;
    for (const std::string& lower : FrasiDelPazienteRe(r, anchor)) {
      const SoglieUditive s = soglieNellaFrase(lower);
      if (s.destra >= 0) ears.destra = s.destra;
      if (s.sinistra >= 0) ears.sinistra = s.sinistra;
    }
    if (ears.destra < 0 || ears.sinistra < 0) return std::nullopt;
    const double better = std::min(ears.destra, ears.sinistra);
    const std::string grade = gradoDaSoglia(better);
    auto db = [](double v) {
      const long tenths = std::lround(v * 10);
      return (tenths % 10 == 0 ? std::to_string(tenths / 10) : std::to_string(tenths / 10) + "," + std::to_string(tenths % 10)) + " dB";
    };
    ScoreClinico s;
    s.Nome = "Grado dell'ipoacusia (orecchio migliore)";
    s.Stadio = grade;
    s.Valore = better;
    s.Descrizione = "ipoacusia bilaterale di grado " + grade + ": soglia media OD " + db(ears.destra) + ", OS " + db(ears.sinistra);
    s.Origine = r.NomeFile;
    return LetturaUditiva{std::move(s), ears};
  });
}

}  // namespace

std::optional<ScoreClinico> gradoUditivoDaiReferti(const ClinicalProfile& profile) {
  if (auto l = letturaUditiva(profile); l && !l->score.Stadio.empty()) return std::move(l->score);
  return std::nullopt;
}

std::optional<double> sogliaOrecchioMigliore(const ClinicalProfile& profile) {
  if (auto l = letturaUditiva(profile)) return l->score.Valore;
  return std::nullopt;
}

void ApplicaGradoUditivo(ClinicalProfile& profile) {
  const std::optional<LetturaUditiva> lettura = letturaUditiva(profile);
  if (!lettura || lettura->score.Stadio.empty()) return;
  const ScoreClinico* s = &lettura->score;
  profile.ScoreClinici[std::string(kScoreGradoUditivo)] = *s;
  // Ears of different grades keep each its own: the better ear's grade alone would hide a
  // profound loss of the other. The estimate still reads the better ear from the score.
  const std::string destra = gradoDaSoglia(lettura->ears.destra), sinistra = gradoDaSoglia(lettura->ears.sinistra);
  const std::string gradi = destra == sinistra ? "di grado " + s->Stadio
                                               : "di grado " + destra + " a destra, " + sinistra + " a sinistra";
  for (auto& c : profile.Condizioni) {
    if (c.Nome != "ipoacusia" && c.Nome != "sordita") continue;
    // The label and the sentences the record holds of the loss («ipoacusia neurosensoriale
    // bilaterale»): the kind the reports name.
    std::string lower = text::ToLower(c.Label);
    for (const auto& r : profile.Referti)
      for (const Menzione& m : r.Menzioni)
        if (m.Tipo == "condizione" && m.Nome == c.Nome && DelPaziente(m)) lower += " " + text::ToLower(m.Frase);
    // The kind of loss the label names stays; the side and the grade are the measures'.
    std::string label = c.Nome == "sordita" ? "Sordità" : "Ipoacusia";
    if (text::Contains(lower, "neurosens") || text::Contains(lower, "percettiv")) label += " neurosensoriale";
    else if (text::Contains(lower, "trasmissiv")) label += " trasmissiva";
    else if (text::Contains(lower, "mista")) label += " mista";
    c.Label = label + " bilaterale " + gradi;
    c.Modifiers.Lato = "bilat";
    c.Modifiers.Stadio.clear();
  }
}

}  // namespace breluna::engine
