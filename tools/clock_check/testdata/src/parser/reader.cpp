// Outside the engine and the composer the check reads nothing.
#include "common/clock.h"

breluna::Time read() { return breluna::Now(); }
