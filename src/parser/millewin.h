// The reader of general-practitioner record printouts (Millewin "cartella clinica" PDFs): from
// the extracted text of a document it tells whether it is such a printout and reads the print
// date, the problem list with ICD-9-CM codes, dates and states, and the continuous therapies.
//
//   MillewinExport mw = ParseMillewinExport(doc.Testo);
//   if (mw.IsMillewin) { ... mw.Problemi, mw.Terapie ... }
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace breluna::parser {

// One item of the problem list.
struct ProblemaMMG {
  std::string ICD9;         // as printed: three digits, optionally a point and one or two more
  std::string Descrizione;  // cleaned of blanks, trailing full stops and dangling connectives
  Time DataDiagnosi{};      // midnight UTC; zero when not printed or not a real date
  std::string Stato;        // "Attivo", "Risolto", "Sospeso", "Cronico", "Inattivo" or ""
};

// One continuous therapy.
struct FarmacoMMG {
  std::string PrincipioAttivo;  // upper case
  std::string NomeCommerciale;  // as printed, trimmed
  std::string Dose;             // the first dose expression of the commercial name, or ""
  std::string Posologia;        // the text in parentheses after the ingredient, or ""
  Time DataPrescrizione{};      // the row's date when the printout dates its rows; zero otherwise
};

struct MillewinExport {
  bool IsMillewin = false;
  Time DataStampa{};  // zero when not found
  std::vector<ProblemaMMG> Problemi;  // text order
  // Text order, one per active ingredient: of the rows of one ingredient, the newest dated one
  // (a newer prescription carries the dose taken now), else the first.
  std::vector<FarmacoMMG> Terapie;
};

// True when the text names a GP record ("cartella clinica di", "studio di medicina generale")
// and one of its parts (problem list, continuous therapies, patient profile).
bool IsMillewinExport(std::string_view text);
// The printout read from a text; for any other text every field is empty. Pure, no logging.
MillewinExport ParseMillewinExport(std::string_view text);

}  // namespace breluna::parser
