// Stand-in for the course class of a condition while the chronic-state models are not part of
// this build: no condition is known to resolve or to be chronic (""), as the models answer
// when their document did not load. The real `DecorsoClass` replaces this header with the same
// signature.
#pragma once
#include <string>
#include <string_view>

namespace breluna::engine {

inline std::string DecorsoClass(std::string_view) { return std::string(); }

}  // namespace breluna::engine
