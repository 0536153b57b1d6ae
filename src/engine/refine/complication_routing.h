// Complication routing: rewrites the ICD-9-CM code of a condition of eleven families into the
// sub-code that the rest of the profile decides (diabetes by its complications, type and control,
// kidney disease by stage, hypertension and hypertensive heart disease by qualifiers, localised
// arthrosis by joint, ischaemic heart disease by co-present procedures, dementia by age, glaucoma,
// osteoporosis, retinopathy and hearing loss by type and severity). It infers nothing: only the
// code of a condition already in the profile changes.
//
//   RouteComplications(&profile);   // after the profile is complete, only with the catalogue DB
//
// The rules come from `complication_routing.json`, read once at start-up by
// loadComplicationRouting. Each rewrite appends a derivation whose rule tag begins
// "complication_routing:", which marks the condition as derived automatically. A proposal that
// would only make the code less specific within its family is never applied.
#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace re2 {
class RE2;
}

namespace breluna::engine {

// One route of a document map: its key (a name, a qualifier or a pattern), its value (a code, a
// digit or a code suffix), and the key compiled when the key is a pattern (null when it did not
// compile: such a key never matches).
struct routeEntry {
  std::string Key;
  std::string Value;
  std::shared_ptr<const re2::RE2> Re;
};
using routeMap = std::vector<routeEntry>;  // document order

struct routingRuleBase {
  std::vector<std::string> AppliesTo;
  std::string DefaultCode;
};
struct diabetiRule : routingRuleBase {
  routeMap ComplicationAxis;  // condition -> fourth digit
  std::vector<std::string> TipoIConditions, TipoIIConditions;
  std::vector<std::string> ScompensatoModifiers, ScompensatoQualifiersInLabel;
};
struct stageRule : routingRuleBase {
  routeMap StageRoutes;  // compiled as whole words
};
struct qualifierRule : routingRuleBase {
  routeMap QualifierRoutes;  // exact lower-cased qualifier -> code
};
struct cardiopIpRule : routingRuleBase {
  std::string Maligna, Benigna, Default;
  std::string WithScompenso, WithoutScompenso;
  std::vector<std::string> CoPresentConditions;
};
struct artrosiRule : routingRuleBase {
  routeMap SiteRoutes;  // compiled as whole words
  std::string PrimariaPrefix;
};
struct coPresentRule : routingRuleBase {
  std::string DefaultWithoutCopresence;
  routeMap CoPresentRoutes;
};
struct demenzaRule : routingRuleBase {
  int SenileThreshold = 0;
  std::string SenileDefault, PresenileDefault;
  routeMap QualifierRoutes;  // pattern -> suffix of the senile code
};
struct qualifierRouteRule : routingRuleBase {
  routeMap QualifierRoutes;  // pattern -> code
};
struct osteoporosiRule : routingRuleBase {
  routeMap QualifierRoutes;
  routeMap FractureCoPresent;  // condition -> code
};
struct retinopatiaRule : routingRuleBase {
  routeMap QualifierRoutes;
  routeMap CoPresentRoutes;
};

// The eleven rules; a rule is absent when the document lacks its key or did not parse.
struct rawRoutingRules {
  std::optional<diabetiRule> Diabete;
  std::optional<stageRule> IRC;
  std::optional<qualifierRule> Ipertensione;
  std::optional<cardiopIpRule> CardiopatiaIpertensiva;
  std::optional<artrosiRule> ArtrosiLocalizzata;
  std::optional<coPresentRule> CardiopatiaIschemica;
  std::optional<demenzaRule> Demenza;
  std::optional<qualifierRouteRule> Glaucoma;
  std::optional<osteoporosiRule> Osteoporosi;
  std::optional<retinopatiaRule> Retinopatia;
  std::optional<qualifierRouteRule> Ipoacusia;
};

// The rules in force (read-only after start-up).
const rawRoutingRules& RoutingRules();

// A route's answer: the new code and why, or an empty code when the route does not apply.
struct routeResult {
  std::string Code;
  std::string Reason;
};

routeResult routeDiabete(const diabetiRule& r, const ProfiloCondizione& c, const std::set<std::string>& names);
routeResult routeIRC(const stageRule& r, const ProfiloCondizione& c);
routeResult routeIpertensione(const qualifierRule& r, const ProfiloCondizione& c);
routeResult routeCardiopIpert(const cardiopIpRule& r, const ProfiloCondizione& c, const std::set<std::string>& names);
routeResult routeArtrosi(const artrosiRule& r, const ProfiloCondizione& c);
routeResult routeDemenza(const demenzaRule& r, const ProfiloCondizione& c, int eta);
routeResult routeGlaucoma(const qualifierRouteRule& r, const ProfiloCondizione& c);
routeResult routeOsteoporosi(const osteoporosiRule& r, const ProfiloCondizione& c, const std::set<std::string>& names);
routeResult routeRetinopatia(const retinopatiaRule& r, const ProfiloCondizione& c, const std::set<std::string>& names);
routeResult routeIpoacusia(const qualifierRouteRule& r, const ProfiloCondizione& c);

// True when `proposed` would only make `current` less specific within its family (the text
// before the first "."): a shorter code ("362.5" for "362.50"), or a code of the same length of
// at least six characters ending in "0" or "9" where the current one does not ("250.00" for
// "250.02"). False when either is empty or the families differ.
bool isSameFamily4OrLessSpecific(std::string_view current, std::string_view proposed);

// Rewrites the code of every condition a rule routes, its first CodiciICD9 entry with the old
// code, and appends the routing derivation. Does nothing for a null profile or with no rules.
void RouteComplications(ClinicalProfile* profile);

// Start-up: parses `complication_routing.json` into the rules and compiles the stage and site
// patterns. A document that does not parse leaves every rule absent (the entry logs it); a
// stage or site pattern that does not compile stops the start.
startup::LoadResult loadComplicationRouting(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
