// The medical taxonomy: stems of specialty names mapped to the canonical specialty, and the
// words of imaging modalities mapped to the canonical modality, from `medical_taxonomy.json`.
//
//   specialita:        "cardiologic" -> "cardiologia", "nefro" -> "nefrologia" …
//   modalita_imaging:  "tac" -> "TC", "angio tc" -> "angio-TC", "densitometria" -> "MOC" …
//
// The maps are kept as parsed; how a key is matched (prefix of a word, longest key first, or the
// whole word) is decided by the reader: the specialty normaliser of specialist visits and the
// modality extractor of imaging reports. Filled by the module's start-up step, then only read.
#pragma once
#include <map>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

extern std::map<std::string, std::string> medicalSpecialita;       // stem -> canonical specialty
extern std::map<std::string, std::string> medicalModalitaImaging;  // word -> canonical modality

// Parses `medical_taxonomy.json` and replaces both maps. A document that does not parse, or a
// map that is not an object of texts, is a document failure: the start stops with
// "medical_taxonomy.json: %v" and both maps stay empty.
startup::LoadResult loadMedicalTaxonomy(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
