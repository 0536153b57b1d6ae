// A ZIP archive open for reading (RAII over libzip): entries by index in archive order, each
// read through a byte limit so that a compressed bomb cannot grow past it.
//
//   auto zip = ZipArchive::Open(path);
//   if (!zip) return Errorf("apertura ZIP fallita: %v", zip.error());
//   for (int64_t i = 0; i < zip->Count(); ++i) { zip->Name(i); zip->Read(i, limit); }
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

struct zip;

namespace breluna::parser {

class InflateBudget;

class ZipArchive {
 public:
  static Result<ZipArchive> Open(const std::string& path);
  ZipArchive(ZipArchive&& o) noexcept : za_(o.za_) { o.za_ = nullptr; }
  ZipArchive& operator=(ZipArchive&& o) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  int64_t Count() const;
  // The entry's name as UTF-8 ("" when it cannot be read).
  std::string Name(int64_t index) const;
  // The uncompressed size the archive declares for the entry, when it declares one.
  std::optional<uint64_t> DeclaredSize(int64_t index) const;
  // At most `limit` bytes of the entry's content; longer content is cut there without error.
  // Every byte read is charged to `budget` when one is given: a read that would pass it fails
  // (the budget tells it is exceeded). A read whose work is cancelled or out of time fails too.
  Result<std::string> Read(int64_t index, uint64_t limit, InflateBudget* budget = nullptr) const;

 private:
  explicit ZipArchive(zip* za) : za_(za) {}
  zip* za_ = nullptr;
};

}  // namespace breluna::parser
