#include "engine/profile/label_enrichment.h"

namespace breluna::engine {

std::set<std::string> cardiacWallWords;

startup::LoadResult initLabelEnrichment() {
  cardiacWallWords = {"anteriore", "posteriore", "settale", "apicale", "laterale"};
  return startup::TableSizes{{"cardiacWallWords", cardiacWallWords.size()}};
}

}  // namespace breluna::engine
