// Progression families: a progressive disease appears in the reports under several condition
// names or several times over the years (kidney disease at successive stages, ischaemic heart
// disease followed by heart failure, an active tumour later in remission). The certificate shows
// the present state, so the members of one family collapse into one winner that keeps every
// other member as a dated step of its `Storia`; the narratives turn that history into short
// Italian phrases for the decorso section.
//
//   loadProgressionFamilies();                                   // once, at start
//   auto kept = collapseProgressionFamilies(profile.Condizioni);  // run through runTrackedPass
//   std::string s = buildProgressionShort(kept.front());          // "progr. 2015, 2018, 2020, 2023"
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct progressionFamilyRule {
  std::string name;
  std::vector<std::string> chain;  // least to most advanced
  std::string select;              // "most_recent", "most_severe"; anything else: most severe, no chain
  std::vector<std::string> precedenceIfSameDate;
  std::string stagesFromScore;  // loaded, read by nothing
  bool showHistory = false;     // loaded, read by nothing
  bool sameSiteRequired = false;
  // Members of one condition that differ only by their site (the knee's and the hip's arthrosis)
  // are two conditions, not two stages: they are not collapsed into each other.
  bool sitesStayApart = false;
  std::vector<std::string> collapseOnlyIfWinnerIs;
  // Members that name the disease's type (Alzheimer's among the dementias) rather than a stage:
  // at equal gravity such a member keeps the family's name whatever the dates of the others.
  std::vector<std::string> namedTypes;
};

struct progressionFamiliesConfig {
  std::vector<progressionFamilyRule> families;  // document order
};

// Reads progression_families.json; a document that does not parse leaves no family loaded.
startup::LoadResult loadProgressionFamilies(const jsondoc::Source& docs = {});
const progressionFamiliesConfig& progressionFamilies();

// A new list without the absorbed members, the others in input order; each winner carries its
// new history steps, the sources it lacked and the members' derivations (tagged
// "progression_family:<family>"). Lists of fewer than 2 conditions come back unchanged.
std::vector<ProfiloCondizione> collapseProgressionFamilies(const std::vector<ProfiloCondizione>& conds);

// The winner's position in `conds` among `members` (positions in `conds`); -1 without members.
int selectWinner(const std::vector<ProfiloCondizione>& conds, const std::vector<int>& members,
                 const progressionFamilyRule& rule);

// +1 when a ranks above b, -1 when below, 0 when tied: gravity, then dated over undated, then the
// later date, then the later chain position, then the name first in byte order.
int compareMostSevere(const std::vector<std::string>& chain, const ProfiloCondizione& a, const ProfiloCondizione& b);

// The members of the largest group sharing the first three digits of their code (equal sizes:
// the group whose first member comes first); empty when that group has fewer than 2 members.
// Fewer than 2 members come back unchanged.
std::vector<int> filterBySameSite(const std::vector<ProfiloCondizione>& conds, const std::vector<int>& members);

// "in progressione documentata dal 2019" / "con progressione documentata dal 2019" /
// "con progressione clinica documentata"; "" without history.
std::string buildProgressionNarrative(const ProfiloCondizione& c);

// Whether the condition's history steps are stages the reports wrote of it at different times (a
// family's milder member or another site taken in), rather than years its anamnesis names.
bool hasProgressionSteps(const ProfiloCondizione& c);
// "progr. 2015, 2018, 2020, 2023" / "progr. dal 2020" / "progr. documentata"; "" without history.
std::string buildProgressionShort(const ProfiloCondizione& c);

}  // namespace breluna::engine
