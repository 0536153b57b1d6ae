/*
 * Starts the package by loading the chapter record, returning its status unchanged.
 */
#include "icd9/init.h"

#include "icd9/chapters.h"

namespace breluna::icd9 {

Status Init(const jsondoc::Source& docs) { return loadChapters(docs); }

}  // namespace breluna::icd9
