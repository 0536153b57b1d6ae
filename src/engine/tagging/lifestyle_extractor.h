// Lifestyle habits: declarations about the patient's smoking, alcohol, drugs and physical
// activity, one "abitudine" tag per habit and status a report states ("attivo", "pregresso",
// "no"). Only declarations count; a denied habit ("nega tabagismo") is itself information and
// gives "no"; habits of relatives, of hypotheses and of anti-sections give nothing.
//
//   for (auto& t : LifestyleTagsFromText(doc.Testo, doc.NomeFile, doc.DataDocumento)) tags.push_back(t);
//
// The vocabulary is lifestyle_keywords.json, read once at start-up.
#pragma once
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/tags.h"

namespace breluna::engine {

// The habit tags of a text, habits in the document's order; nothing when the extraction is
// disabled or the text is blank.
std::vector<ClinicalTag> LifestyleTagsFromText(std::string_view text, std::string_view source, Time date);

// Stage 2, step 40. Stops the start when the document does not parse ("lifestyle_keywords.json: "
// and the error), when a habit has a blank name, or when a status is not attivo, pregresso or no.
startup::LoadResult loadLifestyleKeywords(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
