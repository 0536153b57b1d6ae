// The extended clinical scores: what the profile knows of a patient (the conditions found, the
// latest laboratory and vital values, habits, age, sex and the antithrombotic drugs taken)
// becomes up to nineteen standard scores, each only when the data it needs are there:
// CHA2DS2-VASc, HAS-BLED, Charlson, FIB-4, APRI, NEWS2, Wells DVT, SOFA, CIRS, MNA-SF, Braden,
// and the recorded scales Barthel, Tinetti, GDS-15, IADL, HAM-D, MIDAS, BMI and modified Rankin.
//
//   std::map<std::string, bool> conds = {{"fibrillazione_atriale", true}};
//   auto scores = CalcolaScoreEstesi(labs, conds, profile.Lifestyle, profile.Eta, profile.Sesso,
//                                    FarmaciEmorragiciDaTerapie(profile.Terapie));
//   // a man of 60 with atrial fibrillation alone: scores.at("CHA2DS2-VASc").Stadio == "Basso"
//
// Point tables, thresholds and texts live in scores.cpp; no document is read. Conditions are
// matched by exact name. A value is usable only when its name is in the laboratory map and its
// text reads (parseLabFloat) as a number above 0; units are not read, every threshold is in the
// score's conventional unit. The tables follow the published instruments (CHA2DS2-VASc bands
// by sex, HAS-BLED L and D items, Charlson higher tier only, NEWS2 on oxygen saturation, CIRS
// indices over 13 systems, GDS-15 moderate band), cut down to what the reports can tell: items
// that no report finding decides are left out or scored as normal ("parziale" in the texts).
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The stage of a score whose inputs are mostly missing: no band is given, the description names
// the parameters it had and `Valore` holds the partial total, which no alert reads.
inline constexpr std::string_view kStadioDatiInsufficienti = "dati insufficienti";

// The drugs that HAS-BLED weighs, which the conditions do not show.
struct FarmaciEmorragici {
  bool AntagonistaVitK = false;      // a vitamin-K antagonist (ATC B01AA): the INR counts as labile
  bool AntiaggreganteOFans = false;  // an antiplatelet (B01AC) or an NSAID (M01A): the D drug item
};

// The drugs of HAS-BLED from the ATC codes of the therapies' drugs (trimmed, any case). Drugs
// without a code count for nothing.
FarmaciEmorragici FarmaciEmorragiciDaTerapie(const std::vector<ProfiloTerapia>& terapie);

// The scores by key ("CHA2DS2-VASc", "HAS-BLED", "Charlson", "FIB-4", "APRI", "NEWS2",
// "Wells-DVT", "SOFA", "CIRS", "MNA-SF", "Braden", "Barthel", "Tinetti", "GDS-15", "IADL", "HAM-D", "MIDAS", "BMI",
// "Rankin"); a score whose data are missing is absent, and the map is empty when none applies.
// labs: values by canonical name (only Valore is read); conds: a condition is present when its
// name maps to true; eta: whole years, 0 when unknown; sesso: "F" for a woman, empty when
// unknown. Reads its inputs only, keeps no state and never fails.
std::map<std::string, ScoreClinico> CalcolaScoreEstesi(const std::map<std::string, ProfiloValore>& labs,
                                                       const std::map<std::string, bool>& conds,
                                                       const std::optional<LifestyleProfile>& lifestyle, int eta,
                                                       const std::string& sesso, FarmaciEmorragici farmaci = {});

// Stores the extended clinical scores of these values and conditions (with the profile's
// habits, age, sex and the antithrombotic drugs of its therapies) into p.ScoreClinici, each
// replacing an entry of the same name.
void mergeScoreEstesi(ClinicalProfile& p, const std::map<std::string, ProfiloValore>& labs,
                      const std::set<std::string>& conditions);
// Recomputes the extended clinical scores from p.ValoriLab and the names of p.Condizioni after
// the demographics have changed age or sex, then re-checks the scale agreement. Nothing happens
// without scores; the profile's own scores are not recomputed, and an extended score that the
// new computation no longer yields stays as it was.
void RecalcScoreEstesi(ClinicalProfile& p);

}  // namespace breluna::engine
