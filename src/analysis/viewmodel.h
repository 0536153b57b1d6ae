// The page's view model: everything the physician sees of a patient travels from the analysis
// to the page as one Patient serialised to JSON; the document viewer receives one DocDetail per
// document. Records carry data only.
//
//   std::string js = "window.PATIENT = " + DumpJSONForPage(ToJson(patient)) + ";";
//
// JSON keys follow the field order below. A key marked "omitted when empty" is left out when
// its value is empty (empty text, false, empty list, absent record); lists are always written as
// arrays, never null. Years are four-digit texts, full dates dd/mm/yyyy. Texts that are not
// valid UTF-8 are repaired by the JSON writer (DumpJSON), never refused.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/jsondoc.h"

namespace breluna::analysis {

struct Campo {
  std::string K, V, Src;
};

struct ScoreComp {
  std::string Label, Val;
};
struct ScoreRif {
  std::string Dato, Valore, Fonte, Data;
};
struct Score {
  std::string ID, L, V;
  int G = 0;
  std::string Full, Desc;
  std::vector<ScoreComp> Componenti;  // omitted when empty
  // Written as [] by default; null only for a score built without references (the demonstration
  // patient's risk indices), which the page tells apart from an empty list.
  std::optional<std::vector<ScoreRif>> Rif = std::vector<ScoreRif>{};
  std::string Lab;      // omitted when empty
  std::string Origine;  // omitted when empty
};

struct FlagGo {
  std::string T, Sys, C, ID;  // Sys, C, ID omitted when empty
};
struct Flag {
  int G = 0;
  std::string T, D;
  std::optional<FlagGo> Go;  // "go", omitted when absent
};

struct Modifiers {
  std::string Stadio, Lato, Qualif, Tempo, Impatto;  // each omitted when empty
};
struct StoriaStep {
  std::string Anno, Ev, Dd, Doc;  // Doc omitted when empty
  // Ev quotes the report's clause rather than naming an event ("cit", omitted when false).
  bool Cit = false;
  std::string DocID;  // the id of the report Doc names ("doc_id", omitted when empty)
};
struct Fonte {
  std::string Doc, Tipo;
  bool Princ = false;
  std::string Data, Sez, Verb;
  std::string Kw;                   // omitted when empty
  std::vector<std::string> Regole;  // omitted when empty
  bool Testual = false;             // omitted when false
  bool DataIncerta = false;         // the report's date is unreliable ("dataIncerta", omitted when false)
  // The id of the cited report ("doc_id", omitted when empty): two reports of one name in two
  // subfolders are cited, and opened, apart.
  std::string DocID;
};
struct Condition {
  std::string Nome, Sys, Label, Icd9;
  std::string Icd10;  // omitted when empty
  int Gravity = 1;
  int Confidence = 0;
  std::string Diagnosi;
  std::string Dubbio;  // omitted when empty
  analysis::Modifiers Modifiers;
  std::vector<StoriaStep> Storia;
  std::vector<Fonte> Fonti;
  bool Invalidante = false;  // omitted when false
  // Where the condition's invalidity percentage does not rest on a verified voice of the DM 1992
  // table: "voce da verificare" (a voice not yet checked on the decree) or "stima da gravita'"
  // (no voice: the gravity table's value), with the note that explains it ("dmAvviso" and
  // "dmNota", omitted when empty).
  std::string DmAvviso, DmNota;
};

struct LabPoint {
  double V = 0;
  std::string Data;  // dd/mm/yyyy; empty when undated
  std::optional<bool> Fuori;  // out of range by the report or the range table; omitted when unknown
  bool DataIncerta = false;   // the date comes from a report whose date is unreliable; omitted when false
};
struct LabSeries {
  std::string ID, Nome, Sys, Unita;
  std::optional<double> RefMin, RefMax;  // null when absent
  std::string Trend, Fonte;
  std::vector<LabPoint> Punti;
  std::string RefFonte;  // "referto" (the laboratory's interval), "tabella"; omitted when empty
};

struct Param {
  std::string ID, Nome, Valore, Unita, Data, Fonte;
  bool Calcolato = false;  // omitted when false
};

struct Drug {
  std::string P, C, Atc, Dose, Pos;
  std::string Stato, Data;  // a course of the history: its status and date; omitted when empty
};
struct TherapyClass {
  std::string Classe, Per, Fonte, Data;
  std::vector<Drug> Farmaci;
};

struct Procedure {
  std::string Nome, Data, Sede, Esito, Per, Fonte;
};

struct Documento {
  std::string Nome, Tipo, Data, Fonte;
  bool Valido = false;
  std::string Formato;
  bool Escluso = false;
  std::vector<std::string> Conds;
  std::string Errore;          // why the report could not be read ("errore", omitted when empty)
  bool AltroPaziente = false;  // it carries another patient's fiscal code ("altroPaziente", omitted when false)
  // Why the analysis left it out when the physician did not ("copia identica di …", "duplicato
  // di …"; "esclusoMotivo", omitted when empty).
  std::string EsclusoMotivo;
  bool DataIncerta = false;  // its date is unreliable ("dataIncerta", omitted when false)
  // A report read only in part: what was read ("letti 10 di 14 pagine"; "letturaParziale",
  // omitted when empty). Its findings stand, but the pages left out may hold more.
  std::string LetturaParziale;
  // The id the analysis gave the file ("doc_id", omitted when empty): the page names the report
  // by it on every route, since two files may share a name in two subfolders.
  std::string DocID;
  // Where the file sits in the folder ("2024/referto.pdf"); the program's own, not serialised.
  std::string Percorso;
  // The name the findings cite it by (DocumentoInfo::Citato); the program's own, not serialised.
  std::string Citato;
};

// One of the physician's corrections of a condition on the page, by the condition's name: the
// label and code written in place of the analysis' ("" keeps them), its stage, side and
// qualifiers when the physician set them (Modificatori; an empty one clears it), and whether it
// was removed as a false positive.
struct CondCorrection {
  std::string Nome;
  std::string Label;
  std::string Icd9;
  bool Modificatori = false;
  std::string Stadio, Lato, Qualif;
  bool Escluso = false;
};

struct Patient {
  std::string Nome, Iniz;
  int Eta = 0;
  std::string Sesso, CF;
  int QMI = 0;
  double Coverage = 0;
  std::string CoverageNote;
  int DaChiarire = 0;
  std::vector<Campo> Anagrafica;
  std::vector<Score> Scores;
  std::vector<Flag> Flags;
  std::vector<Condition> Conditions;
  std::vector<analysis::LabSeries> LabSeries;
  std::optional<std::vector<Param>> Parametri = std::vector<Param>{};  // null only when never set (demonstration)
  std::vector<TherapyClass> Terapie;
  std::vector<TherapyClass> TerapiePregresse;  // courses not current; omitted when empty
  std::vector<analysis::Procedure> Procedure;
  std::vector<Documento> Documenti;
  bool CFCoerente = false;
  std::vector<std::string> CFAnomalie;  // omitted when empty
  // The physician's corrections the flags, scores, invalidity marks and texts already follow;
  // the conditions are as the analysis gave them, for the page to apply these to
  // ("correzioni", omitted when empty).
  std::vector<CondCorrection> Correzioni;
  // The key of this picture as the program holds it open ("quadro", omitted when empty): the
  // page sends it back with the physician's corrections, so that a tab left on another patient
  // or an older analysis can never correct the picture open now.
  std::string Quadro;
};

struct FSESezione {
  std::string Titolo, Testo;
};
struct FSEInfo {
  std::string Tipo, Data, Struttura, PazienteNome, PazienteCF, PazienteSesso, PazienteNascita;
  int Osservazioni = 0, Farmaci = 0, Diagnosi = 0, Esenzioni = 0;
  std::vector<FSESezione> Sezioni;  // null when the document has none
};
struct DocDetailRecord {
  std::string Nome, Testo;
  std::optional<FSEInfo> FSE;  // "fse", omitted when absent
  bool Previewable = false;
  std::string Formato;  // omitted when empty
};

// The five certificate texts of an analysis, returned beside the view model (no JSON form).
struct ComposedTexts {
  std::string Anamnesi, Diagnosi, Decorso, Obiettivita, Terapia;
};

Json ToJson(const Patient& p);
Json ToJson(const CondCorrection& c);
// The correction a JSON object describes ({"nome", "label", "icd9", "stadio", "lato", "qualif",
// "escluso"}; any of the three modifiers present sets them all); fields of another type are
// ignored. A correction without a name is returned with an empty Nome.
CondCorrection CondCorrectionFromJson(const Json& j);
Json ToJson(const Condition& c);
Json ToJson(const DocDetailRecord& d);

}  // namespace breluna::analysis
