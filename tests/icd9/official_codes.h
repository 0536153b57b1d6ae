// The official ICD-9-CM 2007 diagnosis codes from the public reference data beside the sources
// (tests only); empty when that data is not there.
#pragma once
#include <set>
#include <sstream>
#include <string>

#include "testutil.h"

namespace breluna::testutil {

inline std::set<std::string> OfficialDiagnosisCodes() {
  std::set<std::string> codes;
  std::istringstream in(ReadFile(SourceDir() + "/../shared/data/icd9cm/diagnosi.csv"));
  std::string l;
  std::getline(in, l);  // header
  while (std::getline(in, l)) codes.insert(l.substr(0, l.find(';')));
  return codes;
}

}  // namespace breluna::testutil
