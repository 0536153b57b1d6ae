// The therapy and procedure vocabulary: the keywords that reveal a therapy class or a procedure
// in a report (therapy_keywords.json, procedure_keywords.json) and the ATC prefixes that give
// the therapy class of a coded drug (atc_mapping.json).
//
// The three loaders run once at start-up (catalogue loading steps 3, 4 and 10); afterwards the
// tables are only read. The tagger walks both keyword lists over every report through the
// keyword indexes built here, one scan per document:
//
//   KeywordHits hits = therapyKeywordIndex().Scan(lower);
//   for (const auto& k : therapyKeywords()) ... hits.Occurrences(k.Keyword) ...
//   std::string cls = GetATCClass("B01AC06");        // "antiaggregante"
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/knowledge/keyword_index.h"

namespace breluna::engine {

struct therapyKeyword {
  std::string Nome;     // internal therapy class, snake_case
  std::string Keyword;  // phrase or drug name, lower-cased at load
  std::string Tipo;     // kind of treatment, or empty
};

struct procedureKeyword {
  std::string Nome;
  std::string Keyword;  // lower-cased at load
};

// The records in document order.
const std::vector<therapyKeyword>& therapyKeywords();
// Keyword with blanks as "_", lower-cased -> class; only where that differs from the class
// name; a later record replaces an earlier one.
const std::map<std::string, std::string>& therapyClassByKeyword();
// Class -> kind of treatment, from the records that give one; a later record wins.
const std::map<std::string, std::string>& therapyKindByClass();
const std::vector<procedureKeyword>& procedureKeywords();
// Upper-case ATC prefix (3 to 5 characters) -> therapy class.
const std::map<std::string, std::string>& atcClassByPrefix();

// The keywords of each list, indexed for one scan per document (built by the loaders).
const KeywordIndex& therapyKeywordIndex();
const KeywordIndex& procedureKeywordIndex();

startup::LoadResult loadTherapyKeywords(const jsondoc::Source& docs = {});
startup::LoadResult loadProcedureKeywords(const jsondoc::Source& docs = {});
startup::LoadResult loadATCMapping(const jsondoc::Source& docs = {});

// The therapy class of an ATC code: its longest known prefix, from the whole code down to three
// characters, after upper-casing; "" for a code of two bytes or fewer or when no prefix is known.
// No trimming: " C09AA05" finds nothing.
std::string GetATCClass(std::string_view atc);

}  // namespace breluna::engine
