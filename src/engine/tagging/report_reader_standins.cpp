// STAND-INS: the laboratory-report and imaging-report readers are not built yet. Until they
// land, no text is recognised as either report, so EnrichTagsFromDoc adds no tags of theirs.
// Their own modules (extract_analisi.cpp, extract_imaging.cpp) replace these definitions: this
// file is then deleted as a whole.
#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/extract_imaging.h"

namespace breluna::engine {

bool isAnalisiLab(std::string_view) { return false; }
std::optional<DatiAnalisi> EstraiDatiAnalisi(std::string_view, std::string_view, Time) { return std::nullopt; }

bool isImagingReport(std::string_view) { return false; }
std::optional<DatiImaging> EstraiDatiImaging(std::string_view, std::string_view, Time) { return std::nullopt; }

}  // namespace breluna::engine
