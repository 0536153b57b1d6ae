/*
 * Runs the start-up steps in order and returns the first failing Status at once, so the steps
 * after it do not run.
 */
#include "compose/init.h"

#include "compose/anamnesis_aggregation.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "compose/template_input.h"

namespace breluna::compose {

Status Init(const jsondoc::Source& docs) {
  if (auto s = initTemplateInput(); !s) return s;
  if (auto s = initComposer(); !s) return s;
  if (auto s = initOldFormat(docs); !s) return s;
  loadAnamnesisAggregation(docs);
  return {};
}

}  // namespace breluna::compose
