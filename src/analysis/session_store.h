// The last-analysis store: what the latest analysis published, for the whole process. The
// document registry issues the document ids ("d" and 12 lower-case hexadecimal digits) and maps
// each to the document's path; beside it the cleaned texts of the documents, the retained
// profile with its printed form, and the condition names with the numeric laboratory values.
//
//   clearDocRegistry(); clearDocTexts();
//   std::string id = registerDoc(dir + "/" + name);
//   setDocText(id, cleanedText(doc.Testo));
//
// Each item sits under its own reader-writer lock (the profile and its text share one, the
// condition names and values share another); overlapping analyses interleave their writes and
// the last writer of an item wins. An id is unique within one analysis; ids of earlier
// analyses may recur.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::analysis {

// Issues a new id for the path and records it. Ids come from the system's cryptographic random
// source (from the clock when that fails) and are redrawn on a collision, up to 10 times.
std::string registerDoc(const std::string& path);
void clearDocRegistry();
void clearDocTexts();
void setDocText(const std::string& id, const std::string& text);

void setSessionProfile(std::shared_ptr<const engine::ClinicalProfile> profile);
void setSessionProfileText(const std::string& text);
// Stores copies of the names and of the values (none for a missing one).
void setSessionConditions(const std::vector<std::string>* names, const std::map<std::string, double>* labValues);

// The number at the start of each laboratory value (blanks skipped; a point is read, a comma
// ends the number), by name, when above 0; a later value of a name replaces an earlier one.
// "7,2" gives 7; "<5" gives nothing.
std::map<std::string, double> numericLabValues(const std::vector<engine::ProfiloValore>& values);

// Read access, for the document viewer and tests.
std::optional<std::string> docPath(const std::string& id);
std::optional<std::string> docText(const std::string& id);
size_t registrySize();
std::shared_ptr<const engine::ClinicalProfile> sessionProfile();
std::string sessionProfileText();
std::vector<std::string> sessionConditionNames();
std::map<std::string, double> sessionLabValues();

namespace detail {
// The 6 random bytes of one id draw; tests replace it to force collisions or a failing source.
using RandomSource = bool (*)(unsigned char* out, int n);
RandomSource SetRandomSource(RandomSource fn);  // returns the previous one
}  // namespace detail

}  // namespace breluna::analysis
