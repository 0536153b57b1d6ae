// The resolved-state document: markers that say a condition was operated on, removed or has
// healed, the activity markers that keep it, and the side tokens of a mention. Read once at start
// from resolved_temporal.json. The profile's resolved-temporal label filter reads its
// activity markers; the document-level resolver reads the whole record.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Markers and tokens are kept as written (spaces inside them count) and compared with a
// lower-cased text. A missing or malformed document leaves everything empty and zero.
struct resolvedTemporalFile {
  int MinKeywordLen = 0;
  int PrefixGapMax = 0;
  std::string SentenceBoundary;
  std::vector<std::string> PostfixMarkers;
  std::vector<std::string> PrefixMarkers;
  std::vector<std::string> ProcedureMarkers;
  std::set<std::string> ConnectorTokens;  // lower-cased at load
  std::vector<std::string> ActivityMarkers;
  std::vector<std::string> LatoDxTokens;
  std::vector<std::string> LatoSnTokens;
  std::vector<std::string> LatoBilatTokens;
  std::vector<std::string> NeverRemoveConditions;
  // The openings of the assertion triggers that say a condition healed («guarit», «risolt»),
  // as against one only past («pregresso»).
  std::vector<std::string> HealingTriggers;
  // The openings of the triggers that deny the diagnosis itself («non confermata», criteria «non
  // soddisfatti»), as against a sign absent today.
  std::vector<std::string> ExclusionTriggers;
  // An episode written as the only one (isolation words before the name) and closed in the same
  // sentence (closing words, a denied recurrence) is history, even of a disease that may recur.
  std::vector<std::string> IsolatedEpisodeOpeners;
  std::vector<std::string> IsolatedEpisodeClosers;
  // Without an isolation word, an episode is closed when a word that ends it follows the name
  // («cardiovertita nel 2020») and its sentence denies any recurrence («non recidive»).
  std::vector<std::string> EpisodeEnders, RecurrenceDenied;
  // A lesion of the foot (LimbLesions, by condition name; its sentence names one of DistalSites
  // and a side) is taken away by an amputation done on that side at one of MajorAmputationLevels
  // («amputazione transtibiale destra»): what stays is the amputation.
  std::set<std::string> LimbLesions;
  std::vector<std::string> DistalSites, AmputationWords, MajorAmputationLevels;
  // The variant words of a disease that name such a lesion («gangrena» of an arteriopathy): once
  // the amputation took every mention of it away, the disease keeps the code its other words give.
  std::vector<std::string> LimbLesionVariants;
  // Words of a residue a surgical correction left (a shunt, a gradient), and the negations that
  // deny it within NegatedResidueReach bytes before.
  // A residue word followed by what healing leaves (ScarWords: «residua cicatrice») says the
  // lesion healed, not that something of it is still active.
  std::vector<std::string> ResidueWords, ResidueNegations, ScarWords;
  int NegatedResidueReach = 30;
  // A fracture the reports only call healed (a word of healing, or an opening of
  // HealedFractureTriggers: «consolidata»), with no sentence that writes what it left (HealedFractureResidues:
  // «esiti», a bad position, a limitation), is history, though its condition (one of
  // HealedFractureConditions) names the after-effects.
  std::set<std::string> HealedFractureConditions;
  std::vector<std::string> HealedFractureTriggers, HealedFractureResidues;
  // A trouble a drug gives (one of DrugEffectConditions) written only as the reason the drug was
  // stopped or changed: a stop verb (DrugStopVerbs), then in the same clause a cause word
  // (DrugStopCauses) at most DrugStopCauseReach bytes before the trouble's name, the verb at most
  // DrugStopVerbReach bytes before the cause word («donepezil interrotto nel 2024 per comparsa di
  // bradicardia») is a past side effect, not a condition now.
  std::set<std::string> DrugEffectConditions;
  std::vector<std::string> DrugStopVerbs, DrugStopCauses;
  int DrugStopCauseReach = 30, DrugStopVerbReach = 50;
  // A minor injury (one of CountedEventInjuries) told inside a count of events: the sentence
  // names the events (CountedEvents: «tre cadute») and, at most CountedEventReach bytes before
  // the injury, an opening that picks one of them (CountedEventAsides: «in una delle quali»); no
  // word of a serious injury (CountedEventSerious: a haematoma, a bleed) stands in it.
  std::set<std::string> CountedEventInjuries;
  std::vector<std::string> CountedEvents, CountedEventAsides, CountedEventSerious;
  int CountedEventReach = 60;
  // A minor injury of a fall (one of NegativeImagingInjuries) whose every report images the
  // part it struck and finds nothing: a sentence of the report names the imaging
  // (NegativeImagingExams: «TC encefalo», «TC negativa») and writes it negative
  // (NegativeImagingFindings: «negativa», «non lesioni»). A lesion the profile holds
  // (NegativeImagingLesions: a bleed, an intracranial lesion, a concussion) keeps it.
  std::set<std::string> NegativeImagingInjuries, NegativeImagingLesions;
  std::vector<std::string> NegativeImagingExams, NegativeImagingFindings;
  // A mood episode (one of PastMoodConditions) of a patient whose profile holds another major
  // psychiatric disorder (PastMoodCurrentDisorders) is history when every mention of the patient
  // stands in a sentence that dates it in the past (a year before its report's, an age «a 19
  // anni», or one of PastMoodDating) and ends its care (PastMoodCareEnded: the drug stopped, a
  // remission), with no activity marker once the denied recurrences are taken out.
  std::set<std::string> PastMoodConditions, PastMoodCurrentDisorders;
  std::vector<std::string> PastMoodDating, PastMoodCareEnded;
  // A deficit of a function ends when a report, after its last mention of the deficit, writes the
  // function restored or its test passed in other words than the deficit's name («test di
  // deglutizione superato», «dieta libera»): one row per function, the deficits (condition names)
  // it ends, the words of the function and the words that say it restored. A clause that denies
  // the restoration (RestoredFunctionNegations before the word) or holds a reserve
  // (RestoredFunctionReserves: «parziale», «con addensanti») restores nothing.
  struct FunzioneRipristinata {
    std::set<std::string> Conditions;
    std::vector<std::string> FunctionWords, RestoredWords;
  };
  std::vector<FunzioneRipristinata> RestoredFunctions;
  // A lesion of the skin (SiteLesions, by condition name) that a newer report tells healed in
  // words of its kind (SiteLesionKinds: «lesione», «ulcera») and of the site its label names
  // («lesione sacrale guarita»), though the catalogue holds no keyword for those words. A clause
  // that tells the healing unfinished (UnfinishedHealing: «in via di», «non ancora») heals nothing.
  std::set<std::string> SiteLesions;
  std::vector<std::string> SiteLesionKinds, UnfinishedHealing;
  // An acute infection (TreatedInfections, by condition name) whose name a report follows, in its
  // sentence, with words of a cure given (InfectionTreatments: «trattata con antibiotico») is the
  // episode of that report, over once a newer report follows it without naming it as of its day.
  std::set<std::string> TreatedInfections;
  std::vector<std::string> InfectionTreatments;
  std::vector<std::string> RestoredFunctionNegations, RestoredFunctionReserves;
};

extern resolvedTemporalFile resolvedTemporal;

// Stage 2 loader; a document that does not parse fails as an optional document. Non-positive
// numbers and an empty boundary set take their defaults (5, 42, ".;" and a line break).
startup::LoadResult loadResolvedTemporal(const jsondoc::Source& docs = {});

// The document-level resolver: over the joined lower-cased text of all the profile's documents,
// an eligible condition (the label-agreement list) is dropped when a resolution marker governs
// one of its catalogue keywords («esiti di ernia inguinale», «cataratta operata»,
// «ernioplastica per ernia inguinale»), unless some mention's sentence shows activity
// («recidiva», «in fase attiva») or the resolution is on one side while the other side is still
// affected. A disease coded by the variant of a limb lesion that the limb's amputation took away
// takes the code and label its other words support (resolvedTemporalFile::LimbLesionVariants).
// Any other condition, a tumour's aside, is dropped when the record says it healed: a
// mention of it is asserted over by a healing trigger and none is asserted present (a relapse, a
// report that lists it still). Removals are recorded as "reperto_risolto".
void ResolveTemporalResolved(ClinicalProfile& profile);

// Side of a mention: "dx", "sn", "bilat" or "".
std::string occLatoAt(std::string_view sentence);
std::string_view resTempSentence(std::string_view text, size_t start, size_t end);
bool resTempGapOnlyConnectors(std::string_view gap);
bool kwIsResolvedAt(std::string_view text, size_t start, size_t end);
bool temporalIsResolved(std::string_view text, std::string_view condName);

}  // namespace breluna::engine
