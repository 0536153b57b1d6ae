#include "engine/model/profilo_clinico.h"

#include "common/text.h"
#include "parser/document.h"

namespace breluna::engine {
namespace {

using parser::TimeJson;

template <typename T>
Json List(const std::vector<T>& items) {
  Json a = Json::array();
  for (const auto& it : items) a.push_back(ToJson(it));
  return a;
}
template <typename T>
void OptList(Json& j, const char* key, const std::vector<T>& items) {
  if (!items.empty()) j[key] = List(items);
}

}  // namespace

Json ToJson(const Derivazione& d) {
  Json j = Json::object();
  j["file"] = d.File;
  PutIfNotEmpty(j, "tipo_referto", d.TipoReferto);
  PutIfNotEmpty(j, "principale", d.Principale);
  PutIfNotEmpty(j, "sezione", d.Sezione);
  PutIfNotEmpty(j, "keyword", d.Keyword);
  PutIfNotEmpty(j, "frase_verbatim", d.FraseVerbatim);
  PutIfNotEmpty(j, "pos_byte", d.PosByte);
  PutIfNotEmpty(j, "regole", d.Regole);
  j["verbatim"] = d.Verbatim;
  return j;
}

Json ToJson(const ProgressionStep& s) {
  Json j = Json::object();
  j["label"] = s.Label;
  PutIfNotEmpty(j, "icd9", s.ICD9);
  j["data"] = TimeJson(s.Data);
  PutIfNotEmpty(j, "sorgente", s.Sorgente);
  PutIfNotEmpty(j, "score", s.Score);
  PutIfNotEmpty(j, "confidence", s.Confidence);
  return j;
}

Json ToJson(const ProfiloCondizione& c) {
  Json j = Json::object();
  j["nome"] = c.Nome;
  j["label"] = c.Label;
  j["codice_icd9"] = c.CodiceICD9;
  PutIfNotEmpty(j, "specialita", c.Specialita);
  j["gravity"] = c.Gravity;
  j["sorgenti"] = c.Sorgenti;
  j["data"] = TimeJson(c.Data);
  j["data_prima_diagnosi"] = TimeJson(c.DataPrimaDiagnosi);
  PutIfNotEmpty(j, "esordio_fase_vita", c.EsordioFaseVita);
  j["data_ultima_menzione"] = TimeJson(c.DataUltimaMenzione);
  j["solo_anamnesi"] = c.SoloAnamnesi;
  j["suggerito"] = c.Suggerito;
  PutIfNotEmpty(j, "contesto", c.Contesto);
  PutIfNotEmpty(j, "evidenza", c.Evidenza);
  OptList(j, "derivazioni", c.Derivazioni);
  OptList(j, "storia", c.Storia);
  PutIfNotEmpty(j, "checkbox_only", c.CheckboxOnly);
  j["modifiers"] = ToJson(c.Modifiers);
  PutIfNotEmpty(j, "confidence", c.Confidence);
  PutIfNotEmpty(j, "ambiguous_negation_nearby", c.AmbiguousNegationNearby);
  PutIfNotEmpty(j, "stato", c.Stato);
  PutIfNotEmpty(j, "motivo_rifiuto", c.MotivoRifiuto);
  PutIfNotEmpty(j, "codice_override", c.CodiceOverride);
  PutIfNotEmpty(j, "label_override", c.LabelOverride);
  if (c.FonteManuale) j["fonte_manuale"] = ToJson(*c.FonteManuale);
  return j;
}

Json ToJson(const LabDataPoint& p) {
  Json j = {{"valore", p.Valore}, {"data", TimeJson(p.Data)}, {"sorgente", p.Sorgente}};
  PutIfNotEmpty(j, "flag", p.Flag);
  if (p.RefMin) j["ref_min"] = *p.RefMin;
  if (p.RefMax) j["ref_max"] = *p.RefMax;
  if (p.Fuori) j["fuori_range"] = *p.Fuori;
  return j;
}

Json ToJson(const ProfiloValore& v) {
  Json j = Json::object();
  j["nome"] = v.Nome;
  j["valore"] = v.Valore;
  j["unita"] = v.Unita;
  j["data"] = TimeJson(v.Data);
  j["sorgente"] = v.Sorgente;
  PutIfNotEmpty(j, "confidence", v.Confidence);
  PutIfNotEmpty(j, "sospetto", v.Sospetto);
  PutIfNotEmpty(j, "num_occorrenze", v.NumOccorrenze);
  OptList(j, "derivazioni", v.Derivazioni);
  return j;
}

Json ToJson(const LabTimeSeries& s) {
  Json j = Json::object();
  j["nome"] = s.Nome;
  j["unita"] = s.Unita;
  j["punti"] = List(s.Punti);
  if (s.RefMin) j["ref_min"] = *s.RefMin;
  if (s.RefMax) j["ref_max"] = *s.RefMax;
  j["trend"] = s.Trend;
  PutIfNotEmpty(j, "unit_note", s.UnitNote);
  PutIfNotEmpty(j, "ref_fonte", s.RefFonte);
  return j;
}

Json ToJson(const ProfiloTerapia& t) {
  Json j = Json::object();
  j["nome"] = t.Nome;
  PutIfNotEmpty(j, "classe", t.Classe);
  OptList(j, "farmaci", t.Farmaci);
  j["sorgenti"] = t.Sorgenti;
  PutIfNotEmpty(j, "contesto", t.Contesto);
  OptList(j, "derivazioni", t.Derivazioni);
  PutIfNotEmpty(j, "tipo", t.Tipo);
  PutIfNotEmpty(j, "orfana", t.Orfana);
  PutIfNotEmpty(j, "stato", t.Stato);
  if (t.Data) j["data"] = TimeJson(*t.Data);
  return j;
}

Json ToJson(const ProfiloProcedura& p) {
  Json j = Json::object();
  j["nome"] = p.Nome;
  PutIfNotEmpty(j, "testo", p.Testo);
  if (p.Data) j["data"] = TimeJson(*p.Data);
  j["sorgenti"] = p.Sorgenti;
  PutIfNotEmpty(j, "contesto", p.Contesto);
  return j;
}

Json ToJson(const CodiceICD9& c) {
  return {{"codice", c.Codice}, {"descrizione", c.Descrizione}, {"validato", c.Validato}, {"gravita", c.Gravita}, {"primario", c.Primario}};
}

Json ToJson(const SezioneVerbatim& s) { return {{"testo", s.Testo}, {"sorgente", s.Sorgente}, {"data", TimeJson(s.Data)}}; }

Json ToJson(const LifestyleItem& i) {
  Json j = Json::object();
  j["status"] = i.Status;
  PutIfNotEmpty(j, "dettaglio", i.Dettaglio);
  PutIfNotEmpty(j, "sorgente", i.Sorgente);
  j["data"] = TimeJson(i.Data);
  return j;
}

Json ToJson(const LifestyleProfile& l) {
  return {{"fumo", ToJson(l.Fumo)},       {"alcol", ToJson(l.Alcol)}, {"sostanze", ToJson(l.Sostanze)},
          {"attivita_fisica", ToJson(l.Attivita)}, {"dieta", ToJson(l.Dieta)}, {"ossigenoterapia", ToJson(l.Ossigenoterapia)}};
}

Json ToJson(const ScoreClinico& s) {
  Json j = Json::object();
  j["nome"] = s.Nome;
  j["valore"] = s.Valore;
  j["stadio"] = s.Stadio;
  j["descrizione"] = s.Descrizione;
  PutIfNotEmpty(j, "fattori", s.Fattori);
  PutIfNotEmpty(j, "origine", s.Origine);
  return j;
}

Json ToJson(const TherapyDetail& t) {
  Json j = Json::object();
  j["classe"] = t.Classe;
  j["farmaco"] = t.Farmaco;
  PutIfNotEmpty(j, "posologia", t.Posologia);
  j["sorgente"] = t.Sorgente;
  return j;
}

Json ToJson(const FilteredCond& f) { return {{"cond", ToJson(f.Cond)}, {"filter_name", f.FilterName}, {"reason", f.Reason}}; }

// The phenotype has no JSON names of its own: its fields serialise under their field names.
Json ToJson(const CardiacPhenotype& c) { return {{"Type", c.Type}, {"Label", c.Label}, {"Source", c.Source}, {"Caveat", c.Caveat}}; }

Json ToJson(const CardineWarning& w) {
  Json j = {{"archetype", w.Archetype}, {"cond_target", w.CondTarget}, {"pattern", w.Pattern},
            {"match_text", w.MatchText}, {"severity", w.Severity},      {"message", w.Message}};
  PutIfNotEmpty(j, "file", w.File);
  return j;
}

Json ToJson(const FEPair& p) {
  Json j = {{"value", p.Value}, {"date", TimeJson(p.Data)}, {"date_inline", p.DateInline}, {"source_file", p.SourceFile}, {"verbatim", p.Verbatim}};
  PutIfNotEmpty(j, "grado", p.Grado);
  return j;
}

Json ToJson(const ResolvedFE& r) {
  Json j = {{"value", r.Value}, {"date", TimeJson(r.Date)}, {"confidence", r.Confidence}};
  PutIfNotEmpty(j, "source_file", r.SourceFile);
  PutIfNotEmpty(j, "source_verbatim", r.SourceVerbatim);
  OptList(j, "all_pairs", r.AllPairs);
  PutIfNotEmpty(j, "grado", r.Grado);
  return j;
}

Json ToJson(const CoverageScore& c) {
  Json j = {{"score", c.Score},
            {"level", c.Level},
            {"n_docs_diagnostic", c.NDocsDiagnostic},
            {"n_docs_cda2", c.NDocsCDA2},
            {"months_since_last_doc", c.MonthsSinceLastDoc},
            {"avg_text_quality", c.AvgTextQuality}};
  PutIfNotEmpty(j, "banner_reason", c.BannerReason);
  return j;
}

Json ToJson(const Mess1750Reason& r) {
  Json j = {{"label", r.Label}};
  PutIfNotEmpty(j, "icd9", r.ICD9);
  PutIfNotEmpty(j, "category", r.Category);
  return j;
}

Json ToJson(const Mess1750Evaluation& m) {
  Json j = Json::object();
  j["age_years"] = m.AgeYears;
  j["suggestion_chronic"] = m.SuggestionChronic;
  OptList(j, "chronic_reasons", m.ChronicReasons);
  j["suggestion_decline"] = m.SuggestionDecline;
  OptList(j, "decline_reasons", m.DeclineReasons);
  PutIfNotEmpty(j, "provincia_residenza", m.ProvinciaResidenza);
  if (m.ProvinciaInSperimentazione) j["provincia_in_sperimentazione"] = *m.ProvinciaInSperimentazione;
  PutIfNotEmpty(j, "provincia_fase_sperimentale", m.ProvinciaFaseSperimentale);
  return j;
}

Json ToJson(const AnagraficaEstratta& a) {
  Json j = Json::object();
  PutIfNotEmpty(j, "nome", a.Nome);
  PutIfNotEmpty(j, "cognome", a.Cognome);
  PutIfNotEmpty(j, "data_nascita", a.DataNascita);
  PutIfNotEmpty(j, "luogo_nascita", a.LuogoNascita);
  PutIfNotEmpty(j, "residenza", a.Residenza);
  PutIfNotEmpty(j, "domicilio", a.Domicilio);
  PutIfNotEmpty(j, "tessera_sanitaria", a.TesseraSanitaria);
  PutIfNotEmpty(j, "asl_appartenenza", a.ASLAppartenenza);
  PutIfNotEmpty(j, "medico_curante", a.MedicoCurante);
  PutIfNotEmpty(j, "telefono", a.Telefono);
  PutIfNotEmpty(j, "esenzioni", a.Esenzioni);
  PutIfNotEmpty(j, "is_cf_tecnico", a.IsCFTecnico);
  PutIfNotEmpty(j, "tipo_cf_tecnico", a.TipoCFTecnico);
  PutIfNotEmpty(j, "is_italiano_nato_estero", a.IsItalianoNatoEstero);
  if (!a.Sources.empty()) {
    Json s = Json::object();
    for (const auto& [k, v] : a.Sources) {
      Json e = {{"file", v.File}};
      PutIfNotEmpty(e, "match", v.Match);
      s[k] = e;
    }
    j["sources"] = s;
  }
  return j;
}

Json ToJson(const FinalitaSuggestion& f) { return {{"finalita", f.Finalita}, {"reasons", f.Reasons}}; }

Json ToJson(const CheckboxBox& b) {
  Json j = {{"valore", b.Valore}};
  PutIfNotEmpty(j, "reasons", b.Reasons);
  return j;
}

Json ToJson(const VecchioCertSuggestions& v) {
  Json j = Json::object();
  OptList(j, "finalita", v.Finalita);
  if (v.Accompagnamento) {
    const auto& a = *v.Accompagnamento;
    Json o = {{"impossibilitata_deambulare", a.ImpossibilitataDeambulare}};
    PutIfNotEmpty(o, "deambulazione_reasons", a.DeambulazioneReasons);
    o["non_in_grado_atti_quotidiani"] = a.NonInGradoAttiQuotidiani;
    PutIfNotEmpty(o, "atti_quotidiani_reasons", a.AttiQuotidianiReasons);
    j["accompagnamento"] = o;
  }
  if (v.DisabilitaIntellettiva) {
    const auto& d = *v.DisabilitaIntellettiva;
    Json o = {{"presente", d.Presente}, {"codice_icd9", d.CodiceICD9}, {"descrizione", d.Descrizione}};
    PutIfNotEmpty(o, "reason", d.Reason);
    j["disabilita_intellettiva"] = o;
  }
  if (v.Checkboxes)
    j["checkboxes"] = {{"gravita_dm_2007", ToJson(v.Checkboxes->Gravita)},
                       {"neoplastica_in_atto", ToJson(v.Checkboxes->NeoplasticaInAtto)},
                       {"intrasportabile", ToJson(v.Checkboxes->Intrasportabile)}};
  return j;
}

Json ToJson(const RepertoEO& r) {
  Json j = {{"testo", r.Testo}};
  PutIfNotEmpty(j, "apparato", r.Apparato);
  PutIfNotEmpty(j, "sorgente", r.Sorgente);
  j["data"] = TimeJson(r.Data);
  PutIfNotEmpty(j, "tipo_referto", r.TipoReferto);
  return j;
}

Json ToJson(const ClinicalProfile& p) {
  Json j = Json::object();
  j["condizioni"] = List(p.Condizioni);
  j["valori_lab"] = List(p.ValoriLab);
  j["terapie"] = List(p.Terapie);
  OptList(j, "terapie_pregresse", p.TerapiePregresse);
  OptList(j, "farmaci_dettaglio", p.FarmaciDettaglio);
  j["procedure"] = List(p.Procedure);
  j["sezioni"] = Json::object();
  for (const auto& [k, v] : p.Sezioni) j["sezioni"][k] = v;
  j["diagnosi_verbatim"] = List(p.DiagnosiVerbatim);
  OptList(j, "narrative_verbatim", p.NarrativeVerbatim);
  j["codici_icd9"] = List(p.CodiciICD9);
  j["checkbox"] = Json::object();
  for (const auto& [k, v] : p.Checkbox) j["checkbox"][k] = v;
  OptList(j, "lab_series", p.LabSeries);
  if (!p.ScoreClinici.empty()) {
    Json s = Json::object();
    for (const auto& [k, v] : p.ScoreClinici) s[k] = ToJson(v);
    j["score_clinici"] = s;
  }
  PutIfNotEmpty(j, "functional_cda2", p.FunctionalCDA2);
  if (p.Lifestyle) j["lifestyle"] = ToJson(*p.Lifestyle);
  PutIfNotEmpty(j, "eta", p.Eta);
  PutIfNotEmpty(j, "sesso", p.Sesso);
  PutIfNotEmpty(j, "cf", p.CF);
  OptList(j, "cardine_warnings", p.CardineWarnings);
  PutIfNotEmpty(j, "has_auto_derived_top5", p.HasAutoDerivedTop5);
  if (p.CardiacPhenotype) j["cardiac_phenotype"] = ToJson(*p.CardiacPhenotype);
  if (p.ResolvedFE) j["resolved_fe"] = ToJson(*p.ResolvedFE);
  OptList(j, "filtered_conds", p.FilteredConds);
  if (p.Coverage) j["coverage"] = ToJson(*p.Coverage);
  if (p.Mess1750Eval) j["mess1750_eval"] = ToJson(*p.Mess1750Eval);
  if (p.RoutingProvinciaInSperimentazione) j["routing_provincia_in_sperimentazione"] = *p.RoutingProvinciaInSperimentazione;
  PutIfNotEmpty(j, "routing_provincia_nome", p.RoutingProvinciaNome);
  if (p.Anagrafica) j["anagrafica"] = ToJson(*p.Anagrafica);
  if (p.VecchioCertSuggestions) j["vecchio_cert_suggestions"] = ToJson(*p.VecchioCertSuggestions);
  OptList(j, "reperti_obiettivi", p.RepertiObiettivi);
  return j;
}

}  // namespace breluna::engine
