#include "engine/refine/r4_label_icd_sync.h"

namespace breluna::engine {

std::vector<ProfiloCondizione> ApplySexRestrictionFilter(const std::vector<ProfiloCondizione>& conds,
                                                         std::string_view) {
  return conds;
}

}  // namespace breluna::engine
