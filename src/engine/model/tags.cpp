#include "engine/model/tags.h"

#include <algorithm>
#include <array>

#include "common/timeutil.h"
#include "parser/document.h"

namespace breluna::engine {
namespace {

Json EvidenceJson(const Evidence& e) {
  Json j = Json::object();
  j["kind"] = e.Kind;
  j["file_name"] = e.FileName;
  j["verbatim_raw"] = e.VerbatimRaw;
  PutIfNotEmpty(j, "byte_offset", e.ByteOffset);
  PutIfNotEmpty(j, "byte_length", e.ByteLength);
  PutIfNotEmpty(j, "code_system", e.CodeSystem);
  PutIfNotEmpty(j, "code_value", e.CodeValue);
  PutIfNotEmpty(j, "display", e.Display);
  PutIfNotEmpty(j, "xml_path", e.XMLPath);
  if (!e.ParentRef.empty()) j["parent_ref"] = e.ParentRef;
  PutIfNotEmpty(j, "rule_id", e.RuleID);
  PutIfNotEmpty(j, "rule_version", e.RuleVersion);
  PutIfNotEmpty(j, "source_type", e.SourceType);
  return j;
}

void appendMissing(std::vector<std::string>& into, std::vector<std::string>&& from) {
  for (auto& v : from)
    if (std::find(into.begin(), into.end(), v) == into.end()) into.push_back(std::move(v));
}

}  // namespace

void ConditionModifiers::Merge(ConditionModifiers other) {
  static constexpr std::array<std::string_view, 6> kResolved = {"risolto", "risolta", "riassorbito", "riassorbita", "guarito", "guarita"};
  if (Lato.empty()) Lato = std::move(other.Lato);
  if (Stadio.empty()) Stadio = std::move(other.Stadio);
  bool resolved = std::find(kResolved.begin(), kResolved.end(), other.TempoQualitativo) != kResolved.end();
  if (resolved || TempoQualitativo.empty()) TempoQualitativo = std::move(other.TempoQualitativo);
  if (ImpattoFunzionale.empty()) ImpattoFunzionale = std::move(other.ImpattoFunzionale);
  appendMissing(Sedi, std::move(other.Sedi));
  appendMissing(Qualificatori, std::move(other.Qualificatori));
}

Json ToJson(const ConditionModifiers& m) {
  Json j = Json::object();
  PutIfNotEmpty(j, "lato", m.Lato);
  PutIfNotEmpty(j, "stadio", m.Stadio);
  PutIfNotEmpty(j, "sedi", m.Sedi);
  PutIfNotEmpty(j, "qualificatori", m.Qualificatori);
  PutIfNotEmpty(j, "tempo_qualitativo", m.TempoQualitativo);
  PutIfNotEmpty(j, "impatto_funzionale", m.ImpattoFunzionale);
  return j;
}

Json ToJson(const TherapyItem& t) {
  Json j = Json::object();
  PutIfNotEmpty(j, "principio_attivo", t.PrincipioAttivo);
  PutIfNotEmpty(j, "nome_commerciale", t.NomeCommerciale);
  PutIfNotEmpty(j, "atc_code", t.ATCCode);
  PutIfNotEmpty(j, "aic_code", t.AICCode);
  PutIfNotEmpty(j, "dose", t.Dose);
  PutIfNotEmpty(j, "posologia", t.Posologia);
  PutIfNotEmpty(j, "durata", t.Durata);
  PutIfNotEmpty(j, "al_bisogno", t.AlBisogno);
  PutIfNotEmpty(j, "sorgente", t.Sorgente);
  if (t.DataPrimaMenzione) j["data_prima_menzione"] = FormatRFC3339(*t.DataPrimaMenzione);
  PutIfNotEmpty(j, "stato", t.Stato);
  return j;
}

Json ToJson(const ProvenanceTrack& p) {
  Json j = Json::object();
  Json prim = Json::array();
  for (const auto& e : p.Primary) prim.push_back(EvidenceJson(e));
  j["primary"] = prim;
  if (!p.Composite.empty()) {
    Json comp = Json::array();
    for (const auto& e : p.Composite) comp.push_back(EvidenceJson(e));
    j["composite"] = comp;
  }
  PutIfNotEmpty(j, "section_kind", p.SectionKind);
  if (p.SectionConf != 0) j["section_conf"] = p.SectionConf;
  Json neg = Json::object();
  if (p.NegationCheck_.IsNegated) neg["is_negated"] = true;
  PutIfNotEmpty(neg, "neg_source", p.NegationCheck_.NegSource);
  PutIfNotEmpty(neg, "neg_verbatim", p.NegationCheck_.NegVerbatim);
  j["negation_check"] = neg;
  Json anti = Json::object();
  if (p.AntiSectCheck_.IsInAntiSect) anti["is_in_anti_sect"] = true;
  PutIfNotEmpty(anti, "anti_sect_name", p.AntiSectCheck_.AntiSectName);
  j["anti_sect_check"] = anti;
  return j;
}

Json ToJson(const ClinicalTag& t) {
  Json j = Json::object();
  j["categoria"] = t.Categoria;
  j["nome"] = t.Nome;
  j["valore"] = t.Valore;
  PutIfNotEmpty(j, "unita", t.Unita);
  j["sorgente"] = t.Sorgente;
  j["data"] = parser::TimeJson(t.Data);
  j["doc_date"] = parser::TimeJson(t.DocDate);
  PutIfNotEmpty(j, "contesto", t.Contesto);
  PutIfNotEmpty(j, "tipo_sorgente", t.TipoSorgente);
  PutIfNotEmpty(j, "tipo_referto", t.TipoReferto);
  PutIfNotEmpty(j, "sezione", t.Sezione);
  PutIfNotEmpty(j, "data_inaffidabile", t.DataInaffidabile);
  if (t.Therapy) j["therapy"] = ToJson(*t.Therapy);
  if (t.Procedure) {
    Json p = {{"testo", t.Procedure->Testo}, {"sorgente", t.Procedure->Sorgente}};
    if (t.Procedure->Data) p["data"] = FormatRFC3339(*t.Procedure->Data);
    j["procedure"] = p;
  }
  if (!t.Modifiers.IsEmpty()) j["modifiers"] = ToJson(t.Modifiers);
  if (t.Provenance) j["provenance"] = ToJson(*t.Provenance);
  PutIfNotEmpty(j, "interp", t.Interp);
  PutIfNotEmpty(j, "riferimento", t.Riferimento);
  PutIfNotEmpty(j, "stato_terapia", t.StatoTerapia);
  return j;
}

}  // namespace breluna::engine
