// Label agreement rules: whether a modifier may be written next to a condition's label (number
// and gender of qualifiers, qualifiers that contradict the label, conditions that take no side or
// no anatomical site), and the word lists of the profile's label-rule filters. The rules live in
// label_number_agreement.json, read once at start into the tables below.
//
//   if (!isQualifierIncompatible(lowerLabel, qualifier)) ... append it
//   std::string q = normalizeQualifierNumber("croniche", "Gastrite");   // "cronica"
//
// Callers pass labels already lower-cased; tests are plain byte substring or prefix tests. With
// the document missing or malformed every table is empty: each predicate answers false and each
// normaliser returns its input.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The document as loaded: strings trimmed and (map values apart) lower-cased, empties dropped,
// map keys whose lists end up empty dropped.
struct labelNumberAgreementFile {
  std::vector<std::string> SingularOrgans;
  std::set<std::string> PluralMarkerWords;
  std::map<std::string, std::string> PluralToSingular;
  std::set<std::string> InternalQualifiers;
  std::map<std::string, std::vector<std::string>> IncompatibleQualifierPairs;
  std::vector<std::string> SystemicNoLateralization;
  std::vector<std::string> SystemicNoSite;
  std::vector<std::string> CondNoVertebralSite;
  std::map<std::string, std::vector<std::string>> QualifierIncompatCondSpecific;
  std::map<std::string, std::vector<std::string>> CondRequiresDirectEvidence;
  std::set<std::string> CondResolvedEligible;
  std::vector<std::string> ResolvedTemporalPatterns;
  std::vector<std::string> CondUncertaintyMarkers;
  std::set<std::string> CondBlockedByUncertainty;
  std::vector<std::string> CondUncertaintyConfirmCues;
  std::vector<std::string> CondQualifBeforeSite;
  std::map<std::string, std::string> QualifierPrefixNormalize;
  std::set<std::string> CondLockedOneAnatomicSite;
  std::set<std::string> AnatomicSitesArti;
};

// Read-only after start.
extern labelNumberAgreementFile labelAgreement;

// Stage 2 loader. A document that does not parse leaves every table empty and fails as an
// optional document (one log line, the start goes on).
startup::LoadResult loadLabelNumberAgreement(const jsondoc::Source& docs = {});

// The label's first word is a noun that is always plural («Esiti …», «Metastasi …»): a verb or an
// article before the label agrees with it in the plural.
bool labelIsPlural(std::string_view label);

// The label contains an entry of the list (anywhere, not only at its start).
bool labelIsSingularOrgan(std::string_view label);
bool labelIsSystemicNoLateralization(std::string_view label);
bool labelIsSystemicNoSite(std::string_view label);
bool labelIsNoVertebralSite(std::string_view label);

// The qualifier, trimmed and lower-cased, is an internal flag never shown.
bool isInternalQualifier(std::string_view qualifier);
// Some key the label contains lists a prefix the lower-cased qualifier starts with.
bool isQualifierIncompatible(std::string_view label, std::string_view qualifier);
// The same, counting only prefixes of several words ("in atto", "in terapia").
bool isQualifierIncompatibleMultiWord(std::string_view label, std::string_view qualifier);
// The condition-specific table; the qualifier is compared as given.
bool isQualifierIncompatibleCondSpecific(std::string_view label, std::string_view qualifier);

// The direct-evidence markers of a condition name (trimmed, lower-cased); empty for others.
std::vector<std::string> condRequiresMarkers(std::string_view name);
// The lower-cased label starts with a condition whose qualifier goes before the site.
bool condRequiresQualifBeforeSite(std::string_view label);
// The trimmed, lower-cased label starts with a lesion confined to one limb segment.
bool condIsLockedOneAnatomicSite(std::string_view label);
// The completed form of a bare qualifier («remissione» → «in remissione»), else it unchanged.
std::string applyQualifierPrefixNormalize(std::string_view qualifier);
// A plural qualifier in the singular for a singular label; unchanged for intrinsically plural
// labels («Metastasi …») and acronyms («BPCO»). An upper-case initial is kept.
std::string normalizeQualifierNumber(std::string_view qualifier, std::string_view label);

}  // namespace breluna::engine
