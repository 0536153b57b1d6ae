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
  // The report's anamnesis section as the history reads its years, lower-cased, and as written
  // for quoting (the lower-cased bytes when the two differ in length). In the lower-cased one the
  // words a relative's trigger governs are blanked, the length kept, so a year or an onset
  // written of a father's or a sister's illness dates none of the patient's. Both empty when the
  // report has none.
  std::string Anamnesi, AnamnesiScritta;
  std::shared_ptr<const TestoPreparato> Preparato;
};

}  // namespace breluna::engine
