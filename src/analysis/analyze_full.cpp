/*
 * Turns a patient's folder into the page's picture and certificate texts, and later reworks both
 * from the physician's corrections without reading the folder again. AnalyzeFullEx runs the
 * analysis, maps the resulting profile to a view model and hands that same profile back. The
 * correction path starts from it: it corrects a copy, composes the texts from that copy and
 * refreshes the derived marks on a copy of the original picture. DocDetail stands apart and reads
 * a single file for the viewer. Calls share no state here; the caller carries the picture and the
 * profile from one to the next.
 */
#include "analysis/analyze_full.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "analysis/profile_to_viewmodel.h"
#include "analysis/run_analysis.h"
#include "analysis/text_generation.h"
#include "common/cancel.h"
#include "compose/composer.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/profile/profile_finishing.h"
#include "engine/scores/scores.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "parser/cda2.h"
#include "parser/line_breaks.h"
#include "parser/parse_file.h"

namespace breluna::analysis {
namespace {

std::string dmyOrEmpty(Time t) { return IsZero(t) ? "" : FormatDMY(t); }

FSEInfo fseOf(const parser::CDA2Result& c) {
  FSEInfo f;
  f.Tipo = c.TypeDisplay;
  f.Data = dmyOrEmpty(c.EffectiveTime);
  f.Struttura = c.CustodianName;
  // Trimming the joined string removes the stray space when the family or the given name is
  // missing; with both missing the result is empty and the document's single name field is used.
  f.PazienteNome = std::string(text::TrimSpace(c.PatientFamily + " " + c.PatientGiven));
  if (f.PazienteNome.empty()) f.PazienteNome = c.PatientName;
  f.PazienteCF = c.PatientCF;
  f.PazienteSesso = c.PatientGender;
  f.PazienteNascita = dmyOrEmpty(c.PatientBirthTime);
  f.Osservazioni = static_cast<int>(c.Observations.size());
  f.Farmaci = static_cast<int>(c.Medications.size());
  f.Diagnosi = static_cast<int>(c.Diagnoses.size());
  f.Esenzioni = static_cast<int>(c.Exemptions.size());
  for (const auto& s : c.Sections) f.Sezioni.push_back({s.Title, s.Text});
  return f;
}

// The other person a suspect report names: the name its own text gives for the other code, else
// that code; "" when the document carries none.
std::string otherPatientOf(const AnalysisResult& r, const std::string& file) {
  std::string code;
  for (const auto& d : r.CFCheck.Documenti) {
    if (d.NomeFile != file) continue;
    // A code derived from the name wins over codes found in the text; among the latter the first
    // that differs from the patient's is kept, since the loop below only fills an empty code.
    if (!d.CFDaNome.empty() && d.CFDaNome != r.CFCheck.CFPaziente) code = d.CFDaNome;
    for (const auto& cf : d.CFDaTesto)
      if (code.empty() && cf != r.CFCheck.CFPaziente) code = cf;
  }
  if (code.empty()) return "";
  for (const auto& s : r.Selezionati) {
    if (s.NomeFile != file) continue;
    engine::DocParsed doc;
    doc.NomeFile = s.NomeFile;
    doc.Testo = s.Testo;
    engine::RefertoAnnotato read;
    read.NomeFile = s.NomeFile;
    read.Anagrafica = engine::LeggiAnagrafica(doc);
    // The report is read again against the other code, and the name is used only when both surname
    // and given name come out; otherwise the bare code is returned.
    if (auto a = engine::ExtractAnagrafica(code, {read}, r.AnalysisNow); a && !a->Cognome.empty() && !a->Nome.empty())
      return text::ToUpper(a->Cognome + " " + a->Nome);
  }
  return code;
}

// Reports of another patient: named in the banner and marked in the document list (the
// analysis already keeps them out of the picture).
void markOtherPatients(const AnalysisResult& r, Patient& p) {
  // The list is rebuilt from the suspect files alone, so whatever the view model had put there is
  // dropped and CFCoerente below depends only on them. Documenti must already be filled, or no
  // document gets its mark.
  p.CFAnomalie.clear();
  for (const auto& file : r.CFCheck.FileSospetti) {
    std::string who = otherPatientOf(r, file);
    p.CFAnomalie.push_back("Referto di un altro paziente: " + file + (who.empty() ? "" : " (" + who + ")"));
    for (auto& d : p.Documenti)
      if ((d.Citato.empty() ? d.Nome : d.Citato) == file) d.AltroPaziente = true;
  }
  p.CFCoerente = p.CFAnomalie.empty();
}

}  // namespace

std::string composeDiagnosiBreluna(const engine::ClinicalProfile& profile) {
  return compose::ComposeDiagnosiRaggruppata(profile);
}

namespace {

// The extended scores the conditions of `p` give, with the profile's values, habits, age, sex
// and drugs.
std::map<std::string, engine::ScoreClinico> scoresOfConditions(const engine::ClinicalProfile& p) {
  // Both maps are keyed by Nome, so when a lab value appears twice the later entry in the profile
  // is the one the scores see. Labels play no part, which is why relabelling cannot change a
  // score.
  std::map<std::string, engine::ProfiloValore> labs;
  for (const auto& v : p.ValoriLab) labs[v.Nome] = v;
  std::map<std::string, bool> conds;
  for (const auto& c : p.Condizioni) conds[c.Nome] = true;
  return engine::CalcolaScoreEstesi(labs, conds, p.Lifestyle, p.Eta, p.Sesso, engine::FarmaciEmorragiciDaTerapie(p.Terapie));
}

bool sameScore(const engine::ScoreClinico& a, const engine::ScoreClinico& b) {
  return a.Valore == b.Valore && a.Stadio == b.Stadio && a.Fattori == b.Fattori && a.Descrizione == b.Descrizione;
}

}  // namespace

// Corrections run in list order on a copy. Once a condition is excluded, a later correction with
// the same name finds nothing to change, so it does not bring the condition back.
engine::ClinicalProfile CorrectedProfile(const engine::ClinicalProfile& profile, const std::vector<CondCorrection>& corrections) {
  engine::ClinicalProfile p = profile;
  bool conditionsChanged = false;
  for (const auto& c : corrections) {
    if (c.Nome.empty()) continue;
    if (c.Escluso) {
      // Only an actual removal sets the flag; excluding a name the profile does not hold leaves
      // codes and scores as they are.
      conditionsChanged |= std::erase_if(p.Condizioni, [&](const engine::ProfiloCondizione& x) { return x.Nome == c.Nome; }) > 0;
      continue;
    }
    // A label or code that is blank after trimming means no change, not an empty value.
    const std::string label(text::TrimSpace(c.Label)), code(text::TrimSpace(c.Icd9));
    for (auto& x : p.Condizioni) {
      if (x.Nome != c.Nome) continue;
      if (!label.empty()) x.Label = x.LabelOverride = label;
      if (!code.empty()) x.CodiceICD9 = code;
      // Unlike the label and code, modifiers are replaced as a set when the flag is on: a blank
      // stage or side clears the old one, and the qualifiers shrink to the single given text or to
      // none.
      if (c.Modificatori) {
        x.Modifiers.Stadio = std::string(text::TrimSpace(c.Stadio));
        x.Modifiers.Lato = std::string(text::TrimSpace(c.Lato));
        x.Modifiers.Qualificatori.clear();
        if (auto q = text::TrimSpace(c.Qualif); !q.empty()) x.Modifiers.Qualificatori.emplace_back(q);
      }
    }
  }
  if (conditionsChanged) {
    // The codes of an excluded condition leave the ranked list; the scores that rested on it are
    // computed again, and one the remaining conditions no longer give goes (atrial
    // fibrillation excluded, no thromboembolic risk score).
    engine::resyncCodiciToConditions(p);
    // Both sides are computed by the same function, one from the untouched profile and one from
    // the corrected copy, so their difference is due to the exclusion alone. A score this function
    // gives on neither side is left alone.
    const auto before = scoresOfConditions(profile), after = scoresOfConditions(p);
    for (const auto& [key, score] : before)
      if (!after.contains(key)) p.ScoreClinici.erase(key);
    // A score is written only when it is new or its content changed. If exclusion takes a score
    // from 3 to 2 the new one replaces it; if it stays 3 with equal factors and wording, the
    // profile's own entry is kept.
    for (const auto& [key, score] : after)
      if (auto it = before.find(key); it == before.end() || !sameScore(it->second, score)) p.ScoreClinici[key] = score;
  }
  // The facts the texts read are decided again on the corrected profile: an excluded condition
  // no longer folds its metastases or anchors another's invalidity.
  engine::BuildCertificateFacts(p);
  return p;
}

ComposedTexts ComposeTexts(const engine::ClinicalProfile& profile) {
  std::vector<std::string> warnings;
  // The warnings are collected because the composer takes a list for them, and are dropped on
  // return.
  const EstrazioneResult e = ComposeCertificateTexts(&profile, true, warnings, nullptr);
  return {e.Anamnesi, e.Diagnosi, e.Decorso, e.Obiettivita, e.Terapia};
}

ComposedTexts RecomposeTexts(const engine::ClinicalProfile& profile, const std::vector<CondCorrection>& corrections) {
  return ComposeTexts(CorrectedProfile(profile, corrections));
}

CorrectedAnalysis ApplyCorrections(const Patient& original, const engine::ClinicalProfile& profile,
                                   const std::vector<CondCorrection>& corrections, const Steps& steps) {
  CorrectedAnalysis out;
  const engine::ClinicalProfile corrected = CorrectedProfile(profile, corrections);
  out.texts = ComposeTexts(corrected);
  out.patient = original;
  // The given list replaces the corrections the picture carried, so a caller must pass the full
  // set each time, not just the latest change.
  out.patient.Correzioni.clear();
  for (const auto& c : corrections)
    if (!c.Nome.empty()) out.patient.Correzioni.push_back(c);
  // With no named correction the original flags, scores and marks stay exactly as they were,
  // without a new mapping.
  if (out.patient.Correzioni.empty()) return out;
  const Patient now = profileToViewModel(corrected, steps);
  out.patient.Flags = now.Flags;
  out.patient.Scores = now.Scores;
  // An excluded condition keeps its place in the picture (the physician may restore it) and its
  // marks as they were; the others take the corrected profile's.
  for (auto& c : out.patient.Conditions)
    for (const auto& n : now.Conditions)
      if (n.Nome == c.Nome) {
        c.Invalidante = n.Invalidante;
        c.DmAvviso = n.DmAvviso;
        c.DmNota = n.DmNota;
      }
  return out;
}

Result<FullAnalysis> AnalyzeFullEx(const std::string& dir, const std::vector<std::string>& excluded,
                                   const ProgressFunc& progress, const Steps& steps) {
  AnalysisRequest req;
  req.Dir = dir;
  req.Esclusi = excluded;
  AnalysisResult r = runAnalysis(Config{}, progress, req, steps);
  // Cancellation is tested before anything in the result is used, so a partly finished analysis
  // never reaches the page.
  if (StopRequested()) return Fail(ErrorKind::Cancelled, std::string(kAnalysisCancelled));
  if (r.StoppedBy) switch (r.StoppedBy->kind) {
      case ErrorKind::FolderUnreadable:
      case ErrorKind::Cancelled:
        return Fail(*r.StoppedBy);
      default:
        break;  // an empty folder: no readable report, below
    }
  // Excluded reports still count: the physician must be able to include them again.
  if (std::none_of(r.InfoDocumenti.begin(), r.InfoDocumenti.end(),
                   [](const DocumentoInfo& d) { return readableReport(d); }))
    return Fail(ErrorKind::NoReadableReport, std::string(kNoReadableReport));
  FullAnalysis out;
  // Some report was readable but no profile came out: the document list is still shown, while the
  // texts stay empty and the profile null, so callers must test it before applying corrections.
  if (!r.Profilo) {
    out.patient.Nome = "Paziente";
    out.patient.Iniz = "—";
    out.patient.Documenti = mapDocumenti(r.InfoDocumenti, engine::ClinicalProfile{});
    markOtherPatients(r, out.patient);
    return out;
  }
  out.patient = profileToViewModel(*r.Profilo, steps);
  // The documents are mapped before markOtherPatients, which looks for each suspect file in this
  // list.
  out.patient.Documenti = mapDocumenti(r.InfoDocumenti, *r.Profilo);
  citeDocumentIds(out.patient);
  markOtherPatients(r, out.patient);
  if (r.Estrazione) {
    out.texts.Anamnesi = r.Estrazione->Anamnesi;
    out.texts.Decorso = r.Estrazione->Decorso;
    out.texts.Obiettivita = r.Estrazione->Obiettivita;
    out.texts.Terapia = r.Estrazione->Terapia;
  }
  // Without composed texts the diagnosi is still written from the profile, while the other four
  // stay empty.
  out.texts.Diagnosi = r.Estrazione ? r.Estrazione->Diagnosi : composeDiagnosiBreluna(*r.Profilo);
  out.profile = r.Profilo;
  return out;
}

int unreadReports(const Patient& p) {
  return static_cast<int>(std::count_if(p.Documenti.begin(), p.Documenti.end(), [](const Documento& d) { return !d.Valido; }));
}

std::string unreadSummary(int unread) {
  return unread == 1 ? "1 referto non letto" : Sprintf("%d referti non letti", unread);
}

std::string failureReason(const Error& e) {
  switch (e.kind) {
    case ErrorKind::NoReadableReport:
    case ErrorKind::Cancelled:
      return e.message;  // already a sentence for the physician
    default:
      return "Analisi non riuscita: " + e.message;
  }
}

bool fileBrowserPreviewable(const std::string& path) {
  size_t dot = path.rfind('.');
  // A dot counts as an extension only in the last path component: "/scan.png/referto" has a
  // separator after its dot, so it goes on to the content check.
  if (dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos) {
    std::string ext = text::AsciiLower(path.substr(dot));
    for (const char* image : {".gif", ".jpg", ".png", ".jpeg", ".webp"})
      if (ext == image) return true;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  char head[5] = {};
  // A file of exactly four bytes makes this read fall short, so the test uses gcount rather than
  // the stream's state.
  f.read(head, sizeof head);
  return f.gcount() >= 4 && std::string_view(head, 4) == "%PDF";
}

Result<DocDetailRecord> DocDetail(const std::string& path) {
  auto doc = parser::ParseFile(path);
  if (!doc) return Fail(doc.error());
  DocDetailRecord d;
  d.Nome = doc->NomeFile;
  d.Testo = parser::CleanLineBreaks(doc->Testo);
  d.Formato = std::string(parser::FormatoName(doc->Formato));
  d.Previewable = fileBrowserPreviewable(path);
  std::optional<parser::CDA2Result> cda = doc->CDA2;
  // The file is searched for an embedded document only when the reader supplied none. One that
  // does not decode is no error: the detail is returned without its summary.
  if (!cda) {
    if (auto xml = parser::ExtractCDA2XMLFromFile(path)) {
      if (auto parsed = parser::ParseCDA2(*xml)) cda = std::move(*parsed);
    }
  }
  if (cda) d.FSE = fseOf(*cda);
  return d;
}

}  // namespace breluna::analysis
