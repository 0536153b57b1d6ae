/*
 * Turns a clinical tag and the records nested in it into JSON. ToJson(ClinicalTag) is the
 * outermost step: it calls the overloads for therapy, modifiers and provenance, and the provenance
 * one passes each evidence to EvidenceJson. Some keys are written whatever their value, the others
 * only when there is something to say, so a reader must take a missing key as empty, false or
 * zero.
 */
#include "engine/tags.h"

#include "common/timeutil.h"

namespace breluna::engine {
namespace {

// Keeps the key present with null for an unset date, instead of formatting the zero time as if it
// were a real one.
Json TimeOrNull(Time t) { return IsZero(t) ? Json(nullptr) : Json(FormatRFC3339(t)); }

void PutIf(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

Json EvidenceJson(const Evidence& e) {
  Json j = Json::object();
  j["kind"] = e.Kind;
  j["file_name"] = e.FileName;
  j["verbatim_raw"] = e.VerbatimRaw;
  // An offset of 0 is left out like a length of 0: evidence at offset 0 with length 12 carries
  // byte_length alone.
  if (e.ByteOffset) j["byte_offset"] = e.ByteOffset;
  if (e.ByteLength) j["byte_length"] = e.ByteLength;
  PutIf(j, "code_system", e.CodeSystem);
  PutIf(j, "code_value", e.CodeValue);
  PutIf(j, "display", e.Display);
  PutIf(j, "xml_path", e.XMLPath);
  if (!e.ParentRef.empty()) j["parent_ref"] = e.ParentRef;
  PutIf(j, "rule_id", e.RuleID);
  PutIf(j, "rule_version", e.RuleVersion);
  PutIf(j, "source_type", e.SourceType);
  return j;
}

}  // namespace

Json ToJson(const ConditionModifiers& m) {
  Json j = Json::object();
  PutIf(j, "lato", m.Lato);
  PutIf(j, "stadio", m.Stadio);
  if (!m.Sedi.empty()) j["sedi"] = m.Sedi;
  if (!m.Qualificatori.empty()) j["qualificatori"] = m.Qualificatori;
  PutIf(j, "tempo_qualitativo", m.TempoQualitativo);
  PutIf(j, "impatto_funzionale", m.ImpattoFunzionale);
  return j;
}

Json ToJson(const TherapyItem& t) {
  Json j = Json::object();
  PutIf(j, "principio_attivo", t.PrincipioAttivo);
  PutIf(j, "nome_commerciale", t.NomeCommerciale);
  PutIf(j, "atc_code", t.ATCCode);
  PutIf(j, "aic_code", t.AICCode);
  PutIf(j, "dose", t.Dose);
  PutIf(j, "posologia", t.Posologia);
  PutIf(j, "durata", t.Durata);
  if (t.AlBisogno) j["al_bisogno"] = true;
  PutIf(j, "sorgente", t.Sorgente);
  // Absence is told by the optional value itself, so a date that is set is formatted without the
  // zero test of TimeOrNull.
  if (t.DataPrimaMenzione) j["data_prima_menzione"] = FormatRFC3339(*t.DataPrimaMenzione);
  return j;
}

Json ToJson(const ProvenanceTrack& p) {
  Json j = Json::object();
  Json prim = Json::array();
  for (const auto& e : p.Primary) prim.push_back(EvidenceJson(e));
  // Written even when empty, as [], while composite appears only with entries.
  j["primary"] = prim;
  if (!p.Composite.empty()) {
    Json comp = Json::array();
    for (const auto& e : p.Composite) comp.push_back(EvidenceJson(e));
    j["composite"] = comp;
  }
  PutIf(j, "section_kind", p.SectionKind);
  if (p.SectionConf != 0) j["section_conf"] = p.SectionConf;
  Json neg = Json::object();
  if (p.NegationCheck_.IsNegated) neg["is_negated"] = true;
  PutIf(neg, "neg_source", p.NegationCheck_.NegSource);
  PutIf(neg, "neg_verbatim", p.NegationCheck_.NegVerbatim);
  // Stays {} when nothing was set, because only a true flag and non-empty texts are added.
  j["negation_check"] = neg;
  Json anti = Json::object();
  if (p.AntiSectCheck_.IsInAntiSect) anti["is_in_anti_sect"] = true;
  PutIf(anti, "anti_sect_name", p.AntiSectCheck_.AntiSectName);
  j["anti_sect_check"] = anti;
  return j;
}

Json ToJson(const ClinicalTag& t) {
  Json j = Json::object();
  j["categoria"] = t.Categoria;
  j["nome"] = t.Nome;
  j["valore"] = t.Valore;
  PutIf(j, "unita", t.Unita);
  j["sorgente"] = t.Sorgente;
  j["data"] = TimeOrNull(t.Data);
  j["doc_date"] = TimeOrNull(t.DocDate);
  PutIf(j, "contesto", t.Contesto);
  PutIf(j, "tipo_sorgente", t.TipoSorgente);
  PutIf(j, "tipo_referto", t.TipoReferto);
  PutIf(j, "sezione", t.Sezione);
  if (t.DataInaffidabile) j["data_inaffidabile"] = true;
  if (t.Therapy) j["therapy"] = ToJson(*t.Therapy);
  if (t.Procedure) {
    // Braced pairs that begin with a string make a JSON object here, not a list of lists.
    Json p = {{"testo", t.Procedure->Testo}, {"sorgente", t.Procedure->Sorgente}};
    if (t.Procedure->Data) p["data"] = FormatRFC3339(*t.Procedure->Data);
    j["procedure"] = p;
  }
  if (!t.Modifiers.IsEmpty()) j["modifiers"] = ToJson(t.Modifiers);
  if (t.Provenance) j["provenance"] = ToJson(*t.Provenance);
  PutIf(j, "interp", t.Interp);
  return j;
}

}  // namespace breluna::engine
