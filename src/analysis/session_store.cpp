#include "analysis/session_store.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <openssl/rand.h>

namespace breluna::analysis {
namespace {

constexpr int kMaxDraws = 10;

struct Store {
  std::shared_mutex registryMu;
  std::map<std::string, std::string> registry;  // id -> path
  std::shared_mutex textsMu;
  std::optional<std::map<std::string, std::string>> texts;  // none until the first text
  std::shared_mutex profileMu;
  std::shared_ptr<const engine::ClinicalProfile> profile;
  std::string profileText;
  std::shared_mutex conditionsMu;
  std::vector<std::string> conditionNames;
  std::map<std::string, double> labValues;
};

Store& store() {
  static Store s;
  return s;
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

std::string registerDoc(const std::string& path) {
  Store& s = store();
  std::unique_lock lock(s.registryMu);
  unsigned char b[6];
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    if (!randomSource(b, 6)) {
      uint64_t t = nowNanos();
      for (int k = 0; k < 5; ++k) b[k] = static_cast<unsigned char>(t >> (40 - 8 * k));
      b[5] = static_cast<unsigned char>(t) ^ static_cast<unsigned char>(draw);
    }
    std::string id = idOf(b);
    if (s.registry.emplace(id, path).second) return id;
  }
  // Ten collisions in a row: six clock readings, recorded without a further check.
  static constexpr int kShift[6] = {48, 40, 32, 24, 16, 0};
  for (int k = 0; k < 6; ++k) b[k] = static_cast<unsigned char>(nowNanos() >> kShift[k]);
  std::string id = idOf(b);
  s.registry[id] = path;
  return id;
}

void clearDocRegistry() {
  std::unique_lock lock(store().registryMu);
  store().registry.clear();
}

void clearDocTexts() {
  std::unique_lock lock(store().textsMu);
  store().texts.reset();
}

void setDocText(const std::string& id, const std::string& text) {
  std::unique_lock lock(store().textsMu);
  if (!store().texts) store().texts.emplace();
  (*store().texts)[id] = text;
}

void setSessionProfile(std::shared_ptr<const engine::ClinicalProfile> profile) {
  std::unique_lock lock(store().profileMu);
  store().profile = std::move(profile);
}

void setSessionProfileText(const std::string& text) {
  std::unique_lock lock(store().profileMu);
  store().profileText = text;
}

void setSessionConditions(const std::vector<std::string>* names, const std::map<std::string, double>* labValues) {
  std::unique_lock lock(store().conditionsMu);
  store().conditionNames = names ? *names : std::vector<std::string>{};
  store().labValues = labValues ? *labValues : std::map<std::string, double>{};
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

std::optional<std::string> docPath(const std::string& id) {
  std::shared_lock lock(store().registryMu);
  auto it = store().registry.find(id);
  if (it == store().registry.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> docText(const std::string& id) {
  std::shared_lock lock(store().textsMu);
  if (!store().texts) return std::nullopt;
  auto it = store().texts->find(id);
  if (it == store().texts->end()) return std::nullopt;
  return it->second;
}

size_t registrySize() {
  std::shared_lock lock(store().registryMu);
  return store().registry.size();
}

std::shared_ptr<const engine::ClinicalProfile> sessionProfile() {
  std::shared_lock lock(store().profileMu);
  return store().profile;
}

std::string sessionProfileText() {
  std::shared_lock lock(store().profileMu);
  return store().profileText;
}

std::vector<std::string> sessionConditionNames() {
  std::shared_lock lock(store().conditionsMu);
  return store().conditionNames;
}

std::map<std::string, double> sessionLabValues() {
  std::shared_lock lock(store().conditionsMu);
  return store().labValues;
}

}  // namespace breluna::analysis
