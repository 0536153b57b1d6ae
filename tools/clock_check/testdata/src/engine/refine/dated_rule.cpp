// A rule that dates things three ways it must not, beside uses that are fine: Now() in a comment.
#include "common/clock.h"

namespace breluna::engine {

int yearsSince(Time t) { return ToLocal(Now()).year - ToLocal(t).year; }
bool recent(Time t) { return std::chrono::system_clock::now() - t < std::chrono::hours(24); }
long stamp() { return static_cast<long>(std::time(nullptr)); }
void civil(const time_t* tt, struct tm* out) { localtime_r(tt, out); }

struct Input {
  Time Now{};  // a field named Now is no clock read
};
const char* kLabel = "Now() in a string";
int elapsed() {
  auto t0 = std::chrono::steady_clock::now();  // timing a step is fine
  return static_cast<int>((std::chrono::steady_clock::now() - t0).count());
}
Time given(const Input& in) { return in.Now; }
/* Now() in a block comment */

}  // namespace breluna::engine
