// The authority of the sections of structured (HL7 CDA) documents: a diagnosis read from a
// discharge letter's diagnosis section counts for more than one read from an admission reason.
// `cda2_authority.json` maps the kind of section a structured diagnosis came from to an integer
// weight from 0 to 5; the ranking by gravity adds to a condition's score the highest weight among
// the section kinds of its derivations (0 when none is listed):
//
//   if (auto it = cda2Authority.Weights.find(kind); it != cda2Authority.Weights.end()) ...
//
// Filled by the catalogue loading step, then only read.
#pragma once
#include <map>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct cda2AuthorityConfig {
  std::map<std::string, int> Weights;  // section kind -> weight
};

extern cda2AuthorityConfig cda2Authority;

// Parses `cda2_authority.json` into cda2Authority. A document that does not parse (or a weight
// that is not an integer) stops the start with "cda2_authority.json: %w"; a negative weight stops
// it with "cda2_authority.json: peso negativo per %q (%d)" and a weight above 5 with
// "cda2_authority.json: peso %d per %q eccede il cap design (5); rivedere _doc". The weights are
// checked in the order of their section kinds; after a failure the table is empty.
startup::LoadResult loadCDA2Authority(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
