// The one way embedded JSON documents are read.
//
// A loader asks for its document by name and turns it into its own read-only table once, at
// start-up or under a once-guard. It reads through the `Source` its start (or its caller) gives
// it, an empty one being the embedded set, so a test hands a loader a malformed or trimmed
// document without touching the shipped one. Keys beginning with "_" are commentary:
// loaders skip them (IsCommentKey) unless the document says otherwise.
//
//   auto doc = jsondoc::Load(docs, "text_filters.json");
//   if (!doc) { log::Printf("WARN: text_filters.json: %v", doc.error()); return; }   // optional
//   if (!doc) return Fail(Errorf("conditions.json: %v", doc.error()));               // core
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/msgfmt.h"

namespace breluna {

// Ordered, so that "in document order" holds when a loader walks an object.
using Json = nlohmann::ordered_json;

namespace jsondoc {

// Where documents come from. Documents a source returns nullopt for fall through to the
// embedded set; an empty source is the embedded set alone.
using Source = std::function<std::optional<std::string>(std::string_view name)>;

// The raw bytes of a document from `docs`.
std::optional<std::string> Raw(const Source& docs, std::string_view name);
// Parses a document. Errors: the parse error's text, or "documento non trovato" when absent.
Result<Json> Load(const Source& docs, std::string_view name);
// Load for documents that must be one JSON object; any other value is the error
// "atteso un oggetto JSON".
Result<Json> LoadObject(const Source& docs, std::string_view name);

// The same from the embedded set alone, for tables built at their first use that no start
// hands documents to.
std::optional<std::string> Raw(std::string_view name);
Result<Json> Load(std::string_view name);
Result<Json> LoadObject(std::string_view name);

// Parses a text (the same error texts as Load).
Result<Json> Parse(std::string_view text);

inline bool IsCommentKey(std::string_view key) { return !key.empty() && key.front() == '_'; }

// Typed reads that tolerate absent or mistyped keys with a default (loaders that must refuse a
// mistyped key check types themselves).
std::string GetString(const Json& obj, std::string_view key, std::string_view def = "");
double GetNumber(const Json& obj, std::string_view key, double def = 0);
long long GetInt(const Json& obj, std::string_view key, long long def = 0);
bool GetBool(const Json& obj, std::string_view key, bool def = false);
std::vector<std::string> GetStrings(const Json& obj, std::string_view key);
// The strings of a list, trimmed and lower-cased, empty ones dropped, as a set.
std::set<std::string> GetLowerSet(const Json& obj, std::string_view key);

// Strict reads for documents that must refuse a mistyped key. An absent or null key gives an
// empty result; a key of the wrong type is an error that names it ("%s: attesa una lista",
// "%s: attesa una lista di testi", "%s: atteso un oggetto", "%s.%s: atteso un testo").
Result<std::vector<std::string>> ReadStringList(const Json& obj, std::string_view key);
// An optional text member into `out`: absent or null leaves `out` as it is; another type is the
// error "%s: atteso un testo".
Status ReadText(const Json& obj, const char* key, std::string& out);
// The same for an integer ("%s: atteso un intero") and a boolean ("%s: atteso un booleano").
Status ReadInt(const Json& obj, const char* key, int& out);
Status ReadBool(const Json& obj, const char* key, bool& out);
Result<std::map<std::string, std::string>> ReadStringMap(const Json& obj, std::string_view key);
// A list of records under `key`, each read by readOne(element, index) → Result<T>; the first
// record that fails fails the list. An absent or null key gives an empty list.
template <class ReadOne>
auto ReadRecordList(const Json& obj, std::string_view key, ReadOne&& readOne)
    -> Result<std::vector<typename std::invoke_result_t<ReadOne&, const Json&, size_t>::value_type>> {
  std::vector<typename std::invoke_result_t<ReadOne&, const Json&, size_t>::value_type> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Sprintf("%s: attesa una lista", key));
  for (size_t i = 0; i < it->size(); ++i) {
    auto r = readOne((*it)[i], i);
    if (!r) return Fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace jsondoc

// Writers for records whose keys are left out when empty (empty text or list, false, zero).
inline void PutIfNotEmpty(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
inline void PutIfNotEmpty(Json& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = v;
}
inline void PutIfNotEmpty(Json& j, const char* key, bool v) {
  if (v) j[key] = true;
}
inline void PutIfNotEmpty(Json& j, const char* key, long long v) {
  if (v != 0) j[key] = v;
}
inline void PutIfNotEmpty(Json& j, const char* key, int v) { PutIfNotEmpty(j, key, static_cast<long long>(v)); }
inline void PutIfNotEmpty(Json& j, const char* key, long v) { PutIfNotEmpty(j, key, static_cast<long long>(v)); }
inline void PutIfNotEmpty(Json& j, const char* key, double v) {
  if (v != 0) j[key] = v;
}

// Serialises JSON as valid UTF-8 (invalid bytes become U+FFFD). indent < 0: compact.
std::string DumpJSON(const Json& j, int indent = -1);
// The same, with "<", ">" and "&" escaped as \u003c, \u003e, \u0026 (for JSON embedded in a page).
std::string DumpJSONForPage(const Json& j);

}  // namespace breluna
