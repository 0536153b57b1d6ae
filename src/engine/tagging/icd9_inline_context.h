// Inline ICD-9-CM codes: discharge letters and visits often write a diagnosis with its code in
// front ("428.0 - Scompenso cardiaco"), but a report, practice or prescription number has the
// same shape. icd9InlineDa returns the first number followed by a dash that is not an
// administrative number, judging only by the short window of text before it: a year and a slash
// right before the number, or an administrative label nearer than any coding label, make it
// administrative.
//
//   std::string code = icd9InlineDa(line);   // "428.0", or "" when none
//
// The rules are in icd9_inline_context.json (window length, administrative and coding labels),
// loaded once at start-up (module start-up step 29).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct icd9InlineContextConfig {
  int FinestraPrecedente = 45;                       // bytes before the number
  std::vector<std::string> EtichetteAmministrative;  // lower case
  std::vector<std::string> EtichetteDiCodifica;      // lower case
};

// The first inline code of the text (group 1 of "\b(\d{3}\.?\d{0,2})\s*[-–—]\s*") that is not
// administrative, as written; "" when every candidate is administrative or there is none.
std::string icd9InlineDa(std::string_view text);
// Whether the number at `offset` is an administrative number (see above).
bool numeroAmministrativo(std::string_view text, size_t offset);
// The largest start offset of the last occurrence of any label in the text (plain substring
// search, no word bounds); -1 when none occurs.
long ultimaOccorrenza(std::string_view text, const std::vector<std::string>& labels);

const icd9InlineContextConfig& icd9InlineContext();

// Stage 1: compiles the module's expressions and empties its table.
startup::LoadResult initICD9InlineContext();
startup::LoadResult loadICD9InlineContext(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
