#include "engine/profile/anamnesis_dates.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/tagging/cfcheck.h"

namespace breluna::engine {

std::set<std::string> nonClinicalReportTypes;

namespace {

const RE2& fiscalCodeInText() {
  static const RE2 re(R"(\b([A-Z]{6}\d{2}[A-EHLMPRST]\d{2}[A-Z]\d{3}[A-Z])\b)", RE2::Quiet);
  return re;
}
const RE2& writtenBirthDate() {
  static const RE2 re(
      R"((?i)(?:nat[oa](?:/a|/o)?\s+(?:il|in|nel|a)|d\.?\s*n\.?|data\s+(?:di\s+)?nascita|(?:FEM|MAS)\s*[\-–])\s*[:=]?\s*\d{1,2}[/.\-]\d{1,2}[/.\-]((?:19|20)\d{2}))",
      RE2::Quiet);
  return re;
}

// The most counted code (ties: byte order) and its count.
std::pair<std::string, int> mostCounted(const std::map<std::string, int>& counts) {
  std::pair<std::string, int> best{"", 0};
  for (const auto& [code, n] : counts)
    if (n > best.second) best = {code, n};
  return best;
}

}  // namespace

namespace {

// Keywords are looked up by view, so a keyword already indexed costs no allocation.
struct viewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The keyword trimmed and lower-cased. Catalogue keywords are already lower-case, and a profile
// indexes tens of thousands of them: those with no upper-case ASCII letter and no multi-byte
// character are only trimmed.
std::string_view lowerTrimmed(std::string_view k, std::string& buf) {
  std::string_view t = text::TrimSpace(k);
  bool plain = std::none_of(t.begin(), t.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= 'A' && b <= 'Z');
  });
  if (plain) return t;
  buf = text::ToLower(t);
  return buf;
}

// The offset of the first white-space character, or npos.
size_t firstBlank(std::string_view s) {
  bool ascii = std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii) return s.find_first_of(" \t\n\v\f\r");
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    if (text::IsUnicodeSpace(text::DecodeRune(s, i, &len))) return i;
    i += static_cast<size_t>(len);
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<kwOwner> buildKeywordIndex(const std::vector<ProfiloCondizione>& conds) {
  std::vector<kwOwner> index;
  std::unordered_set<std::string, viewHash, std::equal_to<>> seen;
  auto add = [&](std::string_view kw, int idx) {
    if (kw.size() < 2 || seen.find(kw) != seen.end()) return;
    seen.emplace(kw);
    index.push_back({std::string(kw), idx});
  };
  std::map<std::string_view, int> position;
  for (size_t i = 0; i < conds.size(); ++i) position[conds[i].Nome] = static_cast<int>(i);
  std::string buf;
  for (size_t i = 0; i < conds.size(); ++i)
    for (const auto& d : conds[i].Derivazioni) add(lowerTrimmed(d.Keyword, buf), static_cast<int>(i));
  for (const auto& rule : conditionRules) {
    auto it = position.find(rule.Nome);
    if (it == position.end()) continue;
    for (const auto& k : rule.Keywords) {
      std::string_view kw = lowerTrimmed(k, buf);
      add(kw, it->second);
      // The first word of a keyword of two or more words (the trimmed text has a blank inside).
      size_t blank = firstBlank(kw);
      if (blank != std::string_view::npos && blank >= 6) add(kw.substr(0, blank), it->second);
    }
  }
  return index;
}

bool crossesClauseBoundary(std::string_view gap) {
  for (size_t i = 0; i < gap.size(); ++i) {
    char c = gap[i];
    if (c == ';' || c == '\n' || c == '\r') return true;
    if (c == '.' && i + 1 < gap.size() && (gap[i + 1] == ' ' || gap[i + 1] == '\t')) return true;
  }
  return false;
}

int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const std::vector<kwOwner>& index, size_t w, int b) {
  return closestKwOwnerWith(text, s, e, index, w, b, crossesClauseBoundary);
}

int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const kwOwnerLookup& index, size_t w, int b) {
  return closestKwOwnerWith(text, s, e, index, w, b, crossesClauseBoundary);
}

startup::LoadResult initAnamnesisDates() {
  nonClinicalReportTypes = {"Documento Identificativo", "Cartella Clinica MMG", "Certificato INPS compilato",
                            "Documento INPS"};
  for (const RE2* re : {&fiscalCodeInText(), &writtenBirthDate()})
    if (!re->ok()) return startup::StopStart(Errorf("anamnesis_dates: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"nonClinicalReportTypes", nonClinicalReportTypes.size()}};
}

std::string detectPatientCF(const std::vector<DocParsed>& docs) {
  if (docs.empty()) return "";
  std::map<std::string, int> byName;
  int named = 0;
  for (const auto& d : docs) {
    std::string cf = extractCFFromName(d.NomeFile);
    if (cf.empty() || !isValidCFCheckDigit(cf)) continue;
    ++byName[cf];
    ++named;
  }
  if (named > 0) {
    auto [cf, n] = mostCounted(byName);
    if (byName.size() == 1 || n >= 2 || 2 * n > named) return cf;
  }
  std::map<std::string, int> byText;
  for (const auto& d : docs) {
    if (d.Testo.empty()) continue;
    std::set<std::string> seen;
    re2::StringPiece input(d.Testo);
    std::string cf;
    while (RE2::FindAndConsume(&input, fiscalCodeInText(), &cf))
      if (seen.insert(cf).second) ++byText[cf];
  }
  auto [cf, n] = mostCounted(byText);
  return n >= 2 ? cf : "";
}

int bornYearFromCF(std::string_view cfIn) {
  std::string cf = text::ToUpper(text::TrimSpace(cfIn));
  if (cf.size() <= 7 || !text::IsAsciiDigit(cf[6]) || !text::IsAsciiDigit(cf[7])) return 0;
  int year = cfBirthYear((cf[6] - '0') * 10 + (cf[7] - '0'));
  return year >= 1900 && year <= ToLocal(Now()).year ? year : 0;
}

int detectBirthYear(const std::vector<DocParsed>& docs) {
  if (std::string cf = detectPatientCF(docs); !cf.empty())
    if (int y = bornYearFromCF(cf); y > 0) return y;
  for (const auto& d : docs) {
    if (d.Testo.empty()) continue;
    std::string year;
    if (RE2::PartialMatch(d.Testo, writtenBirthDate(), &year)) {
      if (auto y = text::ParseInt(year)) return static_cast<int>(*y);
    }
  }
  return 0;
}

}  // namespace breluna::engine
