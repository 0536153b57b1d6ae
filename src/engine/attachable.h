// Which documents count as clinical reports: filled certificates, receipts, signed copies,
// GP-record printouts, portal downloads and notes are not.
#pragma once
#include <string_view>

namespace breluna::engine {

// False for names that begin with "certificato_", "ricevuta_" or "attestato_" or contain
// "_signed.pdf", "_signed.", "mille", "milllewin", "portale" or "appunti" (lower-cased).
bool isAllegabileSource(std::string_view fileName);

}  // namespace breluna::engine
