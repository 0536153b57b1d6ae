// A streaming reader of multipart/form-data bodies: bytes are pushed in as they arrive and each
// part's content goes straight to the handler, so a large upload never sits in memory. Both
// transports feed the upload route through it.
//
//   auto b = MultipartReader::BoundaryOf(contentType);       // nullopt: not a multipart form
//   MultipartReader r(*b, handler);
//   body([&](const char* p, size_t n) { return r.Feed(p, n); });
//   if (!r.Finish()) return r.error();
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace breluna::app {

class MultipartReader {
 public:
  struct Handler {
    // A new part with its form name and file name ("" for a plain field). False stops reading.
    std::function<bool(const std::string& name, const std::string& filename)> onPart;
    std::function<bool(const char* data, size_t len)> onData;
    std::function<bool()> onPartEnd;
  };

  // The boundary of a "multipart/form-data; boundary=..." content type.
  static std::optional<std::string> BoundaryOf(std::string_view contentType);

  MultipartReader(std::string boundary, Handler handler);

  // False on a malformed body or when the handler stopped; error() then tells which.
  bool Feed(const char* data, size_t len);
  // True when the closing boundary was read.
  bool Finish();
  const std::string& error() const { return error_; }
  // True when the handler, not the body, stopped the reading.
  bool stoppedByHandler() const { return stopped_; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Body, Done, Failed };
  bool fail(std::string msg);
  bool step();

  std::string delimiter_;  // "\r\n--" + boundary
  Handler h_;
  std::string buf_;
  State state_ = State::Preamble;
  std::string error_;
  bool stopped_ = false;
};

}  // namespace breluna::app
