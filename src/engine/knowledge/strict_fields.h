// Typed reads of one JSON object's keys for loaders whose documents must refuse a key of the
// wrong type ("does not parse" includes a text where a number belongs). An absent or null key
// keeps the field's zero value; the first mistyped key is remembered and named in the error:
//
//   FieldReader r(row, "score_alerts");
//   r.Read("threshold", rule.Threshold);
//   r.Read("message", rule.Message);
//   if (auto s = r.Done(); !s) return startup::DocumentFailed(s.error());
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

}  // namespace breluna::engine
