// A database of ICD-9-CM codes with exact lookup, a ranked text search, a prefix search,
// validation and counts:
//
//   auto db = BuildDB();                         // the official diagnoses, 16,284 codes
//   auto c = db->Lookup(" v10.3 ");              // {"V10.3", description, "sottocategoria"}, true
//   auto hits = db->Search("scompenso cardiaco", 10);
//
// Search ranks the code equal to the query first, then the codes that begin with it, then the
// entries whose description (or code) holds every word of the query, then those that hold only
// some, most words first; within each rank the catalogue order holds. Words are compared after
// lower-casing, with Roman numerals read as digits ("tipo II" finds "tipo 2") and accents
// dropped; Italian function words ("di", "la", "con" …) are not searched unless the query has
// nothing else.
//
// The analysis driver runs the steps that need a database only when it is given one; the
// application gives none. Procedure codes are left out on purpose: search results become
// diagnosis codes of the certificate. A DB is read-only once built and may be shared by threads.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"

namespace breluna::icd9 {

// The label table of the official diagnoses that BuildDB reads.
inline constexpr const char* kDiagnosesDocument = "icd9cm_descrizioni.csv";

// The kinds of code BuildDB assigns, by the digits after the point.
inline constexpr const char* kTipoCategoria = "categoria";                    // "250", "V10", "E800"
inline constexpr const char* kTipoSottocategoria = "sottocategoria";          // "250.0"
inline constexpr const char* kTipoSottoclassificazione = "sottoclassificazione";  // "250.00"

struct Codice {
  std::string Codice;       // as stored, e.g. "250.00"
  std::string Descrizione;
  std::string Tipo;
};

class DB {
 public:
  DB() = default;
  // A database of the given codes in the given (catalogue) order; a code seen again is skipped.
  static DB FromCodes(std::vector<Codice> codes);

  // The entry of the code (trimmed, upper-cased), and whether it was found.
  std::pair<Codice, bool> Lookup(std::string_view code) const;
  // The entries matching the query, ranked; at most `limit` (100 when limit < 1). An empty
  // query answers nothing.
  std::vector<Codice> Search(std::string_view query, int limit) const;
  // The entries whose code begins with the prefix (trimmed, upper-cased), in catalogue order;
  // at most `limit` (20 when limit <= 0). An empty prefix answers nothing.
  std::vector<Codice> SearchPrefix(std::string_view prefix, int limit) const;
  bool Validate(std::string_view code) const { return Lookup(code).second; }
  std::size_t Count() const { return lista_.size(); }
  // The number of entries whose Tipo equals `tipo` exactly.
  std::size_t CountByTipo(std::string_view tipo) const;
  const std::vector<Codice>& Lista() const { return lista_; }

 private:
  std::unordered_map<std::string, std::size_t> codici_;  // upper-cased code → index in lista_
  std::vector<Codice> lista_;
  // Per entry: its description lower-cased and normalised, its code upper- and lower-cased, so
  // that a search does not redo them for every entry.
  std::vector<std::string> normDesc_, upperCode_, lowerCode_;
};

// Builds the database of the official diagnoses from the label table of `docs` (the embedded
// one when empty), in its order, with Tipo by the digits after the point. Fails only when the
// table is absent.
Result<DB> BuildDB(const jsondoc::Source& docs = {});

// The kind of a code by the digits after its point: none "categoria", one "sottocategoria",
// two "sottoclassificazione".
std::string TipoOf(std::string_view code);

// Query words: split at white space, each trimmed of ".,;:()[]" at both ends, kept when longer
// than one byte and not a stop word; when none survives but the text had words, all the words as
// split.
std::vector<std::string> tokenize(std::string_view text);
// Roman numerals from XII down to I standing as words become digits, then à è é ì ò ù lose their
// accent. Applied to both sides of a comparison.
std::string normalizeText(std::string_view text);

}  // namespace breluna::icd9
