#include "engine/scores/categoria_visiva.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <vector>

#include "common/text.h"
#include "engine/profile/profile_finishing.h"
#include "engine/scores/referto_piu_recente.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

// One thing a visus sentence writes, in its order: an eye, a value, or whether the values
// around it are with or without correction.
enum class VoceVisus { OcchioDestro, OcchioSinistro, Entrambi, SenzaCorrezione, ConCorrezione, Valore };

struct PezzoVisus {
  VoceVisus voce;
  size_t inizio, fine;
  double valore = -1;
  std::string scritto;
};

const RE2& visusPieces() {
  // Groups: 1 right eye, 2 left eye, 3 both eyes, 4 without correction, 5 with correction,
  // 6/7 a fraction (never a piece of a date), 8 a decimal, 9 tenths in words, 10 counting
  // fingers, 11 hand motion, 12 light perception or none.
  static const RE2 re(
      R"((occhio\s+destro\b|\bo\.\s?d\.|\bod\b)|(occhio\s+sinistro\b|\bo\.\s?s\.|\bos\b)|)"
      R"((\boo\b|entrambi\s+gli\s+occhi|ambo\s+gli\s+occhi|\bbilateralmente\b)|)"
      R"((senza\s+correzione|\bnon\s+corrett\w*|\bnatural[ei]\b|\bs\.\s?c\.|\bsc\b)|)"
      R"((con\s+(?:la\s+)?(?:migliore\s+|massima\s+)?correzione|\bcorrett[oaie]\b|\bc\.\s?c\.|\bcc\b|con\s+lenti|)"
      R"(\bnon\s+migliorabil[ei]|\bbcva\b)|)"
      R"((?:^|[^\d/])(\d{1,2})\s*/\s*(\d{1,3})(?:$|[^\d/])|\b([01][.,]\d{1,2})\b|\b(\d{1,2})\s+decimi\b|)"
      R"((conta\s+(?:le\s+)?dita|contadita)|(motu\s+mano|moto\s+(?:della\s+)?mano|movimenti\s+della\s+mano)|)"
      R"(((?:non\s+)?percezione\s+(?:della\s+)?luce|\bspento\b))");
  return re;
}

std::vector<PezzoVisus> pezziVisus(std::string_view s) {
  std::vector<PezzoVisus> out;
  const RE2& re = visusPieces();
  constexpr int kGroups = 13;
  std::array<re2::StringPiece, kGroups> g;
  size_t at = 0;
  while (at < s.size() && re.Match(re2::StringPiece(s.data(), s.size()), at, s.size(), RE2::UNANCHORED, g.data(), kGroups)) {
    const size_t start = static_cast<size_t>(g[0].data() - s.data()), end = start + g[0].size();
    auto span = [&](int i) { return std::pair<size_t, size_t>{static_cast<size_t>(g[i].data() - s.data()), static_cast<size_t>(g[i].data() - s.data()) + g[i].size()}; };
    auto add = [&](VoceVisus v, int i, double value = -1) {
      auto [a, b] = span(i);
      out.push_back({v, a, b, value, std::string(s.substr(a, b - a))});
    };
    if (g[1].data()) add(VoceVisus::OcchioDestro, 1);
    else if (g[2].data()) add(VoceVisus::OcchioSinistro, 2);
    else if (g[3].data()) add(VoceVisus::Entrambi, 3);
    else if (g[4].data()) add(VoceVisus::SenzaCorrezione, 4);
    else if (g[5].data()) add(VoceVisus::ConCorrezione, 5);
    else if (g[6].data()) {
      const double num = std::stod(std::string(g[6].data(), g[6].size())), den = std::stod(std::string(g[7].data(), g[7].size()));
      if (den > 0 && num <= den) {
        const size_t a = span(6).first, b = span(7).second;
        out.push_back({VoceVisus::Valore, a, b, num / den, std::string(s.substr(a, b - a))});
      }
    } else if (g[8].data()) {
      // A signed figure is a lens's power in dioptres, no acuity.
      const size_t a = span(8).first;
      const bool signed_ = a > 0 && (s[a - 1] == '-' || s[a - 1] == '+');
      if (auto v = signed_ ? std::nullopt : text::ParseDecimal(std::string_view(g[8].data(), g[8].size())); v && *v <= 1)
        add(VoceVisus::Valore, 8, *v);
    } else if (g[9].data()) {
      const double tenths = std::stod(std::string(g[9].data(), g[9].size()));
      if (tenths <= 10) {
        const size_t a = span(9).first;
        out.push_back({VoceVisus::Valore, a, end, tenths / 10, std::string(s.substr(a, end - a))});
      }
    } else if (g[10].data()) add(VoceVisus::Valore, 10, 0.02);
    else if (g[11].data()) add(VoceVisus::Valore, 11, 0.005);
    else if (g[12].data()) add(VoceVisus::Valore, 12, 0);
    // A fraction's expression reads one byte past it: the next search starts at its end.
    at = std::max(end, start + 1);
    if (g[6].data()) at = span(7).second;
  }
  return out;
}

bool correzione(VoceVisus v) { return v == VoceVisus::ConCorrezione || v == VoceVisus::SenzaCorrezione; }
bool occhio(VoceVisus v) { return v == VoceVisus::OcchioDestro || v == VoceVisus::OcchioSinistro || v == VoceVisus::Entrambi; }

// Whether the text between two places of the sentence closes a clause.
bool chiudeInciso(std::string_view s, size_t from, size_t to) {
  return from < to && s.substr(from, to - from).find_first_of(",;") != std::string_view::npos;
}

constexpr std::array<std::string_view, 5> kCategorie = {"ipovisione_lieve", "ipovisione_medio_grave", "ipovisione_grave",
                                                        "cecita_parziale", "cecita_assoluta"};

std::string scriviAcuita(std::string_view written) { return std::string(text::TrimSpace(written)); }

// A percentage as the certificate writes it: «8», «12,5».
std::string scriviPct(double v) {
  const long tenths = std::lround(v * 10);
  return tenths % 10 == 0 ? std::to_string(tenths / 10) : std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

}  // namespace

AcuitaCorretta acuitaCorrettaNellaFrase(std::string_view s) {
  AcuitaCorretta out;
  const std::vector<PezzoVisus> p = pezziVisus(s);
  VoceVisus eye = VoceVisus::Valore;  // none yet
  for (size_t i = 0; i < p.size(); ++i) {
    if (occhio(p[i].voce)) eye = p[i].voce;
    if (p[i].voce != VoceVisus::Valore || !occhio(eye)) continue;
    // Whether this value is with correction: the word right after it within its clause
    // («OD 7/10 corretto»), else the last such word before it («visus corretto OD 1/20»), else
    // the first after it before a semicolon («OD 1/20, OS 1/10 con correzione»).
    std::optional<VoceVisus> state;
    for (size_t j = i + 1; j < p.size() && !state; ++j) {
      if (p[j].voce == VoceVisus::Valore || occhio(p[j].voce) || chiudeInciso(s, p[i].fine, p[j].inizio)) break;
      if (correzione(p[j].voce)) state = p[j].voce;
    }
    for (size_t j = i; j-- > 0 && !state;)
      if (correzione(p[j].voce)) state = p[j].voce;
    for (size_t j = i + 1; j < p.size() && !state; ++j) {
      if (s.substr(p[i].fine, p[j].inizio - p[i].fine).find(';') != std::string_view::npos) break;
      if (correzione(p[j].voce)) state = p[j].voce;
    }
    if (state != VoceVisus::ConCorrezione) continue;
    auto keep = [&](double& value, std::string& written) {
      if (p[i].valore > value) value = p[i].valore, written = scriviAcuita(p[i].scritto);
    };
    if (eye == VoceVisus::OcchioDestro || eye == VoceVisus::Entrambi) keep(out.od, out.odScritto);
    if (eye == VoceVisus::OcchioSinistro || eye == VoceVisus::Entrambi) keep(out.os, out.osScritto);
  }
  return out;
}

bool visusPienoNellaFrase(std::string_view s, bool& od, bool& os) {
  const std::vector<PezzoVisus> p = pezziVisus(s);
  VoceVisus eye = VoceVisus::Valore;  // none yet
  bool below = false;
  for (const auto& piece : p) {
    if (occhio(piece.voce)) eye = piece.voce;
    if (piece.voce != VoceVisus::Valore || !occhio(eye)) continue;
    if (piece.valore < 1) below = true;
    if (eye == VoceVisus::OcchioDestro || eye == VoceVisus::Entrambi) od = true;
    if (eye == VoceVisus::OcchioSinistro || eye == VoceVisus::Entrambi) os = true;
  }
  return !below;
}

double residuoBinocularePct(std::string_view s) {
  // The percentage written after the binocular field's word, within its clause: «residuo
  // perimetrico binoculare 8%», «campo visivo binoculare residuo pari al 45%».
  static const RE2 re(R"(binocular\w*[^.;%\d]{0,40}?(\d{1,3}(?:[.,]\d)?)\s*%)");
  std::string value;
  if (!RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re, &value)) return -1;
  auto v = text::ParseDecimal(value);
  return v && *v <= 100 ? *v : -1;
}

std::string categoriaLegge138(double occhioMigliore, double residuoPct) {
  constexpr double eps = 1e-9;
  int rank = -1;
  if (occhioMigliore >= 0) {
    if (occhioMigliore <= 0.005 + eps) rank = 4;
    else if (occhioMigliore <= 0.05 + eps) rank = 3;
    else if (occhioMigliore <= 0.1 + eps) rank = 2;
    else if (occhioMigliore <= 0.2 + eps) rank = 1;
    else if (occhioMigliore <= 0.3 + eps) rank = 0;
  }
  if (residuoPct >= 0) {
    const int byField = residuoPct < 3 ? 4 : residuoPct < 10 ? 3 : residuoPct < 30 ? 2 : residuoPct < 50 ? 1 : residuoPct < 60 ? 0 : -1;
    rank = std::max(rank, byField);
  }
  return rank < 0 ? "" : std::string(kCategorie[static_cast<size_t>(rank)]);
}

std::string parolaCategoriaVisiva(std::string_view key) {
  if (key == "cecita_assoluta") return "cecità assoluta";
  if (key == "cecita_parziale") return "cecità parziale";
  if (key == "ipovisione_grave") return "ipovisione grave";
  if (key == "ipovisione_medio_grave") return "ipovisione medio-grave";
  if (key == "ipovisione_lieve") return "ipovisione lieve";
  return "";
}

std::string chiaveCategoriaVisiva(std::string_view words) {
  for (std::string_view key : kCategorie)
    if (parolaCategoriaVisiva(key) == words) return std::string(key);
  return "";
}

std::optional<ScoreClinico> categoriaVisivaDaiReferti(const ClinicalProfile& profile) {
  // A sentence that names the acuity, its correction or the binocular field: «…; con correzione
  // OD 1/10, OS 2/10» is a sentence of its own after the semicolon.
  static const RE2 anchor(R"(\bvisus\b|acuit[aà]\s+visiva|\bbcva\b|binocular|(?:con|senza)\s+(?:la\s+)?(?:migliore\s+)?correzione)");
  return LetturaDelRefertoPiuRecente(profile, [&](const RefertoAnnotato& r) -> std::optional<ScoreClinico> {
    AcuitaCorretta eyes;
    double field = -1;
    for (const std::string& lower : FrasiDelPazienteRe(r, anchor)) {
      const AcuitaCorretta a = acuitaCorrettaNellaFrase(lower);
      if (a.od > eyes.od) eyes.od = a.od, eyes.odScritto = a.odScritto;
      if (a.os > eyes.os) eyes.os = a.os, eyes.osScritto = a.osScritto;
      if (const double f = residuoBinocularePct(lower); f >= 0 && (field < 0 || f < field)) field = f;
    }
    // The better eye is known only when both are.
    const double better = eyes.od >= 0 && eyes.os >= 0 ? std::max(eyes.od, eyes.os) : -1;
    const std::string key = categoriaLegge138(better, field);
    if (key.empty()) return std::nullopt;
    ScoreClinico s;
    s.Nome = "Categoria visiva (legge 138/2001)";
    s.Stadio = parolaCategoriaVisiva(key);
    s.Valore = better >= 0 ? better : field;
    std::vector<std::string> parts;
    if (better >= 0) parts.push_back("visus corretto OD " + eyes.odScritto + ", OS " + eyes.osScritto);
    if (field >= 0) parts.push_back("residuo perimetrico binoculare " + scriviPct(field) + "%");
    s.Descrizione = s.Stadio + ": " + text::Join(parts, "; ");
    s.Origine = r.NomeFile;
    return s;
  });
}

CampoInGradi campoResiduoInGradi(std::string_view s) {
  CampoInGradi out;
  // Only a sentence about a field left by a restriction: «residuo», «tubulare», «centrali»,
  // «concentrico».
  // A concentric restriction names the field itself, as the clause of the other eye writes it
  // after a semicolon («CV: OD residuo tubulare 5 gradi; OS restringimento concentrico a 20 gradi»).
  static const RE2 field(R"(campo\s+visiv|\bcv\b|perimetri|restringimento\s+concentric)"),
      restricted(R"(residu|tubular|restring|ristrett)");
  const re2::StringPiece sp(s.data(), s.size());
  if (!RE2::PartialMatch(sp, field) || !RE2::PartialMatch(sp, restricted)) return out;
  // Groups: 1 right eye, 2 left eye, 3 both eyes, 4 degrees.
  static const RE2 pieces(
      R"((occhio\s+destro\b|\bo\.\s?d\.|\bod\b)|(occhio\s+sinistro\b|\bo\.\s?s\.|\bos\b)|)"
      R"((\boo\b|entramb\w*|\bambo\b|\bbilateral\w*|\bbinocular\w*)|)"
      R"(\b(\d{1,2}(?:[.,]\d)?)\s*(?:°|gradi\b))");
  struct Pezzo {
    int eye;  // 1 right, 2 left, 3 both, 0 a value
    size_t at, end;
    double value;
    bool below = false;  // written as a bound the field stays under
  };
  std::vector<Pezzo> p;
  re2::StringPiece in = sp;
  std::string od, os, oo, deg;
  while (RE2::FindAndConsume(&in, pieces, &od, &os, &oo, &deg)) {
    const size_t end = static_cast<size_t>(in.data() - s.data());
    const size_t at = end - std::max({od.size(), os.size(), oo.size()});
    if (!od.empty()) p.push_back({1, at, end, -1});
    else if (!os.empty()) p.push_back({2, at, end, -1});
    else if (!oo.empty()) p.push_back({3, at, end, -1});
    else if (auto v = text::ParseDecimal(deg); v && *v <= 60) {
      // A loss in degrees («ridotto di 30°», «riduzione … di 20°») is no field left.
      const size_t from = end > 48 ? end - 48 : 0;
      const std::string_view lead = s.substr(from, end - from);
      static const RE2 loss(R"((?:ridott\w*|riduzione|perdita|deficit)\b[^°]*\bdi\s+\d{1,2}(?:[.,]\d)?\s*(?:°|gradi)$)");
      // Nor is the extent an exam explores («perimetria computerizzata 30° centrali»).
      static const RE2 exam(R"((?:perimetri\w*|computerizzat\w*|humphrey|programma|strategia|esame)\W+(?:\w+\W+)?\d{1,2}(?:[.,]\d)?\s*(?:°|gradi)$)");
      const re2::StringPiece leadSp(lead.data(), lead.size());
      // «< 10°», «inferiore a 10 gradi», «meno di 10°»: the field stays under the figure.
      static const RE2 bound(R"((?:<|\binferiore\s+a(?:i)?|\bmeno\s+di|\bsotto\s+i)\s*\d{1,2}(?:[.,]\d)?\s*(?:°|gradi)$)");
      if (!RE2::PartialMatch(leadSp, loss) && !RE2::PartialMatch(leadSp, exam))
        p.push_back({0, end, end, *v, RE2::PartialMatch(leadSp, bound)});
    }
  }
  // A value belongs to the eye named right after it («7° in OD»), else to the last eye named
  // before it («OD 7°»), else to the first named after it.
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].eye != 0) continue;
    int eye = 0;
    if (i + 1 < p.size() && p[i + 1].eye != 0) {
      static const RE2 joint(R"(\s*(?:in|a|ad|all'|nell'|per|dell'|\()\s*)");
      const std::string_view gap = s.substr(p[i].end, p[i + 1].at - p[i].end);
      if (RE2::FullMatch(re2::StringPiece(gap.data(), gap.size()), joint)) eye = p[i + 1].eye;
    }
    for (size_t j = i; j-- > 0 && !eye;)
      if (p[j].eye != 0) eye = p[j].eye;
    for (size_t j = i + 1; j < p.size() && !eye; ++j)
      if (p[j].eye != 0) eye = p[j].eye;
      else break;
    // The wider of two figures for one eye; at the same figure a bound is the narrower.
    auto keep = [&](double& v, bool& below) {
      if (v < 0 || p[i].value > v || (p[i].value == v && !p[i].below)) below = p[i].below;
      v = v < 0 ? p[i].value : std::max(v, p[i].value);
    };
    if (eye == 1 || eye == 3) keep(out.od, out.odSotto);
    if (eye == 2 || eye == 3) keep(out.os, out.osSotto);
  }
  return out;
}

bool vistaPienaDaiReferti(const ClinicalProfile& profile) {
  static const RE2 anchor(R"(\bvisus\b|acuit[aà]\s+visiva|\bbcva\b)");
  const std::optional<bool> full = LetturaDelRefertoPiuRecente(profile, [&](const RefertoAnnotato& r) -> std::optional<bool> {
    bool od = false, os = false, pieno = true;
    for (const std::string& lower : FrasiDelPazienteRe(r, anchor)) pieno = visusPienoNellaFrase(lower, od, os) && pieno;
    if (!od || !os) return std::nullopt;
    return pieno;
  });
  return full.value_or(false) && !campoInGradiDaiReferti(profile);
}

std::optional<CampoInGradi> campoInGradiDaiReferti(const ClinicalProfile& profile) {
  static const RE2 anchor(R"(campo\s+visiv|\bcv\b|perimetri|restringimento\s+concentric)");
  return LetturaDelRefertoPiuRecente(profile, [&](const RefertoAnnotato& r) -> std::optional<CampoInGradi> {
    CampoInGradi f;
    for (const std::string& lower : FrasiDelPazienteRe(r, anchor)) {
      const CampoInGradi c = campoResiduoInGradi(lower);
      // The narrower of two sentences' figures; at the same figure a bound is the narrower.
      auto keep = [](double& v, bool& below, double other, bool otherBelow) {
        if (other < 0) return;
        if (v < 0 || other < v) v = other, below = otherBelow;
        else if (other == v) below = below || otherBelow;
      };
      keep(f.od, f.odSotto, c.od, c.odSotto);
      keep(f.os, f.osSotto, c.os, c.osSotto);
    }
    if (f.od < 0 && f.os < 0) return std::nullopt;
    f.fonte = r.NomeFile;
    return f;
  });
}

void ApplicaCategoriaVisiva(ClinicalProfile& profile) {
  const std::optional<ScoreClinico> s = categoriaVisivaDaiReferti(profile);
  if (!s) return;
  profile.ScoreClinici[std::string(kScoreCategoriaVisiva)] = *s;
  struct Voce {
    std::string_view key, label, code;
  };
  static constexpr Voce kVoci[] = {
      {"cecita_assoluta", "Cecità assoluta bilaterale", "369.01"},
      {"cecita_parziale", "Cecità parziale bilaterale", "369.00"},
      {"ipovisione_grave", "Ipovisione binoculare grave", "369.20"},
      {"ipovisione_medio_grave", "Ipovisione binoculare medio-grave", "369.20"},
      {"ipovisione_lieve", "Ipovisione binoculare lieve", "369.20"},
  };
  const auto voce = std::ranges::find(kVoci, std::string_view(chiaveCategoriaVisiva(s->Stadio)), &Voce::key);
  if (voce == std::end(kVoci)) return;
  bool changed = false;
  for (auto& c : profile.Condizioni) {
    // The blindness of one eye is no category of the law, which reads both.
    if ((c.Nome != "ipovisione" && c.Nome != "cecita") || text::TrimSpace(c.CodiceICD9).starts_with("369.6")) continue;
    c.Label = std::string(voce->label);
    c.CodiceICD9 = std::string(voce->code);
    // The category reads both eyes and is the grade: no side, no other grade beside it.
    c.Modifiers.Lato.clear();
    c.Modifiers.Stadio.clear();
    changed = true;
  }
  if (changed) resyncCodiciToConditions(profile);
}

}  // namespace breluna::engine
