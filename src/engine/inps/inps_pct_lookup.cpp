#include "engine/inps/inps_pct_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/inps/stadio_dai_referti.h"
#include "engine/inps/inps_pct_variant_overrides.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/profile/condition_codes.h"
#include "engine/profile/lab_merge.h"
#include "engine/scores/categoria_visiva.h"
#include "engine/scores/grado_uditivo.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

std::map<std::string, DM1992Entry> dm1992Entries;
std::map<std::string, DM1992Mapping> icd9ToDM1992;
std::set<std::string> noDMEntryCodes;
bool inpsPctTablesLoaded = false;
invalidanteRules invalidanteConfig;

namespace {

constexpr std::string_view kExplicitPrefix = "icd9_explicit_";
constexpr std::string_view kMMGPrefix = "mmg_";
constexpr std::string_view kRareDiseaseCert = "Certificato Malattia Rara";
constexpr std::string_view kIpertensionePolmonareGrave = "6115";
// The code of a malignant tumour of unspecified site: its row holds the decree's oncology voices.
constexpr std::string_view kActiveTumourCode = "199.1";

// Voices of the decree for a grade the reports must write, with what that grade is and how it
// is read: a voice for a total incontinence, for an anaemia or a myelodysplasia that needs
// transfusions, for a low platelet count that bleeds, is not that of the same disease without.
struct VoceGraduata {
  std::string_view cod, grado;
  bool (*scritto)(const ClinicalProfile&, const ProfiloCondizione&);
};
constexpr VoceGraduata kVociGraduate[] = {
    {"6203", "l'incontinenza urinaria totale e permanente", incontinenzaTotaleScritta},
    {"9315", "l'anemia con trasfusioni periodiche", trasfusioniScritte},
    {"9329", "la mielodisplasia che dipende dalle trasfusioni", trasfusioniScritte},
    {"9319", "la piastrinopenia con emorragie", emorragieScritte},
};

// ---- strict decoding of the two documents ------------------------------------------------------

// An optional integer member; a member of another type is an error naming it.
Status ReadOptInt(const Json& obj, const char* key, std::optional<int>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_number_integer()) return Fail(Errorf("%s: atteso un intero", key));
  out = it->get<int>();
  return {};
}

Status ReadTexts(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto list = jsondoc::ReadStringList(obj, key);
  if (!list) return Fail(list.error());
  out = std::move(*list);
  return {};
}

Result<DM1992Entry> DecodeEntry(const Json& j) {
  if (!j.is_object()) return Fail("entries: attesa una lista di oggetti");
  DM1992Entry e;
  for (auto s : {jsondoc::ReadText(j, "cod_dm", e.CodDM), jsondoc::ReadText(j, "descrizione", e.Descrizione),
                 ReadOptInt(j, "pct_fissa", e.PctFissa), ReadOptInt(j, "pct_min", e.PctMin),
                 ReadOptInt(j, "pct_max", e.PctMax)})
    if (!s) return Fail(Errorf("entries: %w", s.error()));
  if (auto it = j.find("tabella_allegata"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Fail("entries: tabella_allegata: atteso un booleano");
    e.TabellaAllegata = it->get<bool>();
  }
  std::string provenance;
  if (auto s = jsondoc::ReadText(j, "provenienza", provenance); !s) return Fail(Errorf("entries: %w", s.error()));
  if (provenance == "verificata") {
    if (auto s = jsondoc::ReadText(j, "fonte_verifica", e.FonteVerifica); !s)
      return Fail(Errorf("entries: %w", s.error()));
    if (e.FonteVerifica.empty()) return Fail(Errorf("entries: %s: voce verificata senza fonte_verifica", e.CodDM));
    e.DaVerificare = false;
  } else if (!provenance.empty() && provenance != "da_verificare") {
    return Fail(Errorf("entries: %s: provenienza '%s' non riconosciuta", e.CodDM, provenance));
  }
  return e;
}

Result<DM1992CodeMatch> DecodeCodeMatch(const Json& j) {
  if (!j.is_object()) return Fail("dm_codes: atteso un oggetto");
  DM1992CodeMatch m;
  std::optional<int> pct;
  for (auto s : {jsondoc::ReadText(j, "cod_dm", m.CodDM), ReadOptInt(j, "pct_fissa", pct),
                 jsondoc::ReadText(j, "stadio_match", m.StadioMatch),
                 jsondoc::ReadText(j, "descrizione_short", m.DescrizioneShort)})
    if (!s) return Fail(s.error());
  m.PctFissa = pct.value_or(0);
  return m;
}

std::optional<DM1992Mapping> DecodeMapping(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  DM1992Mapping m;
  for (auto s : {jsondoc::ReadText(j, "cond_nome_hint", m.CondNomeHint), jsondoc::ReadText(j, "no_dm_entry", m.NoDMEntry),
                 jsondoc::ReadText(j, "no_dm_entry_isolato", m.NoDMIsolato),
                 jsondoc::ReadText(j, "no_dm_entry_compensato", m.NoDMCompensa), ReadTexts(j, "see_also", m.SeeAlso),
                 ReadTexts(j, "fallback_via_complicanze", m.FallbackVia)})
    if (!s) return std::nullopt;
  if (auto it = j.find("dm_codes"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& c : *it) {
      auto m1 = DecodeCodeMatch(c);
      if (!m1) return std::nullopt;
      m.DMCodes.push_back(std::move(*m1));
    }
  }
  return m;
}

// The no-DM list: its codes, without the "_" markers that head its groups; empty when the
// value does not decode.
std::set<std::string> DecodeNoDMList(const Json& j) {
  if (!j.is_object()) return {};
  auto list = jsondoc::ReadStringList(j, "icd9_prefixes");
  if (!list) return {};
  std::set<std::string> out;
  for (auto& code : *list)
    if (!jsondoc::IsCommentKey(code)) out.insert(std::move(code));
  return out;
}

Result<std::map<std::string, DM1992Entry>> LoadTable(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "dm_1992_table.json");
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail("the document is not an object");
  std::map<std::string, DM1992Entry> index;
  if (auto it = doc->find("entries"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return Fail("entries: attesa una lista");
    for (const auto& row : *it) {
      auto e = DecodeEntry(row);
      if (!e) return Fail(e.error());
      // One voice per code: a repeated code would let a later voice silently mask the earlier
      // one, and the percentage shown would depend on the order of the rows.
      std::string code = e->CodDM;
      if (!index.emplace(code, std::move(*e)).second) return Fail(Errorf("entries: codice %s ripetuto", code));
    }
  }
  return index;
}

// ---- stage scales --------------------------------------------------------------------------

struct ScaleRow {
  std::string_view cond;
  std::string_view scale;
};
constexpr std::array<ScaleRow, 17> kStagingScales = {{
    {"scompenso_cardiaco", "NYHA"},
    {"cardiopatia_ischemica", "NYHA"},
    {"valvulopatia", "NYHA"},
    {"cardiomiopatia", "NYHA"},
    {"irc", "KDIGO"},
    {"demenza", "CDR"},
    {"alzheimer", "CDR"},
    {"deterioramento_cognitivo", "CDR"},
    {"disturbo_neurocognitivo", "CDR"},
    {"demenza_vascolare", "CDR"},
    {"sclerosi_multipla", "EDSS"},
    {"bpco", "GOLD"},
    {"insufficienza_respiratoria_cronica", "GOLD"},
    {"neoplasia_attiva", "ECOG"},
    {"neoplasia_metastatica", "ECOG"},
    {"cirrosi_epatica", "MELD"},
    {"parkinson", "H&Y"},
}};

bool EqualFold(std::string_view a, std::string_view b) { return text::AsciiLower(a) == text::AsciiLower(b); }

std::string UpperTrim(std::string_view s) { return text::ToUpper(text::TrimSpace(s)); }

std::string_view LastWord(std::string_view s) {
  auto f = text::Fields(s);
  return f.empty() ? std::string_view() : f.back();
}

// ---- lookup helpers ------------------------------------------------------------------------

InpsPctResult Result4(int pct, std::string_view source, std::string cod, std::string motivo) {
  return InpsPctResult{pct, std::string(source), std::move(cod), std::move(motivo)};
}

bool HasRareDiseaseCertificate(const ProfiloCondizione& cond) {
  for (const auto& d : cond.Derivazioni)
    if (d.TipoReferto == kRareDiseaseCert) return true;
  return false;
}

constexpr std::array<std::string_view, 4> kEssentialHypertension = {"401", "401.0", "401.1", "401.9"};
constexpr std::array<std::string_view, 11> kTargetOrgan = {
    "cardiopatia_ipertensiva", "irc", "retinopatia", "encefalopatia", "scompenso_cardiaco", "cardiopatia_ischemica",
    "ictus", "ictus_ischemico", "ictus_emorragico", "postumi_ictus", "emorragia_cerebrale"};

// Whether the profile holds another disease the rule tables give as the cause of this organ's
// damage (a kidney disease beside the diabetic nephropathy that leads to it, a failing heart
// beside its ischaemic disease): that damage is the other disease's, not the hypertension's. A
// cause that is itself hypertensive (the hypertensive heart of a failure) leaves it hers.
bool damageOfAnotherCause(const ClinicalProfile& profile, const ProfiloCondizione& organ) {
  for (const auto& r : subsumptionRules()) {
    if ((r.Type != "causal" && r.Type != "causal_chain") || r.Child != organ.Nome) continue;
    if (r.Parent == "ipertensione" || text::Contains(r.Parent, "ipertensiv")) continue;
    if (std::ranges::any_of(profile.Condizioni, [&](const ProfiloCondizione& c) {
          return c.Nome == r.Parent && !IsEssentialHypertension(c);
        }))
      return true;
  }
  return false;
}

// An organ the hypertension damaged, graded by its own voice and counting for the certificate:
// a damage the reports leave below any voice (a fundus change with sight intact) does not make
// the hypertension that caused it count, nor one the profile gives to another disease.
bool HasTargetOrganDamage(const ClinicalProfile& profile) {
  for (const auto& c : profile.Condizioni)
    if (std::ranges::find(kTargetOrgan, c.Nome) != kTargetOrgan.end() && !IsEssentialHypertension(c) &&
        !damageOfAnotherCause(profile, c) && IsCondInvalidanteCertWithProfile(profile, c))
      return true;
  return false;
}

const ClinicalProfile& EmptyProfile() {
  static const ClinicalProfile empty;
  return empty;
}

int ConcurrentPct(int gravity) { return std::max(gravityTablePct(gravity).value_or(0), 11); }

// Eye diseases the decree has no voice for: it rates what they leave of sight, by the visus and
// the visual field.
bool gradataDallaVista(const ProfiloCondizione& cond) {
  // Every kind of them (a diabetic, a hypertensive retinopathy) by its name's stem.
  static constexpr std::string_view kNomi[] = {"glaucoma", "retinopatia", "maculopatia", "degenerazione_maculare"};
  return std::ranges::any_of(kNomi, [&](std::string_view n) { return cond.Nome.starts_with(n); });
}

}  // namespace

bool IsEssentialHypertension(const ProfiloCondizione& cond) {
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  if (code.empty()) return cond.Nome == "ipertensione";
  return std::ranges::find(kEssentialHypertension, code) != kEssentialHypertension.end();
}

// ---- loading ------------------------------------------------------------------------------

startup::LoadResult loadInpsPctTables(const jsondoc::Source& docs) {
  dm1992Entries.clear();
  icd9ToDM1992.clear();
  noDMEntryCodes.clear();
  inpsPctTablesLoaded = false;
  auto sizes = [] {
    return startup::TableSizes{{"entries", dm1992Entries.size()},
                               {"mappings ICD-9", icd9ToDM1992.size()},
                               {"prefix no-DM", noDMEntryCodes.size()}};
  };

  auto table = LoadTable(docs);
  if (!table) {
    log::Printf("[inps_pct] dm_1992_table parse error: %v (lookup disabilitato)", table.error());
    return sizes();
  }
  dm1992Entries = std::move(*table);

  auto doc = jsondoc::Load(docs, "icd9_to_dm_1992.json");
  Error mapErr("");
  const Json* mappings = nullptr;
  if (!doc) {
    mapErr = doc.error();
  } else if (!doc->is_object()) {
    mapErr = Error("the document is not an object");
  } else if (auto it = doc->find("mappings"); it == doc->end() || !it->is_object()) {
    mapErr = Error("mappings: atteso un oggetto");
  } else {
    mappings = &*it;
  }
  if (!mappings) {
    log::Printf("[inps_pct] icd9_to_dm_1992 parse error: %v (mapping disabilitato)", mapErr);
    return sizes();
  }
  for (const auto& [key, value] : mappings->items()) {
    if (key == "_default_no_dm_entry") {
      noDMEntryCodes = DecodeNoDMList(value);
      continue;
    }
    if (jsondoc::IsCommentKey(key)) continue;
    if (auto m = DecodeMapping(value)) icd9ToDM1992[key] = std::move(*m);
  }
  inpsPctTablesLoaded = true;
  log::Printf("[inps_pct] DM 1992 caricato: %d entries, %d mappings ICD-9, %d prefix no-DM", dm1992Entries.size(),
              icd9ToDM1992.size(), noDMEntryCodes.size());
  return sizes();
}

startup::LoadResult loadInvalidanteRules(const jsondoc::Source& docs) {
  invalidanteConfig = invalidanteRules{};
  auto doc = jsondoc::Load(docs, "invalidante_rules.json");
  // A broken document is ignored without a word: the built-in minimum and an empty set apply.
  if (doc && doc->is_object()) {
    invalidanteRules r;
    bool ok = true;
    if (auto it = doc->find("fallback_gravity_min"); it != doc->end() && !it->is_null()) {
      if (it->is_number_integer()) {
        if (int v = it->get<int>(); v > 0) r.FallbackGravityMin = v;
      } else {
        ok = false;
      }
    }
    auto names = jsondoc::ReadStringList(*doc, "acute_non_invalidanti");
    if (!names) ok = false;
    auto episodes = jsondoc::ReadStringList(*doc, "episodi_transitori");
    if (!episodes) ok = false;
    // Optional: a document without the list has no risk factor.
    std::vector<std::string> risks;
    if (doc->contains("fattori_di_rischio")) {
      if (auto l = jsondoc::ReadStringList(*doc, "fattori_di_rischio")) risks = std::move(*l);
      else ok = false;
    }
    if (ok) {
      for (const auto& n : risks)
        if (auto k = text::ToLower(text::TrimSpace(n)); !k.empty()) r.FattoriDiRischio.insert(std::move(k));
      for (const auto& n : *names)
        if (auto k = text::ToLower(text::TrimSpace(n)); !k.empty()) r.AcuteNonInvalidanti.insert(std::move(k));
      for (const auto& n : *episodes)
        if (auto k = text::ToLower(text::TrimSpace(n)); !k.empty()) r.EpisodiTransitori.insert(std::move(k));
      invalidanteConfig = std::move(r);
    }
  }
  return startup::TableSizes{{"acute_non_invalidanti", invalidanteConfig.AcuteNonInvalidanti.size()}};
}

// ---- the DM mapping ------------------------------------------------------------------------

bool isNoDMEntryCode(std::string_view code) {
  if (code.empty()) return false;
  if (noDMEntryCodes.count(std::string(code))) return true;
  // A listed code followed by "." covers the code: try the part before each "." of the code
  // rather than scanning the list.
  for (size_t dot = code.find('.'); dot != std::string_view::npos; dot = code.find('.', dot + 1))
    if (noDMEntryCodes.count(std::string(code.substr(0, dot)))) return true;
  return false;
}

const DM1992Mapping* lookupICD9Mapping(std::string_view code) {
  // The nearest ancestor with a row, one subdivision digit at a time: 296.50 asks 296.5, the
  // bipolar disorder's depressive episode, before the whole 296 of the mood disorders.
  std::string key(code);
  while (!key.empty()) {
    if (auto it = icd9ToDM1992.find(key); it != icd9ToDM1992.end()) return &it->second;
    auto dot = key.rfind('.');
    if (dot == std::string::npos) break;
    key.resize(key.size() - 1 > dot + 1 ? key.size() - 1 : dot);
  }
  return nullptr;
}

std::string_view stagingScaleFor(std::string_view condName) {
  // A tumour named by its organ is staged as the active tumour is (its ECOG).
  for (std::string_view name : {condName, tumourRowsOf(condName)})
    for (const auto& r : kStagingScales)
      if (r.cond == name) return r.scale;
  return {};
}

double extractFirstFloat(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && !text::IsAsciiDigit(s[i])) ++i;
  if (i == s.size()) return 0;
  double v = 0;
  for (; i < s.size() && text::IsAsciiDigit(s[i]); ++i) v = v * 10 + (s[i] - '0');
  // A decimal point or comma counts only between digits: "2." or "2, 3" end the number at 2.
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && text::IsAsciiDigit(s[i + 1])) {
    double scale = 0.1;
    for (++i; i < s.size() && text::IsAsciiDigit(s[i]); ++i, scale /= 10) v += (s[i] - '0') * scale;
  }
  return v;
}

std::string formatPctLocal(double value) {
  double whole = std::trunc(value);
  std::string out = std::to_string(static_cast<long long>(whole));
  int decimal = static_cast<int>(std::trunc(std::fabs(value - whole) * 10 + 1e-9));
  if (decimal != 0) {
    out.push_back('.');
    out += std::to_string(decimal);
  }
  return out;
}

std::string scaleNumericToLabel(std::string_view scaleIn, std::string_view stage) {
  const std::string scale = text::AsciiUpper(scaleIn);
  const double n = extractFirstFloat(stage);
  if (scale == "CDR") return n >= 2 ? "grave" : "iniziale";
  if (scale == "H&Y") return n >= 3 ? "grave" : n >= 1 ? "moderato" : "";
  if (scale == "ECOG") {
    double r = std::round(n);  // half away from zero
    return r < 2 ? "favorevole_modesta" : r == 2 ? "favorevole_grave" : "infausta";
  }
  if (scale == "EDSS") return n >= 6 ? "disabilita_significativa" : "";
  if (scale == "GOLD") return n >= 3 ? "enfisematosa" : n >= 1 ? "bronchitica" : "";
  if (scale == "MELD") return n >= 15 ? "ipertensione_portale" : "";
  if (scale == "NYHA") {
    // The class wherever the stage writes it after the scale's name: a stage that goes on with
    // the ejection fraction («NYHA III, FE 31%») is still class III, never the first voice.
    auto classAfterName = [&](std::string_view num) {
      for (std::string_view head : {"NYHA ", "NYHA CLASSE "}) {
        const std::string written = std::string(head).append(num);
        for (size_t at = stage.find(written); at != std::string_view::npos; at = stage.find(written, at + 1)) {
          // A range («NYHA II-III») is graded by its lower class, the one the report surely
          // documents (the estimate marks the range to verify); a choice of two classes («NYHA II
          // o III») is left undecided.
          std::string_view rest = stage.substr(at + written.size());
          if (rest.empty() || rest[0] == ',' || rest[0] == ';' || rest[0] == '(') return true;
          auto opensRange = [](std::string_view r) {
            return r.starts_with("-") || r.starts_with("/") || r.starts_with("\xe2\x80\x93");
          };
          if (opensRange(rest)) return true;
          if (rest[0] != ' ') continue;
          rest = text::TrimSpace(rest);
          if (opensRange(rest)) return true;
          if (!(rest.starts_with("E ") || rest.starts_with("O "))) return true;
        }
      }
      return false;
    };
    for (std::string_view num : {"IV", "III", "II", "I"}) {
      std::string spaced(" ");
      spaced.append(num);
      if (stage.ends_with(spaced) || stage == num || classAfterName(num)) return std::string("NYHA_").append(num);
    }
    return "";
  }
  if (scale == "KDIGO") {
    // G5 is end-stage kidney failure, on dialysis only when the stage says so (G5D). G3b,
    // moderate to severe, is neither the initial insufficiency of G1-G3a nor the severe one.
    if (text::Contains(stage, "G5D") || text::Contains(stage, "DIALI")) return "dialitica";
    if (text::Contains(stage, "G5") || text::Contains(stage, "G4")) return "grave";
    if (text::Contains(stage, "G3B")) return "moderato";
    if (text::Contains(stage, "G3") || text::Contains(stage, "G2") || text::Contains(stage, "G1")) return "lieve";
    return "";
  }
  return "";
}

std::optional<DM1992CodeMatch> matchByStadioToken(const std::vector<DM1992CodeMatch>& codes, std::string_view stageIn,
                                                  std::string_view scale) {
  std::string stage = UpperTrim(stageIn);
  if (stage.empty()) return std::nullopt;
  // Outside a scale a bare «G2» is the grade written short («neuropatia G2»): grado 2.
  if (scale.empty() && stage.size() == 2 && stage[0] == 'G' && stage[1] >= '1' && stage[1] <= '4')
    stage = std::string("GRADO ") + stage[1];
  if (!scale.empty()) {
    if (std::string label = scaleNumericToLabel(scale, stage); !label.empty()) {
      for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        if (EqualFold(it->StadioMatch, label)) return *it;
    }
  }
  const std::string_view last = LastWord(stage);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    const std::string label = text::ToUpper(text::ReplaceAll(it->StadioMatch, "_", " "));
    if (label == stage) return *it;
    const std::string_view labelLast = LastWord(label);
    if (!last.empty() && labelLast == last && labelLast.size() > 1) return *it;
  }
  return std::nullopt;
}

std::string scaleStadioForCond(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  const std::string_view scale = stagingScaleFor(cond.Nome);
  if (scale.empty()) return "";
  // ScoreClinici is an ordered map: its keys come in ascending byte order.
  for (const auto& [key, score] : profile.ScoreClinici) {
    if (!EqualFold(key, scale) && !EqualFold(score.Nome, scale)) continue;
    std::string_view stadio = text::TrimSpace(score.Stadio);
    return std::string(scale) + " " + (stadio.empty() ? formatPctLocal(score.Valore) : std::string(stadio));
  }
  if (scale == "ECOG") {
    for (const auto& [key, score] : profile.ScoreClinici) {
      if (!EqualFold(key, "Karnofsky") && !EqualFold(score.Nome, "Karnofsky")) continue;
      const double k = score.Valore;
      return std::string("ECOG ") + (k >= 90 ? "0" : k >= 80 ? "1" : k >= 60 ? "2" : k >= 40 ? "3" : "4");
    }
  }
  return "";
}

namespace {

// Whether a stage written on the condition is a value of its scale ("CDR 2", "KDIGO G3b", "NYHA
// III", a bare "G3b" for the kidney): such a stage is read as the scale reads it, not by its words.
bool stageNamesScale(std::string_view stage, std::string_view scale) {
  if (scale.empty()) return false;
  const std::string up = text::ToUpper(stage);
  if (text::Contains(up, text::ToUpper(scale))) return true;
  // The Hoehn and Yahr stage is written out by its authors' names as often as by its initials.
  if (scale == "H&Y") return text::Contains(up, "HOEHN") || text::Contains(up, "H-Y");
  if (scale != "KDIGO") return false;
  for (size_t i = 0; i + 1 < up.size(); ++i)
    if (up[i] == 'G' && up[i + 1] >= '1' && up[i + 1] <= '5' && (i == 0 || !(text::IsAsciiLetter(up[i - 1]) || text::IsAsciiDigit(up[i - 1]))))
      return true;
  return false;
}

// The epilepsy candidate of the form and seizure frequency the reports give; with the form
// unknown, the lower of the two forms' voices for that frequency.
std::optional<DM1992CodeMatch> epilepsyCandidate(const std::vector<DM1992CodeMatch>& codes, const ClinicalProfile& profile,
                                                 const ProfiloCondizione& cond) {
  const std::string label = stadioEpilessia(profile, cond);
  if (label.empty()) return std::nullopt;
  std::optional<DM1992CodeMatch> best;
  for (const auto& c : codes) {
    const bool fits = c.StadioMatch == label || (label.find('_') == std::string::npos && label != "libera_da_crisi" &&
                                                 c.StadioMatch.ends_with("_" + label));
    if (fits && (!best || c.PctFissa < best->PctFissa)) best = c;
  }
  return best;
}

}  // namespace

namespace {

// What the reports write of a paresis's grade: its label, stage and qualifiers, and the words
// right after the paresis in its sentences («emiparesi sinistra di grado moderato»), lower-cased.
std::string paresisWords(const ProfiloCondizione& cond) {
  std::string written = text::ToLower(cond.Label + " " + cond.Modifiers.Stadio);
  for (const auto& q : cond.Modifiers.Qualificatori) written += " " + text::ToLower(q);
  // The grade the sentence gives right after the paresis («emiparesi sinistra di grado
  // moderato»), within its clause.
  for (const auto& d : cond.Derivazioni) {
    if (d.Keyword.empty() || d.FraseVerbatim.empty()) continue;
    const std::string low = text::ToLower(d.FraseVerbatim), kw = text::ToLower(text::TrimSpace(d.Keyword));
    for (size_t at = low.find(kw); at != std::string::npos; at = low.find(kw, at + 1)) {
      std::string_view after = std::string_view(low).substr(at + kw.size(), 40);
      if (size_t stop = after.find_first_of(".;,("); stop != std::string_view::npos) after = after.substr(0, stop);
      written += " ";
      written += after;
    }
  }
  return written;
}

// The grade those words give: «grav»/«sever» the grave one, «moderat»/«medi» the medium one (the
// decree's word for it, `medium`), anything else the mild one.
std::string paresisGrade(std::string_view written, std::string_view medium) {
  if (text::Contains(written, "grav") || text::Contains(written, "sever")) return "grave";
  if (text::Contains(written, "moderat") || text::Contains(written, "medi")) return std::string(medium);
  return "lieve";
}

// The grade the strength written in the paresis's own sentences gives, when no grade word is
// written: «forza 3/5», «MRC 3» the medium deficit, 2/5 or less the grave one, 4/5 the mild one.
// The weakest muscle group written grades the deficit; none written gives none.
std::optional<std::string> strengthGrade(const ProfiloCondizione& cond, std::string_view medium) {
  // A strength «N/5» read after its word (forza, ipostenia, deficit, MRC) within a short reach, or
  // an MRC grade written without its denominator.
  // The reach may cross a limb's abbreviation («forza arto sup. dx 2/5»), never a sentence's end.
  static const RE2 kOverFive(
      R"(\b(?:forza|ipostenia|deficit|mrc)\b(?:[^.;\n0-9]|\b(?:sup|inf|ant|post|prox|dist|dx|sx|art|a)\.){0,30}?)"
      R"(\b([0-5])\s*[+-]?\s*/\s*5\b)");
  static const RE2 kMrc(R"(\bmrc\s*[:=]?\s*(?:grado\s+)?([0-5])\b(?:\s*[+-])?(?:\s*/\s*5)?)");
  int weakest = -1;
  for (const auto& d : cond.Derivazioni) {
    if (d.FraseVerbatim.empty()) continue;
    const std::string low = text::ToLower(d.FraseVerbatim);
    if (!d.Keyword.empty() && !text::Contains(low, text::ToLower(text::TrimSpace(d.Keyword)))) continue;
    // A strength measured on admission is the acute deficit the stay improved, not the outcome.
    for (const RE2* re : {&kOverFive, &kMrc}) {
      re2::StringPiece in(low), digit;
      while (RE2::FindAndConsume(&in, *re, &digit)) {
        if (admissionContext(low, static_cast<size_t>(digit.data() - low.data()))) continue;
        const int n = digit[0] - '0';
        weakest = weakest < 0 ? n : std::min(weakest, n);
      }
    }
  }
  if (weakest < 0) return std::nullopt;
  if (weakest <= 2) return "grave";
  if (weakest == 3) return std::string(medium);
  return "lieve";
}

// The decree's voice `cod` with its lowest percentage, named `label`; none without a percentage.
std::optional<DM1992CodeMatch> voiceAtItsLowest(const std::string& cod, const std::string& label) {
  auto voice = dm1992Entries.find(cod);
  if (voice == dm1992Entries.end() || !voice->second.PctMin) return std::nullopt;
  return DM1992CodeMatch{cod, *voice->second.PctMin, label, label};
}

// The decree weighs a hemiplegia apart from a hemiparesis and each by the dominance of its side;
// the classification's codes hold both entities, so the label decides which one the reports wrote
// (NamesParesisOnly). A paresis takes its written grade, the mild voice when none is written; a
// side whose dominance the code does not give takes the non-dominant, lower voice.
std::optional<DM1992CodeMatch> hemiplegiaVoice(const ProfiloCondizione& cond) {
  if (cond.Nome != "emiplegia") return std::nullopt;
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  const bool dominant = code == "342.91" || code == "438.21";
  std::string grade = "grave";
  if (NamesParesisOnly(cond)) {
    std::string written = paresisWords(cond);
    grade = paresisGrade(written, "media");
    // A label without its grade: the grade a sentence of its reports writes right after the
    // paresis and its side («emiparesi destra di grado medio»), never the grade of the next
    // deficit it names («emiparesi destra e afasia grave»).
    if (grade == "lieve") {
      static const RE2 kGrado(
          R"(emipares[ie](?:\s+(?:destra|sinistra|dx|sx|faciobrachiale|facio-brachiale|brachiale|crurale|prevalente \w+))*)"
          R"(\s+(?:di grado\s+|di entit.\s+|in forma\s+)?(grav|sever|moderat|medi))");
      for (const auto& d : cond.Derivazioni) {
        std::string g;
        if (!RE2::PartialMatch(text::ToLower(d.FraseVerbatim), kGrado, &g)) continue;
        if (g == "grav" || g == "sever") {
          grade = "grave";
          break;
        }
        grade = "media";
      }
    }
    if (grade == "lieve" && !text::Contains(written, "liev"))
      if (auto strength = strengthGrade(cond, "media")) grade = *strength;
  }
  static const std::map<std::pair<std::string_view, bool>, std::string_view> kVoices = {
      {{"lieve", true}, "7301"}, {{"lieve", false}, "7304"}, {{"media", true}, "7302"},
      {{"media", false}, "7305"}, {{"grave", true}, "7303"}, {{"grave", false}, "7306"}};
  return voiceAtItsLowest(std::string(kVoices.at({grade, dominant})),
                          std::string(grade == "grave" ? "emiparesi grave o emiplegia" : "emiparesi " + grade) +
                              (dominant ? ", emisoma dominante" : ", emisoma non dominante"));
}

// The decree grades a paraparesis and a tetraparesis by the strength deficit (lieve, medio,
// grave), apart from the plegia; the label decides which one the reports wrote. Without a written
// grade word the written strength grades it, and without either the mild voice holds.
std::optional<DM1992CodeMatch> paraparesisVoice(const ProfiloCondizione& cond) {
  if (cond.Nome != "paraplegia_tetraplegia" || !NamesParesisOnly(cond)) return std::nullopt;
  const std::string written = paresisWords(cond);
  std::string grade = paresisGrade(written, "medio");
  if (grade == "lieve" && !text::Contains(written, "liev"))
    if (auto strength = strengthGrade(cond, "medio")) grade = *strength;
  const bool tetra = text::Contains(written, "tetrapar");
  static const std::map<std::pair<std::string_view, bool>, std::string_view> kVoices = {
      {{"lieve", false}, "7311"}, {{"medio", false}, "7310"}, {{"grave", false}, "7309"},
      {{"lieve", true}, "7314"},  {{"medio", true}, "7313"},  {{"grave", true}, "7312"}};
  return voiceAtItsLowest(std::string(kVoices.at({grade, tetra})),
                          std::string(tetra ? "tetraparesi" : "paraparesi") + " con deficit di forza " + grade);
}

// The decree grades an aphasia by itself (3001-3004), whatever brain damage left it: the
// classification files a stroke's aphasia among the stroke's outcomes, whose voices are a
// hemiparesis's. Its grade is the one written after the word (globale, grave, media, lieve);
// none written takes the mildest voice. The grade an admission wrote («all'ingresso afasia
// globale») is the acute deficit the stay improved: it grades only where no later one is written.
std::optional<DM1992CodeMatch> aphasiaVoice(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (cond.Nome != "afasia") return std::nullopt;
  static const RE2 kGrado(R"(afasi[ae]\b[^.;,\n]{0,30}?\b(global|grav|sever|medi|moderat|lieve))");
  auto rankOf = [](std::string_view g) {
    return g == "global" ? 4 : (g == "grav" || g == "sever") ? 3 : (g == "medi" || g == "moderat") ? 2 : 1;
  };
  // The grade each report writes now, outside an admission, and the one it writes on admission.
  struct Grado {
    int now = 0, onAdmission = 0;
  };
  auto read = [&](const std::string& low, bool sentence, Grado& into) {
    re2::StringPiece in(low), grado;
    while (RE2::FindAndConsume(&in, kGrado, &grado)) {
      const size_t at = static_cast<size_t>(grado.data() - low.data());
      size_t wordEnd = at + grado.size();
      while (wordEnd < low.size() && text::IsWordAt(low, wordEnd)) ++wordEnd;
      const bool onAdmission = sentence && (admissionContext(low, at) || admissionAfter(low, wordEnd));
      int& r = onAdmission ? into.onAdmission : into.now;
      r = std::max(r, rankOf(std::string_view(grado.data(), grado.size())));
    }
  };
  std::string named = text::ToLower(cond.Label + " " + cond.Modifiers.Stadio);
  for (const auto& q : cond.Modifiers.Qualificatori) named += " " + text::ToLower(q);
  Grado ofLabel;
  read(named, false, ofLabel);
  std::map<std::string, Grado> ofReport;
  for (const auto& d : cond.Derivazioni) read(text::ToLower(d.FraseVerbatim), true, ofReport[d.File]);
  // Every report's own sentences on the aphasia, as the record holds them: a later visit that
  // grades it may not be among the condition's derivations.
  static const RE2 kAfasia(R"(afasi[ae]\b)");
  for (const auto& r : profile.Referti)
    for (const std::string& frase : FrasiDelPazienteRe(r, kAfasia)) read(frase, true, ofReport[r.NomeFile]);
  // An aphasia recovers as the weeks pass: the grade of the newest report that writes one
  // («afasia di grado moderato» at the follow-up visit) stands over a graver one an earlier
  // report wrote. Reports of the same day, or undated, give their gravest.
  auto dateOf = [&](const std::string& file) -> std::optional<Time> {
    for (const auto& r : profile.Referti)
      if (r.NomeFile == file && !r.DataInaffidabile && r.Data != Time{}) return r.Data;
    return std::nullopt;
  };
  int rank = 0, admissionRank = 0;
  std::optional<Time> newest;
  for (const auto& [file, g] : ofReport) {
    admissionRank = std::max(admissionRank, g.onAdmission);
    if (g.now == 0) continue;
    const std::optional<Time> day = dateOf(file);
    if (rank == 0 || (day && (!newest || *day > *newest))) {
      rank = g.now;
      newest = day;
    } else if ((day && newest && *day == *newest) || (!day && !newest)) {
      rank = std::max(rank, g.now);
    }
  }
  if (rank == 0) rank = ofLabel.now;
  if (rank == 0) rank = admissionRank;
  std::string cod = "3001", label = "afasia lieve";
  if (rank == 4) cod = "3004", label = "afasia globale";
  else if (rank == 3) cod = "3003", label = "afasia grave";
  else if (rank == 2) cod = "3002", label = "afasia media";
  else if (rank == 0) label = "afasia, grado non scritto: voce piu' lieve";
  auto voice = dm1992Entries.find(cod);
  if (voice == dm1992Entries.end()) return std::nullopt;
  const int pct = voice->second.PctFissa ? *voice->second.PctFissa : voice->second.PctMin.value_or(0);
  if (pct <= 0) return std::nullopt;
  return DM1992CodeMatch{cod, pct, label, label};
}

// The decree grades a mental insufficiency by its depth (mild, medium, severe, profound), whatever
// its cause: a Down syndrome too takes the grade its reports write, by the words or by the IQ.
// Nothing written leaves a Down syndrome its usual medium voice; a mental retardation without a
// grade waits for one, the gravity table standing in, marked as such, rather than its mildest voice.
std::optional<DM1992CodeMatch> intellectualDisabilityVoice(const ClinicalProfile& profile, const ProfiloCondizione& cond,
                                                           const std::vector<DM1992CodeMatch>& codes) {
  if (!isDisabilitaIntellettiva(cond)) return std::nullopt;
  static const std::map<std::string, std::pair<std::string_view, std::string_view>, std::less<>> kVoices = {
      {"lieve", {"1007", "insufficienza mentale lieve"}},
      {"moderato", {"1006", "insufficienza mentale media"}},
      {"grave", {"1004", "insufficienza mentale grave"}},
      {"gravissima", {"1005", "insufficienza mentale gravissima"}}};
  const std::string grade = gradoDisabilitaIntellettiva(profile, cond);
  if (auto v = kVoices.find(grade); v != kVoices.end()) {
    auto voice = dm1992Entries.find(std::string(v->second.first));
    if (voice == dm1992Entries.end()) return std::nullopt;
    const int pct = voice->second.PctFissa ? *voice->second.PctFissa : voice->second.PctMin.value_or(0);
    if (pct <= 0) return std::nullopt;
    return DM1992CodeMatch{std::string(v->second.first), pct, grade, std::string(v->second.second)};
  }
  if (cond.Nome == "ritardo_mentale" && codes.size() > 1)
    return DM1992CodeMatch{codes.front().CodDM, 0, "grado_required", "grado della insufficienza mentale non scritto"};
  return std::nullopt;
}

// A hearing loss of both ears the audiometry measured: the decree's voice of a loss above 275 dB
// on the better ear is a sum over the four speech frequencies (0,5-1-2-4 kHz), which a mean
// threshold above 68,75 dB of that ear reaches. Below it the decree's table of both ears grades
// the loss, which a mean does not replace: no voice here. Marked to verify, since a mean may be
// written over three frequencies.
std::optional<DM1992CodeMatch> hearingVoice(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (cond.Nome != "ipoacusia" && cond.Nome != "sordita" && cond.Nome != "sordita_bilaterale") return std::nullopt;
  auto score = profile.ScoreClinici.find(std::string(kScoreGradoUditivo));
  if (score == profile.ScoreClinici.end() || score->second.Valore * 4 <= 275) return std::nullopt;
  auto voice = dm1992Entries.find("4004");
  if (voice == dm1992Entries.end() || !voice->second.PctFissa) return std::nullopt;
  const std::string written = fmt::format("soglia media dell'orecchio migliore {} dB: oltre 275 dB sulle quattro frequenze",
                                           static_cast<int>(std::lround(score->second.Valore)));
  return DM1992CodeMatch{"4004", *voice->second.PctFissa, written, written};
}

// A visual field the reports measure in degrees is graded by the decree's voices of a concentric
// restriction: below 10° in both eyes, between 10° and 30° in both, below 10° in one. A field
// that fits none of them (one eye only between 10° and 30°) grades nothing here.
std::optional<DM1992CodeMatch> fieldInDegreesVoice(const ClinicalProfile& profile) {
  const std::optional<CampoInGradi> f = campoInGradiDaiReferti(profile);
  if (!f) return std::nullopt;
  auto gradi = [](double v, bool below) {
    std::string s = fmt::format("{:.1f}", v);
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    std::ranges::replace(s, '.', ',');
    return (below ? "< " : "") + s + "°";
  };
  std::string written;
  if (f->od >= 0) written += "OD " + gradi(f->od, f->odSotto);
  if (f->os >= 0) written += std::string(written.empty() ? "" : ", ") + "OS " + gradi(f->os, f->osSotto);
  // A field written «< 10°» is under ten degrees, as the decree's narrowest voices ask.
  const bool odUnder10 = f->od >= 0 && (f->od < 10 || (f->od == 10 && f->odSotto));
  const bool osUnder10 = f->os >= 0 && (f->os < 10 || (f->os == 10 && f->osSotto));
  std::string cod;
  if (odUnder10 && osUnder10) cod = "5025";
  else if (f->od >= 0 && f->os >= 0 && f->od <= 30 && f->os <= 30) cod = "5026";
  else if (odUnder10 || osUnder10) cod = "5028";
  if (cod.empty()) return std::nullopt;
  auto voice = dm1992Entries.find(cod);
  if (voice == dm1992Entries.end()) return std::nullopt;
  const int pct = voice->second.PctFissa ? *voice->second.PctFissa : voice->second.PctMin.value_or(0);
  if (pct <= 0) return std::nullopt;
  return DM1992CodeMatch{cod, pct, "campo_visivo_gradi", "campo visivo residuo " + written};
}

// Sight graded by the category of the low-vision law the scores read from the measures (the
// better eye with correction, the binocular field): an absolute blindness is the decree's
// binocular blindness, a partial one the voice of a better eye below 1/20. A low vision is rated
// by the decree's table of both eyes' acuities, which a category does not replace: its voice
// asks for the table and names the category. Without the category the written words decide.
std::optional<DM1992CodeMatch> lowVisionVoice(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if ((cond.Nome != "ipovisione" && cond.Nome != "cecita") || text::TrimSpace(cond.CodiceICD9).starts_with("369.6"))
    return std::nullopt;
  auto score = profile.ScoreClinici.find(std::string(kScoreCategoriaVisiva));
  if (score == profile.ScoreClinici.end()) return fieldInDegreesVoice(profile);
  const std::string& words = score->second.Stadio;
  const std::string key = chiaveCategoriaVisiva(words);
  if (key.empty()) return fieldInDegreesVoice(profile);
  auto fixedVoice = [&](const std::string& cod, const std::string& label) -> std::optional<DM1992CodeMatch> {
    auto voice = dm1992Entries.find(cod);
    if (voice == dm1992Entries.end()) return std::nullopt;
    const int pct = voice->second.PctFissa ? *voice->second.PctFissa : voice->second.PctMin.value_or(0);
    if (pct <= 0) return std::nullopt;
    return DM1992CodeMatch{cod, pct, key, label};
  };
  if (key == "cecita_assoluta") return fixedVoice("5003", words + " (legge 138/2001)");
  if (key == "cecita_parziale") return fixedVoice("5004", words + " (legge 138/2001): occhio migliore non oltre 1/20");
  // A field measured in degrees gives a voice of its own where the acuities still ask for the
  // decree's table.
  if (auto field = fieldInDegreesVoice(profile)) return field;
  return DM1992CodeMatch{"5031", 0, key + "_tabella_required", words + " (legge 138/2001): visus da valutare con la tabella allegata"};
}

// A depression whose voices the decree grades (mild, medium, severe) takes the grade its reports
// write or the signs of a severe episode they give, never the mildest voice by default.
bool isGradedDepression(const ProfiloCondizione& cond) {
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  return cond.Nome == "depressione_maggiore" || code.starts_with("296.2") || code.starts_with("296.3");
}

// Disorders the decree grades by the professional and social life they leave.
bool isGradedByFunctioning(const ProfiloCondizione& cond) {
  static constexpr std::string_view kNomi[] = {"disturbo_bipolare", "schizofrenia", "disturbo_schizoaffettivo"};
  return std::ranges::find(kNomi, cond.Nome) != std::end(kNomi);
}

}  // namespace

namespace {

// A severe voice taken with no stage read, for a condition its own sentences grade below it
// («ipertensione polmonare di grado lieve-moderato», «lieve»): the voice of the grade written
// (a range at its lower end), or, when the table has none, no voice, so the percentage is not
// the severe one. A severe grade written, or none at all, keeps the voice.
DM1992CodeMatch sottoIlGrave(const std::vector<DM1992CodeMatch>& codes, const DM1992CodeMatch& scelta,
                             const ProfiloCondizione& cond) {
  const std::string label = text::ToLower(scelta.StadioMatch);
  if (!label.starts_with("grave") && !label.starts_with("gravissim")) return scelta;
  const std::string scritto = GradoScrittoSottoIlGrave(cond);
  if (scritto.empty()) return scelta;
  const std::string voce = scritto.starts_with("liev") ? "lieve" : "moderato";
  for (const auto& c : codes)
    if (c.StadioMatch == voce) return c;
  return DM1992CodeMatch{"", 0, "scritto «" + scritto + "», sotto la voce grave", ""};
}

}  // namespace

DM1992CodeMatch selectDMCodeByStadio(const std::vector<DM1992CodeMatch>& codes, const ClinicalProfile& profile,
                                     const ProfiloCondizione& cond) {
  if (auto m = hemiplegiaVoice(cond)) return *m;
  if (auto m = paraparesisVoice(cond)) return *m;
  // A kidney disease on dialysis (the end-stage code the dialysis gives it, or a label that says
  // so) takes the dialysis voice, whatever its eGFR stage reads: G5 alone is the conservative one.
  if (cond.CodiceICD9 == "585.6" || text::Contains(text::ToLower(cond.Label), "dialisi"))
    for (const auto& c : codes)
      if (c.StadioMatch == "dialitica") return c;
  if (auto m = aphasiaVoice(profile, cond)) return *m;
  if (auto m = lowVisionVoice(profile, cond)) return *m;
  if (auto m = hearingVoice(profile, cond)) return *m;
  if (auto m = intellectualDisabilityVoice(profile, cond, codes)) return *m;
  auto byLabel = [&](const std::string& label) -> std::optional<DM1992CodeMatch> {
    if (label.empty()) return std::nullopt;
    for (const auto& c : codes)
      if (c.StadioMatch == label) return c;
    return std::nullopt;
  };
  // A psychiatric disorder takes the one grade its reports give it now (the depression's current
  // episode, the bipolar disorder's functioning and course, the schizophrenia's functioning and
  // course), the grade the certificate's texts say too.
  // Nothing that grades a bipolar disorder: its mildest voice is a normal working life, which
  // nothing written says, so the voice waits for its scale and the gravity table stands in, marked
  // as such. (A schizophrenia's mildest voice already is a chronic impairment.)
  if (isGradedDepression(cond) || isGradedByFunctioning(cond)) {
    if (std::string grade = gradoDelDisturboPsichico(profile, cond); !grade.empty())
      if (auto m = byLabel(grade)) return *m;
    if (cond.Nome == "disturbo_bipolare" && text::TrimSpace(cond.Modifiers.Stadio).empty() && !codes.empty())
      return DM1992CodeMatch{codes.front().CodDM, 0, "funzionamento_required", "grado dal funzionamento non scritto"};
  }
  // A respiratory failure on lasting oxygen is the gravest respiratory voice, whatever the stage
  // of the lung disease behind it.
  if (std::ranges::any_of(codes, [](const DM1992CodeMatch& c) { return c.StadioMatch == "ossigenoterapia"; }) &&
      ossigenoterapiaCronicaScritta(profile, cond))
    if (auto m = byLabel("ossigenoterapia")) return *m;
  // A respiratory failure is graded by the obstruction the newest spirometry measures (the FEV1's
  // share of the predicted value: 80% or more mild, 50-79% medium, below 50% severe), never by its
  // first, mildest voice nor by a mild word an older report wrote. A figure the merge distrusts
  // grades nothing.
  if (cond.Nome.starts_with("insufficienza_respiratoria"))
    if (const std::optional<double> fev1 = Fev1PercentoDelTeorico(profile))
      if (auto m = byLabel(*fev1 >= 80 ? "lieve" : *fev1 >= 50 ? "moderato" : "grave")) return *m;
  // A vertebral fragility fracture takes the voice of several only when several are written;
  // one alone is the voice of one vertebral body's fracture, at the upper figure of its band when
  // the reports write it deformed and painful, else at the lowest.
  if (std::ranges::any_of(codes, [](const DM1992CodeMatch& c) { return c.StadioMatch == "fratture_multiple"; }))
    if (auto m = byLabel(fratturePiuDiUnaScritte(profile, cond)                    ? "fratture_multiple"
                         : fratturaDeformeEDoloranteScritta(cond, profile) ? "frattura_singola_deforme_dolorante"
                                                                           : "frattura_singola"))
      return *m;
  if (codes.size() == 1) return sottoIlGrave(codes, codes.front(), cond);
  if (isEpilessia(cond)) {
    if (auto m = epilepsyCandidate(codes, profile, cond)) return *m;
  }
  const std::string_view scale = stagingScaleFor(cond.Nome);
  // The Hoehn and Yahr stage as the reports write it, the OFF state's when they give two.
  if (scale == "H&Y") {
    if (std::string stage = stadioParkinson(profile, cond); !stage.empty()) {
      if (auto m = matchByStadioToken(codes, stage, scale)) return *m;
    }
  }
  if (std::string stage = scaleStadioForCond(profile, cond); !stage.empty()) {
    if (auto m = matchByStadioToken(codes, stage, scale)) return *m;
  }
  if (std::string stage = UpperTrim(cond.Modifiers.Stadio); !stage.empty()) {
    if (auto m = matchByStadioToken(codes, stage, stageNamesScale(stage, scale) ? scale : "")) return *m;
  }
  // The voices grade a diabetes by its complications and an obesity by its body-mass class: the
  // reports' complications and BMI choose where no stage is written, never the first voice of
  // the list.
  if (std::ranges::any_of(codes, [](const DM1992CodeMatch& c) { return c.StadioMatch == "senza_complicanze"; })) {
    // The complicated voice of medium grade is the first of the list.
    // An uncomplicated diabetes on insulin (a type 1 always is, a pump or an insulin written for a
    // type 2) is the decree's class II, not the class I of a diet or tablets.
    if (stadioDiabete(profile, cond) == "senza_complicanze") {
      if (terapiaInsulinicaScritta(profile, cond))
        if (auto m = byLabel("insulino_trattato")) return *m;
      if (auto m = byLabel("senza_complicanze")) return *m;
    }
  }
  if (std::ranges::any_of(codes, [](const DM1992CodeMatch& c) { return c.StadioMatch.starts_with("bmi_"); }))
    return byLabel(stadioObesita(profile)).value_or(codes.front());
  // A dementia's stage written only in its reports (a CDR value, "di grado moderato").
  if (scale == "CDR") {
    if (std::string stage = stadioDemenza(profile, cond); !stage.empty()) {
      if (auto m = matchByStadioToken(codes, stage, scale)) return *m;
    }
  }
  // A numbered grade written in the condition's sentences («polineuropatia … G3») picks the voice
  // of that grade where the voices name grades.
  if (text::TrimSpace(cond.Modifiers.Stadio).empty() && scale.empty())
    if (const int n = GradoNumericoScritto(cond); n > 0)
      if (auto m = byLabel("grado_" + std::to_string(n))) return *m;
  // A voice taken when no grade is read, in the middle of graded ones (a polyneuropathy's medium
  // voice beside its mild and severe ones): with neither a grade nor a limit written, the mildest
  // graded voice is proposed and marked as a grade to verify, never the middle class in silence.
  // A grade written that no voice names («G2»), or a limit written of it, keeps that voice.
  if (codes.front().StadioMatch == "default" && text::TrimSpace(cond.Modifiers.Stadio).empty() &&
      scaleStadioForCond(profile, cond).empty() && !GradoOLimiteScritto(cond)) {
    const DM1992CodeMatch* mildest = nullptr;
    for (const auto& c : codes)
      if (c.StadioMatch != "default" && c.PctFissa > 0 && c.PctFissa < codes.front().PctFissa &&
          (!mildest || c.PctFissa < mildest->PctFissa))
        mildest = &c;
    if (mildest) {
      DM1992CodeMatch m = *mildest;
      m.StadioMatch = std::string(kGradoNonScritto);
      return m;
    }
  }
  return sottoIlGrave(codes, codes.front(), cond);
}

// ---- the percentage lookup -----------------------------------------------------------------

std::optional<int> gravityTablePct(int gravity) {
  if (gravity <= 0) return std::nullopt;
  if (gravity <= 2) return 5;
  if (gravity <= 4) return 15;
  if (gravity <= 6) return 30;
  if (gravity <= 8) return 50;
  return 70;
}

namespace {

// The grade the reports write as a range for the condition («CDR 2-3», «NYHA II-III», «GOLD
// 3-4»), as its scale and its two ends; "" when its stage is a single grade. The voice read from
// such a stage is the range's lower end, and the range is to verify.
std::string intervalloDiGradoScritto(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  static const RE2 kRange(
      R"((?i)\b(nyha|cdr|gold|edss|hoehn-yahr|h&y|stadio)\s*(?:classe\s+)?(iv|i{1,3}|\d(?:[.,]5)?)\s*(?:-|–|/)\s*(iv|i{1,3}|\d(?:[.,]5)?)\b)");
  for (const std::string& stage : {scaleStadioForCond(profile, cond), cond.Modifiers.Stadio}) {
    std::string scale, lo, hi;
    if (RE2::PartialMatch(stage, kRange, &scale, &lo, &hi)) {
      const std::string name = text::ToLower(scale) == "hoehn-yahr" ? "Hoehn-Yahr"
                               : text::ToLower(scale) == "stadio"   ? "stadio"
                                                                    : text::ToUpper(scale);
      const bool roman = !lo.empty() && (lo[0] == 'i' || lo[0] == 'I' || lo[0] == 'v' || lo[0] == 'V');
      return name + " " + (roman ? text::ToUpper(lo) : lo) + "-" + (roman ? text::ToUpper(hi) : hi);
    }
  }
  return "";
}

}  // namespace

std::string MisureSenzaMenomazione(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // Both eyes seeing 10/10 and no field restricted: the disease has taken no sight away, and the
  // gravity table would stand for a loss nobody measured.
  if (gradataDallaVista(cond) && vistaPienaDaiReferti(profile))
    return "visus 10/10 in entrambi gli occhi e campo visivo non ristretto: la vista non e' ridotta, "
           "nessuna menomazione da graduare";
  // A mean threshold within 25 dB on the better ear leaves no bilateral loss to grade.
  if (cond.Nome == "ipoacusia" || cond.Nome == "sordita" || cond.Nome == "sordita_bilaterale")
    if (const std::optional<double> soglia = sogliaOrecchioMigliore(profile); soglia && *soglia <= 25)
      return fmt::format("soglia media dell'orecchio migliore {} dB: udito conservato, nessuna ipoacusia bilaterale da graduare",
                         static_cast<int>(std::lround(*soglia)));
  return "";
}

InpsPctResult lookupInpsPctIsolated(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!inpsPctTablesLoaded) return Result4(-1, kSourceUnknown, "", "tabelle non caricate");
  if (!cond.Nome.starts_with(kExplicitPrefix))
    if (std::string why = MisureSenzaMenomazione(profile, cond); !why.empty()) return Result4(-1, kSourceUnknown, "", why);
  const std::string code(text::TrimSpace(cond.CodiceICD9));
  const bool adHoc = cond.Nome.starts_with(kExplicitPrefix);

  if (auto o = lookupVariantPctOverride(cond)) return Result4(o->Pct, kSourceExplicit, "", o->Motivo);

  if (!code.empty() && isNoDMEntryCode(code) && !HasRareDiseaseCertificate(cond))
    return Result4(0, kSourceNoDMEntry, "",
                   "ICD-9 " + code + " non e' invalidante in DM 5/2/1992 (lista no_dm_entry)");

  if (auto it = conditionInpsPct.find(cond.Nome); it != conditionInpsPct.end())
    return Result4(it->second, kSourceExplicit, "", "valore curato in conditions.json (_inps_pct_riferimento)");

  const DM1992Mapping* m = code.empty() ? nullptr : lookupICD9Mapping(code);
  // A solid tumour under way whose code the table does not map (a breast, a prostate, a kidney)
  // is graded by the oncology voices, by its stage as the active tumour is, never by the gravity
  // table; the voice chosen without a performance status written is to verify.
  bool oncologyVoicesBorrowed = false;
  if (!adHoc && tumourRowsOf(cond.Nome) == "neoplasia_attiva" && (!m || (m->DMCodes.empty() && m->NoDMEntry.empty())) &&
      !NeoplasiaConclusa(cond, profile.Terapie))
    if (const DM1992Mapping* active = lookupICD9Mapping(kActiveTumourCode)) {
      m = active;
      oncologyVoicesBorrowed = true;
    }
  if (m) {
    if (!m->NoDMEntry.empty()) {
      if (!adHoc && cond.Gravity >= 5)
        return Result4(*gravityTablePct(cond.Gravity), kSourceFallbackGravity, "",
                       "DM 1992 no entry per ICD-9 " + code + " ma cond registrata con gravity " +
                           std::to_string(cond.Gravity) + " — fallback gravity-based");
      return Result4(0, kSourceNoDMEntry, "", m->NoDMEntry);
    }
    if (!m->DMCodes.empty()) {
      DM1992CodeMatch c = selectDMCodeByStadio(m->DMCodes, profile, cond);
      const std::string& label = c.StadioMatch;
      // A stage the table has no voice for (a candidate without a code): the gravity table
      // gives the value rather than the voice of a milder or a graver stage.
      if (c.CodDM.empty() && !adHoc) {
        if (cond.Gravity <= 0) return Result4(-1, kSourceUnknown, "", "nessuna voce DM 1992 per lo stadio " + label);
        return Result4(*gravityTablePct(cond.Gravity), kSourceFallbackGravity, "",
                       "DM 1992: nessuna voce per lo stadio " + label + " (ICD-9 " + code +
                           ") — fallback gravity-based");
      }
      const bool needsScale = label.empty() || text::Contains(label, "_required") || label.ends_with("required");
      // A hearing loss the audiometry measured (above 25 dB on the better ear, MisureSenzaMenomazione
      // having left out the rest): the decree's table of both ears grades it, which the program
      // does not hold, so the gravity table stands in with the thresholds named and the figure
      // to verify (the table goes up to 59%).
      const bool hearing = cond.Nome == "ipoacusia" || cond.Nome == "sordita" || cond.Nome == "sordita_bilaterale";
      const std::optional<double> soglia = hearing && needsScale ? sogliaOrecchioMigliore(profile) : std::nullopt;
      auto db = [](double v) { return fmt::format("{} dB", static_cast<int>(std::lround(v))); };
      if (c.PctFissa == 0 && needsScale && cond.Gravity > 0 && !adHoc && soglia) {
        InpsPctResult r = Result4(*gravityTablePct(cond.Gravity), kSourceFallbackGravity, c.CodDM,
                                  "DM 1992 cod " + c.CodDM + ": soglia media dell'orecchio migliore " + db(*soglia) +
                                      ", da graduare con la tabella allegata (fino al 59%) — fallback gravity-based, "
                                      "percentuale da verificare");
        r.DaVerificare = true;
        return r;
      }
      if (c.PctFissa == 0 && needsScale && cond.Gravity > 0 && !adHoc) {
        std::string why = label.empty() ? "DM 1992 cod " + c.CodDM + " senza pct_fissa esplicita nel decreto"
                                        : "DM 1992 cod " + c.CodDM + " richiede scala clinica (" + label +
                                              ") non disponibile";
        return Result4(*gravityTablePct(cond.Gravity), kSourceFallbackGravity, c.CodDM,
                       why + " — fallback gravity-based");
      }
      // The severe pulmonary-hypertension voice is its NYHA class III-IV: below that class, or
      // without one, the reports do not show the voice's stage.
      if (c.CodDM == kIpertensionePolmonareGrave && classeNyha(profile) < 3 && !adHoc) {
        const int g = cond.Gravity > 0 ? cond.Gravity : 1;
        return Result4(*gravityTablePct(g), kSourceFallbackGravity, "",
                       "DM 1992 cod " + c.CodDM + " solo in classe NYHA III-IV, non documentata — fallback gravity-based");
      }
      // A voice for a grade the reports do not write (an incontinence called occasional, an
      // anaemia never transfused) would propose a percentage above what they grade: none is
      // proposed, and the reason says what is to verify.
      for (const VoceGraduata& v : kVociGraduate)
        if (c.CodDM == v.cod && !adHoc && !v.scritto(profile, cond))
          return Result4(-1, kSourceUnknown, "",
                         "DM 1992 cod " + c.CodDM + " solo per " + std::string(v.grado) +
                             ", che i referti non descrivono: grado da verificare, nessuna percentuale proposta");
      InpsPctResult r = Result4(c.PctFissa, kSourceDMLookup, c.CodDM, "DM 1992 cod " + c.CodDM + " (" + label + ")");
      // A code the table does not hold is as unchecked as a voice still to verify, and so is the
      // mildest voice proposed for a grade nobody wrote, and one read from a grade written as a
      // range: the physician sees which range it stands for.
      auto voice = dm1992Entries.find(c.CodDM);
      const std::string range = intervalloDiGradoScritto(profile, cond);
      r.DaVerificare = voice == dm1992Entries.end() || voice->second.DaVerificare || label == kGradoNonScritto ||
                       label.starts_with("soglia media dell'orecchio migliore") || !range.empty();
      if (!range.empty()) r.Motivo += "; da verificare: " + range;
      if (oncologyVoicesBorrowed) {
        r.Motivo += "; voce oncologica per ICD-9 " + code + ", privo di voce propria";
        if (scaleStadioForCond(profile, cond).empty()) {
          r.DaVerificare = true;
          r.Motivo += "; performance status non scritto: fase da verificare";
        }
      }
      return r;
    }
  }

  if (adHoc)
    return Result4(0, kSourceNoDMEntry, "", "cond ad-hoc (icd9_explicit_*) senza mapping DM 1992 — non invalidante");
  // The decree has no voice for an arthrosis of the hip; a severe one that limits the walk to a
  // few hundred metres is graded as the stiffness of the hip it leaves (7217, its lowest
  // figure), not by the gravity table of an arthrosis in general.
  if (cond.Nome == "gonartrosi_coxartrosi" && coxartrosiGraveConMarciaLimitata(profile, cond))
    if (auto voice = dm1992Entries.find("7217"); voice != dm1992Entries.end() && voice->second.PctMin) {
      InpsPctResult r = Result4(*voice->second.PctMin, kSourceDMLookup, "7217",
                                "DM 1992 cod 7217 (rigidita' d'anca oltre il 50%: coxartrosi grave con marcia limitata)");
      r.DaVerificare = voice->second.DaVerificare;
      return r;
    }
  if (cond.Gravity <= 0) return Result4(-1, kSourceUnknown, "", "nessun lookup disponibile");
  // Without the visus or the visual field the reports give nothing to grade an eye disease by;
  // the gravity table's value would stand for a figure nobody wrote. (A profile without reports
  // has nothing to say either way: the condition is judged on its own.)
  // An eye disease that left a visual field measured in degrees is graded by that field.
  if (gradataDallaVista(cond))
    if (auto field = fieldInDegreesVoice(profile)) {
      InpsPctResult r = Result4(field->PctFissa, kSourceDMLookup, field->CodDM,
                                "DM 1992 cod " + field->CodDM + " (" + field->DescrizioneShort + ")");
      auto voice = dm1992Entries.find(field->CodDM);
      r.DaVerificare = voice == dm1992Entries.end() || voice->second.DaVerificare;
      return r;
    }
  if (gradataDallaVista(cond) && !profile.Referti.empty() && !misuraDellaVistaScritta(profile, cond)) {
    // A diabetic retinopathy without a measure of sight is still a complication of the diabetes,
    // which the decree grades by its complications: where the profile holds no diabetes of its
    // own to carry that class, the retinopathy takes the diabetes voice of it, not a figure of
    // sight nobody wrote.
    auto diabete = [](const ProfiloCondizione& c) {
      return text::TrimSpace(c.CodiceICD9).starts_with("250") || c.Nome == "diabete_tipo1" ||
             c.Nome == "diabete_tipo2" || c.Nome == "nefropatia_diabetica";
    };
    if (cond.Nome.starts_with("retinopatia_diabetica") && std::ranges::none_of(profile.Condizioni, diabete))
      if (const DM1992Mapping* dm = lookupICD9Mapping("250"))
        for (const auto& c : dm->DMCodes)
          if (c.StadioMatch == "complicato_microangiopatia") {
            InpsPctResult r = Result4(c.PctFissa, kSourceDMLookup, c.CodDM,
                                      "DM 1992 cod " + c.CodDM +
                                          " (diabete con complicanze: la retinopatia senza visus ne e' la complicanza)");
            auto voice = dm1992Entries.find(c.CodDM);
            r.DaVerificare = voice == dm1992Entries.end() || voice->second.DaVerificare;
            return r;
          }
    return Result4(-1, kSourceUnknown, "",
                   "il DM 1992 gradua la vista dal visus e dal campo visivo, che i referti non scrivono: "
                   "da verificare, nessuna percentuale proposta");
  }
  return Result4(*gravityTablePct(cond.Gravity), kSourceFallbackGravity, "",
                 "fallback gravity-based (no DM mapping per ICD-9 " + code + ")");
}

std::string findConcurrentInvalidanteAnchor(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  const std::string system = BodySystemOf(cond.Nome);
  if (system.empty()) return "";
  for (const auto& other : profile.Condizioni) {
    if (other.Nome == cond.Nome || other.CheckboxOnly || other.Nome.starts_with(kExplicitPrefix)) continue;
    if (BodySystemOf(other.Nome) != system) continue;
    // The isolated lookup: a condition that is itself only concurrent never anchors another.
    InpsPctResult r = lookupInpsPctIsolated(profile, other);
    if ((r.Source == kSourceDMLookup && r.Pct > 10) || r.Source == kSourceExplicit ||
        (r.Source == kSourceFallbackGravity && other.Gravity > 4))
      return other.Label;
  }
  return "";
}

namespace {

bool namesMetastasis(const ProfiloCondizione& c) {
  return c.Nome == "neoplasia_metastatica" || text::ToLower(c.Label).starts_with("metastas");
}

// A tumour under way, neither over nor kept as the patient's cancer history: a history entry
// («Anamnesi personale di tumore maligno della mammella») is no second primary that could own the
// metastases of the tumour under way.
bool tumourInProgress(const ClinicalProfile& profile, const ProfiloCondizione& c) {
  return isOncologicalCondName(c.Nome) && c.Nome != "familiarita_oncologica" && c.Nome != "neoplasia_remissione" &&
         !text::ToLower(c.Label).starts_with("anamnesi personale di ") && !c.CheckboxOnly &&
         !NeoplasiaConclusa(c, profile.Terapie);
}

// A stage the tumour's own modifiers write as spread: stage IV or a distant metastasis (M1),
// written apart or inside its TNM formula («cT3N2M1», «pM1a», «ypT2 N1 M1b»).
bool stageWrittenMetastatic(const ProfiloCondizione& c) {
  static const RE2 kSpread(
      R"re((?i)(?:(?:^|[^a-z0-9])iv[abc]?|(?:^|[^a-z0-9]|[cpy]|n[0-3x][abc]?)m1[abc]?)(?:$|[^a-z0-9]))re", RE2::Quiet);
  return RE2::PartialMatch(c.Modifiers.Stadio, kSpread);
}

// A tumour in progress that has spread: a metastasis itself, one with a stage IV or M1 of its own,
// or the only tumour under way in a profile that holds a metastasis in progress (with two, the
// metastasis could belong to either).
bool spreadTumour(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!tumourInProgress(profile, cond)) return false;
  if (namesMetastasis(cond) || stageWrittenMetastatic(cond)) return true;
  size_t primaries = 0;
  bool metastasis = false;
  for (const auto& c : profile.Condizioni) {
    if (!tumourInProgress(profile, c)) continue;
    if (namesMetastasis(c))
      metastasis = true;
    else
      ++primaries;
  }
  return metastasis && primaries == 1;
}

// A solid tumour in progress under a systemic course that does not aim at a cure: a chemotherapy,
// an immunotherapy or a targeted drug, taken now, that a report naming the tumour writes as
// palliative, as a line of treatment of the disease («chemioterapia di prima linea»), or given for
// a tumour written inoperable, unresectable or advanced. An adjuvant or neoadjuvant course, or one
// beside a disease only locally advanced, comes with a cure in view and grades nothing here.
bool trattamentoSistemicoNonCurativo(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!tumourInProgress(profile, cond) || tumourRowsOf(cond.Nome) != "neoplasia_attiva") return false;
  static const RE2 kNonCurativo(
      R"re(palliativ|\b(?:prima|seconda|terza|quarta|i|ii|iii|iv|1a|2a|3a|1°|2°|3°)\s+linea\b|)re"
      R"re(\bnon\s+(?:operabil|resecabil|suscettibil\w*\s+di\s+(?:intervento|chirurgia|resezione))|inoperabil|irresecabil|)re"
      R"re(\bavanzat)re",
      RE2::Quiet);
  auto said = [](std::string w) {
    w = text::ToLower(w);
    if (text::Contains(w, "localmente avanzat")) return std::string();
    // The patient's age is no stage of the tumour.
    for (std::string_view age : {"età avanzat", "eta' avanzat", "eta avanzat"}) w = text::ReplaceAll(w, age, "eta");
    return w;
  };
  std::string tumourWords = said(cond.Label + " " + cond.Modifiers.Stadio);
  for (const auto& q : cond.Modifiers.Qualificatori) tumourWords += " " + said(q);
  for (const auto& d : cond.Derivazioni) tumourWords += " " + said(d.FraseVerbatim);
  for (const auto& t : profile.Terapie) {
    if (t.Nome != "chemioterapia" && t.Nome != "immunoterapia" && t.Nome != "target_therapy") continue;
    if (std::ranges::none_of(t.Sorgenti, [&](const std::string& s) {
          return !s.empty() && std::ranges::find(cond.Sorgenti, s) != cond.Sorgenti.end();
        }))
      continue;
    std::string courseWords = said(t.Contesto);
    for (const auto& d : t.Derivazioni) courseWords += " " + said(d.FraseVerbatim);
    if (text::Contains(courseWords, "adiuvant") || text::Contains(tumourWords, "adiuvant")) continue;
    if (RE2::PartialMatch(courseWords, kNonCurativo) || RE2::PartialMatch(tumourWords, kNonCurativo)) return true;
  }
  return false;
}

// The mildest stiffness voice of the leg joint an arthrosis without a voice of its own sits in
// (the knee's below half, 7220; the hip's below half, 7218, where the table holds it), when the reports write a walk with
// an aid or a limited one: the documented limit is weighed, its grade left to the physician.
// An arthrosis written nowhere as limiting keeps the no-voice answer, and one whose joint the
// label and the code do not name is not guessed.
std::optional<InpsPctResult> rigiditaMinimaDelCammino(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (cond.Nome != "gonartrosi_coxartrosi" || !CamminoLimitatoScritto(profile)) return std::nullopt;
  const std::string label = text::ToLower(cond.Label);
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  const bool knee = text::Contains(label, "gonartros") || text::Contains(label, "ginocch") ||
                    (code.starts_with("715") && code.ends_with("6"));
  const bool hip = text::Contains(label, "coxartros") || text::Contains(label, "anca") ||
                   (code.starts_with("715") && code.ends_with("5"));
  if (knee == hip) return std::nullopt;
  // A knee its own words grade severe (fourth grade, «severa») that walks on an aid or for a few
  // hundred metres is no mild stiffness: the voice above half (7219), at its lowest figure.
  const bool severeKnee = knee && gonartrosiGraveScritta(profile, cond);
  const std::string cod = severeKnee ? "7219" : knee ? "7220" : "7218";
  auto voice = dm1992Entries.find(cod);
  if (voice == dm1992Entries.end()) return std::nullopt;
  const std::optional<int> pct = voice->second.PctFissa ? voice->second.PctFissa : voice->second.PctMin;
  if (!pct) return std::nullopt;
  InpsPctResult r = Result4(*pct, kSourceDMLookup, cod,
                            severeKnee ? "DM 1992 cod 7219 (rigidita' di ginocchio oltre il 50%: gonartrosi grave con "
                                         "limite del cammino documentato, grado da verificare)"
                                       : "DM 1992 cod " + cod + " (rigidita' " + (knee ? "di ginocchio" : "d'anca") +
                                             " inferiore al 50%: limite del cammino documentato, grado da verificare)");
  r.DaVerificare = true;
  return r;
}

}  // namespace

bool CamminoLimitatoScritto(const ClinicalProfile& profile) {
  return std::ranges::any_of(ExtractFunctionalStatus(profile), [](const FunctionalFinding& f) {
    return f.Scale == "deambulazione" || f.Scale == "carrozzina" || f.Scale == "marcia";
  });
}

InpsPctResult LookupInpsPctWithProfile(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // A tumour that has spread is graded by the decree's voice of a neoplasia of unfavourable
  // prognosis, the primary and its metastases alike: the listing and the estimate then give one
  // figure, whichever of them the estimate keeps, and never a milder voice or a gravity guess.
  // So is one under a systemic course that does not aim at a cure: the figure of the disease it
  // treats, never the mild voice its performance status would give.
  const bool spread = spreadTumour(profile, cond);
  if (spread || trattamentoSistemicoNonCurativo(profile, cond))
    if (auto voice = dm1992Entries.find("9325"); voice != dm1992Entries.end() && voice->second.PctFissa) {
      InpsPctResult r = Result4(*voice->second.PctFissa, kSourceDMLookup, "9325",
                                spread ? "DM 1992 cod 9325 (neoplasia con metastasi: prognosi infausta)"
                                       : "DM 1992 cod 9325 (neoplasia in trattamento sistemico non curativo: prognosi infausta)");
      r.DaVerificare = voice->second.DaVerificare;
      return r;
    }
  // An essential hypertension has no voice of the decree, alone or beside the organs it damaged:
  // the damage is graded by its own voice (the hypertensive heart, the kidney, the stroke's
  // deficits), and the hypertension that caused it is not counted again. One rule whatever the
  // folder holds beside it. A hypertension the reports give a cause for («da sunitinib») is
  // graded the same way: the cause names where it comes from, not a voice of its own.
  if (const bool secondary = text::TrimSpace(cond.CodiceICD9).starts_with("405");
      IsEssentialHypertension(cond) || secondary)
    return Result4(0, kSourceNoDMEntry, "",
                   std::string(secondary ? "ipertensione secondaria" : "ipertensione essenziale") +
                       ": nessuna voce propria nel DM 1992; si gradua il danno d'organo che ha prodotto, con la sua voce");
  InpsPctResult r = lookupInpsPctIsolated(profile, cond);
  if (r.Source != kSourceNoDMEntry) return r;
  if (auto walk = rigiditaMinimaDelCammino(profile, cond)) return *walk;
  if (invalidanteConfig.FattoriDiRischio.count(text::ToLower(text::TrimSpace(cond.Nome))) > 0) return r;
  if (std::string anchor = findConcurrentInvalidanteAnchor(profile, cond); !anchor.empty()) {
    return Result4(ConcurrentPct(cond.Gravity), kSourceConcurrent, "",
                   "DM 1992 art. 2: concorrente con " + anchor + " (stesso apparato " + BodySystemOf(cond.Nome) + ")");
  }
  return r;
}

Json ToJson(const InpsPctResult& r) {
  Json j = {{"pct", r.Pct}, {"source", r.Source}, {"cod_dm", r.CodDM}, {"motivo", r.Motivo}};
  if (r.DaVerificare) {
    j["da_verificare"] = true;
    j["nota"] = kNotaDaVerificare;
  }
  return j;
}

// ---- the invalidating tests ----------------------------------------------------------------

bool isOncologicalCondName(std::string_view name) {
  // The same names the oncology passes treat as oncologic.
  return isOncologicCondName(name);
}

bool eAcutaNonInvalidante(std::string_view name) {
  return invalidanteConfig.AcuteNonInvalidanti.count(text::ToLower(text::TrimSpace(name))) > 0;
}

bool eEpisodioTransitorio(std::string_view name) {
  return invalidanteConfig.EpisodiTransitori.count(text::ToLower(text::TrimSpace(name))) > 0;
}

namespace {

// Whether a sentence of the reports that names the condition (by the keyword it was read from)
// also names it a side effect: a toxicity list, a drug or a treatment as its cause. Another
// sentence of the same report («Tossicita': assente.») says nothing of it.
bool sideEffectSentence(const ProfiloCondizione& cond) {
  static constexpr std::string_view kSideEffect[] = {
      "tossicit",         "ctcae",           "effetto collaterale", "effetti collaterali", "effetto avverso",
      "effetti avversi",  "iatrogen",        "chemio-indott",       "chemioindott",        "da chemioterapi",
      "da immunoterapi",  "immuno-correlat", "immunocorrelat",      "da radioterapi",      "radioindott",
      "post-attinic",     "postattinic",     "da farmac"};
  auto isStop = [](char c) { return c == '.' || c == ';' || c == '\n'; };
  for (const auto& d : cond.Derivazioni) {
    const std::string text = text::ToLower(d.FraseVerbatim.empty() ? cond.Contesto : d.FraseVerbatim);
    const std::string kw = text::ToLower(text::TrimSpace(d.Keyword));
    if (kw.empty()) continue;
    for (size_t at = text.find(kw); at != std::string::npos; at = text.find(kw, at + 1)) {
      size_t from = at, to = at + kw.size();
      while (from > 0 && !isStop(text[from - 1])) --from;
      while (to < text.size() && !isStop(text[to])) ++to;
      const std::string_view sentence = std::string_view(text).substr(from, to - from);
      if (std::ranges::any_of(kSideEffect, [&](std::string_view w) { return text::Contains(sentence, w); })) return true;
    }
  }
  return false;
}

}  // namespace

bool IsGradeOneSideEffect(const ProfiloCondizione& cond) {
  if (isOncologicalCondName(cond.Nome) || !stagingScaleFor(cond.Nome).empty()) return false;
  static const RE2 kGradeOne(R"re((?i)^(?:g|grado)\s*(?:1|i)$)re", RE2::Quiet);
  if (!RE2::FullMatch(std::string(text::TrimSpace(cond.Modifiers.Stadio)), kGradeOne)) return false;
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  if (code == "357.6" || code.starts_with("995.2") || code.starts_with("E93")) return true;
  return sideEffectSentence(cond);
}

bool RadiationFindingWithoutDeficit(const ProfiloCondizione& cond) {
  if (cond.Nome != "esiti_radioterapia") return false;
  static constexpr std::string_view kDisorders[] = {"proctit", "rettit", "enterit", "colit", "esofagit", "cistit",
                                                    "radiodermit", "polmonit", "mielopat", "radionecros", "osteoradionecros",
                                                    "plessopat", "xerostomi", "encefalopat"};
  auto names = [&](std::string_view t) {
    const std::string l = text::ToLower(t);
    return std::ranges::any_of(kDisorders, [&](std::string_view w) { return text::Contains(l, w); });
  };
  if (names(cond.Label)) return false;
  for (const auto& d : cond.Derivazioni)
    if (names(d.Keyword)) return false;
  static constexpr std::string_view kDeficits[] = {
      "deficit",      "dispnea",     "dispnoic",    "insufficienza", "restrittiv",  "ossigenoterap", "linfedema",
      "disfagia",     "dolore",      "dolori",      "parestesi",     "ipostenia",   "paresi",        "plegi",
      "incontinen",   "stenosi",     "fistol",      "sanguinament",  "rettorragi",  "ematuria",      "trisma",
      "trismo",       "limitazione", "impotenza funzionale", "rigidita", "ridotta mobilita", "ulcer"};
  static constexpr std::string_view kDenials[] = {"senza", "non ", "assenza", "nega", "nessun", "n\xc3\xa9 ", "ne' "};
  const std::string ctx = text::ToLower(cond.Contesto);
  for (std::string_view w : kDeficits)
    for (size_t at = ctx.find(w); at != std::string::npos; at = ctx.find(w, at + 1)) {
      const size_t from = at > 30 ? at - 30 : 0;
      std::string_view before = std::string_view(ctx).substr(from, at - from);
      if (size_t cut = before.find_last_of(".;:\n"); cut != std::string_view::npos) before.remove_prefix(cut + 1);
      if (std::ranges::none_of(kDenials, [&](std::string_view n) { return text::Contains(before, n); })) return false;
    }
  return true;
}

bool IsCondInvalidanteCertWithProfile(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // A tumour stays weighed here: one over is held as the patient's history by the certificate's
  // own history rule, which the prognosis and the questions still read.
  if (isOncologicalCondName(cond.Nome)) return true;
  // What leaves no impairment for the estimate is never invalidating for the certificate.
  if (!MotivoSenzaMenomazione(profile, cond).empty()) return false;
  const bool mmg = cond.Nome.starts_with(kMMGPrefix);
  // The certificate names a hypertension that damaged an organ among the conditions that
  // matter, though the estimate grades the damage and not the hypertension.
  if (IsEssentialHypertension(cond)) return !mmg && HasTargetOrganDamage(profile);
  InpsPctResult r = LookupInpsPctWithProfile(profile, cond);
  if (r.Source == kSourceDMLookup) return r.Pct > 10;
  if (r.Source == kSourceFallbackGravity)
    return !mmg && !eAcutaNonInvalidante(cond.Nome) && cond.Gravity >= invalidanteConfig.FallbackGravityMin;
  if (r.Source == kSourceConcurrent) return !mmg;
  return r.Source == kSourceExplicit;
}

bool IsCondInvalidanteCert(const ProfiloCondizione& cond) {
  if (isOncologicalCondName(cond.Nome)) return true;
  if (!MotivoSenzaMenomazione(EmptyProfile(), cond).empty()) return false;
  InpsPctResult r = LookupInpsPctWithProfile(EmptyProfile(), cond);
  if (r.Source == kSourceDMLookup) return r.Pct > 10;
  if (r.Source == kSourceFallbackGravity) return cond.Gravity >= invalidanteConfig.FallbackGravityMin;
  return r.Source == kSourceConcurrent || r.Source == kSourceExplicit;
}

bool IsCondInvalidanteCertByICD9(std::string_view codeIn) {
  const std::string_view code = text::TrimSpace(codeIn);
  if (code.empty()) return false;
  if (code.size() > 2) {
    const std::string_view head = code.substr(0, 3);
    if ((head >= "140" && head <= "208") || head == "209") return true;  // the neoplasm chapter
  }
  ProfiloCondizione cond;
  cond.CodiceICD9 = std::string(code);
  cond.Gravity = 0;
  InpsPctResult r = LookupInpsPctWithProfile(EmptyProfile(), cond);
  if (r.Source == kSourceDMLookup) return r.Pct > 10;
  return r.Source == kSourceFallbackGravity || r.Source == kSourceConcurrent || r.Source == kSourceExplicit;
}

}  // namespace breluna::engine
