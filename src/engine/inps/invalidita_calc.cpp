/*
 * Turns a list of impairments into one invalidity percentage together with the text lines that
 * explain it. CalcolaInvaliditaSimulata filters and groups the impairments by body system,
 * valoreSistema reduces each group to one value, and balthazard folds those values into the total.
 * All of them append to the same Step list, so the order of the calls is the order of the account.
 * Values are carried at full precision; formatPct rounds only the text. BuildInvaliditaStima takes
 * the total, the steps and the uncounted items from the result.
 */
#include "engine/inps/invalidita_calc.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/msgfmt.h"
#include "engine/inps/inps_pct_lookup.h"

namespace breluna::engine {
namespace {

constexpr double kSoglia = 10;  // an impairment alone in its system counts only above this

// The Balthazard combination of percentages: each further value acts on what is left.
double balthazard(double total, double v) { return total + v - total * v / 100; }

struct Sistema {
  std::string nome;
  double valore = 0;
};

// The value of one body system from its counted impairments (input order), writing its steps.
double valoreSistema(const std::string& sistema, const std::vector<const MinoraIP*>& membri,
                     std::vector<std::string>& step) {
  if (membri.size() == 1) {
    const MinoraIP& m = *membri.front();
    // A ceiling of 0 means none, so the percentage then passes unchanged, even above 100; the
    // caller caps the total. BuildInvaliditaStima fills MaxOrgano with 0.
    if (m.MaxOrgano > 0 && m.IPPct > m.MaxOrgano) {
      step.push_back("Apparato " + sistema + ": cond unica clampata al tetto organo (" + formatPct(m.MaxOrgano) + "%)");
      return m.MaxOrgano;
    }
    return m.IPPct;
  }
  double somma = 0, b = 0, tettoMax = 0;
  bool tuttiConTetto = true;
  for (size_t i = 0; i < membri.size(); ++i) {
    double v = membri[i]->IPPct;
    if (membri[i]->MaxOrgano > 0) {
      v = std::min(v, membri[i]->MaxOrgano);
      tettoMax = std::max(tettoMax, membri[i]->MaxOrgano);
    } else {
      tuttiConTetto = false;
    }
    somma += v;
    b = i == 0 ? v : balthazard(b, v);
  }
  // For 60 and 50 the sum is 110 and the Balthazard value 80, so the mean is 95. For 80 and 70
  // they are 150 and 94, and the mean of 122 is cut to 100 below.
  double media = (somma + b) / 2;
  double valore = media;
  // One member without a ceiling lifts the limit from the whole system, leaving only the cap at
  // 100. When all have one, the highest applies.
  if (tuttiConTetto && tettoMax < media) {
    valore = tettoMax;
    step.push_back("Apparato " + sistema + ": clamp al tetto organo (" + formatPct(tettoMax) + "%)");
  } else if (media > 100) {
    valore = 100;
    step.push_back("Apparato " + sistema + ": clamp implicito al 100% (concorrenti DM 1992)");
  }
  step.push_back("Apparato " + sistema + " (concorrenti, " + std::to_string(membri.size()) + " minorazioni): ST=" +
                 formatPct(somma) + "% + Balthazard=" + formatPct(b) + "% → media " + formatPct(valore) + "%");
  return valore;
}

}  // namespace

Json ToJson(const MinoraIP& m) {
  Json j = {{"cond_nome", m.CondNome}, {"label", m.Label}, {"ip_pct", m.IPPct}, {"apparato", m.Apparato}};
  PutIfNotEmpty(j, "max_organo", m.MaxOrgano);
  PutIfNotEmpty(j, "motivo_ammissione", m.MotivoAmmissione);
  // Both flags write the same "nota" key, so the unverified voice takes precedence when both are
  // set.
  if (m.DaVerificare) {
    j["da_verificare"] = true;
    j["nota"] = kNotaDaVerificare;
  } else if (m.Fallback) {
    j["fallback"] = true;
    j["nota"] = kNotaFallback;
  }
  return j;
}

std::string formatPct(double v) {
  if (!std::isfinite(v)) return "0.0";
  double r = std::round(v * 10) / 10;  // std::round rounds halves away from zero
  if (r == 0) r = 0;                   // no "-0"
  if (r == std::trunc(r)) return Sprintf("%.0f", r);
  return Sprintf("%.1f", r);
}

SimulazioneIT CalcolaInvaliditaSimulata(const std::vector<MinoraIP>& minorazioni) {
  SimulazioneIT out;
  if (minorazioni.empty()) return out;

  std::vector<MinoraIP> restanti;
  for (size_t i = 0; i < minorazioni.size(); ++i) {
    const MinoraIP& m = minorazioni[i];
    if (m.IPPct <= 0) {
      out.SottoSoglia.push_back(m);
      continue;
    }
    // The system name is rewritten on a copy, which is also what SottoSoglia receives for items
    // under the threshold.
    MinoraIP r = m;
    // Conditions without a body system never concur with each other.
    if (r.Apparato.empty() || r.Apparato == "altro")
      r.Apparato = "altro·" + (r.CondNome.empty() ? std::to_string(i) : r.CondNome);
    restanti.push_back(std::move(r));
  }
  if (restanti.empty()) {
    out.Step.push_back("Nessuna minorazione con IPPct > 0.");
    return out;
  }

  // The counts must be complete before the threshold test, because a small impairment is kept when
  // it has company: two of 8% in one system give a mean of 15.68.
  std::map<std::string, int> perSistema;
  for (const auto& m : restanti) ++perSistema[m.Apparato];
  std::map<std::string, std::vector<const MinoraIP*>> gruppi;  // ascending byte order of names
  for (const auto& m : restanti) {
    if (m.IPPct <= kSoglia && perSistema[m.Apparato] == 1) {
      out.SottoSoglia.push_back(m);
      continue;
    }
    // The groups point into restanti, which must not grow or be reordered from here on.
    gruppi[m.Apparato].push_back(&m);
  }
  // What the threshold leaves out is said in the account too: an item listed beside the total
  // must read as counted only when the total counts it.
  for (const auto& m : out.SottoSoglia)
    if (m.IPPct > 0)
      out.Step.push_back("Non contata: " + (m.Label.empty() ? m.CondNome : m.Label) + " " + formatPct(m.IPPct) +
                         "% (" + std::string(kMotivoSottoSoglia) + ")");
  if (gruppi.empty()) {
    out.Step.push_back("Nessuna minorazione supera la soglia di sbarramento del 10%.");
    return out;
  }

  std::vector<Sistema> sistemi;
  for (const auto& [nome, membri] : gruppi) sistemi.push_back({nome, valoreSistema(nome, membri, out.Step)});

  if (sistemi.size() == 1) {
    out.ITPct = std::min(sistemi.front().valore, 100.0);
    out.Step.push_back("IT finale = " + formatPct(out.ITPct) + "% (apparato unico).");
    return out;
  }
  // Names are unique map keys, so the tie-break fixes the order of the step lines completely.
  std::stable_sort(sistemi.begin(), sistemi.end(), [](const Sistema& a, const Sistema& b) {
    if (a.valore != b.valore) return a.valore > b.valore;
    return a.nome < b.nome;
  });
  out.Step.push_back("Coesistenti (apparati distinti, Balthazard iterativo):");
  double it = sistemi.front().valore;
  out.Step.push_back("  start IT = " + formatPct(it) + "% (" + sistemi.front().nome + ")");
  for (size_t i = 1; i < sistemi.size(); ++i) {
    // With 75, 50 and 15 the total goes from 75 to 87.5 to 89.375, and the last step line shows
    // 89.4.
    it = balthazard(it, sistemi[i].valore);
    out.Step.push_back("  + " + formatPct(sistemi[i].valore) + "% (" + sistemi[i].nome + ") → IT = " + formatPct(it) + "%");
  }
  out.ITPct = std::min(it, 100.0);
  out.Step.push_back("IT finale stimata = " + formatPct(out.ITPct) + "%");
  return out;
}

}  // namespace breluna::engine
