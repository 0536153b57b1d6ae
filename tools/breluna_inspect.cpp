// breluna-inspect: prints what each stage makes of real files, as JSON on standard output.
//
//   breluna-inspect parse FILE...   the ParsedDocument of each file
//   breluna-inspect scan DIR        the ParsedDocuments of a folder scan
//   breluna-inspect knowledge       the engine's start-up steps in order, with their state
//                                   (done, pending, failed) and the sizes of the tables filled
//   breluna-inspect tag FILE...|DIR the tags of each document, and the staging record (tnm) the
//                                   condition matcher reads
//   breluna-inspect extract FILE... per document, the records of the report-type extractors that
//                                   accept its text (discharge letter, specialist visit,
//                                   laboratory report, imaging report)
//   breluna-inspect profile DIR     the clinical profile of a folder of one patient's reports, with
//                                   age, sex, fiscal code and personal details and the primary
//                                   tumour documented beside metastases, as the analysis
//                                   builds it (copies left out, scanned pages merged); the
//                                   analysis's warnings up to the profile on standard error; each condition
//                                   also shows its certificate label (_inspect_label_certificato)
//                                   and the qualifier after it (_inspect_qualificatore); the
//                                   certificate type with its evidence and the tumour-marker
//                                   phrase (_inspect_tipo_certificato, _inspect_aggravamento,
//                                   _inspect_marcatori_tumorali); the functional findings
//                                   with their date marks, the number of documents they were
//                                   read from and the decorso's phrase (_inspect_funzionale);
//                                   the primary site from immunohistochemistry, when one
//                                   (_inspect_sede_primitiva);
//                                   the profile shows the coverage of the folder's documents
//   breluna-inspect profile --text DIR
//                                   the same profile as the plain text the analysis keeps
//   breluna-inspect analyze DIR [--escludi NOME]...
//                                   the analysis of a folder: documents, fiscal-code check,
//                                   warnings, codes, kept texts, the certificate questions
//                                   (quesiti), the portal attachments with their slots,
//                                   missing documents, warnings, pilot pathologies and the
//                                   coverage of conditions and documents, the certificate
//                                   validation, the documentation score (punteggio) and the
//                                   invalidity estimate (stima, null without a profile); the
//                                   phase lines on stderr
//   breluna-inspect patient DIR [--testi]
//                                   the page's view model of a folder as the API serves it
//                                   (--testi: the five certificate texts instead); a failed
//                                   analysis prints its reason and ends with 1
//   breluna-inspect testi DIR [--parti] [--input] [--v1]
//                                   the certificate texts of a folder's profile as the
//                                   analysis writes them (six texts, each with its characters
//                                   and bytes, the five question flags and the step's
//                                   warnings; --v1: the rule-based builders only);
//                                   --parti adds the pieces of the decorso: the functional
//                                   status, the prognosis and each condition's detail;
//                                   --input adds the composer's template input ("input"), the
//                                   decorso context and its prognosis pair included
//   breluna-inspect alerts DIR      the clinical alerts of a folder's finished profile (level,
//                                   message, action, source), errors first
//   breluna-inspect detail FILE     the document viewer's record of one file
//   breluna-inspect invalidita DIR  for each condition of that profile: its invalidity
//                                   percentage, source, DM 1992 code, reason, whether it
//                                   counts for the certificate, and "da_verificare" with its
//                                   note when the percentage comes from an unverified voice;
//                                   "stima": the estimate's state of it (StatoNellaStima)
//   breluna-inspect signs DIR       the objective-examination signs quoted from a folder's reports
//   breluna-inspect icd9 lookup CODE
//   breluna-inspect icd9 search QUERY [LIMIT]
//   breluna-inspect icd9 postcheck CODE...
//                                   builds the ICD-9-CM database of the official diagnoses and
//                                   prints the entry of a code, the ranked answers of a search,
//                                   or the certificate codes after their final check against it
//                                   (codes and warnings)
//
// Every command that reads a folder runs the analysis' own stages (analysis::Analysis) and stops
// after the one it shows; parse, extract and tag FILE convert a file as the analysis does
// (analysis::parsedDocToDocParsed).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/text_generation.h"
#include "analysis/analyze_full.h"
#include "analysis/conversion.h"
#include "analysis/folder_profile.h"
#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "compose/template_input.h"
#include "common/jsondoc.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/allegati.h"
#include "engine/inps/documentation_score.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/validator.h"
#include "engine/finish/icd9_catalogue_check.h"
#include "icd9/db.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/tagging/attachable.h"
#include "engine/profile/label_enrichment.h"
#include "engine/profile/profile_text.h"
#include "engine/scores/clinical_alerts.h"
#include "engine/profile/certificate_label.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/sections/condition_score_map.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/sections/functional_status.h"
#include "engine/sections/immunofenotipo.h"
#include "engine/sections/prognosi.h"
#include "engine/sections/aggravamento.h"
#include "engine/sections/tumor_marker_narrative.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/knowledge/fiscal_code.h"
#include "engine/knowledge/conditions.h"
#include "engine/model/doc_parsed.h"
#include "engine/tagging/enrich_tags.h"
#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/extract_imaging.h"
#include "engine/tagging/extract_visita.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/knowledge/startup.h"
#include "parser/folder_scan.h"
#include "parser/parse_file.h"

using namespace breluna;

namespace {

using Command = std::function<int(const std::vector<std::string>&)>;

void Print(const Json& j) { std::printf("%s\n", DumpJSON(j, 2).c_str()); }

// The documents of a folder scan; a folder that cannot be read is printed as an error.
std::optional<std::vector<parser::ParsedDocument>> ScanFolder(const std::string& dir) {
  auto docs = parser::ParseDirectoryProgress(dir, nullptr, Now());
  if (!docs) {
    Print({{"error", docs.error().message}});
    return std::nullopt;
  }
  return std::move(*docs);
}

// The analysis of a folder run through its reading: false, with the error printed, when the
// folder cannot be read (an empty folder reads as no documents).
bool ReadFolder(analysis::Analysis& a) {
  if (a.runUntil(analysis::Stage::Read) || !a.readError()) return true;
  Print({{"error", a.readError()->message}});
  return false;
}

// The analysis of a folder run up to its profile, the run's warning lines up to there on
// stderr; false, with the reason printed, when the run stops before a profile.
bool AnalyseToProfile(analysis::Analysis& a) {
  const auto& warnings = a.result().Warnings;
  if (!a.runUntil(analysis::Stage::Profile)) {
    Print({{"error", warnings.empty() ? std::string("Nessun profilo costruito") : warnings.back()}});
    return false;
  }
  for (const auto& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  return true;
}

// Reads each file and prints what `show` makes of it, or the read error; 1 when any file failed.
int PrintEachFile(const std::vector<std::string>& paths, const std::function<Json(const parser::ParsedDocument&)>& show) {
  Json out = Json::array();
  int rc = 0;
  for (const auto& path : paths) {
    auto doc = parser::ParseFile(path);
    if (!doc) {
      out.push_back({{"path", path}, {"error", doc.error().message}});
      rc = 1;
      continue;
    }
    out.push_back(show(*doc));
  }
  Print(out);
  return rc;
}

int CmdParse(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect parse FILE...\n");
    return 2;
  }
  return PrintEachFile(args, [](const parser::ParsedDocument& d) { return parser::ToJson(d); });
}

int CmdScan(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect scan DIR\n");
    return 2;
  }
  auto docs = ScanFolder(args[0]);
  if (!docs) return 1;
  Json out = Json::array();
  for (const auto& d : *docs) out.push_back(parser::ToJson(d));
  Print(out);
  return 0;
}

int CmdKnowledge(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect knowledge\n");
    return 2;
  }
  Print(engine::startup::TraceToJson(engine::startup::LastTrace()));
  return 0;
}

// The staging record the tagger hands the condition matcher.
Json TNMJson(const engine::tnmResult& r) {
  return {{"found", r.Found}, {"t", r.T},     {"n", r.N},   {"m", r.M},
          {"stage", r.Stage}, {"localized", r.Localized}, {"n0", r.N0}, {"m0", r.M0}};
}

// A document and its tags (the tagger's, then those of the reader that fits its type); conditions carry their catalogue code and label.
Json TaggedDocument(const parser::ParsedDocument& doc) {
  Json tags = Json::array();
  const engine::DocParsed parsed = analysis::parsedDocToDocParsed(doc);
  for (const auto& t : analysis::tagDocument(parsed)) {
    Json j = engine::ToJson(t);
    if (t.Categoria == "condizione") {
      if (auto it = engine::conditionCodes.find(t.Nome); it != engine::conditionCodes.end()) {
        j["codice"] = it->second.Codice;
        j["label"] = it->second.Label;
      }
    }
    tags.push_back(std::move(j));
  }
  return {{"nome_file", doc.NomeFile},          {"formato", parser::FormatoName(doc.Formato)},
          {"tipo_referto", doc.TipoReferto},    {"data_documento", parser::TimeJson(doc.DataDocumento)},
          {"fonte", doc.Fonte},                 {"tags", tags},
          {"tnm", TNMJson(engine::DocumentTNM(parsed))}};
}

// The tags of files, or of every document of a folder scan.
int CmdTag(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect tag FILE... | DIR\n");
    return 2;
  }
  struct stat st {};
  if (args.size() == 1 && ::stat(args[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Every file the analysis reads, copies included, each tagged on its own.
    analysis::Analysis a(analysis::AnalysisRequest{.Dir = args[0]});
    if (!ReadFolder(a)) return 1;
    Json out = Json::array();
    for (const auto& d : a.readDocuments()) out.push_back(TaggedDocument(d));
    Print(out);
    return 0;
  }
  return PrintEachFile(args, TaggedDocument);
}

Json DiagnosiJson(const std::vector<engine::DiagnosiEstratta>& list) {
  Json out = Json::array();
  for (const auto& d : list) {
    Json j = {{"testo", d.Testo}};
    if (!d.ICD9.empty()) j["icd9"] = d.ICD9;
    j["tipo"] = d.Tipo;
    j["acuta"] = d.Acuta;
    j["cronica"] = d.Cronica;
    out.push_back(std::move(j));
  }
  return out;
}

Json FarmaciJson(const std::vector<engine::FarmacoEstratto>& list) {
  Json out = Json::array();
  for (const auto& f : list) out.push_back(engine::ToJson(f));
  return out;
}

// A line with its optional date (procedures and planned follow-ups).
template <class T>
Json RigheDatateJson(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& x : list) {
    Json j = {{"testo", x.Testo}};
    if (x.Data) j["data"] = FormatRFC3339(*x.Data);
    out.push_back(std::move(j));
  }
  return out;
}

// The discharge letter's record, keys as the record names them.
Json DimissioneJson(const engine::DatiDimissione& r) {
  Json j = {{"reparto", r.Reparto}, {"ospedale", r.Ospedale}};
  if (r.DataRicovero) j["data_ricovero"] = FormatRFC3339(*r.DataRicovero);
  if (r.DataDimissione) j["data_dimissione"] = FormatRFC3339(*r.DataDimissione);
  j["motivo_ricovero"] = r.MotivoRicovero;
  j["diagnosi_ingresso"] = r.DiagnosiIngresso;
  j["diagnosi_dimissione"] = r.DiagnosiDimissione;
  j["decorso_clinico"] = r.DecorsoClinico;
  j["anamnesi"] = r.Anamnesi;
  j["esame_obiettivo"] = r.EsameObiettivo;
  j["accertamenti_eseguiti"] = r.AccertamentiEseguiti;
  j["procedure_interventi"] = r.ProcedureInterventi;
  j["stato_funzionale"] = r.StatoFunzionale;
  j["diagnosi"] = DiagnosiJson(r.Diagnosi);
  j["farmaci"] = FarmaciJson(r.Farmaci);
  j["procedure"] = RigheDatateJson(r.Procedure);
  j["controlli_previsti"] = RigheDatateJson(r.ControlliPrevisti);
  if (!r.SezioniRaw.empty()) j["sezioni_raw"] = r.SezioniRaw;
  return j;
}

// The specialist visit's record, keys as the record names them.
Json VisitaJson(const engine::DatiVisita& r) {
  Json j = {{"specialita", r.Specialita}, {"medico", r.Medico}};
  if (r.DataVisita) j["data_visita"] = FormatRFC3339(*r.DataVisita);
  j["struttura"] = r.Struttura;
  j["motivo_visita"] = r.MotivoVisita;
  j["anamnesi"] = r.Anamnesi;
  j["esame_obiettivo"] = r.EsameObiettivo;
  j["conclusioni"] = r.Conclusioni;
  j["consigli"] = r.Consigli;
  j["diagnosi"] = DiagnosiJson(r.Diagnosi);
  j["farmaci"] = FarmaciJson(r.Farmaci);
  if (!r.ParametriVitali.empty()) {
    Json p = Json::array();
    for (const auto& v : r.ParametriVitali) p.push_back({{"nome", v.Nome}, {"valore", v.Valore}, {"unita", v.Unita}});
    j["parametri_vitali"] = std::move(p);
  }
  if (!r.SezioniRaw.empty()) j["sezioni_raw"] = r.SezioniRaw;
  return j;
}

// The records of the report-type extractors whose detector accepts the document's text, read
// from the text the analysis hands to them, in the order the enrichment runs them.
Json ExtractedDocument(const parser::ParsedDocument& doc) {
  engine::DocParsed d = analysis::parsedDocToDocParsed(doc);
  Json j = {{"nome_file", doc.NomeFile}};
  if (engine::isDimissioneLetter(d.Testo))
    if (auto r = engine::EstraiDatiDimissione(d.Testo, d.NomeFile, d.DataDocumento)) j["dimissione"] = DimissioneJson(*r);
  if (engine::isVisitaSpecialistica(d.Testo))
    if (auto r = engine::EstraiDatiVisita(d.Testo, d.NomeFile, d.DataDocumento)) j["visita"] = VisitaJson(*r);
  if (engine::isAnalisiLab(d.Testo))
    if (auto r = engine::EstraiDatiAnalisi(d.Testo, d.NomeFile, d.DataDocumento)) j["analisi"] = engine::ToJson(*r);
  if (engine::isImagingReport(d.Testo))
    if (auto r = engine::EstraiDatiImaging(d.Testo, d.NomeFile, d.DataDocumento)) j["imaging"] = engine::ToJson(*r);
  return j;
}

int CmdExtract(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect extract FILE...\n");
    return 2;
  }
  return PrintEachFile(args, ExtractedDocument);
}

// The profile of a folder as the analysis builds it; the run's warning lines up to the profile
// go to stderr.
// The folder's profile as the folder tests read it (analysis/folder_profile.h), the run's lines
// on stderr; null, with the reason printed, when the run stops before a profile.
std::shared_ptr<engine::ClinicalProfile> FolderProfile(const std::string& dir) {
  auto got = analysis::ProfileOfFolder(dir);
  if (!got) {
    Print({{"error", got.error().message}});
    return nullptr;
  }
  for (const auto& w : got->warnings) std::fprintf(stderr, "%s\n", w.c_str());
  return std::make_shared<engine::ClinicalProfile>(std::move(got->profile));
}

int CmdProfile(const std::vector<std::string>& args) {
  bool asText = !args.empty() && args[0] == "--text";
  if (args.size() != (asText ? 2u : 1u)) {
    std::fprintf(stderr, "uso: breluna-inspect profile [--text] DIR\n");
    return 2;
  }
  auto profile = FolderProfile(args.back());
  if (!profile) return 1;
  if (asText) {
    std::printf("%s\n", engine::FormatProfile(*profile).c_str());
    return 0;
  }
  Json out = engine::ToJson(*profile);
  // Inspection only: the certificate label of each condition, beside the record.
  if (auto conds = out.find("condizioni"); conds != out.end() && conds->is_array())
    for (size_t i = 0; i < conds->size() && i < profile->Condizioni.size(); ++i) {
      const auto& c = profile->Condizioni[i];
      const std::string label = engine::cleanAndEnrichLabel(c);
      (*conds)[i]["_inspect_label_certificato"] = label;
      (*conds)[i]["_inspect_codice_certificato"] = engine::certificateCode(c);
      // The qualifier the diagnosis line would print after that label.
      std::string q = engine::stripTokensAlreadyInLabel(engine::diagnosiQualifier(c.Nome, c.Contesto, *profile), label);
      (*conds)[i]["_inspect_qualificatore"] = engine::StripIncompatibleQualifiers(q, label);
    }
  // Inspection only: what the certificate texts will open with.
  auto [tipo, evidenza] = engine::DetectTipoCertificato(*profile);
  out["_inspect_tipo_certificato"] = tipo;
  out["_inspect_aggravamento"] = engine::ToJson(evidenza);
  out["_inspect_marcatori_tumorali"] = engine::BuildTumorMarkerNarrativeText(*profile);
  // Inspection only: the functional findings of the finished profile (its documents attached) and
  // the phrase the decorso would quote; the primary site the immunohistochemistry points to.
  std::vector<std::string> funzionale = engine::ExtractFunctionalVerbatim(*profile);
  out["_inspect_funzionale"] = {{"reperti", funzionale},
                                {"documenti_allegati", profile->Documenti.size()},
                                {"suffisso", engine::FormatFunctionalSuffix(funzionale)}};
  if (auto sede = engine::detectSedePrimitivaFromVerbatim(*profile))
    out["_inspect_sede_primitiva"] = {
        {"nome", sede->Nome}, {"confidence", sede->Confidence}, {"marker", sede->MarkerList}};
  Print(out);
  return 0;
}

// Each condition of a folder's profile with its invalidity lookup and the profile test.
int CmdInvalidita(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect invalidita DIR\n");
    return 2;
  }
  auto profile = FolderProfile(args[0]);
  if (!profile) return 1;
  Json out = Json::array();
  // Whether the estimate rates the condition, with the estimate's own reason when it does not:
  // a percentage here that the estimate leaves out (the same impairment, a healed disease) would
  // otherwise read as rated.
  const engine::InvaliditaStimaResult stima = engine::BuildInvaliditaStima(*profile);
  for (const auto& c : profile->Condizioni) {
    engine::InpsPctResult r = engine::LookupInpsPctWithProfile(*profile, c);
    Json row = {{"nome", c.Nome}, {"label", c.Label}, {"codice_icd9", c.CodiceICD9}, {"gravity", c.Gravity}};
    row.update(engine::ToJson(r));
    row["invalidante"] = engine::IsCondInvalidanteCertWithProfile(*profile, c);
    row["stima"] = engine::StatoNellaStima(stima, c);
    out.push_back(std::move(row));
  }
  Print(out);
  return 0;
}

// The certificate texts of a folder's profile; with --parti also the pieces the rule-based
// decorso is built from. Each condition's detail is shown with its own reported set, so none is hidden by an
// earlier one (the decorso itself shares one set along its text).
int CmdTesti(const std::vector<std::string>& args) {
  bool parti = false, input = false, v1 = false, bad = args.empty();
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--parti" && !parti)
      parti = true;
    else if (args[i] == "--input" && !input)
      input = true;
    else if (args[i] == "--v1" && !v1)
      v1 = true;
    else
      bad = true;
  }
  if (bad) {
    std::fprintf(stderr, "uso: breluna-inspect testi DIR [--parti] [--input] [--v1]\n");
    return 2;
  }
  analysis::Analysis a(analysis::AnalysisRequest{.Dir = args[0]}, analysis::Config{.ComposerV2 = !v1});
  if (!AnalyseToProfile(a)) return 1;
  // The texts stage of the analysis: the composer (or with --v1 the rule-based builders alone),
  // the code stripping and the neoplasia check, with the warnings it writes.
  a.runUntil(analysis::Stage::Texts);
  const std::shared_ptr<engine::ClinicalProfile>& profile = a.profile();
  auto testo = [](const std::string& t) {
    return Json{{"testo", t}, {"caratteri", breluna::text::RuneCount(t)}, {"byte", t.size()}};
  };
  const std::vector<std::string> avvisi = a.textWarnings();
  const analysis::EstrazioneResult e = a.result().Estrazione.value_or(analysis::EstrazioneResult{});
  Json out = Json::object();
  out["anamnesi"] = testo(e.Anamnesi);
  out["diagnosi"] = testo(e.Diagnosi);
  out["decorso"] = testo(e.Decorso);
  out["anamnesi_vecchio"] = testo(e.AnamnesiVecchio);
  out["obiettivita"] = testo(e.Obiettivita);
  out["terapia"] = testo(e.Terapia);
  out["neoplasia_in_atto"] = e.NeoplasiaInAtto;
  out["intrasportabilita"] = e.Intrasportabilita;
  out["gravita_dm_2007"] = e.GravitaDM2007;
  out["competenza_anffas"] = e.CompetenzaANFFAS;
  out["fatto_illecito_terzi"] = e.FattoIllecitoTerzi;
  out["avvisi"] = avvisi;
  if (parti) {
    const auto labs = engine::decorsoLabTable(*profile);
    const auto trend = engine::trendQualifierOf(profile->LabSeries);
    Json dettagli = Json::array();
    for (const auto& c : profile->Condizioni) {
      std::map<std::string, bool> reported;
      std::string d =
          engine::buildConditionDetail(c.Nome, profile->ScoreClinici, labs, reported, trend, profile->CardiacPhenotype);
      if (!d.empty()) dettagli.push_back({{"condizione", c.Nome}, {"label", c.Label}, {"dettaglio", d}});
    }
    // Until the anamnesi chooses its own entries, the timeline shows every condition, oldest
    // first and the undated ones last (the timeline writes these first).
    const auto entries = engine::conditionTimelineEntries(*profile);
    out["parti"] = {{"stato_funzionale", engine::assessFunctionalStatus(*profile)},
                    {"prognosi", engine::BuildPrognosiText(*profile)},
                    {"dettagli_condizioni", dettagli},
                    {"timeline_anamnesi", engine::buildAnamnesiTimeline(entries, false, *profile)},
                    {"timeline_anamnesi_compatta", engine::buildAnamnesiTimeline(entries, true, *profile)},
                    {"sintesi_terapie", engine::buildAnamnesiTherapySummary(*profile)},
                    {"pregresso_chirurgico", engine::extractSurgicalProceduresFromVerbatim("", &*profile)}};
  }
  if (input) out["input"] = compose::ToJson(compose::buildTemplateInput(*profile, true));
  Print(out);
  return 0;
}

// The fiscal-code check as the inspection shows it (the record has no serialised form of its own).
Json CFCheckJson(const analysis::CFCoerenzaResult& r) {
  Json docs = Json::array();
  for (const auto& d : r.Documenti) docs.push_back(analysis::ToJson(d));
  return Json{{"coerente", r.Coerente},
              {"cf_paziente", r.CFPaziente},
              {"documenti", docs},
              {"avvisi", r.Avvisi},
              {"file_sospetti", r.FileSospetti}};
}

// The analysis of a folder as the application runs it, with the physician's exclusions.
int CmdAnalyze(const std::vector<std::string>& args) {
  analysis::AnalysisRequest req;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--escludi" && i + 1 < args.size()) {
      req.Esclusi.push_back(args[++i]);
    } else if (req.Dir.empty() && !args[i].starts_with("--")) {
      req.Dir = args[i];
    } else {
      req.Dir.clear();
      break;
    }
  }
  if (req.Dir.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect analyze DIR [--escludi NOME]...\n");
    return 2;
  }
  analysis::AnalysisResult r = analysis::runAnalysis(analysis::Config{}, nullptr, req);
  Json info = Json::array(), codici = Json::array(), selezionati = Json::array();
  for (const auto& d : r.InfoDocumenti) info.push_back(analysis::ToJson(d));
  for (const auto& c : r.Codici)
    codici.push_back({{"codice", c.Codice}, {"descrizione", c.Descrizione}, {"primario", c.Primario}});
  for (const auto& s : r.Selezionati) selezionati.push_back(analysis::ToJson(s));
  Json quesiti = Json::array();
  for (const auto& q : r.Quesiti) quesiti.push_back(engine::ToJson(q));
  Json allegati = Json::array(), slot = Json::array(), copertura = Json::array(), coperturaDoc = Json::array();
  for (const auto& a : r.Allegati) allegati.push_back(engine::ToJson(a));
  for (const auto& s : r.Slot) slot.push_back(engine::ToJson(s));
  for (const auto& c : r.Copertura) copertura.push_back(engine::ToJson(c));
  for (const auto& d : r.CoperturaDocumenti) coperturaDoc.push_back(engine::ToJson(d));
  Print({{"info_documenti", info},
         {"cf_check", CFCheckJson(r.CFCheck)},
         {"warnings", r.Warnings},
         {"codici", codici},
         {"selezionati", selezionati},
         {"quesiti", quesiti},
         {"allegati", allegati},
         {"slot", slot},
         {"doc_mancanti", r.DocMancanti},
         {"avvisi_allegati", r.AvvisiAllegati},
         {"patologie_sperimentali", r.PatologieSperimentali},
         {"copertura", copertura},
         {"copertura_documenti", coperturaDoc},
         {"validazione", r.Validazione ? engine::ToJson(*r.Validazione) : Json(nullptr)},
         {"punteggio", r.Punteggio ? engine::ToJson(*r.Punteggio) : Json(nullptr)},
         {"stima", r.Stima ? engine::ToJson(*r.Stima) : Json(nullptr)}});
  return 0;
}

// The clinical alerts of a folder's finished profile, as the page's red flags show them.
int CmdAlerts(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect alerts DIR\n");
    return 2;
  }
  // The profile as the texts leave it: retained, its metastases folded into their tumour.
  analysis::Analysis run(analysis::AnalysisRequest{.Dir = args[0]});
  run.runUntil(analysis::Stage::Texts);
  Json out = Json::array();
  if (const auto& profile = run.result().Profilo)
    for (const auto& a : engine::GeneraClinicalAlerts(*profile)) out.push_back(engine::ToJson(a));
  Print(out);
  return 0;
}

int CmdPatient(const std::vector<std::string>& args) {
  bool texts = args.size() == 2 && args[1] == "--testi";
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !texts)) {
    std::fprintf(stderr, "uso: breluna-inspect patient DIR [--testi]\n");
    return 2;
  }
  auto analysed = analysis::AnalyzeFullEx(args[0], {});
  if (!analysed) {
    std::fprintf(stderr, "%s\n", analysis::failureReason(analysed.error()).c_str());
    return 1;
  }
  const analysis::FullAnalysis& a = *analysed;
  if (!texts) {
    Print(analysis::ToJson(a.patient));
    return 0;
  }
  Print({{"anamnesi", a.texts.Anamnesi},
         {"diagnosi", a.texts.Diagnosi},
         {"decorso", a.texts.Decorso},
         {"obiettivita", a.texts.Obiettivita},
         {"terapia", a.texts.Terapia}});
  return 0;
}

int CmdDetail(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect detail FILE\n");
    return 2;
  }
  auto d = analysis::DocDetail(args[0]);
  if (!d) {
    Print({{"error", d.error().message}});
    return 1;
  }
  Print(analysis::ToJson(*d));
  return 0;
}

// The objective-examination signs of a folder's documents, in the order found.
int CmdSigns(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect signs DIR\n");
    return 2;
  }
  analysis::Analysis a(analysis::AnalysisRequest{.Dir = args[0]});
  if (!ReadFolder(a)) return 1;
  std::vector<engine::DocParsed> parsed;
  for (const auto& d : a.readDocuments()) parsed.push_back(analysis::parsedDocToDocParsed(d));
  Json out = Json::array();
  for (const auto& r : engine::ExtractObiettivitaSignsVerbatim(parsed)) out.push_back(engine::ToJson(r));
  Print(out);
  return 0;
}

Json CodiceJson(const icd9::Codice& c) {
  return {{"codice", c.Codice}, {"descrizione", c.Descrizione}, {"tipo", c.Tipo}};
}

// The ICD-9-CM database answers a lookup or a search; the database is built for this call only.
int CmdICD9(const std::vector<std::string>& args) {
  const bool lookup = args.size() == 2 && args[0] == "lookup";
  const bool search = (args.size() == 2 || args.size() == 3) && args[0] == "search";
  const bool postcheck = args.size() >= 2 && args[0] == "postcheck";
  int limit = 0;
  if (search && args.size() == 3) {
    char* end = nullptr;
    long v = std::strtol(args[2].c_str(), &end, 10);
    if (end == args[2].c_str() || *end != '\0') {
      std::fprintf(stderr, "uso: breluna-inspect icd9 search QUERY [LIMIT]: LIMIT non numerico\n");
      return 2;
    }
    limit = static_cast<int>(std::clamp(v, -1L, 100000L));
  }
  if (!lookup && !search && !postcheck) {
    std::fprintf(stderr, "uso: breluna-inspect icd9 lookup CODE | icd9 search QUERY [LIMIT] | icd9 postcheck CODE...\n");
    return 2;
  }
  auto db = icd9::BuildDB();
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().message.c_str());
    return 1;
  }
  if (postcheck) {
    std::vector<engine::CodiceICD9> codes;
    for (size_t i = 1; i < args.size(); ++i) codes.push_back({.Codice = args[i]});
    auto r = engine::PostProcessCodiciICD9(codes, [&](std::string_view code) -> std::pair<std::string, bool> {
      auto [c, found] = db->Lookup(code);
      return {c.Descrizione, found};
    });
    Json out = {{"codici", Json::array()}, {"warnings", r.Warnings}};
    for (const auto& c : r.Codici)
      out["codici"].push_back({{"codice", c.Codice}, {"descrizione", c.Descrizione}, {"validato", c.Validato}});
    Print(out);
    return 0;
  }
  if (lookup) {
    auto [c, found] = db->Lookup(args[1]);
    Print(found ? CodiceJson(c) : Json{{"error", "codice non trovato"}});
    return found ? 0 : 1;
  }
  Json out = Json::array();
  for (const auto& c : db->Search(args[1], limit)) out.push_back(CodiceJson(c));
  Print(out);
  return 0;
}

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> cmds = {
      {"parse", CmdParse},
      {"scan", CmdScan},
      {"knowledge", CmdKnowledge},
      {"tag", CmdTag},
      {"extract", CmdExtract},
      {"profile", CmdProfile},
      {"analyze", CmdAnalyze},
      {"patient", CmdPatient},
      {"alerts", CmdAlerts},
      {"detail", CmdDetail},
      {"invalidita", CmdInvalidita},
      {"testi", CmdTesti},
      {"signs", CmdSigns},
      {"icd9", CmdICD9},
  };
  return cmds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !Commands().count(argv[1])) {
    std::fprintf(stderr, "uso: breluna-inspect COMANDO ARGOMENTI\ncomandi:");
    for (const auto& [name, _] : Commands()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (auto s = app::RunStartup(); !s) {
    std::fprintf(stderr, "%s\n", s.error().message.c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return Commands().at(argv[1])(args);
}
