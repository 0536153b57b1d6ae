#include "engine/knowledge/fonti_accreditate.h"

#include <memory>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine::fonti_accreditate {
namespace {

struct Table {
  const char* shortName;
  const char* document;
};

// Loaded in this order; ByCondition keeps it.
constexpr Table kTables[] = {
    {"INAIL Tab. 2000", "fonte_inail_tabella_2000.json"},
    {"INPS Tab. Inv. Civ. 1992", "fonte_inps_invalidita_civile_1992.json"},
    {"AIFA Piani Ter.", "fonte_aifa_piani_terapeutici.json"},
    {"ISTAT Classif. Disabilita'", "fonte_istat_disabilita.json"},
    {"ISS Reg. Malattie Rare", "fonte_iss_malattie_rare.json"},
    {"Min. Salute Esenzioni (DM 329/1999)", "fonte_ministero_esenzioni.json"},
};

std::unique_ptr<AccreditedIndex>& Index() {
  static std::unique_ptr<AccreditedIndex> index;
  return index;
}

// Strict reads: a known key of the wrong JSON type makes the whole table unreadable, as a
// document that does not parse.
class EntryReader {
 public:
  explicit EntryReader(const Json& obj) : obj_(obj) {}
  const std::optional<Error>& error() const { return err_; }

  void Str(const char* key, std::string& out) {
    if (const Json* v = find(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else mismatch(key);
    }
  }
  void Int(const char* key, int& out) {
    if (const Json* v = find(key)) {
      if (v->is_number_integer()) out = v->get<int>();
      else mismatch(key);
    }
  }
  void Bool(const char* key, bool& out) {
    if (const Json* v = find(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else mismatch(key);
    }
  }
  void Strings(const char* key, std::vector<std::string>& out) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_array()) return mismatch(key);
    for (const auto& s : *v) {
      if (!s.is_string()) return mismatch(key);
      out.push_back(s.get<std::string>());
    }
  }

 private:
  const Json* find(const char* key) {
    auto it = obj_.find(key);
    return it == obj_.end() || it->is_null() ? nullptr : &*it;
  }
  void mismatch(const char* key) {
    if (!err_) err_ = Errorf("entries: %s has the wrong type", key);
  }
  const Json& obj_;
  std::optional<Error> err_;
};

Result<std::vector<AccreditedEntry>> parseTable(const jsondoc::Source& docs, std::string_view document) {
  auto doc = jsondoc::Load(docs, document);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return Fail("the document is not an object");
  std::vector<AccreditedEntry> out;
  auto it = doc->find("entries");
  if (it == doc->end() || it->is_null()) return out;
  if (!it->is_array()) return Fail("entries: not a list");
  for (const auto& e : *it) {
    if (!e.is_object()) return Fail("entries: not a list of objects");
    AccreditedEntry a;
    EntryReader r(e);
    r.Str("voce", a.Voce);
    r.Int("percentuale", a.Percentuale);
    r.Str("maps_to_condition", a.MapsToCondition);
    r.Str("maps_to_therapy_class", a.MapsToTherapy);
    r.Strings("add_keywords", a.AddKeywords);
    r.Int("gravity_hint", a.GravityHint);
    r.Str("_source_tag", a.Source);
    r.Str("codice_esenzione", a.CodiceEsenzione);
    r.Str("farmaco_attivo", a.FarmacoAttivo);
    r.Strings("brand", a.Brand);
    r.Str("indicazione_principale", a.IndicazionePrincipale);
    r.Bool("piano_terapeutico", a.PianoTerapeutico);
    r.Str("aic", a.AIC);
    if (r.error()) return std::unexpected(*r.error());
    out.push_back(std::move(a));
  }
  return out;
}

// The first run of digits, letters before it skipped, cut at three digits.
std::string exemptionKey(std::string_view code) {
  std::string digits;
  for (char c : code) {
    if (text::IsAsciiDigit(static_cast<unsigned char>(c))) {
      digits += c;
      if (digits.size() == 3) return digits;
    } else if (!digits.empty()) {
      break;
    }
  }
  return "";
}

void loadTable(const jsondoc::Source& docs, AccreditedIndex& index, const Table& table) {
  auto rows = parseTable(docs, table.document);
  if (!rows) {
    log::Printf("[fonti_accreditate] parse %s: %v", table.shortName, rows.error());
    return;
  }
  for (auto& e : *rows) {
    e.Source = table.shortName;
    if (!e.MapsToCondition.empty()) {
      index.ByCondition[e.MapsToCondition].push_back(e);
      for (const auto& kw : e.AddKeywords) index.KeywordSources[kw] = Sprintf("%s — %s", table.shortName, e.Voce);
    }
    if (!e.FarmacoAttivo.empty()) {
      index.PharmaByActive[e.FarmacoAttivo] = e;
      for (const auto& b : e.Brand) index.PharmaByBrand[b] = e;
    }
    if (e.CodiceEsenzione.size() >= 3 && !e.MapsToCondition.empty()) {
      if (std::string key = exemptionKey(e.CodiceEsenzione); !key.empty()) index.ExemptionByCode.try_emplace(key, e);
    }
  }
}

}  // namespace

const AccreditedIndex& Load(const jsondoc::Source& docs) {
  auto& index = Index();
  if (index) return *index;
  auto built = std::make_unique<AccreditedIndex>();
  for (const auto& t : kTables) loadTable(docs, *built, t);
  index = std::move(built);
  return *index;
}

std::optional<AccreditedEntry> CondByExemptionCode(std::string_view code) {
  const auto& index = Index();
  if (!index || code.size() < 3) return std::nullopt;
  std::string key = exemptionKey(code);
  if (key.empty()) return std::nullopt;
  auto it = index->ExemptionByCode.find(key);
  if (it == index->ExemptionByCode.end()) return std::nullopt;
  return it->second;
}

void Reset() { Index().reset(); }

}  // namespace breluna::engine::fonti_accreditate
