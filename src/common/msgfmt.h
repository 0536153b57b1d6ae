// Message formatting with printf-style verbs, so messages are written as the system's texts
// read ("[CDA2] %s: %s (%d obs)"):
//   %s the text as is; %d a decimal integer; %v a value's natural form (lists as [a b c],
//   booleans as true/false, floats in their shortest exact form); %q a double-quoted string
//   with escapes; %w an Error's message (Errorf keeps the error as the cause); %% a percent.
//   Flags, width and precision work as in printf for numbers ("%.1f", "%02d", "%5d") and as
//   padding for texts ("%-10s").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"

namespace breluna {

// One formatted argument, converted up front. Formatting is for messages and logs, never
// hot loops, so the simple representation is fine.
struct FmtArg {
  enum class Kind { Text, Int, Uint, Float, Bool, List, Err, Null };
  Kind kind = Kind::Null;
  std::string text;  // Text; natural form for List
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool b = false;
  const Error* err = nullptr;
};

std::string QuoteGo(std::string_view s);
std::string FormatFloatShortest(double v);

namespace fmtdetail {
FmtArg Make(std::string_view s);
inline FmtArg Make(const std::string& s) { return Make(std::string_view(s)); }
inline FmtArg Make(const char* s) { return Make(std::string_view(s ? s : "")); }
FmtArg Make(bool b);
FmtArg Make(double f);
inline FmtArg Make(float f) { return Make(double(f)); }
FmtArg Make(const Error& e);
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>)
FmtArg Make(T v) {
  FmtArg a;
  a.kind = FmtArg::Kind::Int;
  a.i = v;
  return a;
}
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
FmtArg Make(T v) {
  FmtArg a;
  a.kind = FmtArg::Kind::Uint;
  a.u = v;
  return a;
}
std::string Natural(const FmtArg& a);
template <class T>
FmtArg Make(const std::vector<T>& list) {
  FmtArg a;
  a.kind = FmtArg::Kind::List;
  // Built in a local and moved in: g++ 12 at -O3 warns falsely on appends to the member.
  std::string text(1, '[');
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) text += ' ';
    text += Natural(Make(list[k]));
  }
  text += ']';
  a.text = std::move(text);
  return a;
}
template <class T>
FmtArg Make(const std::optional<T>& o) {
  if (!o) return FmtArg{};
  return Make(*o);
}
std::string Format(std::string_view fmt, const FmtArg* args, size_t n, const Error** wrapped);
}  // namespace fmtdetail

template <class... A>
std::string Sprintf(std::string_view fmt, const A&... args) {
  FmtArg arr[sizeof...(A) + 1] = {fmtdetail::Make(args)...};
  return fmtdetail::Format(fmt, arr, sizeof...(A), nullptr);
}

// Errorf formats a message; when the format holds %w the matching Error becomes the cause.
template <class... A>
Error Errorf(std::string_view fmt, const A&... args) {
  FmtArg arr[sizeof...(A) + 1] = {fmtdetail::Make(args)...};
  const Error* wrapped = nullptr;
  std::string msg = fmtdetail::Format(fmt, arr, sizeof...(A), &wrapped);
  if (wrapped) return Error(std::move(msg), *wrapped);
  return Error(std::move(msg));
}

}  // namespace breluna
