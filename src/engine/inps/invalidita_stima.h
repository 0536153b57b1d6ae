// Estimate of the patient's total civil invalidity from the finished clinical profile: each
// condition is admitted with its DM 5/2/1992 percentage (LookupInpsPctWithProfile) or excluded
// with the reason, the admitted ones are combined (CalcolaInvaliditaSimulata), and a confidence
// band says how much of the admitted weight rests on the decree or on curated values rather
// than on the catalogue's gravity.
//
//   InvaliditaStimaResult s = BuildInvaliditaStima(profile);
//   // s.ITPct 89.375, s.Step ends "IT finale stimata = 89.4%", s.ConfidenceBand "bassa"
//
// The estimate is a decision aid for the physician, never a certified value (kDisclaimerStima).
// It only reads the profile and the tables loaded at start-up.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "engine/inps/invalidita_calc.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

inline constexpr std::string_view kDisclaimerStima =
    "Stima orientativa basata su DM 5/2/1992. NON sostituisce la valutazione della commissione medica INPS. Il "
    "valore e' calcolato a partire dalle cond rilevate dall'engine (LookupInpsPct + Balthazard) e ha valore di "
    "supporto decisionale al MMG, non di certificato firmato.";

// A condition that received no value.
struct CondEsclusaIT {
  std::string Nome;
  std::string Label;
  std::string ICD9;  // as stored
  std::string Motivo;
};
// {"nome", "label", "icd9" (left out when empty), "motivo"}
Json ToJson(const CondEsclusaIT& c);

struct InvaliditaStimaResult {
  double ITPct = 0;
  std::string Modello = "misto";
  // Admitted, heaviest first (PesaPiuDi), ties in profile order; those the total does not count
  // are in SottoSoglia too, and StatoNellaStima tells the two apart for every view.
  std::vector<MinoraIP> Minorazioni;
  std::vector<MinoraIP> SottoSoglia;  // admitted, not counted by the total
  std::vector<CondEsclusaIT> Escluse;
  std::vector<std::string> Step;
  std::string Disclaimer{kDisclaimerStima};
  std::string ConfidenceBand = "n/d";  // "alta", "media", "bassa", "n/d"
  std::map<std::string, int> ConfidenceMix;  // lookup source -> rounded share of the admitted weight
  int UnvalidatedGravityWeightPct = 0;
  int UnvalidatedGravityCondsCount = 0;
};
// The keys "it_pct", "modello", "minorazioni", "sotto_soglia", "escluse", "step", "disclaimer",
// "confidence_band", "confidence_mix", "unvalidated_gravity_weight_pct" and
// "unvalidated_gravity_conds_count" (left out when 0); a list without elements is null.
Json ToJson(const InvaliditaStimaResult& r);

// Why a condition leaves no impairment to weigh, whatever percentage a voice would give it: a
// relative's disease, a healed one, a tumour over, a radiation finding or a grade-1 side effect
// without a deficit, an acute episode over or a self-limiting acute illness, a condition its own
// sentence calls mild and not limiting. "" when it is weighed. The estimate leaves such a
// condition out with this reason, and the certificate's invalidating test reads the same answer,
// so the two never disagree.
std::string MotivoSenzaMenomazione(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The condition's own sentences write a grade above the mildest (G2, «moderata», «severa») or a
// limit it leaves (a difficulty, a deficit, an aid, a fall): what a voice for an unread grade
// needs before it stands above the mildest one.
bool GradoOLimiteScritto(const ProfiloCondizione& cond);

// The numbered grade the condition's own sentences write right after its name, within its clause
// («polineuropatia … G2», «grado 3», «grado II»): 1-4, or
// 0 when none is written or two sentences write different ones (an unsure grade grades nothing).
int GradoNumericoScritto(const ProfiloCondizione& cond);

// The grade the condition's own sentences write beside its name when it stays below the severe
// one: a mild or moderate grade («lieve», «di grado moderato») or a range («lieve-moderato»,
// «moderata-severa», read at its lower end), as written. "" when none is written, or when a
// sentence writes it severe alone: then a severe voice may stand.
std::string GradoScrittoSottoIlGrave(const ProfiloCondizione& cond);

// A walking disorder is how a joint or nervous disease the decree grades by a voice of its own
// (fonteMalattia: the source of that disease's percentage) shows itself: beside it the disorder is
// no impairment of its own, and no diagnosis of its own either.
bool CamminoDellaMalattia(std::string_view disturbo, std::string_view malattia, std::string_view fonteMalattia);

// Admits or excludes each condition of the profile in order (checkbox-only ones, a relative's
// disease, a healed one and those without a value are excluded; one disease is counted once),
// combines the admitted percentages and rates the confidence.
// Never fails: without the DM tables every condition is excluded and the estimate is 0, "n/d".
InvaliditaStimaResult BuildInvaliditaStima(const ClinicalProfile& profile);

// The one order of the patient's impairments, which the estimate lists its items in and the
// certificate's diagnosi (and the decorso after it) its invalidating conditions: the higher
// percentage first, then the higher catalogue gravity. True when (pctA, gravitaA) goes before
// (pctB, gravitaB); a percentage below 0 (none) weighs 0. Ties are left to the caller's order.
bool PesaPiuDi(double pctA, int gravitaA, double pctB, int gravitaB);

// The condition's state in the estimate, the one answer every view writes: "contata" (an item
// the total counts), "non contata: <kMotivoSottoSoglia>" (below the threshold), "esclusa: <the
// reason>" (the same impairment counted once, a healed disease …), "esclusa" for a condition the
// estimate never saw.
std::string StatoNellaStima(const InvaliditaStimaResult& stima, const ProfiloCondizione& cond);

// The percentage the estimate gives the condition: its admitted item's, else pctDellaVoce, the
// look-up's the caller holds (LookupInpsPctWithProfile: a condition counted inside another keeps
// its own figure; -1 for none).
double PctNellaStima(const InvaliditaStimaResult& stima, const ProfiloCondizione& cond, double pctDellaVoce);

// One admitted condition as the confidence sees it.
struct PesoFonte {
  std::string Source;  // the lookup source
  int Pct = 0;
};
struct Confidenza {
  std::string Band;                  // "alta", "media", "bassa", "n/d"
  std::map<std::string, int> Mix;    // always the four admitting sources
};
// The band follows the rounded shares of the decree's and the curated percentages together:
// 70 or more "alta", below 40 "bassa", otherwise "media"; "n/d" with nothing admitted. A
// percentage below 1 weighs 1.
Confidenza computeConfidence(const std::vector<PesoFonte>& ammesse);

}  // namespace breluna::engine
