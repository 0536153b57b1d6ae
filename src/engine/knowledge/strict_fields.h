// Typed reads of one JSON object's keys for loaders whose documents must refuse a key of the
// wrong type ("does not parse" includes a text where a number belongs). An absent or null key
// keeps the field's zero value; the first mistyped key is remembered and named in the error:
//
//   FieldReader r(row, "score_alerts");
//   r.Read("threshold", rule.Threshold);
//   r.Read("message", rule.Message);
//   if (auto s = r.Done(); !s) return startup::DocumentFailed(s.error());
//
// Lists of objects read the same way, each element by a decoder or by a FieldReader:
//
//   auto rows = ReadRows<alertTrendRule>(doc, "trend_rules", [](FieldReader& r, alertTrendRule& t) {
//     r.Read("lab", t.Lab);
//   });
#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

class FieldReader {
 public:
  FieldReader(const Json& obj, std::string_view where) : obj_(obj), where_(where) {}

  template <class T>
  void Read(const char* key, T& out) {
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return;
    const Json& v = *it;
    if constexpr (std::is_same_v<T, std::string>) {
      if (v.is_string()) out = v.get<std::string>();
      else fail(key, "atteso un testo");
    } else if constexpr (std::is_same_v<T, bool>) {
      if (v.is_boolean()) out = v.get<bool>();
      else fail(key, "atteso un booleano");
    } else if constexpr (std::is_integral_v<T>) {
      if (v.is_number_integer()) out = v.get<T>();
      else fail(key, "atteso un intero");
    } else if constexpr (std::is_floating_point_v<T>) {
      if (v.is_number()) out = v.get<T>();
      else fail(key, "atteso un numero");
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      auto l = jsondoc::ReadStringList(obj_, key);
      if (l) out = std::move(*l);
      else if (err_.empty()) err_ = Sprintf("%s: %s", where_, l.error().message);
    } else {
      static_assert(sizeof(T) == 0, "unsupported field type");
    }
  }

  Status Done() const {
    if (err_.empty()) return {};
    return Fail(err_);
  }

 private:
  void fail(const char* key, const char* what) {
    if (err_.empty()) err_ = Sprintf("%s.%s: %s", where_, key, what);
  }
  const Json& obj_;
  std::string where_;
  std::string err_;
};

// The objects of the list under `key`, each decoded by `decode` (const Json& → Result<T>), in
// order. An absent or null key gives an empty list; a key that is not a list of objects, or an
// element that does not decode, is an error.
template <class T, class Decode>
Result<std::vector<T>> ReadObjectList(const Json& obj, const char* key, Decode decode) {
  std::vector<T> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Sprintf("%s: attesa una lista", key));
  for (const auto& j : *it) {
    if (!j.is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
    Result<T> v = decode(j);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

// ReadObjectList whose elements fill a T through a FieldReader (`fill(FieldReader&, T&)`).
template <class T, class Fill>
Result<std::vector<T>> ReadRows(const Json& obj, const char* key, Fill fill) {
  return ReadObjectList<T>(obj, key, [&](const Json& j) -> Result<T> {
    FieldReader r(j, key);
    T v;
    fill(r, v);
    if (auto s = r.Done(); !s) return std::unexpected(s.error());
    return v;
  });
}

}  // namespace breluna::engine
