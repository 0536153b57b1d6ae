/*
 * Reads ZIP archives through libzip, with one movable object owning the open handle and entries
 * addressed by index. Content is inflated in chunks of up to 64 KiB, and cancellation, the
 * caller's byte limit and the optional shared budget are checked as the chunks come, so a small
 * entry that inflates hugely is stopped early whatever its header declares.
 */
#include "parser/zip_archive.h"

#include <algorithm>
#include <optional>

#include <zip.h>

#include "common/cancel.h"
#include "common/msgfmt.h"
#include "parser/read_budget.h"

namespace breluna::parser {

namespace {
// A failed zip_open gives only a code and no handle to ask, so the text is built from the code and
// copied before zip_error_fini releases it.
std::string ZipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string s = zip_error_strerror(&err);
  zip_error_fini(&err);
  return s;
}

struct FileCloser {
  zip_file_t* f;
  ~FileCloser() {
    if (f) zip_fclose(f);
  }
};
}  // namespace

Result<ZipArchive> ZipArchive::Open(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) return Fail(ZipErrorText(code));
  return ZipArchive(za);
}

ZipArchive& ZipArchive::operator=(ZipArchive&& o) noexcept {
  if (this != &o) {
    // The archive held so far is closed without writing; nulling the source afterwards keeps its
    // destructor from closing the same handle twice.
    if (za_) zip_discard(za_);
    za_ = o.za_;
    o.za_ = nullptr;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (za_) zip_discard(za_);
}

int64_t ZipArchive::Count() const { return za_ ? zip_get_num_entries(za_, 0) : 0; }

std::string ZipArchive::Name(int64_t index) const {
  const char* name = zip_get_name(za_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
  return name ? name : "";
}

std::optional<uint64_t> ZipArchive::DeclaredSize(int64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
  // libzip marks which fields it filled in, so size means something only when this bit is set.
  if (!(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return st.size;
}

Result<std::string> ZipArchive::Read(int64_t index, uint64_t limit, InflateBudget* budget) const {
  FileCloser f{zip_fopen_index(za_, static_cast<zip_uint64_t>(index), 0)};
  if (!f.f) return Fail(zip_strerror(za_));
  std::string out;
  // The declared size is only a hint: the read stops at the limit whatever the header says.
  uint64_t reserve = std::min<uint64_t>(DeclaredSize(index).value_or(0), limit);
  if (budget) reserve = std::min(reserve, budget->Left());
  out.reserve(static_cast<size_t>(reserve));
  char buf[64 * 1024];
  while (out.size() < limit) {
    if (WorkInterrupted()) return Fail(readInterruptedReason());
    // With a limit of 100000, a full first chunk of 65536 leaves a second request of 34464.
    zip_uint64_t want = std::min<uint64_t>(sizeof buf, limit - out.size());
    zip_int64_t n = zip_fread(f.f, buf, want);
    if (n < 0) return Fail(zip_file_strerror(f.f));
    if (n == 0) break;
    if (budget && !budget->Take(static_cast<uint64_t>(n))) return Fail(packageOverBudgetReason());
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace breluna::parser
