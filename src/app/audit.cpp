#include "app/audit.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/timeutil.h"

namespace breluna::app::audit {
namespace {

std::string Sha256Hex(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  std::string out;
  for (unsigned char c : d) out += fmt::format("{:02x}", c);
  return out;
}

Status WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

std::string FormatRFC3339Nano(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::string out = FormatRFC3339(secs);
  if (nanos == 0) return out;
  std::string frac = fmt::format(".{:09}", nanos);
  while (frac.back() == '0') frac.pop_back();
  // The fraction goes between the seconds and the offset.
  size_t zone = out.find_first_of("Z+-", out.find('T'));
  return out.insert(zone, frac);
}

Logger::Logger(std::string logPath) : logPath_(std::move(logPath)) {}

Status Logger::Log(const std::string& medicoNome, const std::string& azione, const std::string& testo) {
  std::lock_guard lock(mu_);
  entries_.push_back({Now(), medicoNome, azione, Sha256Hex(testo)});
  return save();
}

std::vector<AuditEntry> Logger::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

Status Logger::save() {
  std::string bytes;
  try {
    Json list = Json::array();
    for (const AuditEntry& e : entries_)
      list.push_back({{"timestamp", FormatRFC3339Nano(e.Timestamp)},
                      {"medico_nome", e.MedicoNome},
                      {"azione", e.Azione},
                      {"hash_sha256", e.HashSHA256}});
    // A name that is not UTF-8 is written with U+FFFD: refusing it would leave every later
    // entry unwritten too, since the list is written whole.
    bytes = list.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception& e) {
    return Fail(Errorf("serializzazione audit: %w", Error(e.what())));
  }
  // The log is a file of its own: a link in its place (planted to have the program overwrite
  // another file) is refused.
  struct stat st {};
  if (lstat(logPath_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fail(Sprintf("audit %s: non è un file regolare (collegamento o altro): rifiutato", logPath_));
  // A new file of a unique name, created exclusively (never an existing file or a link), then
  // renamed over the log.
  std::string tmp = logPath_ + ".tmp-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(Sprintf("open %s: %s", tmp, std::strerror(errno)));
  Status w = fchmod(fd, 0644) == 0 ? WriteAll(fd, bytes) : Fail(std::strerror(errno));
  if (w && fsync(fd) != 0) w = Fail(std::strerror(errno));
  if (close(fd) != 0 && w) w = Fail(std::strerror(errno));
  if (!w) {
    unlink(tmp.c_str());
    return Fail(Sprintf("write %s: %s", tmp, w.error().message));
  }
  if (std::rename(tmp.c_str(), logPath_.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return Fail(Sprintf("rename %s %s: %s", tmp, logPath_, std::strerror(err)));
  }
  return {};
}

}  // namespace breluna::app::audit
