// The document ids of one analysis: each file the analysis reads gets one, "d" and 12
// lower-case hexadecimal digits, unique within the analysis (ids of other analyses may recur).
//
//   DocRegistry ids;
//   info.DocID = ids.registerDoc(dir + "/" + name);
#pragma once
#include <map>
#include <string>

namespace breluna::analysis {

class DocRegistry {
 public:
  // Issues a new id for the path and records it. Ids come from the system's cryptographic
  // random source (from the clock when that fails) and are redrawn on a collision, up to 10
  // times.
  std::string registerDoc(const std::string& path);
  size_t size() const { return registry_.size(); }

 private:
  std::map<std::string, std::string> registry_;  // id -> path
};

namespace detail {
// The 6 random bytes of one id draw; tests replace it to force collisions or a failing source.
using RandomSource = bool (*)(unsigned char* out, int n);
RandomSource SetRandomSource(RandomSource fn);  // returns the previous one
}  // namespace detail

}  // namespace breluna::analysis
