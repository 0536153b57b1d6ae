// A record that reaches up to the tagger: the check refuses it.
#pragma once
#include "engine/tagging/metatag.h"
