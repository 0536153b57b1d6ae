// Foreign-organ guard: for conditions whose code means a limb or a precise district, a keyword
// that other organs share ("emiparesi laringea", "amputazione ... dei bronchi") is skipped when a
// foreign organ is named right after it and no limb is named before that organ. Vocabulary from
// organo_estraneo.json.
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Start-up step: parses organo_estraneo.json. A document that does not parse is a document
// failure ("organo_estraneo.json: %v"); on success it logs the sizes it loaded.
startup::LoadResult loadOrganoEstraneo(const jsondoc::Source& docs = {});

// In the window (40 bytes by default) after the keyword at offset with length len, a foreign organ
// of the condition is named and no compatible organ occurs before it. False for a condition
// without rules and for a keyword that ends the text.
bool organoEstraneo(std::string_view nome, std::string_view text, size_t offset, size_t len);

}  // namespace breluna::engine
