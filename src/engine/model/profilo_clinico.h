// The clinical profile of one patient: every condition, laboratory value, therapy, procedure,
// report section, certificate code, score and habit that the reports yield, merged across all
// documents, each with where it comes from. The profile builder creates it; the analysis driver
// completes it; the certificate builders, the composer, the invalidity assessment and the page
// all read the same record.
//
// All records are plain values: copying one copies its lists. Optional records are
// std::optional. A point in time is a Time; the zero time means "no date".
//
// JSON form (ToJson): keys as below. A key the record marks "omitted when empty" is left out
// when the value is empty (empty text, zero number, false, empty list or map, absent record);
// a point in time and an embedded record are always written, a date as RFC 3339 and the zero
// time as null. The documents of the profile are never serialised.
#pragma once
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/model/anagrafica.h"
#include "engine/model/certificate_facts.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/record.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// Where a condition, laboratory value or therapy comes from: one mention in one report.
struct Derivazione {
  std::string File;
  std::string TipoReferto;   // omitted when empty
  bool Principale = false;   // omitted when false
  std::string Sezione;       // omitted when empty
  std::string Keyword;       // omitted when empty
  std::string FraseVerbatim; // omitted when empty
  int PosByte = 0;           // omitted when 0
  std::vector<std::string> Regole;  // rule trail; omitted when empty
  bool Verbatim = false;
};

// One earlier stage of a condition.
struct ProgressionStep {
  std::string Label;
  std::string ICD9;     // omitted when empty
  Time Data{};
  std::string Sorgente; // omitted when empty
  std::string Score;    // omitted when empty
  double Confidence = 0;  // omitted when 0
};

// One condition of the profile.
struct ProfiloCondizione {
  std::string Nome;
  std::string Label;
  std::string CodiceICD9;
  std::string Specialita;  // omitted when empty
  int Gravity = 1;
  std::vector<std::string> Sorgenti;
  Time Data{};                // earliest reliable date
  Time DataPrimaDiagnosi{};
  std::string EsordioFaseVita;  // the onset as a period of life, lower-cased as written («dall'infanzia»),
                                // when the reports write no date of it; omitted when empty
  Time DataUltimaMenzione{};  // latest reliable mention
  bool SoloAnamnesi = false;
  bool Suggerito = false;
  std::string Contesto;  // omitted when empty
  std::string Evidenza;  // omitted when empty
  std::vector<Derivazione> Derivazioni;  // omitted when empty
  std::vector<ProgressionStep> Storia;   // omitted when empty
  bool CheckboxOnly = false;             // omitted when false
  ConditionModifiers Modifiers;          // always written, {} when empty
  int Confidence = 0;                    // omitted when 0
  bool AmbiguousNegationNearby = false;  // omitted when false
  // Review fields, set only by a physician's correction; read through the accessors below.
  std::string Stato;
  std::string MotivoRifiuto;
  std::string CodiceOverride;
  std::string LabelOverride;
  std::optional<Derivazione> FonteManuale;

  // The reviewer's code when one is set, else the condition's.
  const std::string& EffectiveCodice() const { return CodiceOverride.empty() ? CodiceICD9 : CodiceOverride; }
  // The reviewer's label when one is set, else the condition's.
  const std::string& EffectiveLabel() const { return LabelOverride.empty() ? Label : LabelOverride; }
  // True exactly when the state is "rifiutata" (as written: nothing trimmed, case counts).
  bool IsRejected() const { return Stato == "rifiutata"; }
};

// One dated value of a laboratory series.
struct LabDataPoint {
  double Valore = 0;
  Time Data{};
  std::string Sorgente;
  std::string Unita;                  // the unit written with this value; not serialised
  std::string Flag;                   // the report's flag: "H", "L", "A"; omitted when empty
  std::optional<double> RefMin, RefMax;  // the report's interval, in Unita; omitted when absent
  std::optional<bool> Fuori;          // out of range, when the report or the range table can tell
};

// The retained value of one analyte.
struct ProfiloValore {
  std::string Nome;
  std::string Valore;  // as text; a decimal comma may stand in it
  std::string Unita;
  Time Data{};
  std::string Sorgente;
  std::string Confidence;  // "alta", "media", "bassa"; omitted when empty
  bool Sospetto = false;   // omitted when false
  int NumOccorrenze = 0;   // omitted when 0
  std::vector<Derivazione> Derivazioni;  // omitted when empty
};

// The series of one analyte.
struct LabTimeSeries {
  std::string Nome;
  std::string Unita;
  std::vector<LabDataPoint> Punti;  // earliest first
  std::optional<double> RefMin;     // omitted when absent
  std::optional<double> RefMax;     // omitted when absent
  std::string Trend;                // "single", "stable", "up", "down"
  std::string UnitNote;             // omitted when empty
  std::string RefFonte;             // "referto" (the laboratory's interval), "tabella", or ""; omitted when empty
};

struct ProfiloTerapia {
  std::string Nome;
  std::string Classe;                  // omitted when empty
  std::vector<TherapyItem> Farmaci;    // omitted when empty
  std::vector<std::string> Sorgenti;
  std::string Contesto;                // context of the first mention; omitted when empty
  std::vector<Derivazione> Derivazioni;  // omitted when empty
  std::string Tipo;                    // omitted when empty
  bool Orfana = false;                 // omitted when false
  // Only in the history list: the course's status when the class has no drug item
  // ("chemioterapia" concluded), and the date of the statement; omitted when empty.
  std::string Stato;
  std::optional<Time> Data;
};

struct ProfiloProcedura {
  std::string Nome;
  std::string Testo;          // omitted when empty
  std::optional<Time> Data;   // omitted when absent
  std::vector<std::string> Sorgenti;
  std::string Contesto;       // omitted when empty
  // Whether Data is the one the procedure's own sentence writes; otherwise it is only the date of
  // the earliest report that names it, which says the operation was done by then, not when.
  bool DataDallaFrase = false;
};

// One certificate code.
struct CodiceICD9 {
  std::string Codice;
  std::string Descrizione;
  bool Validato = false;
  int Gravita = 0;
  bool Primario = false;
};

// A report section copied as written.
struct SezioneVerbatim {
  std::string Testo;
  std::string Sorgente;
  Time Data{};
};

struct LifestyleItem {
  std::string Status;     // "attivo", "pregresso", "no" …; empty until a habit tag sets it
  std::string Dettaglio;  // omitted when empty
  std::string Sorgente;   // omitted when empty
  Time Data{};
};

struct LifestyleProfile {
  LifestyleItem Fumo, Alcol, Sostanze, Attivita, Dieta, Ossigenoterapia;
};

// One clinical score or stage.
struct ScoreClinico {
  std::string Nome;
  double Valore = 0;
  std::string Stadio;
  std::string Descrizione;
  std::vector<std::string> Fattori;  // omitted when empty
  std::string Origine;               // omitted when empty
};

struct TherapyDetail {
  std::string Classe;
  std::string Farmaco;
  std::string Posologia;  // omitted when empty
  std::string Sorgente;
};

// A condition removed by a pass, with the pass and its reason.
struct FilteredCond {
  ProfiloCondizione Cond;
  std::string FilterName;
  std::string Reason;
};

struct CardiacPhenotype {
  std::string Type, Label, Source, Caveat;
};

// A cardinal finding that a condition would need and the reports do not show.
struct CardineWarning {
  std::string Archetype, CondTarget, Pattern, MatchText, Severity, Message;
  std::string File;  // omitted when empty
};

struct FEPair {
  int Value = 0;
  Time Data{};
  bool DateInline = false;
  std::string SourceFile;
  std::string Verbatim;
  std::string Grado;  // the grade written beside the fraction: "lieve", "moderato", "severo" or empty
};

// The current ejection fraction.
struct ResolvedFE {
  int Value = 0;
  Time Date{};
  std::string Confidence;  // "alta" or "ambigua"
  std::string SourceFile;        // omitted when empty
  std::string SourceVerbatim;    // omitted when empty
  std::vector<FEPair> AllPairs;  // omitted when empty
  std::string Grado;             // the chosen fraction's written grade; omitted when empty
};

// Documentation coverage; Level is "low", "medium" or "high".
struct CoverageScore {
  double Score = 0;
  std::string Level;
  int NDocsDiagnostic = 0;
  int NDocsCDA2 = 0;
  int MonthsSinceLastDoc = 0;
  double AvgTextQuality = 0;
  std::string BannerReason;  // omitted when empty
};

// One condition behind a suggestion of INPS message 1750.
struct Mess1750Reason {
  std::string Label;
  std::string ICD9;      // empty for multimorbidity; omitted when empty
  std::string Category;  // "cond_cronica", "degenerativa", "funzionale", "polipatologia_geriatrica"; omitted when empty
};

// The evaluation of INPS message 1750.
struct Mess1750Evaluation {
  int AgeYears = 0;
  bool SuggestionChronic = false;
  std::vector<Mess1750Reason> ChronicReasons;  // at most 8; omitted when empty
  bool SuggestionDecline = false;
  std::vector<Mess1750Reason> DeclineReasons;  // omitted when empty
  std::string ProvinciaResidenza;           // omitted when empty
  std::optional<bool> ProvinciaInSperimentazione;  // omitted when absent
  int ProvinciaFaseSperimentale = 0;        // omitted when 0
};

// Suggestions for the old-format certificate; "SI" or "non_mi_esprimo" answers.
struct FinalitaSuggestion {
  std::string Finalita;
  std::vector<std::string> Reasons;
};
struct CheckboxBox {
  std::string Valore = "non_mi_esprimo";
  std::vector<std::string> Reasons;  // omitted when empty
};
struct CheckboxSuggestions {
  CheckboxBox Gravita, NeoplasticaInAtto, Intrasportabile;
};
struct AccompagnamentoSuggestion {
  std::string ImpossibilitataDeambulare = "non_mi_esprimo";
  std::vector<std::string> DeambulazioneReasons;  // omitted when empty
  std::string NonInGradoAttiQuotidiani = "non_mi_esprimo";
  std::vector<std::string> AttiQuotidianiReasons;  // omitted when empty
};
struct DisabilitaIntellettivaSuggestion {
  bool Presente = false;
  std::string CodiceICD9;
  std::string Descrizione;
  std::string Reason;  // omitted when empty
};
struct VecchioCertSuggestions {
  std::vector<FinalitaSuggestion> Finalita;                        // omitted when empty
  std::optional<AccompagnamentoSuggestion> Accompagnamento;        // omitted when absent
  std::optional<DisabilitaIntellettivaSuggestion> DisabilitaIntellettiva;  // omitted when absent
  std::optional<CheckboxSuggestions> Checkboxes;                   // omitted when absent
};

// A verbatim physical-examination finding: RepertoEO (model/record.h), which the annotated
// record carries per report.

struct ClinicalProfile {
  std::vector<ProfiloCondizione> Condizioni;
  std::vector<ProfiloValore> ValoriLab;
  // The therapies the newest report naming each drug gives as taken now (in course or at
  // discharge): the list every text, score and the therapy view read.
  std::vector<ProfiloTerapia> Terapie;
  // The courses that are not current (suspended, concluded, in hospital only, planned), each
  // drug with its status and date; omitted when empty.
  std::vector<ProfiloTerapia> TerapiePregresse;
  std::vector<TherapyDetail> FarmaciDettaglio;  // omitted when empty
  std::vector<ProfiloProcedura> Procedure;
  std::map<std::string, std::string> Sezioni;   // section name -> newest text
  std::vector<SezioneVerbatim> DiagnosiVerbatim;
  std::vector<SezioneVerbatim> NarrativeVerbatim;  // omitted when empty
  std::vector<CodiceICD9> CodiciICD9;
  std::map<std::string, bool> Checkbox;
  std::vector<LabTimeSeries> LabSeries;              // omitted when empty
  std::map<std::string, ScoreClinico> ScoreClinici;  // omitted when empty
  std::vector<std::string> FunctionalCDA2;           // omitted when empty
  std::optional<LifestyleProfile> Lifestyle;         // absent until the first habit tag
  int Eta = 0;           // omitted when 0
  std::string Sesso;     // omitted when empty
  std::string CF;        // omitted when empty
  std::vector<DocParsed> Documenti;  // never serialised; empty while the builder runs
  // The annotated record of the same reports (model/record.h), built once by the first profile
  // pass: what every later step, above the pass list too, reads of the reports, each mention
  // with its sentence, section, date and assertion. Never serialised; empty without documents.
  std::vector<RefertoAnnotato> Referti;
  std::vector<CardineWarning> CardineWarnings;     // omitted when empty
  bool HasAutoDerivedTop5 = false;                 // omitted when false
  std::optional<engine::CardiacPhenotype> CardiacPhenotype;  // omitted when absent
  std::optional<engine::ResolvedFE> ResolvedFE;              // omitted when absent
  std::vector<FilteredCond> FilteredConds;         // omitted when empty
  std::optional<CoverageScore> Coverage;           // omitted when absent
  std::optional<Mess1750Evaluation> Mess1750Eval;  // omitted when absent
  std::optional<bool> RoutingProvinciaInSperimentazione;  // omitted when absent
  std::string RoutingProvinciaNome;                // omitted when empty
  std::optional<AnagraficaEstratta> Anagrafica;    // omitted when absent
  std::optional<engine::VecchioCertSuggestions> VecchioCertSuggestions;  // omitted when absent
  std::vector<RepertoEO> RepertiObiettivi;         // omitted when empty
  // The «now» of the analysis that built the profile, read once when the analysis starts: every
  // later step that measures an age or a recency (the texts, the certificate aids) measures it
  // from here, never from the clock. Never serialised.
  Time AnalysisNow{};
  // Built by the last profile pass from the finished profile; never serialised. Absent on a
  // profile that did not go through the pass list (or was corrected since).
  std::optional<CertificateFacts> Certificato;
};

Json ToJson(const ClinicalProfile& p);
Json ToJson(const ProfiloCondizione& c);
Json ToJson(const Derivazione& d);
Json ToJson(const ProfiloValore& v);
Json ToJson(const ProfiloTerapia& t);
Json ToJson(const ProfiloProcedura& p);
Json ToJson(const AnagraficaEstratta& a);
Json ToJson(const RepertoEO& r);
Json ToJson(const Mess1750Reason& r);

}  // namespace breluna::engine
