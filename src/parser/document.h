// ParsedDocument: one report file read by the document reader, and the kinds of file it knows.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "parser/cda2.h"

namespace breluna::parser {

// The kind of a file. Serialised as its upper-case name.
enum class FormatoFile {
  SCONOSCIUTO,
  PDF_NATIVO,
  PDF_SCANSIONATO,
  IMMAGINE,
  DOCX,
  RTF,
  FSE_20_ZIP,
  CADES_PADES,
  CERTIFICATO_INPS,
};
std::string_view FormatoName(FormatoFile f);

// Header, body and footer of a text. Invariant: 0 <= HeaderEnd <= FooterStart <= size and
// Header + Body + Footer is the text.
struct Zones {
  int HeaderEnd = 0;
  int FooterStart = 0;
  std::string Header;
  std::string Body;
  std::string Footer;
  bool HasBoundaries = false;
};

// The producer family of a document ("" when unknown).
using Vendor = std::string;

struct ParsedDocument {
  std::string NomeFile;
  // Where the file sits in the folder read ("2024/referto.pdf"; the name itself for a file of
  // the folder's own): two reports of one name in two subfolders are two documents.
  std::string Percorso;
  FormatoFile Formato = FormatoFile::SCONOSCIUTO;
  std::string Testo;
  Time DataDocumento{};
  std::optional<Time> DataScansione;
  std::string Fonte;
  std::string PazienteCF;
  std::string TipoReferto;
  int NumPagine = 0;
  bool HasVisualContent = false;
  double DimensioneMB = 0;
  bool Valido = true;
  std::string Errore;
  std::optional<CDA2Result> CDA2;
  bool DataInaffidabile = false;
  bool SorgenteMillewin = false;
  bool SorgentePortale = false;
  std::string Intestazione;
  parser::Zones Zones;
  std::string OriginalText;  // never serialised
  parser::Vendor Vendor;
  // The place in the folder (Percorso) of the earlier file this one repeats byte for byte: the
  // scan does not read it again, the document is that file's reading under this name.
  std::string CopiaDi;
  // What the text leaves out of the document, when it is not the whole of it ("letti 10 di 14
  // pagine"): a valid reading the physician must know to be partial.
  std::string LetturaParziale;
};

// The JSON form with the record's keys (used by the inspection tool and tests).
Json ToJson(const ParsedDocument& d);
Json ToJson(const Zones& z);
Json ToJson(const CDA2Result& c);
// Times serialise as RFC 3339; the zero time as null.
Json TimeJson(Time t);

}  // namespace breluna::parser
