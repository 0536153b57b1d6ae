#include "parser/init.h"

#include "parser/boilerplate.h"
#include "parser/clinical_date.h"
#include "parser/tipo_referto.h"
#include "parser/zoning.h"

namespace breluna::parser {

// The reader's pattern tables and start-up documents are built here, in this order. Documents
// the reader needs only on first use (report-type patterns, source mappings, OID labels, OCR
// variants) are loaded under their own once-guards instead.
Status Init(const jsondoc::Source& docs) {
  if (auto s = BoilerplateStartup(docs); !s) return s;
  ZoningStartup(docs);
  if (!ClinicalDateStartup()) return Fail("clinical date patterns do not compile");
  TipoRefertoStartup();
  return {};
}

}  // namespace breluna::parser
