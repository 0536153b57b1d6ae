// The chapters and blocks of the ICD-9-CM classification (Italian version 2007), diagnoses and
// procedures, from the embedded document `icd9_chapters.json`. Parsed once when the package
// starts (Init); a document that does not parse stops the start with
// "icd9: cannot parse embedded chapters JSON: %v". Kept for reference: no step of the analysis
// consults it.
//
//   for (const auto& ch : Chapters().Diagnoses.Chapters) ... ch.Code ("001-139"), ch.Blocks ...
#pragma once
#include <string>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"

namespace breluna::icd9 {

inline constexpr const char* kChaptersDocument = "icd9_chapters.json";

struct Block {
  std::string Code;  // a range of categories, e.g. "001-009", "042-042", "01-01"
  std::string Label;
};

struct Chapter {
  std::string Code;  // its first and last category joined by a hyphen
  std::string Label;
  std::vector<Block> Blocks;
};

struct ChapterList {
  std::vector<Chapter> Chapters;
};

struct chapterFile {
  ChapterList Diagnoses;
  ChapterList Procedures;
};

// Parses the chapters document into the package's record; called by Init.
Status loadChapters(const jsondoc::Source& docs = {});

// The parsed record (empty before loadChapters).
const chapterFile& Chapters();

}  // namespace breluna::icd9
