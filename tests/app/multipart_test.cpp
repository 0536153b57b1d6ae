#include "app/multipart.h"

#include <gtest/gtest.h>

namespace breluna::app {
namespace {

struct Parsed {
  std::vector<std::string> parts;  // "name|filename|content"
  bool ok = false;
  std::string error;
};

// Feeds the body in chunks of `chunk` bytes, so delimiters straddle every possible cut.
Parsed Parse(const std::string& body, size_t chunk, std::string boundary = "B0und") {
  Parsed out;
  MultipartReader r(boundary, {.onPart =
                                   [&](const std::string& n, const std::string& f) {
                                     out.parts.push_back(n + "|" + f + "|");
                                     return true;
                                   },
                               .onData =
                                   [&](const char* p, size_t n) {
                                     out.parts.back().append(p, n);
                                     return true;
                                   },
                               .onPartEnd = [] { return true; }});
  bool fed = true;
  for (size_t i = 0; fed && i < body.size(); i += chunk) fed = r.Feed(body.data() + i, std::min(chunk, body.size() - i));
  out.ok = fed && r.Finish();
  out.error = r.error();
  return out;
}

TEST(MultipartReaderTest, PartsSurviveAnyChunking) {
  const std::string body =
      "preambolo\r\n--B0und\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a;b \\\"c\\\".pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n%PDF\r\n--B0un quasi delimitatore\r\n\r\n--B0und\r\n"
      "content-disposition: form-data; name=paths\r\n\r\n[\"/x\"]\r\n--B0und--\r\nepilogo";
  const std::vector<std::string> want = {"files|a;b \"c\".pdf|%PDF\r\n--B0un quasi delimitatore\r\n", "paths||[\"/x\"]"};
  for (size_t chunk : {1, 2, 3, 7, 11, 64, 4096}) {
    Parsed p = Parse(body, chunk);
    EXPECT_TRUE(p.ok) << chunk << " " << p.error;
    EXPECT_EQ(p.parts, want) << chunk;
  }
}

TEST(MultipartReaderTest, MalformedBodies) {
  struct Case {
    std::string name, body;
  } cases[] = {
      {"no closing delimiter", "--B0und\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx"},
      {"no disposition", "--B0und\r\nContent-Type: text/plain\r\n\r\nx\r\n--B0und--"},
      {"endless headers", "--B0und\r\nX: " + std::string(20000, 'h')},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(Parse(c.body, 5).ok) << c.name;
}

TEST(MultipartReaderTest, BoundaryOfContentType) {
  struct Case {
    std::string type;
    std::optional<std::string> want;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b\"", "a b"},
      {"application/json", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MultipartReader::BoundaryOf(c.type), c.want) << c.type;
}

}  // namespace
}  // namespace breluna::app
