#include "analysis/institutional_headers.h"

#include <memory>
#include <vector>

#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/boilerplate.h"
#include "parser/patterns.h"

namespace breluna::analysis {
namespace {

// The letterhead, footer and clinical-line patterns are the reader's (parser/boilerplate.h):
// one set for the whole program. These are the few lines that only the analysis's second
// pass over the cleaned text drops: admission banners, the patient banner with a birth field,
// archive stamps and secretariat numbers, which the reader keeps in its header.
const char* const kInstitutionalLines[] = {
    R"re((?i)(data\s+dimissione|numero\s+nos)\s*[:\.])re",
    R"re((?i)^\s*(priorit[aà]\s*:|ricovero\s|provenienza\s*:))re",
    R"re((?i)^\s*(telefono\s+presente\s+in\s+anagrafica|tel/cell\s*:))re",
    R"re((?i)^\s*[A-Z]{2,}\s+[A-Z]{2,}.*\b(nato|nata)\s+(il|a|in)\s*:)re",
    R"re((?i)^\s*archivio\s+interno)re",
    R"re((?i)^\s*assistito\s*$)re",
    R"re((?i)segreteria\s+\w+\s+numeri?\s+\d)re",
};

// The patient's own birth and residence lines are clinical here: they open the body.
const char* const kClinicalStarts[] = {
    R"re((?i)^\s*(nato|nata|residente|domiciliat[oa])\s+(a|il|in|nel)\s)re",
};

constexpr size_t kMaxHeadLines = 30;
constexpr size_t kMaxTailLines = 15;
constexpr size_t kMinDroppedRun = 3;

using PatternList = std::vector<std::unique_ptr<RE2>>;

struct Tables {
  PatternList institutional;  // beside the reader's header and footer patterns
  PatternList clinical;       // beside the reader's clinical lines
};

Tables& tables() {
  static Tables t;
  return t;
}

template <size_t N>
Status compileInto(PatternList& out, const char* const (&patterns)[N]) {
  for (const char* p : patterns) {
    std::string err;
    auto re = parser::CompilePattern(p, &err);
    if (!re) return Fail(Errorf("pattern istituzionale non valido %q: %s", p, err));
    out.push_back(std::move(re));
  }
  return {};
}

bool isBlank(std::string_view line) { return text::TrimSpace(line).empty(); }

}  // namespace

Status CompileInstitutionalPatterns() {
  Tables t;
  if (auto s = compileInto(t.institutional, kInstitutionalLines); !s) return s;
  if (auto s = compileInto(t.clinical, kClinicalStarts); !s) return s;
  tables() = std::move(t);
  return {};
}

bool matchesClinical(std::string_view line) {
  return parser::MatchesClinicalLine(line) || parser::MatchesAny(tables().clinical, line);
}

bool matchesInstitutional(std::string_view line) {
  if (isBlank(line)) return true;
  if (matchesClinical(line)) return false;
  // Not clinical by either table: the reader's verdict is its header and footer patterns.
  return parser::MatchesInstitutionalLine(line) || parser::MatchesAny(tables().institutional, line);
}

std::string stripInstitutionalHeaders(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  const size_t n = lines.size();
  std::vector<char> institutional(n, -1);  // memo: -1 not yet known
  auto inst = [&](size_t k) {
    if (institutional[k] < 0) institutional[k] = matchesInstitutional(lines[k]) ? 1 : 0;
    return institutional[k] == 1;
  };

  size_t i = 0;
  while (i < n && i < kMaxHeadLines && inst(i)) ++i;
  if (i == n) return std::string(text);
  size_t b = n;
  while (b > i && n - (b - 1) <= kMaxTailLines && inst(b - 1)) --b;

  std::vector<std::string_view> kept;
  for (size_t k = i; k < b;) {
    if (!inst(k)) {
      kept.push_back(lines[k++]);
      continue;
    }
    size_t end = k;
    while (end < b && inst(end)) ++end;
    if (end - k < kMinDroppedRun)
      for (size_t r = k; r < end; ++r) kept.push_back(lines[r]);
    k = end;
  }
  if (kept.empty()) return std::string(text);
  std::string out;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += '\n';
    out += kept[k];
  }
  return std::string(text::TrimSpace(out));
}

}  // namespace breluna::analysis
