// The annotated record of the reports: every mention the tagger records, with the sentence it
// stands in, its section, its date and what the report asserts of it, grouped by document with
// the document's type, date and reliability. The pass list builds it in its first row and keeps
// it on the profile (ClinicalProfile::Referti) for every step after it, so a step asks the record
// what a report says instead of reading the report's text again: a relative's illness, a denied
// finding, a drug advised against or a treatment only proposed reach every step already marked
// as such.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "parser/millewin.h"

namespace breluna::engine {

// What a report asserts of one mention. Exactly one per mention.
enum class Asserzione {
  Presente,      // stated of the patient, now
  Negata,        // denied or excluded («non», «assenza di», «negativo per»), a risk or a prophylaxis
  Familiare,     // a relative's (or a donor's, a partner's): never the patient's
  Risolta,       // over: healed, resolved, in remission, a course completed, a past event
  Programmata,   // planned, proposed, under evaluation, conditional or only suspected: not established
  Sconsigliata,  // advised against or contraindicated: not taken
  Allergia,      // an allergy or intolerance to it: not taken, and the cause of nothing
};

// The name the record and the inspection tool print ("presente", "negata" …).
std::string_view NomeAsserzione(Asserzione a);

// One mention of one document.
struct Menzione {
  std::string Tipo;     // the tag category ("condizione", "terapia", "procedura", "lab" …) or the look-up's
  std::string Nome;     // the rule, drug class, procedure or test name
  std::string Valore;   // the keyword or value as written
  std::string Unita;    // a value's unit, or ""
  std::string Frase;    // the sentence that holds the mention, as the report writes it
  std::string Sezione;  // the report section it stands in, "" when none
  Time Data{};          // the date the sentence gives it, else the report's
  Asserzione Stato = Asserzione::Presente;
  std::string Innesco;  // the trigger phrase that decided a non-present assertion
  size_t Inizio = 0, Fine = 0;  // where it stands in the report's prepared text (look-ups only)
  size_t FraseInizio = 0;       // where its sentence (Frase) starts in that text (look-ups only)
  // A condition the stay of its discharge letter diagnosed or left: the event it was admitted
  // for, a finding «di nuova diagnosi», a deficit still there at discharge, an acute failure.
  // The report's InizioRicovero dates it. Never a condition the letter gives as old history.
  bool DelRicovero = false;
};

// The report's prepared text (blanks and wraps collapsed, lower-cased) with its structural
// breaks and sections: the tagger's own material for its look-ups. Steps after tagging never
// read it; they ask the tagger's look-ups (engine/tagging/record.h), which answer in mentions.
struct TestoPreparato {
  std::string prepared, lower;
  std::vector<size_t> boundaries;
  std::vector<size_t> righe;  // the blanks that were the report's other line breaks (a table's rows)
  std::vector<std::pair<size_t, std::string>> sezioni;  // (start, name), ascending
};

// What one report writes of the patient's personal details, read once with the report: the patient
// block of its structured header, and in its first bytes the first match of each field's
// expression. The personal-details row decides from these with the fiscal code it knows by then.
struct CampoAnagraficoScritto {
  std::string Valore;  // the field's value as the expression captured it, not yet cleaned
  std::string Testo;   // the whole match, blanks collapsed and cut (the source the record shows)
};
struct NomeScritto {
  std::string Cognome, Nome;  // cleaned and plausible as names
  std::string Testo;          // the whole match, blanks collapsed and cut
};
struct AnagraficaScritta {
  std::string CognomeCDA, NomeCDA;  // the structured header's patient names, "" when none
  Time NascitaCDA{};                // its birth time, zero when none
  // The surname and first name of each name expression that matched, in order of trust; a match
  // that is no plausible name or stands in a signatory's context is left out.
  std::vector<NomeScritto> Nomi;
  // The other fields by the key the record's sources use ("data_nascita", "residenza" …).
  std::vector<std::pair<std::string, CampoAnagraficoScritto>> Campi;
};

// What one report writes that tells the patient's age, sex and fiscal code, read once with the
// report; the demographics weigh the reports' readings together.
struct DemografiaScritta {
  // Each valid fiscal code of the text with the summed score of its occurrences there as the
  // patient's (a patient's word beside it counts for, a doctor's or an organisation's against),
  // in code order.
  std::vector<std::pair<std::string, int>> PunteggiCF;
  // In the text's head: the sex written as such («sesso: F», «femmina»), "M", "F" or ""; the
  // first birth date in digits and the first with the month in words, as day, month and year
  // (zeros when none); the first age stated in years (0 when none or not a plausible age).
  std::string Sesso;
  int NascitaGiorno = 0, NascitaMese = 0, NascitaAnno = 0;
  int NascitaInLettereGiorno = 0, NascitaInLettereMese = 0, NascitaInLettereAnno = 0;
  int EtaDichiarata = 0;
  // In the whole text: the forms of address and agreement of a woman («Sig.ra», «la paziente»,
  // «nata il») and of a man («Sig. Rossi», «il paziente», «nato il»).
  int FormeFemminili = 0, FormeMaschili = 0;
};

// A verbatim physical-examination finding.
struct RepertoEO {
  std::string Testo;
  std::string Apparato;     // omitted when empty
  std::string Sorgente;     // omitted when empty
  Time Data{};              // always written (null when zero: a GP-record export has no date)
  std::string TipoReferto;  // omitted when empty
};

// One report and its mentions, in the order the tagger gave them.
struct RefertoAnnotato {
  std::string NomeFile;
  std::string TipoReferto;
  Time Data{};
  bool DataInaffidabile = false;  // the report's date is uncertain (an undated reprint …)
  // What the steps weigh a report by, never its words: where it comes from, whether it carries
  // structured content, how much text it holds.
  bool SorgenteMillewin = false;  // a GP-record export
  bool SorgentePortale = false;   // a document of the INPS portal
  bool Strutturato = false;       // structured diagnoses, exemptions, values or drugs (FSE)
  size_t LunghezzaTesto = 0;      // the bytes of its text
  // The file as the portal receives it, for the attachment step.
  std::string Fonte;              // the issuing facility, "" when unknown
  double DimensioneMB = 0;        // the file's size, MB of 2^20 bytes
  std::string Formato;            // the file's format as the reader names it ("RTF", "DOCX" …); "" when unknown
  // The words of the portal's attachment categories (knowledge/attachment_category_words.h) its
  // text writes, each once, in that table's order: the attachment step files the report by them.
  std::vector<std::string> ParoleAllegato;
  // The first day of the stay a discharge letter writes («Ricoverata dal 14/09/2025 al …», «Data
  // ricovero: …», «periodo di degenza dal …»); zero for any other report or when none is written.
  Time InizioRicovero{};
  std::vector<Menzione> Menzioni;
  // What the report writes of the patient's identity: the fiscal codes in strict upper-case form
  // (each once, in text order) and the year of its first written birth date (0 when none).
  std::vector<std::string> CodiciFiscali;
  int AnnoNascitaScritto = 0;
  DemografiaScritta Demografia;
  // The report's anamnesis section as the history reads its years, lower-cased, and as written
  // for quoting (the lower-cased bytes when the two differ in length). In the lower-cased one the
  // words a relative's trigger governs are blanked, the length kept, so a year or an onset
  // written of a father's or a sister's illness dates none of the patient's. Both empty when the
  // report has none.
  std::string Anamnesi, AnamnesiScritta;
  // The GP-record printout the report is (problem list, continuous therapies), read once with the
  // report; null for any other report.
  std::shared_ptr<const parser::MillewinExport> StampaMmg;
  AnagraficaScritta Anagrafica;
  // The report's physical examination as written, each finding with the report's file, date and
  // type: its examination sections cut where the examination ends (text order, an admission's
  // marked as such, short ones left out), and the signs it writes inline of the patient (body
  // system by body system, each phrase once). Both empty for a report the examination is not
  // read from (a blank text, a non-clinical document).
  std::vector<RepertoEO> SezioniObiettive, SegniObiettivi;
  std::shared_ptr<const TestoPreparato> Preparato;
};

}  // namespace breluna::engine
