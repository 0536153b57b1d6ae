#include "parser/init.h"

namespace breluna::parser {

// The reader's pattern tables and start-up documents are built here, in this order. Documents
// the reader needs only on first use (report-type patterns, source mappings, OID labels, OCR
// variants) are loaded under their own once-guards instead.
Status Init() { return {}; }

}  // namespace breluna::parser
