#include "analysis/session_store.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <openssl/rand.h>

namespace breluna::analysis {
namespace {

constexpr int kMaxDraws = 10;

// The published record. A reader takes the pointer under the lock and reads the record, which
// is never changed once published, without it.
struct Published {
  std::mutex mu;
  std::shared_ptr<const SessionRecord> record = std::make_shared<SessionRecord>();
};

Published& published() {
  static Published p;
  return p;
}

bool osRandom(unsigned char* out, int n) { return RAND_bytes(out, n) == 1; }
detail::RandomSource randomSource = osRandom;

uint64_t nowNanos() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string idOf(const unsigned char (&b)[6]) {
  static const char* hex = "0123456789abcdef";
  std::string id = "d";
  for (unsigned char c : b) {
    id += hex[c >> 4];
    id += hex[c & 15];
  }
  return id;
}

}  // namespace

namespace detail {
RandomSource SetRandomSource(RandomSource fn) {
  RandomSource prev = randomSource;
  randomSource = fn ? fn : osRandom;
  return prev;
}
}  // namespace detail

std::string SessionRecord::registerDoc(const std::string& path) {
  unsigned char b[6];
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    if (!randomSource(b, 6)) {
      uint64_t t = nowNanos();
      for (int k = 0; k < 5; ++k) b[k] = static_cast<unsigned char>(t >> (40 - 8 * k));
      b[5] = static_cast<unsigned char>(t) ^ static_cast<unsigned char>(draw);
    }
    std::string id = idOf(b);
    if (registry_.emplace(id, path).second) return id;
  }
  // Ten collisions in a row: six clock readings, recorded without a further check.
  static constexpr int kShift[6] = {48, 40, 32, 24, 16, 0};
  for (int k = 0; k < 6; ++k) b[k] = static_cast<unsigned char>(nowNanos() >> kShift[k]);
  std::string id = idOf(b);
  registry_[id] = path;
  return id;
}

void SessionRecord::setDocText(const std::string& id, const std::string& text) { texts_[id] = text; }

void SessionRecord::setProfile(std::shared_ptr<const engine::ClinicalProfile> profile, std::string text) {
  profile_ = std::move(profile);
  profileText_ = std::move(text);
}

void SessionRecord::setConditions(std::vector<std::string> names, std::map<std::string, double> labValues) {
  conditionNames_ = std::move(names);
  labValues_ = std::move(labValues);
}

bool publishSession(SessionRecord record, std::stop_token stop) {
  auto next = std::make_shared<const SessionRecord>(std::move(record));
  // Looked at under the lock: a run cancelled before a newer one published cannot come after it.
  std::lock_guard lock(published().mu);
  if (stop.stop_requested()) return false;
  published().record = std::move(next);
  return true;
}

std::map<std::string, double> numericLabValues(const std::vector<engine::ProfiloValore>& values) {
  std::map<std::string, double> out;
  for (const auto& v : values) {
    size_t i = v.Valore.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) continue;
    size_t end = i;
    bool point = false, digit = false;
    for (; end < v.Valore.size(); ++end) {
      char c = v.Valore[end];
      if (c >= '0' && c <= '9') {
        digit = true;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (!digit) continue;
    double x = std::strtod(v.Valore.substr(i, end - i).c_str(), nullptr);
    if (x > 0) out[v.Nome] = x;
  }
  return out;
}

struct SessionReader {
  static std::shared_ptr<const SessionRecord> current() {
    std::lock_guard lock(published().mu);
    return published().record;
  }
  static const std::map<std::string, std::string>& registry(const SessionRecord& r) { return r.registry_; }
  static const std::map<std::string, std::string>& texts(const SessionRecord& r) { return r.texts_; }
  static const std::shared_ptr<const engine::ClinicalProfile>& profile(const SessionRecord& r) { return r.profile_; }
  static const std::string& profileText(const SessionRecord& r) { return r.profileText_; }
  static const std::vector<std::string>& conditionNames(const SessionRecord& r) { return r.conditionNames_; }
  static const std::map<std::string, double>& labValues(const SessionRecord& r) { return r.labValues_; }
};

namespace {
std::optional<std::string> lookup(const std::map<std::string, std::string>& m, const std::string& id) {
  auto it = m.find(id);
  if (it == m.end()) return std::nullopt;
  return it->second;
}
}  // namespace

std::optional<std::string> docPath(const std::string& id) {
  auto r = SessionReader::current();
  return lookup(SessionReader::registry(*r), id);
}

std::optional<std::string> docText(const std::string& id) {
  auto r = SessionReader::current();
  return lookup(SessionReader::texts(*r), id);
}

size_t registrySize() { return SessionReader::registry(*SessionReader::current()).size(); }

std::shared_ptr<const engine::ClinicalProfile> sessionProfile() {
  return SessionReader::profile(*SessionReader::current());
}

std::string sessionProfileText() { return SessionReader::profileText(*SessionReader::current()); }

std::vector<std::string> sessionConditionNames() { return SessionReader::conditionNames(*SessionReader::current()); }

std::map<std::string, double> sessionLabValues() { return SessionReader::labValues(*SessionReader::current()); }

}  // namespace breluna::analysis
