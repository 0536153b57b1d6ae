// The cardiac phenotype: the kind of heart failure the reports document (both ventricles, the
// right ventricle, or the three left-ventricular classes by ejection fraction), read only from
// words and fractions written in them. The vocabulary, thresholds and labels come from
// `cardiac_phenotype.json`; the LVEF score reads the thresholds too:
//
//   if (auto ph = DeriveCardiacPhenotype(profile)) profile.CardiacPhenotype = *ph;
//   const LvefThresholds& t = lvefThresholds();
//
// A document that does not parse keeps the shipped thresholds (a zero threshold would call an
// ejection fraction of 20% preserved) and leaves the trigger lists empty.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct LvefThresholds {
  int HfrefMax = 40;        // highest fraction that counts as reduced
  int HfmrefMax = 49;       // highest fraction that counts as mildly reduced
  int HfpefMin = 50;        // lowest fraction that counts as preserved
  int HfrefSevereMax = 35;  // highest fraction that counts as severely reduced
};

const LvefThresholds& lvefThresholds();

// The LVEF score's stage and its sentence for a fraction: a reduced one is severe up to
// HfrefSevereMax and moderate above it. A grade the report writes beside a reduced fraction
// («lieve», «moderato», «severo») is the stage as written: the physician who measured it chose
// the word, and a band of ours would only contradict it.
struct LvefStage {
  std::string Stadio;
  std::string Testo;
};
LvefStage LvefStageOf(int fraction, std::string_view writtenGrade = {});

// Start-up step (optional document): reads the triggers, thresholds and labels. A document that
// does not parse, or a threshold that is not an integer, fails the document; a missing key keeps
// the shipped threshold.
startup::LoadResult loadCardiacPhenotype(const jsondoc::Source& docs = {});

// The phenotype from the conditions' texts (and the attached documents, when any), without a
// resolved ejection fraction.
std::optional<CardiacPhenotype> DeriveCardiacPhenotype(const ClinicalProfile& profile);

// As above; a resolved fraction of confidence "alta" and above 0 decides before the stage texts.
// The biventricular and right-ventricular triggers take precedence over any fraction.
std::optional<CardiacPhenotype> DeriveCardiacPhenotypeWithResolvedFE(const ResolvedFE* resolved,
                                                                     const ClinicalProfile& profile);

// True when `text` contains any of the phrases (plain substring).
bool hasAnyTrigger(std::string_view text, const std::vector<std::string>& phrases);

// The ejection fraction written after the first "fe" of a stage text (0..100), or -1.
int extractFENumber(std::string_view stadio);

}  // namespace breluna::engine
