/*
 * Refines the ICD-9 code of a condition from its wording, stage, sites, the patient's age and the
 * other conditions of the profile. loadComplicationRouting parses the rules and compiles their
 * expressions into one shared static; it has to run before RouteComplications, which changes
 * nothing while the rules are empty. For each condition routeOne picks the first family whose rule
 * names it, and that family's function proposes a code with a reason. isSameFamily4OrLessSpecific
 * then turns down proposals that would lose detail. An accepted code goes to the condition, to the
 * profile's code list and into a new derivation.
 */
#include "engine/refine/complication_routing.h"

#include <re2/re2.h>

#include <array>
#include <span>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// Held without a lock, so a load must not run while another thread is routing.
rawRoutingRules& Rules() {
  static rawRoutingRules r;
  return r;
}

// Kidney stages from the most severe: a late stage named in the text wins over the early-stage
// words that may stand beside it.
constexpr std::array<std::string_view, 6> kStageOrder = {
    "stadio finale|end stage|in dialisi cronica|in emodialisi|emodialisi|trattamento dialitico cronico|paziente "
    "dialitico|dialisi peritoneale",
    "stadio v|stadio 5|kdigo g5|g5|terminale|esrd",
    "stadio iv|stadio 4|kdigo g4|g4|severo|grave",
    "stadio iii|stadio iiia|stadio iiib|stadio 3|stadio 3a|stadio 3b|kdigo g3|g3a|g3b|g3|moderat",
    "stadio ii|kdigo g2|g2|lieve",
    "stadio i|kdigo g1|g1",
};

// The complications that set the fourth digit of diabetes, in the order they are tried.
constexpr std::array<std::string_view, 8> kDiabeticComplications = {
    "irc",        "nefropatia_diabetica", "retinopatia_diabetica",   "polineuropatia_diabetica",
    "neuropatia", "polineuropatia",       "arteriopatia_periferica", "claudicatio"};

// A combined bypass first, then an arterial, then any bypass, then angioplasty alone.
constexpr std::array<std::string_view, 4> kIschemicCoPresent = {"bypass_misto_aortocoronarico",
                                                                 "bypass_arterioso_aortocoronarico",
                                                                 "bypass_aortocoronarico", "ptca"};

// Combined keys before the single words they contain.
constexpr std::array<std::string_view, 7> kGlaucomaOrder = {
    "angolo aperto.*primari|primari.*angolo aperto", "angolo chiuso.*acut", "angolo chiuso.*cronic", "angolo aperto",
    "angolo chiuso", "primari", "secondari"};

// Graded non-proliferative forms before the ungraded one, and all of them before the
// proliferative keys, which they contain as text.
constexpr std::array<std::string_view, 8> kRetinopatiaOrder = {
    "non proliferativa severa|npdr severa", "non proliferativa moderata|npdr moderata",
    "non proliferativa lieve|npdr lieve",   "non proliferativa|npdr",
    "proliferativa severa|pdr severa|pdr alto rischio", "proliferativa|pdr",
    "background",                           "ipertensiva"};
// Tried when no wording matched. The typed forms of diabetes precede the untyped one, and
// hypertension comes last: with diabete_tipo2 and ipertensione both present and routed, the
// diabetes route is taken.
constexpr std::array<std::string_view, 4> kRetinopatiaCoPresent = {"diabete_tipo1", "diabete_tipo2", "diabete",
                                                                    "ipertensione"};

// Mixed forms first, then bilateral before the plain form it contains. These keys match inside
// words, so "neurale" has to be last: it is also found in "sensorineurale".
constexpr std::array<std::string_view, 7> kIpoacusiaOrder = {
    "sensorineurale mista|mista sensorineurale",
    "ipoacusia mista|sordita mista",
    "neurosensoriale bilaterale|sensorineurale bilaterale",
    "neurosensoriale|sensorineurale",
    "trasmissiva|conduttiva",
    "centrale",
    "neurale"};

// A senile-dementia feature suffix and the presenile code of the same feature.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kPresenileFeature = {
    {{".20", "290.12"}, {".21", "290.13"}}};

// The comparison is exact, so the fixed-order tables above must spell their keys just as the
// document does; a key that differs by one character is passed over without an error. The pointer
// is into the map and lasts as long as its entries do.
const routeEntry* findKey(const routeMap& m, std::string_view key) {
  for (const auto& e : m)
    if (e.Key == key) return &e;
  return nullptr;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

// An entry without an expression matches nothing. That covers keys read without patterns and keys
// that did not compile. The match may fall anywhere in the text.
bool matches(const routeEntry& e, std::string_view text) { return e.Re && RE2::PartialMatch(text, *e.Re); }

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += v[i];
  }
  return out;
}

// The lower-cased label, a blank and the qualifiers joined by blanks.
std::string labelAndQualifiers(const ProfiloCondizione& c) {
  return text::ToLower(c.Label + " " + joined(c.Modifiers.Qualificatori));
}

// The first key of the fixed order, present in the map, that matches the text.
const routeEntry* firstInOrder(const routeMap& m, std::span<const std::string_view> order, std::string_view text) {
  for (auto key : order)
    if (const routeEntry* e = findKey(m, key); e && matches(*e, text)) return e;
  return nullptr;
}

// ---- reading the document ----

Error typeError(std::string_view key, const char* what) { return Errorf("%s: %s", key, what); }

// A map of the document in its order, commentary keys left out; `pattern` compiles each key
// (case-insensitive; as a whole word when `wholeWord`) and a key that does not compile is kept
// without its expression.
Result<routeMap> readRoutes(const Json& obj, std::string_view key, bool pattern = false, bool wholeWord = false) {
  routeMap out;
  auto it = obj.find(std::string(key));
  // An absent or null map is no error: the family simply has no such routes.
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_object()) return std::unexpected(typeError(key, "atteso un oggetto"));
  for (const auto& [k, v] : it->items()) {
    // Skipped before the type check, so a commentary key may hold something other than a string.
    if (jsondoc::IsCommentKey(k)) continue;
    routeEntry e;
    e.Key = k;
    if (v.is_string())
      e.Value = v.get<std::string>();
    else
      return std::unexpected(Errorf("%s.%s: atteso un testo", key, k));
    if (pattern) {
      // The group makes both word boundaries hold for every alternative of the key. Without it, in
      // "a|b|c" the first \b would bind to "a" alone and the last to "c" alone.
      std::string src = wholeWord ? "(?i)\\b(?:" + k + ")\\b" : "(?i)" + k;
      auto re = std::make_shared<RE2>(src, RE2::Quiet);
      if (re->ok()) e.Re = std::move(re);
    }
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<std::string>> readList(const Json& obj, std::string_view key) {
  return jsondoc::ReadStringList(obj, key);
}

// Absent, null and empty all read as an empty string, so the routing functions cannot tell them
// apart.
Result<std::string> readString(const Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::unexpected(typeError(key, "atteso un testo"));
  return it->get<std::string>();
}

// A nested object of a rule; absent gives an empty object.
Result<Json> readObject(const Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return Json::object();
  if (!it->is_object()) return std::unexpected(typeError(key, "atteso un oggetto"));
  return *it;
}

// Returns from the enclosing function or lambda on failure and assigns on success, so the target
// keeps its value when the read fails. The enclosing body must return a type that std::unexpected
// converts to, which is why the lambdas below spell out Status. The do/while makes it a single
// statement.
#define TRY_ASSIGN(lhs, expr)                                  \
  do {                                                         \
    auto tryAssign_ = (expr);                                  \
    if (!tryAssign_) return std::unexpected(tryAssign_.error()); \
    lhs = std::move(*tryAssign_);                              \
  } while (0)

// The fields shared by the families. The base is taken by reference, so a type handed to readRule
// must derive from routingRuleBase.
Status readBase(const Json& r, routingRuleBase& out) {
  TRY_ASSIGN(out.AppliesTo, readList(r, "applies_to_conditions"));
  TRY_ASSIGN(out.DefaultCode, readString(r, "default_code"));
  return {};
}

// Reads the rule under `key` into `out` with `fill`; leaves `out` absent when the key is absent.
template <class RuleT, class Fill>
Status readRule(const Json& doc, std::string_view key, std::optional<RuleT>& out, Fill&& fill) {
  auto it = doc.find(std::string(key));
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_object()) return std::unexpected(typeError(key, "atteso un oggetto"));
  // Filled as a local and moved out at the end, so a failure halfway leaves `out` absent. The
  // rule's key is put before the inner error: a wrong type_axis reads "diabete.type_axis: atteso
  // un oggetto".
  RuleT rule;
  if (auto s = readBase(*it, rule); !s) return std::unexpected(Errorf("%s.%w", key, s.error()));
  if (auto s = fill(*it, rule); !s) return std::unexpected(Errorf("%s.%w", key, s.error()));
  out = std::move(rule);
  return {};
}

// Shared by glaucoma and ipoacusia. The keys are not compiled as whole words, so a stem such as
// "primari" finds both "primaria" and "primario".
Status readQualifierPatterns(const Json& r, qualifierRouteRule& out) {
  TRY_ASSIGN(out.QualifierRoutes, readRoutes(r, "qualifier_routes", true));
  return {};
}

Result<rawRoutingRules> parseRules(const Json& doc) {
  rawRoutingRules rr;
  // Each later rule is read only while `s` holds, so the first failure skips the remaining ones
  // and is the error returned. An absent rule leaves `s` good.
  Status s = readRule(doc, "diabete", rr.Diabete, [](const Json& r, diabetiRule& out) -> Status {
    TRY_ASSIGN(out.ComplicationAxis, readRoutes(r, "complication_axis"));
    Json type, scomp;
    TRY_ASSIGN(type, readObject(r, "type_axis"));
    TRY_ASSIGN(out.TipoIConditions, readList(type, "tipo_I_conditions"));
    TRY_ASSIGN(out.TipoIIConditions, readList(type, "tipo_II_conditions"));
    TRY_ASSIGN(scomp, readObject(r, "scompenso_axis"));
    TRY_ASSIGN(out.ScompensatoModifiers, readList(scomp, "scompensato_modifiers"));
    TRY_ASSIGN(out.ScompensatoQualifiersInLabel, readList(scomp, "scompensato_qualifiers_in_label"));
    return {};
  });
  if (s) s = readRule(doc, "irc", rr.IRC, [](const Json& r, stageRule& out) -> Status {
    // Read without expressions. The loader compiles these keys with compileWholeWord, where a
    // broken key is an error and not a silent gap; until then they match nothing. The site routes
    // further down work the same way.
    TRY_ASSIGN(out.StageRoutes, readRoutes(r, "stage_routes"));
    return {};
  });
  if (s) s = readRule(doc, "ipertensione", rr.Ipertensione, [](const Json& r, qualifierRule& out) -> Status {
    // No expressions here: routeIpertensione looks up a whole lower-cased qualifier, so the
    // document's keys must be lower case to be found.
    TRY_ASSIGN(out.QualifierRoutes, readRoutes(r, "qualifier_routes"));
    return {};
  });
  if (s) s = readRule(doc, "cardiopatia_ipertensiva", rr.CardiopatiaIpertensiva,
                      [](const Json& r, cardiopIpRule& out) -> Status {
                        Json mal, scomp;
                        TRY_ASSIGN(mal, readObject(r, "malignita_axis"));
                        TRY_ASSIGN(out.Maligna, readString(mal, "maligna"));
                        TRY_ASSIGN(out.Benigna, readString(mal, "benigna"));
                        TRY_ASSIGN(out.Default, readString(mal, "default"));
                        TRY_ASSIGN(scomp, readObject(r, "scompenso_axis"));
                        TRY_ASSIGN(out.WithScompenso, readString(scomp, "with_scompenso_codes"));
                        TRY_ASSIGN(out.WithoutScompenso, readString(scomp, "without_scompenso_codes"));
                        TRY_ASSIGN(out.CoPresentConditions, readList(scomp, "co_present_conditions"));
                        return {};
                      });
  if (s) s = readRule(doc, "artrosi_localizzata", rr.ArtrosiLocalizzata, [](const Json& r, artrosiRule& out) -> Status {
    TRY_ASSIGN(out.SiteRoutes, readRoutes(r, "site_routes"));
    Json prim;
    TRY_ASSIGN(prim, readObject(r, "primaria_routes"));
    TRY_ASSIGN(out.PrimariaPrefix, readString(prim, "primaria_prefix"));
    return {};
  });
  if (s) s = readRule(doc, "cardiopatia_ischemica", rr.CardiopatiaIschemica,
                      [](const Json& r, coPresentRule& out) -> Status {
                        TRY_ASSIGN(out.DefaultWithoutCopresence, readString(r, "default_without_copresence"));
                        TRY_ASSIGN(out.CoPresentRoutes, readRoutes(r, "co_present_routes"));
                        return {};
                      });
  if (s) s = readRule(doc, "demenza", rr.Demenza, [](const Json& r, demenzaRule& out) -> Status {
    Json age;
    TRY_ASSIGN(age, readObject(r, "age_axis"));
    // Absent or null keeps the initial value of SenileThreshold. A number with a fraction or a
    // quoted number is refused, not rounded or converted.
    if (auto it = age.find("senile_threshold"); it != age.end() && !it->is_null()) {
      if (!it->is_number_integer()) return std::unexpected(Error("age_axis.senile_threshold: atteso un intero"));
      out.SenileThreshold = it->get<int>();
    }
    TRY_ASSIGN(out.SenileDefault, readString(age, "senile_default"));
    TRY_ASSIGN(out.PresenileDefault, readString(age, "presenile_default"));
    TRY_ASSIGN(out.QualifierRoutes, readRoutes(r, "qualifier_routes", true));
    return {};
  });
  if (s) s = readRule(doc, "glaucoma", rr.Glaucoma, readQualifierPatterns);
  if (s) s = readRule(doc, "osteoporosi", rr.Osteoporosi, [](const Json& r, osteoporosiRule& out) -> Status {
    TRY_ASSIGN(out.QualifierRoutes, readRoutes(r, "qualifier_routes", true));
    // The keys are condition names compared exactly with those of the profile, so they are not
    // compiled as patterns.
    TRY_ASSIGN(out.FractureCoPresent, readRoutes(r, "fracture_co_present"));
    return {};
  });
  if (s) s = readRule(doc, "retinopatia", rr.Retinopatia, [](const Json& r, retinopatiaRule& out) -> Status {
    TRY_ASSIGN(out.QualifierRoutes, readRoutes(r, "qualifier_routes", true));
    TRY_ASSIGN(out.CoPresentRoutes, readRoutes(r, "co_present_routes"));
    return {};
  });
  if (s) s = readRule(doc, "ipoacusia", rr.Ipoacusia, readQualifierPatterns);
  if (!s) return std::unexpected(s.error());
  return rr;
}

#undef TRY_ASSIGN

// Compiles a stage or site key as a whole word; a key that does not compile stops the start.
Status compileWholeWord(routeEntry& e) {
  // The boundaries keep a short key out of a longer word: "g3" is found in "kdigo g3" but not in
  // "g3a", and "stadio i" not in "stadio ii".
  auto re = std::make_shared<RE2>("(?i)\\b(?:" + e.Key + ")\\b", RE2::Quiet);
  if (!re->ok()) return std::unexpected(Errorf("complication_routing: %s: %s", e.Key, re->error()));
  e.Re = std::move(re);
  return {};
}

// Counts the families present in the document. A new family has to be added here as well as in
// parseRules and routeOne.
size_t countRules(const rawRoutingRules& r) {
  return size_t{r.Diabete.has_value()} + r.IRC.has_value() + r.Ipertensione.has_value() +
         r.CardiopatiaIpertensiva.has_value() + r.ArtrosiLocalizzata.has_value() +
         r.CardiopatiaIschemica.has_value() + r.Demenza.has_value() + r.Glaucoma.has_value() +
         r.Osteoporosi.has_value() + r.Retinopatia.has_value() + r.Ipoacusia.has_value();
}

}  // namespace

const rawRoutingRules& RoutingRules() { return Rules(); }

startup::LoadResult loadComplicationRouting(const jsondoc::Source& docs) {
  // Cleared first, so after a failed load the rules are empty and routing leaves the codes alone.
  Rules() = rawRoutingRules{};
  auto doc = jsondoc::LoadObject(docs, "complication_routing.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto parsed = parseRules(*doc);
  if (!parsed) return startup::DocumentFailed(parsed.error());
  size_t stages = 0, sites = 0;
  if (parsed->IRC) {
    // Only the six stages of the fixed order are ever tried, but every key is compiled: a
    // broken edit of the document must not pass unseen.
    for (auto& e : parsed->IRC->StageRoutes) {
      // A key that does not compile answers StopStart, while an unreadable document answers
      // DocumentFailed. Either way the parsed rules have not been published yet.
      if (auto s = compileWholeWord(e); !s) return startup::StopStart(s.error());
      ++stages;
    }
  }
  if (parsed->ArtrosiLocalizzata) {
    for (auto& e : parsed->ArtrosiLocalizzata->SiteRoutes) {
      if (auto s = compileWholeWord(e); !s) return startup::StopStart(s.error());
      ++sites;
    }
  }
  // Published after both loops, so no route can see a stage or site entry still without its
  // expression.
  Rules() = std::move(*parsed);
  return startup::TableSizes{{"rules", countRules(Rules())}, {"stage_patterns", stages}, {"site_patterns", sites}};
}

bool isSameFamily4OrLessSpecific(std::string_view current, std::string_view proposed) {
  current = text::TrimSpace(current);
  proposed = text::TrimSpace(proposed);
  // An empty side gives false, so a condition that has no code yet can receive one.
  if (current.empty() || proposed.empty()) return false;
  auto family = [](std::string_view c) {
    size_t dot = c.find('.');
    // A code with no dot is its own family: "401" and "401.9" both give "401".
    return dot == std::string_view::npos || dot == 0 ? c : c.substr(0, dot);
  };
  if (family(current) != family(proposed)) return false;
  if (proposed.size() < current.size()) return true;
  auto generic = [](char ch) { return ch == '0' || ch == '9'; };
  // Six characters is the length of a code with two digits after the dot, such as 250.00. A
  // shorter one is not judged by its last digit, so 401.9 may still replace 401.1.
  return proposed.size() == current.size() && proposed.size() >= 6 && generic(proposed.back()) &&
         !generic(current.back());
}

routeResult routeDiabete(const diabetiRule& r, const ProfiloCondizione& c, const std::set<std::string>& names) {
  std::string x = "0", complic;
  // The first name that is both in the profile and has a non-empty value wins. A complication
  // without a value does not end the search, and with no hit the digit stays "0".
  for (auto name : kDiabeticComplications) {
    if (!names.contains(std::string(name))) continue;
    const routeEntry* e = findKey(r.ComplicationAxis, name);
    if (!e || e->Value.empty()) continue;
    x = e->Value;
    complic = "complic:" + std::string(name);
    break;
  }
  bool tipoI = contains(r.TipoIConditions, c.Nome);
  bool scompensato = false;
  for (const auto& q : c.Modifiers.Qualificatori) {
    std::string lq = text::ToLower(q);
    for (const auto& m : r.ScompensatoQualifiersInLabel)
      if (lq.find(text::ToLower(m)) != std::string::npos) scompensato = true;
  }
  // The label and context are searched, with their own word list, only when no qualifier has
  // settled the matter.
  if (!scompensato) {
    std::string t = text::ToLower(c.Label + " " + c.Contesto);
    for (const auto& m : r.ScompensatoModifiers)
      if (t.find(text::ToLower(m)) != std::string::npos) scompensato = true;
  }
  // 0 for neither, 1 for type I, 2 for decompensated, 3 for both.
  int y = 2 * int{scompensato} + int{tipoI};
  std::string reason = "diabete";
  if (!complic.empty()) reason += "+" + complic;
  if (scompensato) reason += "+scompensato";
  if (tipoI) reason += "+tipoI";
  return {"250." + x + std::to_string(y), reason};
}

routeResult routeIRC(const stageRule& r, const ProfiloCondizione& c) {
  // Stage field and label are joined by a blank so that the whole-word keys still find a boundary
  // between them.
  std::string t = text::ToLower(c.Modifiers.Stadio) + " " + text::ToLower(c.Label);
  // The order of severity decides, not the position in the text or in the document: a stage field
  // "stadio iv" beside "lieve" in the label takes the "stadio iv" route when the document has it.
  for (auto key : kStageOrder)
    if (const routeEntry* e = findKey(r.StageRoutes, key); e && matches(*e, t))
      return {e->Value, "irc+stage:" + e->Key};
  return {};
}

routeResult routeIpertensione(const qualifierRule& r, const ProfiloCondizione& c) {
  for (const auto& q : c.Modifiers.Qualificatori) {
    std::string lq = text::ToLower(q);
    // The whole qualifier must equal the key. With several qualifiers, the first one that has a
    // route decides, in the condition's own order.
    if (const routeEntry* e = findKey(r.QualifierRoutes, lq)) return {e->Value, "ipertensione+qualif:" + lq};
  }
  // Only the bare three-digit code is completed with the default; 401.1, being more precise, is
  // left alone.
  if (c.CodiceICD9 == "401" && !r.DefaultCode.empty()) return {r.DefaultCode, "ipertensione+normalize"};
  return {};
}

// Digits from the document are joined to "402." as they are, so each should be one character: "1"
// and "1" give 402.11. Like diabetes, this family returns a code even when no qualifier matched.
routeResult routeCardiopIpert(const cardiopIpRule& r, const ProfiloCondizione& c, const std::set<std::string>& names) {
  std::string fourth = r.Default;
  for (const auto& q : c.Modifiers.Qualificatori) {
    std::string lq = text::ToLower(q);
    // The loop runs to the end, so if both words appear among the qualifiers the later one sets
    // the fourth digit.
    if (lq == "maligna") fourth = r.Maligna;
    if (lq == "benigna") fourth = r.Benigna;
  }
  std::string fifth = r.WithoutScompenso;
  // One listed condition in the profile is enough for the fifth digit to change.
  for (const auto& n : r.CoPresentConditions)
    if (names.contains(n)) fifth = r.WithScompenso;
  return {"402." + fourth + fifth, "cardiopIpert+cifra4:" + fourth + "+cifra5:" + fifth};
}

routeResult routeArtrosi(const artrosiRule& r, const ProfiloCondizione& c) {
  std::string t = text::ToLower(c.Label);
  for (const auto& s : c.Modifiers.Sedi) {
    t += ' ';
    t += text::ToLower(s);
  }
  // Sites are tried in the document's order, so where two keys can match the same text the
  // document must list the preferred one first.
  for (const auto& e : r.SiteRoutes) {
    if (!matches(e, t)) continue;
    std::string code = e.Value;
    for (const auto& q : c.Modifiers.Qualificatori) {
      std::string lq = text::ToLower(q);
      bool prim = lq.find("primari") != std::string::npos, sec = lq.find("secondari") != std::string::npos;
      // The first qualifier that speaks of either form decides, and the later ones are not read.
      // The stems cover "primaria" as well as "primario".
      if (!prim && !sec) continue;
      // Changes the digit after the dot and keeps the one that follows: 715.36 becomes 715.16 for
      // a primary form and 715.26 for a secondary one. A route outside 715.3 keeps its code.
      if (code.starts_with("715.3")) code = (prim ? "715.1" : "715.2") + code.substr(5);
      break;
    }
    return {code, "artrosi+sede:" + e.Key};
  }
  return {};
}

routeResult routeDemenza(const demenzaRule& r, const ProfiloCondizione& c, int eta) {
  // Codes of the 331 family are kept whatever the age. The dot in the prefix limits the test to
  // that family.
  if (c.CodiceICD9 == "331" || c.CodiceICD9.starts_with("331.")) return {};
  std::string t = text::ToLower(c.Label + " " + c.Contesto + " " + joined(c.Modifiers.Qualificatori));
  std::string ageDefault;
  // An age of zero or less counts as unknown and the words decide. With a threshold of 65: age 70
  // is senile and age 60 presenile; age 0 is presenile if the text says "presenile", senile if it
  // says "demenza senile", and gets no proposal otherwise.
  if (eta >= r.SenileThreshold)
    ageDefault = r.SenileDefault;
  else if (eta <= 0 && t.find("presenile") == std::string::npos) {
    if (t.find("demenza senile") == std::string::npos) return {};
    ageDefault = r.SenileDefault;
  } else
    ageDefault = r.PresenileDefault;
  // The side is recognised by comparing the chosen default, so the two defaults of the document
  // must differ; if they were equal, a presenile age would count as senile.
  bool senile = ageDefault == r.SenileDefault;
  // Below the threshold a matching route without an entry in kPresenileFeature does not end the
  // search: the next routes are tried before the fixed code at the end.
  for (const auto& e : r.QualifierRoutes) {
    if (!matches(e, t)) continue;
    // The feature suffixes belong to the 290 family, so a default from elsewhere is returned
    // whole.
    if (!ageDefault.starts_with("290.")) return {ageDefault, "demenza+age"};
    // The route's value is a suffix with its own dot: ".20" gives 290.20.
    if (senile) return {"290" + e.Value, "demenza+age+qual:" + e.Key};
    // The senile feature codes do not apply before the threshold: the presenile code of the
    // same feature does.
    for (const auto& [suffix, code] : kPresenileFeature)
      if (e.Value == suffix) return {std::string(code), "demenza+age+qual:" + e.Key};
  }
  // Reached when no feature gave a code; the side chosen by age or wording picks between two fixed
  // codes.
  if (senile) return {"290.0", "demenza+senile"};
  return {"290.10", "demenza+presenile"};
}

routeResult routeGlaucoma(const qualifierRouteRule& r, const ProfiloCondizione& c) {
  // "Glaucoma primario ad angolo aperto" meets the combined key first, before "angolo aperto" or
  // "primari" could claim it.
  if (const routeEntry* e = firstInOrder(r.QualifierRoutes, kGlaucomaOrder, labelAndQualifiers(c)))
    return {e->Value, "glaucoma+qual:" + e->Key};
  return {};
}

routeResult routeOsteoporosi(const osteoporosiRule& r, const ProfiloCondizione& c, const std::set<std::string>& names) {
  // A fracture found among the profile's conditions outranks the wording, so the label is not read
  // when one is present.
  for (const auto& e : r.FractureCoPresent)
    if (names.contains(e.Key)) return {e.Value, "osteoporosi+frattura:" + e.Key};
  std::string t = labelAndQualifiers(c);
  // There is no fixed table for this family: the document's order decides between keys that match
  // the same text.
  for (const auto& e : r.QualifierRoutes)
    if (matches(e, t)) return {e.Value, "osteoporosi+qual:" + e.Key};
  return {};
}

routeResult routeRetinopatia(const retinopatiaRule& r, const ProfiloCondizione& c, const std::set<std::string>& names) {
  // The wording comes before the co-present conditions. "Non proliferativa lieve" takes its graded
  // key before the plain "proliferativa", which is also in the text, is tried.
  if (const routeEntry* e = firstInOrder(r.QualifierRoutes, kRetinopatiaOrder, labelAndQualifiers(c)))
    return {e->Value, "retinopatia+qual:" + e->Key};
  for (auto name : kRetinopatiaCoPresent) {
    // A condition that is present but has no route is passed over, and the next name is tried.
    if (!names.contains(std::string(name))) continue;
    if (const routeEntry* e = findKey(r.CoPresentRoutes, name)) return {e->Value, "retinopatia+co:" + e->Key};
  }
  return {};
}

routeResult routeIpoacusia(const qualifierRouteRule& r, const ProfiloCondizione& c) {
  if (const routeEntry* e = firstInOrder(r.QualifierRoutes, kIpoacusiaOrder, labelAndQualifiers(c)))
    return {e->Value, "ipoacusia+qual:" + e->Key};
  return {};
}

namespace {

routeResult routeCardiopIschemica(const coPresentRule& r, const ProfiloCondizione& c,
                                  const std::set<std::string>& names) {
  for (auto name : kIschemicCoPresent) {
    if (!names.contains(std::string(name))) continue;
    // An empty value counts as no route, so the search goes on to the next procedure and then to
    // the default.
    if (const routeEntry* e = findKey(r.CoPresentRoutes, name); e && !e->Value.empty())
      return {e->Value, "cardiopIschemica+co:" + e->Key};
  }
  // The default replaces 414.9 alone; any other code stays when no listed procedure gives a route.
  if (!r.DefaultWithoutCopresence.empty() && c.CodiceICD9 == "414.9")
    return {r.DefaultWithoutCopresence, "cardiopIschemica+default_no_copresence"};
  return {};
}

// The route of the first rule, in the fixed order of the families, that names the condition;
// an empty result when none does.
routeResult routeOne(const rawRoutingRules& r, const ProfiloCondizione& c, const std::set<std::string>& names,
                     int eta) {
  // An absent rule names nothing, so a family missing from the document is skipped.
  auto names_ = [&](const auto& rule) { return rule && contains(rule->AppliesTo, c.Nome); };
  // A condition listed under two families is handled by the earlier one, even when that one
  // returns no code: the later is not tried.
  if (names_(r.Diabete)) return routeDiabete(*r.Diabete, c, names);
  if (names_(r.IRC)) return routeIRC(*r.IRC, c);
  if (names_(r.Ipertensione)) return routeIpertensione(*r.Ipertensione, c);
  if (names_(r.CardiopatiaIpertensiva)) return routeCardiopIpert(*r.CardiopatiaIpertensiva, c, names);
  if (names_(r.ArtrosiLocalizzata)) return routeArtrosi(*r.ArtrosiLocalizzata, c);
  if (names_(r.CardiopatiaIschemica)) return routeCardiopIschemica(*r.CardiopatiaIschemica, c, names);
  if (names_(r.Demenza)) return routeDemenza(*r.Demenza, c, eta);
  if (names_(r.Glaucoma)) return routeGlaucoma(*r.Glaucoma, c);
  if (names_(r.Osteoporosi)) return routeOsteoporosi(*r.Osteoporosi, c, names);
  if (names_(r.Retinopatia)) return routeRetinopatia(*r.Retinopatia, c, names);
  if (names_(r.Ipoacusia)) return routeIpoacusia(*r.Ipoacusia, c);
  return {};
}

}  // namespace

void RouteComplications(ClinicalProfile* profile) {
  if (!profile) return;
  std::set<std::string> names;
  // Names are collected before any code changes, and routing does not alter them, so the order of
  // the conditions does not affect what each one sees. A condition's own name is in the set too.
  for (const auto& c : profile->Condizioni) names.insert(c.Nome);
  const rawRoutingRules& rules = Rules();
  for (auto& c : profile->Condizioni) {
    routeResult r = routeOne(rules, c, names, profile->Eta);
    // No proposal, an unchanged code and a less specific one leave the condition and the list as
    // they are, without a derivation.
    if (r.Code.empty() || r.Code == c.CodiceICD9 || isSameFamily4OrLessSpecific(c.CodiceICD9, r.Code)) continue;
    // Copied before the overwrite, because the list search and the derivation below both need the
    // former code.
    std::string old = c.CodiceICD9;
    c.CodiceICD9 = r.Code;
    // One entry is rewritten for each condition changed, so two conditions that shared a code
    // update two entries. If no entry holds the former code, the list is left alone.
    for (auto& entry : profile->CodiciICD9) {
      if (entry.Codice != old) continue;
      entry.Codice = r.Code;
      break;
    }
    Derivazione d;
    d.File = "complication_routing";
    d.Sezione = "rule_engine";
    // Keeps both codes, for instance "401 → 401.9", while the rule below carries the reason, here
    // "complication_routing:ipertensione+normalize".
    d.Keyword = old + " → " + r.Code;
    d.Regole = {"complication_routing:" + r.Reason};
    c.Derivazioni.push_back(std::move(d));
  }
}

}  // namespace breluna::engine
