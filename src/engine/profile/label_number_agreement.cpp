#include "engine/profile/label_number_agreement.h"

#include <algorithm>
#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {

labelNumberAgreementFile labelAgreement;

namespace {

std::string Clean(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

Result<std::vector<std::string>> ReadList(const Json& doc, std::string_view key) {
  auto raw = jsondoc::ReadStringList(doc, key);
  if (!raw) return Fail(raw.error());
  std::vector<std::string> out;
  for (const auto& s : *raw)
    if (std::string c = Clean(s); !c.empty()) out.push_back(std::move(c));
  return out;
}

Result<std::set<std::string>> ReadSet(const Json& doc, std::string_view key) {
  auto list = ReadList(doc, key);
  if (!list) return Fail(list.error());
  return std::set<std::string>(list->begin(), list->end());
}

// Keys lower-cased, values only trimmed.
Result<std::map<std::string, std::string>> ReadTextMap(const Json& doc, std::string_view key) {
  auto raw = jsondoc::ReadStringMap(doc, key);
  if (!raw) return Fail(raw.error());
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : *raw) {
    std::string ck = Clean(k);
    std::string cv(text::TrimSpace(v));
    if (!ck.empty() && !cv.empty()) out[ck] = std::move(cv);
  }
  return out;
}

Result<std::map<std::string, std::vector<std::string>>> ReadListMap(const Json& doc, std::string_view key) {
  std::map<std::string, std::vector<std::string>> out;
  auto it = doc.find(std::string(key));
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail(Errorf("%s: atteso un oggetto", key));
  for (const auto& [k, v] : it->items()) {
    if (jsondoc::IsCommentKey(k)) continue;
    if (!v.is_array()) return Fail(Errorf("%s.%s: attesa una lista", key, k));
    std::vector<std::string> list;
    for (const auto& e : v) {
      if (!e.is_string()) return Fail(Errorf("%s.%s: attesa una lista di testi", key, k));
      if (std::string c = Clean(e.get<std::string>()); !c.empty()) list.push_back(std::move(c));
    }
    std::string ck = Clean(k);
    if (ck.empty() || list.empty()) continue;
    auto& slot = out[ck];
    slot.insert(slot.end(), list.begin(), list.end());
  }
  return out;
}

Result<labelNumberAgreementFile> Decode(const Json& doc) {
  if (!doc.is_object()) return Fail(Error("the document is not an object"));
  labelNumberAgreementFile f;
  Status st;
  auto take = [&](auto& field, auto result) {
    if (!st) return;
    if (!result) {
      st = Fail(result.error());
      return;
    }
    field = std::move(*result);
  };
  take(f.SingularOrgans, ReadList(doc, "singular_organs"));
  take(f.PluralMarkerWords, ReadSet(doc, "plural_marker_words"));
  take(f.PluralToSingular, ReadTextMap(doc, "plural_to_singular"));
  take(f.InternalQualifiers, ReadSet(doc, "internal_qualifiers"));
  take(f.IncompatibleQualifierPairs, ReadListMap(doc, "incompatible_qualifier_pairs"));
  take(f.SystemicNoLateralization, ReadList(doc, "systemic_conditions_no_lateralization"));
  take(f.SystemicNoSite, ReadList(doc, "systemic_conditions_no_site"));
  take(f.CondNoVertebralSite, ReadList(doc, "cond_no_vertebral_site"));
  take(f.QualifierIncompatCondSpecific, ReadListMap(doc, "qualifier_incompatibility_cond_specific"));
  take(f.CondRequiresDirectEvidence, ReadListMap(doc, "cond_requires_direct_evidence"));
  take(f.CondResolvedEligible, ReadSet(doc, "cond_resolved_eligible"));
  take(f.ResolvedTemporalPatterns, ReadList(doc, "resolved_temporal_patterns"));
  take(f.CondUncertaintyMarkers, ReadList(doc, "cond_uncertainty_markers"));
  take(f.CondBlockedByUncertainty, ReadSet(doc, "cond_blocked_by_uncertainty"));
  take(f.CondUncertaintyConfirmCues, ReadList(doc, "cond_uncertainty_confirm_cues"));
  take(f.CondQualifBeforeSite, ReadList(doc, "cond_qualif_before_site"));
  take(f.QualifierPrefixNormalize, ReadTextMap(doc, "qualifier_prefix_normalize"));
  take(f.CondLockedOneAnatomicSite, ReadSet(doc, "cond_locked_one_anatomic_site"));
  take(f.AnatomicSitesArti, ReadSet(doc, "anatomic_sites_arti"));
  if (!st) return Fail(st.error());
  return f;
}

bool ContainsEntry(std::string_view label, const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return text::Contains(label, e); });
}

bool PairsHit(const std::map<std::string, std::vector<std::string>>& table, std::string_view label,
              std::string_view qualifier, bool multiWordOnly) {
  for (const auto& [key, prefixes] : table) {
    if (!text::Contains(label, key)) continue;
    for (const auto& p : prefixes) {
      if (multiWordOnly && !text::Contains(p, " ")) continue;
      if (text::HasPrefix(qualifier, p)) return true;
    }
  }
  return false;
}

}  // namespace

startup::LoadResult loadLabelNumberAgreement(const jsondoc::Source& docs) {
  labelAgreement = {};
  auto doc = jsondoc::Load(docs, "label_number_agreement.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto f = Decode(*doc);
  if (!f) return startup::DocumentFailed(f.error());
  labelAgreement = std::move(*f);
  const auto& a = labelAgreement;
  log::Printf(
      "[label_number_agreement] loaded: %d singular_organs, %d plural_markers, %d plural→singular, "
      "%d internal_qualifiers, %d incompatible_pairs, %d no_lateralization, %d no_site, %d cond_specific_incompat, "
      "%d requires_direct_evidence, %d resolved_eligible, %d resolved_patterns, %d uncertainty_blocked, "
      "%d uncertainty_markers",
      a.SingularOrgans.size(), a.PluralMarkerWords.size(), a.PluralToSingular.size(), a.InternalQualifiers.size(),
      a.IncompatibleQualifierPairs.size(), a.SystemicNoLateralization.size(), a.SystemicNoSite.size(),
      a.QualifierIncompatCondSpecific.size(), a.CondRequiresDirectEvidence.size(), a.CondResolvedEligible.size(),
      a.ResolvedTemporalPatterns.size(), a.CondBlockedByUncertainty.size(), a.CondUncertaintyMarkers.size());
  return startup::TableSizes{
      {"singular_organs", a.SingularOrgans.size()},
      {"plural_marker_words", a.PluralMarkerWords.size()},
      {"plural_to_singular", a.PluralToSingular.size()},
      {"internal_qualifiers", a.InternalQualifiers.size()},
      {"incompatible_qualifier_pairs", a.IncompatibleQualifierPairs.size()},
      {"systemic_conditions_no_lateralization", a.SystemicNoLateralization.size()},
      {"systemic_conditions_no_site", a.SystemicNoSite.size()},
      {"cond_no_vertebral_site", a.CondNoVertebralSite.size()},
      {"qualifier_incompatibility_cond_specific", a.QualifierIncompatCondSpecific.size()},
      {"cond_requires_direct_evidence", a.CondRequiresDirectEvidence.size()},
      {"cond_resolved_eligible", a.CondResolvedEligible.size()},
      {"resolved_temporal_patterns", a.ResolvedTemporalPatterns.size()},
      {"cond_uncertainty_markers", a.CondUncertaintyMarkers.size()},
      {"cond_blocked_by_uncertainty", a.CondBlockedByUncertainty.size()},
      {"cond_uncertainty_confirm_cues", a.CondUncertaintyConfirmCues.size()},
      {"cond_qualif_before_site", a.CondQualifBeforeSite.size()},
      {"qualifier_prefix_normalize", a.QualifierPrefixNormalize.size()},
      {"cond_locked_one_anatomic_site", a.CondLockedOneAnatomicSite.size()},
      {"anatomic_sites_arti", a.AnatomicSitesArti.size()},
  };
}

bool labelIsSingularOrgan(std::string_view label) { return ContainsEntry(label, labelAgreement.SingularOrgans); }
bool labelIsSystemicNoLateralization(std::string_view label) {
  return ContainsEntry(label, labelAgreement.SystemicNoLateralization);
}
bool labelIsSystemicNoSite(std::string_view label) { return ContainsEntry(label, labelAgreement.SystemicNoSite); }
bool labelIsNoVertebralSite(std::string_view label) { return ContainsEntry(label, labelAgreement.CondNoVertebralSite); }

bool isInternalQualifier(std::string_view qualifier) {
  return labelAgreement.InternalQualifiers.contains(Clean(qualifier));
}

bool isQualifierIncompatible(std::string_view label, std::string_view qualifier) {
  return PairsHit(labelAgreement.IncompatibleQualifierPairs, label, text::ToLower(qualifier), false);
}

bool isQualifierIncompatibleMultiWord(std::string_view label, std::string_view qualifier) {
  return PairsHit(labelAgreement.IncompatibleQualifierPairs, label, text::ToLower(qualifier), true);
}

bool isQualifierIncompatibleCondSpecific(std::string_view label, std::string_view qualifier) {
  return PairsHit(labelAgreement.QualifierIncompatCondSpecific, label, qualifier, false);
}

std::vector<std::string> condRequiresMarkers(std::string_view name) {
  auto it = labelAgreement.CondRequiresDirectEvidence.find(Clean(name));
  return it == labelAgreement.CondRequiresDirectEvidence.end() ? std::vector<std::string>{} : it->second;
}

bool condRequiresQualifBeforeSite(std::string_view label) {
  const std::string l = text::ToLower(label);
  return std::any_of(labelAgreement.CondQualifBeforeSite.begin(), labelAgreement.CondQualifBeforeSite.end(),
                     [&](const std::string& e) { return text::HasPrefix(l, e); });
}

bool labelIsPlural(std::string_view label) {
  const auto words = text::Fields(text::TrimSpace(label));
  return !words.empty() && labelAgreement.PluralMarkerWords.contains(text::ToLower(words.front()));
}

bool condIsLockedOneAnatomicSite(std::string_view label) {
  const std::string l = Clean(label);
  if (l.empty()) return false;
  return std::any_of(labelAgreement.CondLockedOneAnatomicSite.begin(), labelAgreement.CondLockedOneAnatomicSite.end(),
                     [&](const std::string& e) { return text::HasPrefix(l, e); });
}

std::string applyQualifierPrefixNormalize(std::string_view qualifier) {
  auto it = labelAgreement.QualifierPrefixNormalize.find(Clean(qualifier));
  return it == labelAgreement.QualifierPrefixNormalize.end() ? std::string(qualifier) : it->second;
}

std::string normalizeQualifierNumber(std::string_view qualifier, std::string_view label) {
  auto it = labelAgreement.PluralToSingular.find(Clean(qualifier));
  if (it == labelAgreement.PluralToSingular.end()) return std::string(qualifier);
  auto words = text::Fields(text::TrimSpace(label));
  if (words.empty()) return std::string(qualifier);
  const std::string_view first = words.front();
  if (labelAgreement.PluralMarkerWords.contains(text::ToLower(first))) return std::string(qualifier);
  if (first.size() <= 5 &&
      std::all_of(first.begin(), first.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return std::string(qualifier);
  std::string singular = it->second;
  if (!qualifier.empty() && qualifier.front() >= 'A' && qualifier.front() <= 'Z' && !singular.empty() &&
      singular.front() >= 'a' && singular.front() <= 'z')
    singular.front() = static_cast<char>(singular.front() - 'a' + 'A');
  return singular;
}

}  // namespace breluna::engine
