/*
 * Finds a label for the structure that issued a report, from its file name, its opening lines or a
 * custodian OID, and separately sorts a document into a producer family. The label lookups reach
 * their tables through mappings() and oidRegioni(), which run a once-guarded load before handing
 * out the process-wide data. A caller with its own document source must therefore load it before
 * the first lookup. An empty string means that no label was found. DetectVendor uses none of these
 * tables, only the document's fields and fixed word lists.
 */
#include "parser/fonte.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::parser {

namespace {

// One structure and the ways to recognise it. The entries keep the order of the JSON list, and
// that order decides ties, since both lookups return at the first match.
struct SourceMapping {
  std::vector<std::string> patterns;
  std::vector<std::string> headerPatterns;  // lower-cased
  // Names other cities' hospitals share («Ospedale Cardarelli» is in Naples and in Campobasso):
  // they name this structure only beside its city. Lower-cased, as the city.
  std::vector<std::string> sharedHeaderPatterns;
  // Being listed in sharedHeaderPatterns only adds the city condition: the search runs over
  // headerPatterns, so a shared name must stand in both lists to be found.
  std::string city;
  std::string strategy;
  std::string fonte, regione, tipo;
};

struct SourceMappings {
  std::vector<SourceMapping> mappings;
  std::string cfOnlyLabel, cfWithOIDLabel;
};

// Written only inside the call_once below and read-only afterwards, which is why the lookups read
// it without a lock.
SourceMappings gMappings;
std::once_flag gMappingsOnce;

struct OIDRegioni {
  std::map<std::string, std::string> specific;  // OID -> label
  std::map<std::string, std::string> regions;
};

OIDRegioni gOID;
std::once_flag gOIDOnce;

// A failed load returns normally, so the once-flag is spent all the same: the table stays empty
// until the program restarts, with no second attempt.
void doLoadSourceMappings(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "source_mappings.json");
  if (!doc || !doc->is_object()) {
    Error err = doc ? Error("il documento non è un oggetto") : doc.error();
    log::Printf("[parser] errore caricamento source_mappings.json: %v", err);
    return;
  }
  if (auto it = doc->find("mappings"); it != doc->end() && it->is_array()) {
    for (const Json& m : *it) {
      if (!m.is_object()) continue;
      SourceMapping sm;
      sm.patterns = jsondoc::GetStrings(m, "patterns");
      for (const std::string& h : jsondoc::GetStrings(m, "header_patterns")) {
        // An empty pattern would be found at position 0 of every text and give this structure's
        // label to any report.
        if (!h.empty()) sm.headerPatterns.push_back(text::ToLower(h));
      }
      for (const std::string& h : jsondoc::GetStrings(m, "header_patterns_shared_by_name")) {
        if (!h.empty()) sm.sharedHeaderPatterns.push_back(text::ToLower(h));
      }
      sm.city = text::ToLower(jsondoc::GetString(m, "citta"));
      sm.strategy = jsondoc::GetString(m, "match_strategy");
      sm.fonte = jsondoc::GetString(m, "fonte");
      sm.regione = jsondoc::GetString(m, "regione");
      sm.tipo = jsondoc::GetString(m, "tipo");
      gMappings.mappings.push_back(std::move(sm));
    }
  }
  if (auto it = doc->find("fallback_fse"); it != doc->end() && it->is_object()) {
    gMappings.cfOnlyLabel = jsondoc::GetString(*it, "cf_only_label");
    gMappings.cfWithOIDLabel = jsondoc::GetString(*it, "cf_with_oid_label");
  }
}

void doLoadOIDRegioni(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "oid_regioni_italia.json");
  if (!doc || !doc->is_object()) {
    Error err = doc ? Error("il documento non è un oggetto") : doc.error();
    log::Printf("[parser] errore caricamento oid_regioni_italia.json: %v", err);
    return;
  }
  auto addAll = [](const Json& list, std::map<std::string, std::string>& out) {
    if (!list.is_array()) return;
    for (const Json& e : list) {
      if (!e.is_object()) continue;
      // Trimmed here and again in lookupFonteFromCDA2OID, so that stray blanks on either side do
      // not defeat the exact match.
      std::string oid(text::TrimSpace(jsondoc::GetString(e, "oid")));
      if (oid.empty()) continue;
      out[oid] = jsondoc::GetString(e, "label");  // a later entry replaces an earlier one
    }
  };
  if (auto it = doc->find("regioni"); it != doc->end()) addAll(*it, gOID.regions);
  if (auto it = doc->find("custodians_specific"); it != doc->end() && it->is_object()) {
    if (auto e = it->find("entries"); e != it->end()) addAll(*e, gOID.specific);
  }
}

const SourceMappings& mappings() {
  loadSourceMappings();
  return gMappings;
}

const OIDRegioni& oidRegioni() {
  loadOIDRegioni();
  return gOID;
}

// Tells word characters for upper-cased ASCII names. An underscore, a dot or a byte of an accented
// letter is not one, so each counts as a word boundary.
bool isUpperOrDigit(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Tried on the name as given, not on its upper-cased copy: a code in lower case, or one not
// followed by "_", does not match.
const RE2& fiscalCodePrefix() {
  static const RE2 re(R"(^([A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z])_)");
  return re;
}

}  // namespace

void loadSourceMappings(const jsondoc::Source& docs) {
  std::call_once(gMappingsOnce, [&] { doLoadSourceMappings(docs); });
}
void loadOIDRegioni(const jsondoc::Source& docs) {
  std::call_once(gOIDOnce, [&] { doLoadOIDRegioni(docs); });
}

// The comparison is byte for byte, so a pattern with lower-case letters cannot match an
// upper-cased name.
bool matchesPattern(std::string_view name, std::string_view pattern, std::string_view strategy) {
  if (pattern.empty()) return false;
  if (strategy == "prefix") return name.starts_with(pattern);
  if (strategy == "suffix") return name.ends_with(pattern);
  if (strategy == "word_boundary") {
    // Tries every occurrence, since an early one may sit inside a longer word. With pattern "ASL"
    // in "ASLAN_ASL1_ASL.PDF", position 0 fails on the following "A", position 6 on the "1", and
    // position 11 matches between "_" and ".".
    for (size_t pos = name.find(pattern); pos != std::string_view::npos; pos = name.find(pattern, pos + 1)) {
      size_t end = pos + pattern.size();
      bool before = pos == 0 || !isUpperOrDigit(static_cast<unsigned char>(name[pos - 1]));
      bool after = end == name.size() || !isUpperOrDigit(static_cast<unsigned char>(name[end]));
      if (before && after) return true;
    }
    return false;
  }
  if (!strategy.empty() && strategy != "substring") {
    log::Printf("[parser] match_strategy sconosciuta %q, fallback su substring", strategy);
  }
  return name.find(pattern) != std::string_view::npos;
}

std::string lookupFonteFromMapping(std::string_view upperName) {
  for (const SourceMapping& m : mappings().mappings) {
    for (const std::string& p : m.patterns) {
      if (matchesPattern(upperName, p, m.strategy)) return m.fonte;
    }
  }
  return "";
}

std::string extractFonteFromFilename(std::string_view name) {
  std::string upper = text::ToUpper(name);
  std::string label = lookupFonteFromMapping(upper);
  if (!label.empty()) return label;
  if (RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), fiscalCodePrefix())) {
    std::vector<std::string> parts = text::Split(name, "_");
    // The code plus one part gives the first label. With three or more parts, the second must
    // begin with "2" to give the other label; otherwise the name yields nothing.
    if (parts.size() == 2) return mappings().cfOnlyLabel;
    if (parts.size() >= 3 && parts[1].starts_with("2")) return mappings().cfWithOIDLabel;
  }
  return "";
}

std::string lookupFonteFromHeader(std::string_view text) {
  if (text.empty()) return "";
  // The structure is named in the letterhead: the first 12 lines.
  size_t end = 0;
  // Moves end to the twelfth newline. A text with fewer newlines leaves it at npos, and the whole
  // text is then searched.
  for (int line = 0; line < 12 && end != std::string_view::npos; ++line) {
    end = text.find('\n', line == 0 ? 0 : end + 1);
  }
  std::string head = text::ToLower(end == std::string_view::npos ? text : text.substr(0, end));
  for (const SourceMapping& m : mappings().mappings) {
    for (const std::string& h : m.headerPatterns) {
      if (head.find(h) == std::string::npos) continue;
      const bool shared = std::find(m.sharedHeaderPatterns.begin(), m.sharedHeaderPatterns.end(), h) !=
                          m.sharedHeaderPatterns.end();
      // A shared name without its city does not end the search: a later mapping with the same name
      // and the city that does appear in these lines can still match. A shared name whose mapping
      // has no city never matches.
      if (!shared || (!m.city.empty() && head.find(m.city) != std::string::npos)) return m.fonte;
    }
  }
  return "";
}

std::string lookupFonteFromCDA2OID(std::string_view oid) {
  std::string key(text::TrimSpace(oid));
  if (key.empty()) return "";
  const OIDRegioni& t = oidRegioni();
  if (auto it = t.specific.find(key); it != t.specific.end()) return it->second;
  if (auto it = t.regions.find(key); it != t.regions.end()) return it->second;
  return "";
}

// The emptiness checks matter when the labels were not loaded: an empty fonte would otherwise
// equal an empty label and pass for a generic one.
bool isGenericFSEFonte(std::string_view fonte) {
  const SourceMappings& m = mappings();
  return (!m.cfOnlyLabel.empty() && fonte == m.cfOnlyLabel) || (!m.cfWithOIDLabel.empty() && fonte == m.cfWithOIDLabel);
}

// Evidence is weighed in a fixed order: an embedded CDA settles the answer alone, then the two
// source flags, and only then the words of the text.
Vendor DetectVendor(const ParsedDocument& doc) {
  if (doc.CDA2) {
    std::string name = text::ToLower(doc.CDA2->CustodianName);
    if (text::Contains(name, "olven") || text::Contains(name, "sanitaria universitaria") ||
        text::Contains(name, "velmare ostrina") || doc.CDA2->CustodianOID.starts_with("2.16.840.1.113883.2.9.2.060")) {
      return "OLVEN_FSE";
    }
    return "PSS_FSE2_Generico";
  }
  if (doc.SorgenteMillewin) return "Lab_Millewin";
  if (doc.SorgentePortale) return "Portale_INPS";
  if (doc.Testo.empty()) return "";
  std::string head = text::ToLower(text::CutBytes(doc.Testo, 3000));
  struct Rule {
    std::vector<std::string> words;
    const char* vendor;
  };
  // The words must be in lower case, as head is. The first rule that matches wins, so a text with
  // both "certificato vaccinale" and "olven" gives "ONIT".
  static const Rule kRules[] = {
      {{"anagrafe vaccinale", "certificato vaccinale", "elenco delle vaccinazioni"}, "ONIT"},
      {{"olven", "sanitaria universitaria velmare", "azienda sanitaria universitaria"}, "OLVEN_FSE"},
      {{"millewin", "mille assistito", "scheda paziente mille"}, "Lab_Millewin"},
      // The portal's own host name marks its printouts.
      {{"servizi2.inps.it", "certificato medico introduttivo", "inps - certificato"}, "Portale_INPS"},
      {{"poliambulatorio", "casa di cura", "centro medico privato", "clinica privata", "san camillo", "salus s.p.a.",
        "villa salus"},
       "ClinichePrivate"},
  };
  for (const Rule& r : kRules) {
    if (text::ContainsAny(head, r.words)) return r.vendor;
  }
  return "";
}

}  // namespace breluna::parser
