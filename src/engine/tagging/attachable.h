// Which documents count as clinical reports: filled certificates, receipts, signed copies,
// GP-record printouts, portal downloads and notes are not.
#pragma once
#include <string>
#include <string_view>

#include "engine/model/doc_parsed.h"

namespace breluna::engine {

// False for names that begin with "certificato_", "ricevuta_" or "attestato_" or contain
// "_signed.", "portale", "appunti", "millewin" or "milllewin", or the word "mille" on its own
// (lower-cased; "Millesi" and "Camille" are reports).
bool isAllegabileSource(std::string_view fileName);

// A clinical report that counts: its name passes isAllegabileSource, it is neither a GP-record
// export nor a portal document, and its report type is not a non-clinical one (identity
// document, filled INPS certificate, INPS document). A sheet typed as the family doctor's record
// is a GP-record export when the GP-record reader reads it, else a report.
bool IsAllegabileDoc(const DocParsed& doc);

// Why a document is not read as a clinical report, in plain Italian for the physician («certificato
// già compilato», «ricevuta» …); "" for a report that counts. IsAllegabileDoc is this reason
// being empty, so the warning that lists the left-out files and the choice never disagree.
std::string MotivoNonReferto(const DocParsed& doc);

}  // namespace breluna::engine
