// The program may start the engine but not reach into its pipeline: the check refuses it.
#include "engine/init.h"
#include "engine/pipeline/startup_steps.h"
