#include "analysis/profile_to_viewmodel.h"

#include <algorithm>
#include <cstdio>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "analysis/therapy_names.h"
#include "engine/knowledge/body_system_export.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/profile/therapy_aggregation.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/body_systems.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/tagging/evidence_excerpt.h"

namespace breluna::analysis {
namespace {

constexpr int kLowConfidence = 69;  // 1..69: the condition needs checking
constexpr size_t kQuoteMax = 300;    // bytes of an evidence quote, about three lines of the panel

std::string yearOf(Time t) { return IsZero(t) ? "" : std::to_string(ToLocal(t).year); }
std::string dateOf(Time t) { return IsZero(t) ? "" : FormatDMY(t); }

bool lowConfidence(int c) { return c >= 1 && c <= kLowConfidence; }

bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text::Contains(s, w)) return true;
  return false;
}

int alertGravity(std::string_view level) {
  std::string l = text::ToLower(level);
  for (std::string_view w : {"alto", "high", "error", "danger", "critico", "critical"})
    if (l == w) return 5;
  for (std::string_view w : {"warn", "medio", "medium", "warning"})
    if (l == w) return 4;
  return 3;
}

bool hasModifier(const Modifiers& m) {
  return !m.Stadio.empty() || !m.Lato.empty() || !m.Qualif.empty() || !m.Tempo.empty() || !m.Impatto.empty();
}

// The name a report wrote for a therapy that has no drug item: the keyword it was read from
// («ferro solfato»), else its class in words.
std::string writtenTherapyName(const engine::ProfiloTerapia& t) {
  for (const auto& d : t.Derivazioni)
    if (!text::TrimSpace(d.Keyword).empty()) return MoleculeWritten(text::ToLower(text::TrimSpace(d.Keyword)));
  return TherapyClassWords(t.Classe.empty() ? t.Nome : t.Classe);
}

// The report a therapy line stands on: the one its drug's dose was read from, which is the
// newest report giving a dose; else the first report naming the class.
std::string fonteDellaDoseTerapia(const engine::ProfiloTerapia& t) {
  for (const auto& f : t.Farmaci)
    if (!f.Dose.empty())
      if (std::string report = engine::doseSourceOf(f); !report.empty()) return report;
  return t.Sorgenti.empty() ? "" : t.Sorgenti.front();
}

// A number written with a decimal point or comma.
std::optional<double> numberOf(const std::string& s) { return text::ParseDecimal(text::ReplaceAll(s, ",", ".")); }

}  // namespace

std::set<std::string> datesIncerte(const engine::ClinicalProfile& profile) {
  std::set<std::string> out;
  for (const auto& d : profile.Documenti)
    if (d.DataInaffidabile) out.insert(d.NomeFile);
  return out;
}

std::pair<std::string, std::string> dmAvviso(const engine::InpsPctResult& r) {
  if (r.DaVerificare) return {"voce da verificare", std::string(engine::kNotaDaVerificare)};
  if (r.Source == engine::kSourceFallbackGravity || r.Source == engine::kSourceConcurrent)
    return {"stima da gravità", std::string(engine::kNotaFallback)};
  return {};
}

std::string icd9System(std::string_view code) {
  code = text::TrimSpace(code);
  if (code.empty() || !text::IsAsciiDigit(code[0])) return "";
  int n = 0;
  for (size_t i = 0; i < code.size() && text::IsAsciiDigit(code[i]) && n < 100000; ++i) n = n * 10 + (code[i] - '0');
  struct Range {
    int lo, hi;
    const char* sys;
  } static constexpr kRanges[] = {
      {140, 239, "oncologico"},         {240, 279, "endocrino"},       {280, 289, "ematologico"},
      {290, 319, "psichiatrico"},       {320, 359, "neurologico"},     {360, 389, "sensoriale"},
      {390, 459, "cardiovascolare"},    {785, 785, "cardiovascolare"}, {460, 519, "respiratorio"},
      {786, 786, "respiratorio"},       {520, 579, "gastrointestinale"}, {787, 787, "gastrointestinale"},
      {580, 629, "renale"},             {710, 739, "muscoloscheletrico"},
  };
  for (const auto& r : kRanges)
    if (n >= r.lo && n <= r.hi) return r.sys;
  return "";
}

std::string sysOf(const engine::ProfiloCondizione& c) {
  if (std::string s = engine::BodySystemOf(c.Nome); !s.empty()) return s;
  if (std::string s = icd9System(c.CodiceICD9); !s.empty()) return s;
  return "altro";
}

std::string initials(std::string_view name) {
  std::string out;
  int n = 0;
  for (auto word : text::Fields(name)) {
    int len = 0;
    text::DecodeRune(word, 0, &len);
    out += text::ToUpper(word.substr(0, static_cast<size_t>(len)));
    if (++n == 2) break;
  }
  return out.empty() ? "—" : out;
}

std::string trimFloat(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  std::string s = buf;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

std::string slug(std::string_view in) {
  std::string out;
  for (char ch : text::ToLower(text::TrimSpace(in))) {
    if (ch == ' ' || ch == '/') {
      out += '_';
    } else if (ch != '(' && ch != ')' && ch != '.') {
      out += ch;
    }
  }
  return out;
}

std::string markVerb(std::string_view sentence, std::string_view keyword) {
  if (sentence.empty() || keyword.empty()) return std::string(sentence);
  // Same-length lower case, so the position found is a position in the sentence as written.
  std::string lowS = text::ToLowerKeep(sentence), lowK = text::ToLowerKeep(keyword);
  size_t pos = lowS.find(lowK);
  if (pos == std::string::npos) return std::string(sentence);
  size_t end = pos + lowK.size();
  if (text::RuneStartAtOrBefore(sentence, pos) != pos || text::RuneStartAtOrBefore(sentence, end) != end)
    return std::string(sentence);
  std::string out(sentence.substr(0, pos));
  out += "<mark>";
  out += sentence.substr(pos, end - pos);
  out += "</mark>";
  out += sentence.substr(end);
  return out;
}

Condition mapCondition(const std::map<std::string, std::string>& dates, const engine::ProfiloCondizione& c,
                       const std::vector<std::string>& names, const std::set<std::string>& datesIncerte) {
  Condition out;
  out.Nome = c.Nome;
  out.Label = c.Label;
  out.Icd9 = c.CodiceICD9;
  out.Sys = sysOf(c);
  out.Gravity = std::clamp(c.Gravity, 1, 5);
  out.Confidence = c.Confidence;
  out.Diagnosi = yearOf(c.DataPrimaDiagnosi);
  if (c.AmbiguousNegationNearby) {
    out.Dubbio = "negazione ambigua nelle vicinanze";
  } else if (lowConfidence(c.Confidence)) {
    out.Dubbio = Sprintf("bassa certezza (%d%%)", c.Confidence);
  }
  out.Modifiers = {c.Modifiers.Stadio, c.Modifiers.Lato, text::Join(c.Modifiers.Qualificatori, ", "),
                   c.Modifiers.TempoQualitativo, c.Modifiers.ImpattoFunzionale};
  for (const auto& s : c.Storia) {
    std::string ev = engine::IsIdentityClause(s.Label, names) ? "" : s.Label;
    // A step with neither code nor score quotes the report's clause of its year; one with a code
    // names an earlier condition the history took in.
    out.Storia.push_back({yearOf(s.Data), std::move(ev), s.Score, s.Sorgente, s.ICD9.empty() && s.Score.empty()});
  }
  for (const auto& d : c.Derivazioni) {
    auto date = dates.find(d.File);
    std::string quote = engine::ReadableQuote(d.FraseVerbatim, d.Keyword, kQuoteMax, names);
    const bool dated = date != dates.end() && !date->second.empty();
    out.Fonti.push_back({d.File, d.TipoReferto, d.Principale, dated ? date->second : "", d.Sezione,
                         markVerb(quote, d.Keyword), d.Keyword, d.Regole, d.Verbatim,
                         dated && datesIncerte.contains(d.File)});
  }
  return out;
}

int scoreGravita(const engine::ScoreClinico& s) {
  if (text::AsciiLower(s.Nome) == "bmi") {
    if (s.Valore >= 40) return 5;
    if (s.Valore >= 30) return 4;
    if (s.Valore >= 25) return 3;
    if (s.Valore >= 18.5) return 2;
    return 3;
  }
  std::string u = text::ToUpper(s.Stadio);
  if (text::Contains(u, "NYHA")) {
    if (text::Contains(u, "IV")) return 5;
    if (text::Contains(u, "III")) return 4;
    if (text::Contains(u, "II")) return 3;
    if (text::Contains(u, "I")) return 2;
  } else if (u.size() >= 2 && u[0] == 'G' && u[1] >= '1' && u[1] <= '5') {
    if (text::Contains(u, "G5")) return 5;
    if (text::Contains(u, "G4") || text::Contains(u, "G3B")) return 4;
    if (text::Contains(u, "G3A")) return 3;
    return 2;
  } else if (text::Contains(u, "GOLD")) {
    if (text::Contains(u, "4")) return 5;
    if (text::Contains(u, "3")) return 4;
    if (text::Contains(u, "2")) return 3;
    return 2;
  }
  std::string t = text::ToLower(s.Descrizione + " " + s.Stadio);
  if (containsAny(t, {"molto elevat", "molto alt", "gravissim", "terminale", "molto grave", "severissim", "multiorgano",
                      "prognosi severa", "totalmente dipendente", "allettat", "mortalita' >50"}))
    return 5;
  if (containsAny(t, {"elevat", "alto", "alta", "severo", "severa", "severi", "grave", "marcat", "avanzat",
                      "mortalita' >20", "cirrosi probabile", "malnutrizione probabile"}))
    return 4;
  if (containsAny(t, {"moderat", "a rischio", "subottimale", "intermedi", "discreto", "non ottimale", "medio", "possibile"}))
    return 3;
  if (containsAny(t, {"liev", "bass", "nei limiti", "normale", "compensat", "assen", "minim", "autonomo", "esclus",
                      "nessun"}))
    return 2;
  return 3;
}

Score mapScore(const std::string& key, const engine::ScoreClinico& s) {
  Score out;
  out.ID = key;
  out.L = out.Full = s.Nome;
  out.V = s.Stadio.empty() ? trimFloat(s.Valore) : s.Stadio;
  out.G = scoreGravita(s);
  out.Desc = s.Descrizione;
  for (const auto& f : s.Fattori) out.Componenti.push_back({f, ""});
  out.Origine = s.Origine;
  return out;
}

std::vector<Param> buildParametri(const std::vector<engine::ProfiloValore>& values) {
  std::map<std::string, const engine::ProfiloValore*> byName;
  for (const auto& v : values)
    if (!text::TrimSpace(v.Valore).empty()) byName[v.Nome] = &v;
  static constexpr std::pair<const char*, const char*> kRows[] = {
      {"peso", "Peso"},           {"altezza", "Altezza"},           {"BMI", "BMI"},
      {"PA", "Pressione arteriosa"}, {"FC", "Frequenza cardiaca"}, {"SpO2", "Saturazione O₂"},
      {"FR", "Frequenza respiratoria"},
  };
  std::vector<Param> out;
  for (const auto& [key, name] : kRows) {
    auto it = byName.find(key);
    if (it == byName.end()) {
      if (std::string_view(key) == "BMI" && byName.count("peso") && byName.count("altezza")) {
        const auto& w = *byName["peso"];
        auto kg = numberOf(w.Valore), h = numberOf(byName["altezza"]->Valore);
        if (kg && h && *h > 0) {
          // A height under 3 is written in metres ("1,75"), otherwise in centimetres.
          double m = *h < 3 ? *h : *h / 100;
          out.push_back({"bmi", "BMI", Sprintf("%.1f", *kg / (m * m)), "kg/m²", yearOf(w.Data), w.Sorgente, true});
        }
      }
      continue;
    }
    const auto& v = *it->second;
    out.push_back({slug(key), name, v.Valore, v.Unita, yearOf(v.Data), v.Sorgente, false});
  }
  return out;
}

LabSeries mapLab(const engine::LabTimeSeries& s, const std::set<std::string>& datesIncerte) {
  LabSeries out;
  out.ID = slug(s.Nome);
  out.Nome = engine::labDisplayName(s.Nome);  // «CA 15-3», «NT-proBNP», never the key
  out.Sys = engine::LabApparato(s.Nome);
  out.Unita = s.Unita;
  out.RefMin = s.RefMin;
  out.RefMax = s.RefMax;
  out.RefFonte = s.RefFonte;
  out.Trend = s.Trend;
  for (const auto& p : s.Punti) {
    // The source is the report of the value the page shows as current: the newest point.
    if (!p.Sorgente.empty()) out.Fonte = p.Sorgente;
    // The full date: two values of one year are told apart, and the latest is plain to see.
    std::string data = dateOf(p.Data);
    const bool incerta = !data.empty() && datesIncerte.contains(p.Sorgente);
    out.Punti.push_back({p.Valore, std::move(data), p.Fuori, incerta});
  }
  return out;
}

Procedure mapProcedure(const engine::ProfiloProcedura& p) {
  Procedure out;
  out.Nome = p.Nome;
  if (p.Data) out.Data = yearOf(*p.Data);
  out.Esito = p.Testo;
  if (!p.Sorgenti.empty()) out.Fonte = p.Sorgenti.front();
  return out;
}

std::vector<Campo> mapAnagrafica(const std::optional<engine::AnagraficaEstratta>& details, const std::string& cf) {
  std::vector<Campo> out;
  if (!details) return out;
  const auto& a = *details;
  const std::pair<const char*, const std::string*> rows[] = {
      {"Data di nascita", &a.DataNascita}, {"Luogo di nascita", &a.LuogoNascita}, {"Codice fiscale", &cf},
      {"Residenza", &a.Residenza},         {"Domicilio", &a.Domicilio},           {"Telefono", &a.Telefono},
      {"Medico di base", &a.MedicoCurante}, {"ASL di appartenenza", &a.ASLAppartenenza},
      {"Tessera sanitaria", &a.TesseraSanitaria}, {"Esenzioni", &a.Esenzioni},
  };
  for (const auto& [label, value] : rows)
    if (!text::TrimSpace(*value).empty()) out.push_back({label, *value, ""});
  return out;
}

int provisionalQMI(const Patient& patient, const engine::ClinicalProfile& profile) {
  const size_t n = patient.Conditions.size();
  if (n == 0) {
    if (!profile.Coverage) return 0;
    return std::clamp(static_cast<int>(100 * profile.Coverage->Score + 0.5), 0, 100);
  }
  double c = profile.Coverage ? profile.Coverage->Score : 0.5;
  int detailed = 0;
  for (const auto& cond : patient.Conditions)
    if (!cond.Icd9.empty() && (hasModifier(cond.Modifiers) || !cond.Diagnosi.empty())) ++detailed;
  double raw = 60 * c + 30.0 * detailed / static_cast<double>(n);
  if (!patient.LabSeries.empty()) raw += 5;
  if (!patient.Terapie.empty()) raw += 5;
  return std::clamp(static_cast<int>(raw + 0.5), 10, 100);
}

Patient profileToViewModel(const engine::ClinicalProfile& profile, const Steps& steps) {
  Patient p;
  p.Eta = profile.Eta;
  p.Sesso = profile.Sesso;
  p.CF = profile.CF;

  // Whether the reports are one patient's is decided once, when the analysis selects them, and
  // told with the picture (the other patients' reports named): the view reads no report text.
  std::map<std::string, std::string> dates;
  const std::set<std::string> incerte = datesIncerte(profile);
  for (const auto& d : profile.Documenti)
    if (!IsZero(d.DataDocumento)) dates[d.NomeFile] = FormatDMY(d.DataDocumento);
  p.CFCoerente = true;  // until the selection's check names another patient's report

  if (profile.Anagrafica) {
    p.Nome = std::string(text::TrimSpace(profile.Anagrafica->Nome + " " + profile.Anagrafica->Cognome));
    p.Iniz = initials(p.Nome);
    p.Anagrafica = mapAnagrafica(profile.Anagrafica, profile.CF);
  }
  if (p.Nome.empty()) {
    p.Nome = "Paziente";
    p.Iniz = "—";
  }
  if (profile.Coverage) {
    p.Coverage = profile.Coverage->Score;
    p.CoverageNote = profile.Coverage->BannerReason;
  }

  std::set<std::string> invalidanti;
  std::map<std::string, std::pair<std::string, std::string>> avvisi;
  std::vector<std::string> names;
  if (profile.Anagrafica)
    for (const std::string* part : {&profile.Anagrafica->Nome, &profile.Anagrafica->Cognome})
      for (auto w : text::Fields(*part)) names.emplace_back(w);
  // The invalidity marks are the certificate facts' own: a condition is marked exactly when the
  // diagnosi lists it among those with invalidating relevance.
  engine::WithCertificateFacts(profile, [&](const engine::ClinicalProfile& withFacts) {
    const engine::CertificateFacts& facts = engine::FactsOf(withFacts);
    for (const auto& e : facts.Diagnosi.Invalidanti) invalidanti.insert(e.Nome);
    for (const auto& c : profile.Condizioni)
      if (invalidanti.contains(c.Nome)) {
        const engine::InvaliditaCondizione& r = engine::InvaliditaDi(facts, c);
        engine::InpsPctResult pct;
        pct.Source = r.Fonte;
        pct.DaVerificare = r.DaVerificare;
        avvisi.emplace(c.Nome, dmAvviso(pct));
      }
  });
  for (const auto& c : profile.Condizioni) {
    // A relative's illness is the family history of the texts, not one of the patient's
    // conditions: it has no place in the list, the body map or the counters.
    if (engine::IsFamilyHistory(c)) continue;
    Condition vc = mapCondition(dates, c, names, incerte);
    vc.Invalidante = invalidanti.contains(c.Nome);
    if (auto it = avvisi.find(c.Nome); vc.Invalidante && it != avvisi.end()) std::tie(vc.DmAvviso, vc.DmNota) = it->second;
    p.Conditions.push_back(std::move(vc));
    if (c.AmbiguousNegationNearby || lowConfidence(c.Confidence)) ++p.DaChiarire;
  }
  for (const auto& [key, score] : profile.ScoreClinici) p.Scores.push_back(mapScore(key, score));  // keys in byte order
  for (const auto& s : profile.LabSeries) p.LabSeries.push_back(mapLab(s, incerte));
  p.Parametri = buildParametri(profile.ValoriLab);
  // Classes whose drugs are all in the history: an empty class left in the current list by
  // them is no current therapy.
  std::set<std::string> pastClasses;
  for (const auto& t : profile.TerapiePregresse)
    if (!t.Farmaci.empty()) pastClasses.insert(t.Classe.empty() ? t.Nome : t.Classe);
  for (const auto& t : profile.Terapie) {
    if (t.Farmaci.empty() && pastClasses.contains(t.Classe.empty() ? t.Nome : t.Classe)) continue;
    TherapyClass tc;
    tc.Classe = TherapyClassWords(t.Classe.empty() ? t.Nome : t.Classe);
    tc.Fonte = fonteDellaDoseTerapia(t);
    for (const auto& f : t.Farmaci)
      tc.Farmaci.push_back({MoleculeWritten(f.PrincipioAttivo), f.NomeCommerciale, f.ATCCode, f.Dose, f.Posologia});
    // A class read from a drug's name alone («solfato ferroso») has no item: the name the report
    // wrote stands for the drug, so the class does not stand empty.
    if (tc.Farmaci.empty()) tc.Farmaci.push_back({writtenTherapyName(t), "", "", "", ""});
    p.Terapie.push_back(std::move(tc));
  }
  // The history: each drug with the status and date of its course; a course named only by its
  // class («chemioterapia completata») is one entry under its class's name.
  for (const auto& t : profile.TerapiePregresse) {
    TherapyClass tc;
    tc.Classe = TherapyClassWords(t.Classe.empty() ? t.Nome : t.Classe);
    tc.Fonte = fonteDellaDoseTerapia(t);
    for (const auto& f : t.Farmaci)
      tc.Farmaci.push_back({MoleculeWritten(f.PrincipioAttivo), f.NomeCommerciale, f.ATCCode, f.Dose, f.Posologia, f.Stato,
                            f.DataPrimaMenzione ? FormatDMY(*f.DataPrimaMenzione) : ""});
    if (tc.Farmaci.empty())
      tc.Farmaci.push_back({writtenTherapyName(t), "", "", "", "", t.Stato, t.Data ? FormatDMY(*t.Data) : ""});
    p.TerapiePregresse.push_back(std::move(tc));
  }
  for (const auto& pr : profile.Procedure) {
    Procedure out = mapProcedure(pr);
    if (engine::IsIdentityClause(out.Esito, names)) out.Esito.clear();  // a report line, quoted as is
    p.Procedure.push_back(std::move(out));
  }
  for (const auto& a : steps.GeneraClinicalAlerts(profile)) p.Flags.push_back({alertGravity(a.Level), a.Message, a.Action, std::nullopt});
  p.QMI = provisionalQMI(p, profile);
  return p;
}

std::vector<Documento> mapDocumenti(const std::vector<DocumentoInfo>& documents, const engine::ClinicalProfile& profile) {
  std::map<std::string, std::vector<std::string>> labels;
  for (const auto& c : profile.Condizioni)
    for (const auto& d : c.Derivazioni) {
      if (d.File.empty() || engine::IsFamilyHistory(c)) continue;
      auto& list = labels[d.File];
      if (std::find(list.begin(), list.end(), c.Label) == list.end()) list.push_back(c.Label);
    }
  const std::set<std::string> incerte = datesIncerte(profile);
  std::vector<Documento> out;
  for (const auto& d : documents) {
    const std::string& cited = d.Citato.empty() ? d.NomeFile : d.Citato;
    auto it = labels.find(cited);
    // A report that gave nothing to read is unreadable: its only date would be the file's, so none.
    bool readable = readableReport(d);
    // A readable report that states no clinical date says so rather than showing none.
    std::string data = !readable ? "" : d.DataDocumento.empty() ? "data non indicata" : d.DataDocumento;
    out.push_back({d.NomeFile, d.TipoReferto, data, d.Fonte, readable, d.FormatoFile, d.Escluso,
                   it != labels.end() ? it->second : std::vector<std::string>{},
                   readable ? "" : d.Errore.empty() ? "nessun testo estratto" : d.Errore, false, d.EsclusoMotivo,
                   readable && !d.DataDocumento.empty() && incerte.contains(cited)});
    if (readable) out.back().LetturaParziale = d.LetturaParziale;
    out.back().DocID = d.DocID;
    out.back().Percorso = d.Percorso.empty() ? d.NomeFile : d.Percorso;
    out.back().Citato = cited;
  }
  return out;
}

void citeDocumentIds(Patient& p) {
  std::map<std::string, std::string> ids;  // cited name -> id
  for (const auto& d : p.Documenti)
    if (!d.DocID.empty()) ids.emplace(d.Citato.empty() ? d.Nome : d.Citato, d.DocID);
  auto idOf = [&](const std::string& name) {
    auto it = ids.find(name);
    return it == ids.end() ? std::string() : it->second;
  };
  for (auto& c : p.Conditions) {
    for (auto& f : c.Fonti) f.DocID = idOf(f.Doc);
    for (auto& s : c.Storia)
      if (!s.Doc.empty()) s.DocID = idOf(s.Doc);
  }
}

}  // namespace breluna::analysis
