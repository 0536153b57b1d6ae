/*
 * Fetches JSON documents, parses them and reads typed members out of them. A load takes the bytes
 * from Raw and hands them to Parse, which turns the parser's exceptions into error values. The Get
 * functions answer a missing or mistyped key with a default or an empty result, while the Read
 * functions report a mistyped one as an error. The dump functions turn values back into text.
 */
#include "common/jsondoc.h"

#include "common/embedded.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna {
namespace jsondoc {

std::optional<std::string> Raw(std::string_view name) {
  if (auto e = embedded::Read(name)) return std::string(*e);
  return std::nullopt;
}

std::optional<std::string> Raw(const Source& docs, std::string_view name) {
  // Calling an empty std::function would throw, hence the outer test. The inner one checks
  // presence only: an empty string from the source counts as found and is not looked up again.
  if (docs) {
    if (auto r = docs(name)) return r;
  }
  return Raw(name);
}

Result<Json> Load(const Source& docs, std::string_view name) {
  auto raw = Raw(docs, name);
  if (!raw) return Fail("documento non trovato");
  return Parse(*raw);
}

Result<Json> LoadObject(const Source& docs, std::string_view name) {
  auto doc = Load(docs, name);
  // A failed load passes through with its own error.
  if (doc && !doc->is_object()) return Fail("atteso un oggetto JSON");
  return doc;
}

Result<Json> Parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Fail(e.what());
  }
}

Result<Json> Load(std::string_view name) { return Load(Source{}, name); }

Result<Json> LoadObject(std::string_view name) { return LoadObject(Source{}, name); }

std::string GetString(const Json& obj, std::string_view key, std::string_view def) {
  if (!obj.is_object()) return std::string(def);
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::string(def);
  return it->get<std::string>();
}
double GetNumber(const Json& obj, std::string_view key, double def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return def;
  return it->get<double>();
}
long long GetInt(const Json& obj, std::string_view key, long long def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return def;
  // A fraction is cut towards zero, so 2.9 gives 2 and -2.9 gives -2; integers avoid the detour
  // through double, which loses digits above 2^53.
  return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}
bool GetBool(const Json& obj, std::string_view key, bool def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return def;
  return it->get<bool>();
}
std::vector<std::string> GetStrings(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  if (!obj.is_object()) return out;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return out;
  // Elements of other types are dropped: ["a", 1, "b"] gives a and b, where ReadStringList would
  // fail.
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

std::set<std::string> GetLowerSet(const Json& obj, std::string_view key) {
  std::set<std::string> out;
  for (const auto& s : GetStrings(obj, key)) {
    std::string v = text::ToLower(text::TrimSpace(s));
    if (!v.empty()) out.insert(std::move(v));
  }
  return out;
}

Status ReadText(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  // find on a value that is not an object yields end(), so such a value counts as an absent key.
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(Sprintf("%s: atteso un testo", key));
  out = it->get<std::string>();
  return {};
}

Status ReadInt(const Json& obj, const char* key, int& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // A number written as 3.0 is parsed as a float and refused here, though GetInt would return 3.
  if (!it->is_number_integer()) return Fail(Sprintf("%s: atteso un intero", key));
  out = it->get<int>();
  return {};
}

Status ReadBool(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Fail(Sprintf("%s: atteso un booleano", key));
  out = it->get<bool>();
  return {};
}

Result<std::vector<std::string>> ReadStringList(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Sprintf("%s: attesa una lista", key));
  for (const auto& v : *it) {
    if (!v.is_string()) return Fail(Sprintf("%s: attesa una lista di testi", key));
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<std::map<std::string, std::string>> ReadStringMap(const Json& obj, std::string_view key) {
  std::map<std::string, std::string> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  for (const auto& [k, v] : it->items()) {
    if (!v.is_string()) return Fail(Sprintf("%s.%s: atteso un testo", key, k));
    // Keys starting with "_" are kept like the others, and the result is sorted by key, not in
    // document order.
    out[k] = v.get<std::string>();
  }
  return out;
}

}  // namespace jsondoc

std::string DumpJSON(const Json& j, int indent) {
  // Without the replace handler, dump throws on invalid UTF-8; the false leaves letters such as è
  // unescaped.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string DumpJSONForPage(const Json& j) {
  std::string s = DumpJSON(j);
  std::string out;
  // Each escape turns one byte into six, so 16 spare bytes cover three of them; beyond that the
  // string reallocates.
  out.reserve(s.size() + 16);
  // Inside JSON strings only; outside strings these characters never occur in JSON.
  for (char c : s) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace breluna
