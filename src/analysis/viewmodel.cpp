#include "analysis/viewmodel.h"

namespace breluna::analysis {
namespace {

// A list of records as a JSON array, [] when empty.
template <class T, class F>
Json Array(const std::vector<T>& items, F toJson) {
  Json a = Json::array();
  for (const auto& x : items) a.push_back(toJson(x));
  return a;
}

Json Strings(const std::vector<std::string>& items) { return Array(items, [](const std::string& s) { return Json(s); }); }

Json OptionalNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

Json ScoreJson(const Score& s) {
  Json j{{"id", s.ID}, {"l", s.L}, {"v", s.V}, {"g", s.G}, {"full", s.Full}, {"desc", s.Desc}};
  if (!s.Componenti.empty())
    j["componenti"] = Array(s.Componenti, [](const ScoreComp& c) { return Json{{"label", c.Label}, {"val", c.Val}}; });
  j["rif"] = s.Rif ? Array(*s.Rif,
                            [](const ScoreRif& r) {
                              return Json{{"dato", r.Dato}, {"valore", r.Valore}, {"fonte", r.Fonte}, {"data", r.Data}};
                            })
                   : Json(nullptr);
  PutIfNotEmpty(j, "lab", s.Lab);
  PutIfNotEmpty(j, "origine", s.Origine);
  return j;
}

Json FlagJson(const Flag& f) {
  Json j{{"g", f.G}, {"t", f.T}, {"d", f.D}};
  if (f.Go) {
    Json go{{"t", f.Go->T}};
    PutIfNotEmpty(go, "sys", f.Go->Sys);
    PutIfNotEmpty(go, "c", f.Go->C);
    PutIfNotEmpty(go, "id", f.Go->ID);
    j["go"] = go;
  }
  return j;
}

Json ModifiersJson(const Modifiers& m) {
  Json j = Json::object();
  PutIfNotEmpty(j, "stadio", m.Stadio);
  PutIfNotEmpty(j, "lato", m.Lato);
  PutIfNotEmpty(j, "qualif", m.Qualif);
  PutIfNotEmpty(j, "tempo", m.Tempo);
  PutIfNotEmpty(j, "impatto", m.Impatto);
  return j;
}

Json FonteJson(const Fonte& f) {
  Json j{{"doc", f.Doc}, {"tipo", f.Tipo}, {"princ", f.Princ}, {"data", f.Data}, {"sez", f.Sez}, {"verb", f.Verb}};
  PutIfNotEmpty(j, "doc_id", f.DocID);
  PutIfNotEmpty(j, "kw", f.Kw);
  PutIfNotEmpty(j, "regole", f.Regole);
  PutIfNotEmpty(j, "testual", f.Testual);
  PutIfNotEmpty(j, "dataIncerta", f.DataIncerta);
  return j;
}

Json LabSeriesJson(const LabSeries& s) {
  Json j{{"id", s.ID},
         {"nome", s.Nome},
         {"sys", s.Sys},
         {"unita", s.Unita},
         {"refMin", OptionalNumber(s.RefMin)},
         {"refMax", OptionalNumber(s.RefMax)},
         {"trend", s.Trend},
         {"fonte", s.Fonte},
         {"punti", Array(s.Punti, [](const LabPoint& p) {
            Json pj{{"v", p.V}, {"data", p.Data}};
            if (p.Fuori) pj["fuori"] = *p.Fuori;
            PutIfNotEmpty(pj, "dataIncerta", p.DataIncerta);
            return pj;
          })}};
  PutIfNotEmpty(j, "refFonte", s.RefFonte);
  return j;
}

Json ParamJson(const Param& p) {
  Json j{{"id", p.ID}, {"nome", p.Nome}, {"valore", p.Valore}, {"unita", p.Unita}, {"data", p.Data}, {"fonte", p.Fonte}};
  PutIfNotEmpty(j, "calcolato", p.Calcolato);
  return j;
}

Json TherapyJson(const TherapyClass& t) {
  return Json{{"classe", t.Classe},
              {"per", t.Per},
              {"fonte", t.Fonte},
              {"data", t.Data},
              {"farmaci", Array(t.Farmaci, [](const Drug& d) {
                 Json j{{"p", d.P}, {"c", d.C}, {"atc", d.Atc}, {"dose", d.Dose}, {"pos", d.Pos}};
                 PutIfNotEmpty(j, "stato", d.Stato);
                 PutIfNotEmpty(j, "data", d.Data);
                 return j;
               })}};
}

Json ProcedureJson(const Procedure& p) {
  return Json{{"nome", p.Nome}, {"data", p.Data}, {"sede", p.Sede}, {"esito", p.Esito}, {"per", p.Per}, {"fonte", p.Fonte}};
}

Json DocumentoJson(const Documento& d) {
  Json j{{"nome", d.Nome},       {"tipo", d.Tipo},       {"data", d.Data},
         {"fonte", d.Fonte},     {"valido", d.Valido},   {"formato", d.Formato},
         {"escluso", d.Escluso}, {"conds", Strings(d.Conds)}};
  PutIfNotEmpty(j, "errore", d.Errore);
  if (d.AltroPaziente) j["altroPaziente"] = true;
  PutIfNotEmpty(j, "esclusoMotivo", d.EsclusoMotivo);
  PutIfNotEmpty(j, "dataIncerta", d.DataIncerta);
  PutIfNotEmpty(j, "letturaParziale", d.LetturaParziale);
  PutIfNotEmpty(j, "doc_id", d.DocID);
  return j;
}

}  // namespace

Json ToJson(const Condition& c) {
  Json j{{"nome", c.Nome}, {"sys", c.Sys}, {"label", c.Label}, {"icd9", c.Icd9}};
  PutIfNotEmpty(j, "icd10", c.Icd10);
  j["gravity"] = c.Gravity;
  j["confidence"] = c.Confidence;
  j["diagnosi"] = c.Diagnosi;
  PutIfNotEmpty(j, "dubbio", c.Dubbio);
  j["modifiers"] = ModifiersJson(c.Modifiers);
  j["storia"] = Array(c.Storia, [](const StoriaStep& s) {
    Json st{{"anno", s.Anno}, {"ev", s.Ev}, {"dd", s.Dd}};
    PutIfNotEmpty(st, "doc", s.Doc);
    PutIfNotEmpty(st, "doc_id", s.DocID);
    PutIfNotEmpty(st, "cit", s.Cit);
    return st;
  });
  j["fonti"] = Array(c.Fonti, FonteJson);
  PutIfNotEmpty(j, "invalidante", c.Invalidante);
  PutIfNotEmpty(j, "dmAvviso", c.DmAvviso);
  PutIfNotEmpty(j, "dmNota", c.DmNota);
  return j;
}

Json ToJson(const Patient& p) {
  Json j{{"nome", p.Nome},
         {"iniz", p.Iniz},
         {"eta", p.Eta},
         {"sesso", p.Sesso},
         {"cf", p.CF},
         {"qmi", p.QMI},
         {"coverage", p.Coverage},
         {"coverageNote", p.CoverageNote},
         {"daChiarire", p.DaChiarire},
         {"anagrafica", Array(p.Anagrafica, [](const Campo& c) { return Json{{"k", c.K}, {"v", c.V}, {"src", c.Src}}; })},
         {"scores", Array(p.Scores, ScoreJson)},
         {"flags", Array(p.Flags, FlagJson)},
         {"conditions", Array(p.Conditions, [](const Condition& c) { return ToJson(c); })},
         {"labSeries", Array(p.LabSeries, LabSeriesJson)},
         {"parametri", p.Parametri ? Array(*p.Parametri, ParamJson) : Json(nullptr)},
         {"terapie", Array(p.Terapie, TherapyJson)},
         {"procedure", Array(p.Procedure, ProcedureJson)},
         {"documenti", Array(p.Documenti, DocumentoJson)},
         {"cfCoerente", p.CFCoerente}};
  PutIfNotEmpty(j, "cfAnomalie", p.CFAnomalie);
  if (!p.TerapiePregresse.empty()) j["terapiePregresse"] = Array(p.TerapiePregresse, TherapyJson);
  if (!p.Correzioni.empty()) j["correzioni"] = Array(p.Correzioni, [](const CondCorrection& c) { return ToJson(c); });
  PutIfNotEmpty(j, "quadro", p.Quadro);
  return j;
}

Json ToJson(const CondCorrection& c) {
  Json j{{"nome", c.Nome}};
  PutIfNotEmpty(j, "label", c.Label);
  PutIfNotEmpty(j, "icd9", c.Icd9);
  if (c.Modificatori) {
    j["stadio"] = c.Stadio;
    j["lato"] = c.Lato;
    j["qualif"] = c.Qualif;
  }
  if (c.Escluso) j["escluso"] = true;
  return j;
}

CondCorrection CondCorrectionFromJson(const Json& j) {
  CondCorrection c;
  if (!j.is_object()) return c;
  auto str = [&](const char* key, std::string& out) {
    if (j.contains(key) && j[key].is_string()) {
      out = j[key].get<std::string>();
      return true;
    }
    return false;
  };
  str("nome", c.Nome);
  str("label", c.Label);
  str("icd9", c.Icd9);
  for (auto [key, field] : {std::pair{"stadio", &c.Stadio}, std::pair{"lato", &c.Lato}, std::pair{"qualif", &c.Qualif}})
    if (str(key, *field)) c.Modificatori = true;
  c.Escluso = j.contains("escluso") && j["escluso"].is_boolean() && j["escluso"].get<bool>();
  return c;
}

Json ToJson(const DocDetailRecord& d) {
  Json j{{"nome", d.Nome}, {"testo", d.Testo}};
  if (d.FSE) {
    const FSEInfo& f = *d.FSE;
    j["fse"] = Json{{"tipo", f.Tipo},
                    {"data", f.Data},
                    {"struttura", f.Struttura},
                    {"pazienteNome", f.PazienteNome},
                    {"pazienteCf", f.PazienteCF},
                    {"pazienteSesso", f.PazienteSesso},
                    {"pazienteNascita", f.PazienteNascita},
                    {"osservazioni", f.Osservazioni},
                    {"farmaci", f.Farmaci},
                    {"diagnosi", f.Diagnosi},
                    {"esenzioni", f.Esenzioni},
                    {"sezioni", f.Sezioni.empty() ? Json(nullptr) : Array(f.Sezioni, [](const FSESezione& s) {
                       return Json{{"titolo", s.Titolo}, {"testo", s.Testo}};
                     })}};
  }
  j["previewable"] = d.Previewable;
  PutIfNotEmpty(j, "formato", d.Formato);
  return j;
}

}  // namespace breluna::analysis
