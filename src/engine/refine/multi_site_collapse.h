// Multi-site collapse: the condition matcher emits one condition per finding, so collapsed
// vertebrae at several levels or several broken ribs become one fracture condition per site.
// For the certificate they are one impairment: two or more conditions of one anatomical family
// are replaced by a single condition with a compact label and code, each site kept as a step of
// its history.
//
//   loadMultiSiteCollapse();                                   // once, at start
//   auto kept = ApplyMultiSiteCollapse(profile.Condizioni);    // run through runTrackedPass
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct multiSiteRule {
  std::string name;  // "vertebrale" switches on the osteoporotic test
  std::vector<std::string> triggerCondNames;
  std::vector<std::string> icd9Prefixes;
  std::vector<std::string> anatomicSubstringsInLabel;
  int minToCollapse = 0;  // below 2 the rule never fires
  std::string collapsedLabel;
  std::string collapsedICD9;
  int collapsedGravity = 0;
};

struct multiSiteCollapseConfig {
  std::vector<multiSiteRule> rules;  // document order
};

// Reads multi_site_collapse.json; a document that does not parse leaves no rule, and the pass
// then changes nothing.
startup::LoadResult loadMultiSiteCollapse(const jsondoc::Source& docs = {});
const multiSiteCollapseConfig& multiSiteCollapseRules();

// Every rule in document order, each on the result of the previous one. The input is not
// modified; lists of at most one condition come back unchanged.
std::vector<ProfiloCondizione> ApplyMultiSiteCollapse(const std::vector<ProfiloCondizione>& conds);

// The list without the rule's members and with their collapsed condition at the end, or the
// list unchanged when fewer than min_to_collapse (and fewer than 2) conditions match.
std::vector<ProfiloCondizione> applyRule(const std::vector<ProfiloCondizione>& conds, const multiSiteRule& rule);

// A trigger name (any case) whose code has one of the prefixes or whose label names one of the
// sites; a condition already carrying the collapsed label never matches again.
bool ruleMatches(const ProfiloCondizione& c, const multiSiteRule& rule);

// The collapsed condition ("esiti_frattura", confidence 85) gathering the members' sources,
// derivations, dates and one history step each.
ProfiloCondizione buildCollapsedCond(const std::vector<ProfiloCondizione>& conds, const std::vector<size_t>& members,
                                     const multiSiteRule& rule);

// True when the vertebral collapse reads as osteoporotic: osteoporosis in the profile; else not
// when a member speaks of trauma; else osteopenia in the profile or a member coded 733.x.
bool isOsteoporoticVertebralCollapse(const std::vector<ProfiloCondizione>& conds, const std::vector<size_t>& members);

}  // namespace breluna::engine
