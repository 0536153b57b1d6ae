// Documents compiled into the binary (rule tables, templates, the web page), read by name:
//   auto doc = embedded::Read("conditions.json");   // std::optional<std::string_view>
// Names: files of src/<subsystem>/data/ by bare name, "templates/<name>", "web/<path>".
// Nothing is ever looked up on disk.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace breluna::embedded {

struct Entry {
  const char* name;
  const char* begin;
  const char* end;
};

std::optional<std::string_view> Read(std::string_view name);
// All embedded names, sorted.
std::vector<std::string_view> Names();

namespace detail {
extern const Entry kEntries[];
extern const std::size_t kEntryCount;
}  // namespace detail

}  // namespace breluna::embedded
