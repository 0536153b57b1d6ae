// The transport-free request and answer of the local API: whatever carries the page's requests
// (the headless server, later the window's shell) turns them into a Request, calls the handler
// and writes the Response back. The body is a stream, so uploads never sit in memory whole.
//
//   Request r{.method = "POST", .path = "/api/open", .body = BodyFromString(R"({"dir":"/p"})")};
//   Response a = api.Handle(r);
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace breluna::app {

// Pushes the body to the sink chunk by chunk; the sink returns false to stop early. Returns false
// when the transport failed to read.
using BodySink = std::function<bool(const char* data, size_t len)>;
using BodyStream = std::function<bool(const BodySink& sink)>;

BodyStream BodyFromString(std::string body);

struct Request {
  std::string method = "GET";
  std::string path;
  std::multimap<std::string, std::string> query;    // decoded
  std::multimap<std::string, std::string> headers;  // names lower-case
  BodyStream body;
  // Stops when the client has gone away (closed its connection) before the answer: work done
  // only for this answer may end. The transport sets it; by default it never stops.
  std::stop_token clientGone;

  // The first value, or "" when absent.
  std::string Query(std::string_view key) const;
  std::string Header(std::string_view lowerName) const;
  bool HasHeader(std::string_view lowerName) const;
};

// A part of a file on disk to send as the body.
struct FileBody {
  std::string path;
  uint64_t offset = 0, length = 0;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<FileBody> file;  // when set, the body is this part of the file

  std::string Header(std::string_view name) const;
};

// The text percent-encoded for a query value (everything but letters, digits and "-._~").
std::string QueryEscape(std::string_view s);

}  // namespace breluna::app
