// The analysis's one read, listed among the exceptions.
#include "common/clock.h"

breluna::Time start() { return breluna::Now(); }
