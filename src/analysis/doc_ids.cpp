#include "analysis/doc_ids.h"

#include <chrono>
#include <cstdlib>

#include <openssl/rand.h>

namespace breluna::analysis {
namespace {

constexpr int kMaxDraws = 10;

bool osRandom(unsigned char* out, int n) { return RAND_bytes(out, n) == 1; }
detail::RandomSource randomSource = osRandom;

// A source of changing bits, not a date: the monotonic clock serves.
uint64_t nowNanos() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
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

std::string DocRegistry::registerDoc(const std::string& path) {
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

}  // namespace breluna::analysis
