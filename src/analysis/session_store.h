// The last-analysis store: what the latest finished analysis published, for the whole process.
// An analysis fills its own SessionRecord while it runs (the document registry, which issues
// the document ids, "d" and 12 lower-case hexadecimal digits, and maps each to the document's
// path; the cleaned texts of the documents; the retained profile with its printed form; the
// condition names with the numeric laboratory values) and publishes it whole when it ends:
//
//   SessionRecord session;
//   std::string id = session.registerDoc(dir + "/" + name);
//   session.setDocText(id, cleanedText(doc.Testo));
//   ...
//   publishSession(std::move(session));
//
// Readers see the last published record, never one being filled: two analyses at once cannot
// mix their documents, and the later to finish wins whole. An id is unique within one record;
// ids of earlier analyses may recur.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::analysis {

class SessionRecord {
 public:
  // Issues a new id for the path and records it. Ids come from the system's cryptographic
  // random source (from the clock when that fails) and are redrawn on a collision, up to 10
  // times.
  std::string registerDoc(const std::string& path);
  void setDocText(const std::string& id, const std::string& text);
  void setProfile(std::shared_ptr<const engine::ClinicalProfile> profile, std::string text);
  // Stores the names and the numeric laboratory values of the retained profile.
  void setConditions(std::vector<std::string> names, std::map<std::string, double> labValues);

 private:
  friend struct SessionReader;
  std::map<std::string, std::string> registry_;  // id -> path
  std::map<std::string, std::string> texts_;     // id -> cleaned text
  std::shared_ptr<const engine::ClinicalProfile> profile_;
  std::string profileText_;
  std::vector<std::string> conditionNames_;
  std::map<std::string, double> labValues_;
};

// Replaces the published record with this one, whole, unless the run that filled it was
// cancelled (stop requested): a cancelled run publishes nothing, so it never replaces the record
// of the run that superseded it. Returns whether it published.
bool publishSession(SessionRecord record, std::stop_token stop = {});

// The number at the start of each laboratory value (blanks skipped; a point is read, a comma
// ends the number), by name, when above 0; a later value of a name replaces an earlier one.
// "7,2" gives 7; "<5" gives nothing.
std::map<std::string, double> numericLabValues(const std::vector<engine::ProfiloValore>& values);

// Read access to the published record, for the document viewer and tests.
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
