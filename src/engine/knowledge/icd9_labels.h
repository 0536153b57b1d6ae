// Official ICD-9-CM labels: the official Italian description of every ICD-9-CM diagnosis code
// (2007 Italian version, Ministero della Salute), for codes that no catalogue condition carries.
//
//   ICD9OfficialLabel(" v85.51 ")  // the description of "V85.51"
//   ICD9OfficialLabel("25000")     // "": codes are matched as written, no dot is added
//
// The table is the embedded text `icd9cm_descrizioni.csv` (built by tools/data/gen_public_tables.py):
// a header line "icd9cm;descrizione";; and one line per code, "code;description";;, semicolon
// separated as a spreadsheet exports it. The catalogue loading step parses it once into a map
// from the upper-cased code to its description; lines that do not fit are skipped in silence.
// Until then every lookup answers "". Afterwards the map is only read, without locks.
//
// Descriptions keep the official upper case. A description may still hold a stray Windows-1252
// byte from 0x80 to 0x9F (0x92 for the apostrophe in exports of the table); such a byte becomes
// its character in UTF-8, while characters already written in UTF-8 and every other byte are
// kept as stored.
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The embedded table's name.
inline constexpr std::string_view kICD9LabelsDocument = "icd9cm_descrizioni.csv";

// Stage 1 of the module: builds the Windows-1252 table and drops any label table, so that
// lookups answer "" until loadICD9Labels runs.
startup::LoadResult initICD9Labels();

// Builds the label table from the embedded text. Never fails; an absent text gives an empty table.
startup::LoadResult loadICD9Labels(const jsondoc::Source& docs = {});

// The official description of the code (trimmed, upper-cased, otherwise as written), or "" when
// the table does not hold it or has not been built.
std::string ICD9OfficialLabel(std::string_view code);

}  // namespace breluna::engine
