/*
 * Backs requests and answers with in-memory bodies, header and query lookups, and
 * percent-encoding.
 */
#include "app/http.h"

#include <strings.h>

#include <cctype>

namespace breluna::app {

BodyStream BodyFromString(std::string body) {
  // The closure owns the text, so the stream can outlive the caller's string; an empty body never
  // reaches the sink.
  return [body = std::move(body)](const BodySink& sink) {
    if (!body.empty()) sink(body.data(), body.size());
    return true;
  };
}

std::string Request::Query(std::string_view key) const {
  auto it = query.find(std::string(key));
  return it == query.end() ? "" : it->second;
}

std::string Request::Header(std::string_view lowerName) const {
  auto it = headers.find(std::string(lowerName));
  return it == headers.end() ? "" : it->second;
}

bool Request::HasHeader(std::string_view lowerName) const { return headers.count(std::string(lowerName)) > 0; }

std::string Response::Header(std::string_view name) const {
  // Names keep their case here, unlike a request's, so the scan ignores case; the first match
  // wins.
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  return "";
}

std::string QueryEscape(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since a negative char would break isalnum and the index below: byte 0xC3 gives
  // "%C3".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace breluna::app
