#include "engine/refine/staging_label_sync.h"

namespace breluna::engine {

std::map<std::string, std::string> stadioArabicToRoman;
std::map<std::string, int> stadioRomanToNumber;

startup::LoadResult initStagingLabelSync() {
  stadioArabicToRoman = {{"1", "I"}, {"2", "II"}, {"3", "III"}, {"4", "IV"}, {"5", "V"}};
  stadioRomanToNumber = {{"I", 1}, {"II", 2}, {"III", 3}, {"IV", 4}, {"V", 5}};
  return startup::TableSizes{{"stadioArabicToRoman", stadioArabicToRoman.size()},
                             {"stadioRomanToNumber", stadioRomanToNumber.size()}};
}

}  // namespace breluna::engine
