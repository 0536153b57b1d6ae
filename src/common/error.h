// Errors as values. An operation that can fail returns Result<T>: the value, or an Error that
// carries a message, a kind and, when it wraps another error, that cause.
//
//   Result<int> r = Parse(x);
//   if (!r) return std::unexpected(Errorf("lettura %s: %w", name, r.error()));
//   if (r.error().kind == ErrorKind::TooLarge) ...   // never the message's words
//
// The message is the Italian text people read; code that must tell failures apart reads the
// kind, which the place that makes the error sets and an error that wraps it keeps.
#pragma once
#include <expected>
#include <memory>
#include <string>

namespace breluna {

// The failures some caller answers differently; everything else is Other.
enum class ErrorKind {
  Other,
  Cancelled,         // the work was cancelled (common/cancel.h)
  TooLarge,          // a file or an input over its size limit
  FolderUnreadable,  // a folder that cannot be listed
  NoReadableReport,  // a folder none of whose reports gives text
};

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;  // the wrapped error, when made with %w
  ErrorKind kind = ErrorKind::Other;   // the wrapped error's, when made with %w

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(ErrorKind k, std::string msg) : message(std::move(msg)), kind(k) {}
  Error(std::string msg, Error wrapped)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(wrapped))), kind(cause->kind) {}

  const std::string& what() const { return message; }
  // The innermost wrapped error (the error itself when it wraps nothing).
  const Error& Root() const { return cause ? cause->Root() : *this; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string msg) { return std::unexpected(Error(std::move(msg))); }
inline std::unexpected<Error> Fail(ErrorKind kind, std::string msg) { return std::unexpected(Error(kind, std::move(msg))); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace breluna
