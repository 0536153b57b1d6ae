// The attachments of a civil-invalidity certificate for the INPS portal. The portal takes one
// document per category ("slot") and, for the pilot pathologies of the disability reform, names
// mandatory documents. From the patient's documents this module makes one attachment record
// each, files it under a portal category, picks one document per slot, fills some empty slots
// with a second-best document (a surrogate), lists the mandatory documents missing, old or only
// partly covered, and works out which documents document which conditions of the profile.
//
//   AllegazioneResult r = BuildAllegatiWithFiltered(profile.Referti, {"250.00"}, profile.Referti, conds, filtered, now);
//   r.Slot;          // one chosen document per portal category
//   r.DocMancanti;   // "[DIABETE_TIPO_2] Documento obbligatorio mancante: …"
//
// Pure functions over their arguments and the tables read at start-up (pilot-pathology
// registry, text filters, implicit-coverage rules): safe to call from several analyses at once.
// Nothing here fails; empty inputs give empty lists.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/inps/experimental_pathologies.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

enum class TipoAllegato {
  LETTERA_DIMISSIONE,
  VERBALE_PS,
  ENDOSCOPIA_PROCEDURA,
  PIANO_TERAPEUTICO,
  ANALISI_LABORATORIO,
  ECG_REFERTO,
  VISITA_SPECIALISTICA,
  ACCERTAMENTO_STRUMENTALE,
  ALTRO_DOCUMENTO,
};
std::string_view TipoAllegatoName(TipoAllegato t);

// The portal's kind of document: "Certificato", "Referto" or "Altro".
using TipologiaPortale = std::string;

// The three categories the portal always offers.
inline constexpr std::string_view kCatUlterioriProve = "Ulteriori prove documentali";
inline constexpr std::string_view kCatAltraCertificazione = "Altra certificazione medica gia' rilasciata";
inline constexpr std::string_view kCatEsamiLaboratorio = "Esami di laboratorio e liquorali";

// One document as a candidate attachment.
struct Allegato {
  std::string NomeFile;
  TipoAllegato Tipo = TipoAllegato::ALTRO_DOCUMENTO;
  std::string TipologiaPortale;
  std::string CategoriaPortale;
  Time DataDocumento{};  // zero when undated
  std::string DataLabel;  // dd/mm/yyyy, empty when undated
  std::string Descrizione;
  double DimensioneMB = 0;  // MB of 2^20 bytes
  bool Valido = false;      // at most 2.0 MB, the portal's limit
  bool Selezionato = true;
  std::string Fonte;
  std::string TipoReferto;
  int Priorita = 8;  // 1 most useful .. 8
  bool Scaduto = false;  // a mandatory document more than one year old
  std::string FormatoFile;
  bool DaConvertire = false;  // DOCX or RTF: the portal wants a PDF
  std::string SoddisfaRequisito;  // the pilot-pathology requirement the document meets
  bool Obbligatorio = false;
  bool Surrogato = false;  // only slots use these two
  std::string NotaSurrogato;
};

// The document chosen for one portal category.
struct SlotAssegnato {
  std::string CategoriaPortale;
  std::string NomeFile;
  std::string Descrizione;
  std::string DataDocumento;  // dd/mm/yyyy, empty when undated
  std::string TipologiaPortale;
  bool Obbligatorio = false;
  bool Surrogato = false;
  std::string NotaSurrogato;
  bool Scaduto = false;
};

// How one condition is documented.
struct CoperturaPat {
  std::string Patologia;  // the condition's label
  std::string CodiceICD9;
  bool Coperta = false;
  std::vector<std::string> Documenti;  // file names, in the order found
  std::string FilterReason;            // set for a condition a profile pass removed
};

// What one document documents.
struct DocCoverageInfo {
  std::string NomeFile;
  std::vector<std::string> Patologie;
  int CoverageCount = 0;
  std::string CategoriaPortale, Descrizione;
  std::string DataDocumento;  // dd/mm/yyyy, empty when undated
};

struct AllegazioneResult {
  std::vector<Allegato> Allegati;  // in priority order
  std::vector<SlotAssegnato> Slot;
  std::vector<std::string> DocMancanti;
  std::vector<std::string> AvvisiAllegati;
  std::vector<PatologiaSperimentale> PatologieSperimentali;
  std::vector<CoperturaPat> Copertura;               // empty without conditions
  std::vector<DocCoverageInfo> CoperturaDocumenti;  // empty without conditions
};

Json ToJson(const Allegato& a);
Json ToJson(const SlotAssegnato& s);
Json ToJson(const CoperturaPat& c);
Json ToJson(const DocCoverageInfo& d);

// The whole attachment step. `allegabili` are the annotated reports proposed as attachments, one
// attachment each; `referti` is the whole record of the analysis (those reports and any the
// program could not propose): what a document documents (a surrogate's keywords, a condition it
// covers) is what it asserts of the patient. `now` is the analysis's, the time the mandatory
// documents' age is measured from. Codes of pilot pathologies bring their categories, requirements and surrogates;
// without codes only the three generic categories are offered. Coverage (the last two lists and their warning) is worked out
// only when there are conditions or filtered conditions.
AllegazioneResult BuildAllegatiWithFiltered(const std::vector<RefertoAnnotato>& allegabili, const std::vector<std::string>& codes,
                                            const std::vector<RefertoAnnotato>& referti,
                                            const std::vector<ProfiloCondizione>& conds,
                                            const std::vector<FilteredCond>& filtered,
                                            Time now);

// The steps of BuildAllegatiWithFiltered, one operation each.

// Each pilot pathology of the codes once, in the order of its first code.
std::vector<PatologiaSperimentale> findPatologieSperimentali(const std::vector<std::string>& codes);
// The generic categories, then those of each pathology, without repeats.
std::vector<std::string> categorieSperimentali(const std::vector<PatologiaSperimentale>& pats);

struct TipoRefertoInfo {
  TipoAllegato Tipo;
  int Priorita;
};
// The attachment type of a report type (first matching row of a fixed table).
TipoRefertoInfo mapTipoReferto(std::string_view tipoReferto);
TipologiaPortale mapTipologiaPortale(std::string_view tipoReferto, TipoAllegato tipo);

struct CategoriaInfo {
  std::string Categoria;
  std::string Requisito;  // empty when the document meets no pilot requirement
  bool Obbligatorio = false;
};
// The category of a report: the pathologies' rows first (each block only for a recognised
// pathology), then a fallback on the attachment type. The rows read the report's type and the
// category words the record holds for its text (RefertoAnnotato::ParoleAllegato). Always gives a
// category.
CategoriaInfo mapToCategoria(const RefertoAnnotato& r, TipoAllegato tipo, const std::vector<PatologiaSperimentale>& pats);
// The description to type into the portal, at most 99 code points.
std::string generateDescrizione(const RefertoAnnotato& r, std::string_view categoria);
Allegato mapRefertoToAllegato(const RefertoAnnotato& r, const std::vector<PatologiaSperimentale>& pats, Time reference);

// The best attachment of one category (valid first, then lower priority, then the later date).
const Allegato& selectBest(const std::vector<const Allegato*>& candidates);
// One slot per category of `categorie` that has attachments; mandatory first, then by label.
std::vector<SlotAssegnato> selectBestPerSlot(const std::vector<Allegato>& allegati,
                                             const std::vector<std::string>& categorie);
// Appends surrogate slots for the empty categories of the four surrogate rules. A rule's keyword
// counts where the report writes it of the patient, now or in the past: «senza segni di
// retinopatia» or a relative's diabetes documents no complication.
void applySurrogati(std::vector<SlotAssegnato>& slots, const std::vector<Allegato>& allegati,
                    const std::vector<RefertoAnnotato>& referti);
// The messages about the pathology's mandatory documents missing, old or partly covered.
std::vector<std::string> checkDocObbligatoriMancanti(std::string_view patologia, const std::vector<Allegato>& allegati,
                                                     const std::vector<SlotAssegnato>& slots);
// The reports that document each condition: those its derivations and sources name, and those
// that document it implicitly (implicit_coverage.h) with a text the report asserts of the
// patient (a proposed examination covers nothing).
std::vector<CoperturaPat> buildCopertura(const std::vector<ProfiloCondizione>& conds,
                                         const std::vector<RefertoAnnotato>& referti);
std::vector<CoperturaPat> buildCoperturaWithFiltered(const std::vector<ProfiloCondizione>& conds,
                                                     const std::vector<RefertoAnnotato>& referti,
                                                     const std::vector<FilteredCond>& filtered);
// Re-picks the two generic certificate slots for the document most cited by the conditions.
void selectSlotsPerCopertura(std::vector<SlotAssegnato>& slots, const std::vector<Allegato>& allegati,
                             const std::vector<ProfiloCondizione>& conds);
// One record per document that documents some condition, most conditions first, ties by name.
std::vector<DocCoverageInfo> buildDocCoverage(const std::vector<CoperturaPat>& copertura,
                                              const std::vector<Allegato>& allegati);

}  // namespace breluna::engine
