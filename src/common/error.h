// Errors as values. An operation that can fail returns Result<T>: the value, or an Error that
// carries a message and, when it wraps another error, that cause.
//
//   Result<int> r = Parse(x);
//   if (!r) return std::unexpected(Errorf("lettura %s: %w", name, r.error()));
#pragma once
#include <expected>
#include <memory>
#include <string>

namespace breluna {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;  // the wrapped error, when made with %w

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error wrapped)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(wrapped))) {}

  const std::string& what() const { return message; }
  // The innermost wrapped error (the error itself when it wraps nothing).
  const Error& Root() const { return cause ? cause->Root() : *this; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string msg) { return std::unexpected(Error(std::move(msg))); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace breluna
