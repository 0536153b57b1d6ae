#include "app/startup.h"

#include "analysis/init.h"
#include "compose/init.h"
#include "engine/init.h"
#include "icd9/init.h"
#include "parser/init.h"

namespace breluna::app {

Status RunStartup() {
  if (auto s = icd9::Init(); !s) return s;
  if (auto s = parser::Init(); !s) return s;
  if (auto s = engine::Init(); !s) return s;
  if (auto s = compose::Init(); !s) return s;
  if (auto s = analysis::Init(); !s) return s;
  return {};
}

}  // namespace breluna::app
