// The organs a tumour's words can name, each with its word stems and the operation that removes
// it: the one table the tagger and the certificate sections read when they ask which organ a
// tumour is of.
//
//   for (const TumourOrgan& o : tumourOrgans())
//     if (namesOrgan(lowerSentence, o, OrganReading::TumourSentence)) ...
//
// Three readings take the table, each its own stems of a row, because one word does not tell the
// organ equally in every kind of text:
//   - TumourSentence: which tumour a report's sentence speaks of (the tagger, when a remission or
//     a metastasis told in another sentence belongs to another tumour). A histotype of the
//     breast («duttale», «lobulare») or «epatocarcinoma» names the organ; «metastasi epatiche»
//     names no tumour of the liver.
//   - ConditionPhrase: the phrase that labels the tumour condition of one organ
//     («neoplasia_mammella»): the phrase must name that organ, so a lung cancer written first
//     never labels the breast cancer. Only the organs with a condition of their own have these.
//   - OperatedLabel: whether an operation in the patient's history treated the tumour of a label
//     (a thyroidectomy is no operation of a kidney cancer). A liver resection treats liver
//     metastases, so «epatic» names the liver here.
// Stems are matched as plain substrings of lower-cased text; a stem that opens with a blank
// (« rene») is a word start, and the readers put a blank before the text where they need it.
#pragma once
#include <string_view>
#include <vector>

namespace breluna::engine {

enum class OrganReading : unsigned { TumourSentence = 1, ConditionPhrase = 2, OperatedLabel = 4 };

struct OrganStem {
  std::string_view stem;
  unsigned readings;  // a set of OrganReading bits
};

struct TumourOrgan {
  std::string_view name;       // "mammella"; the organ's own tumour condition is "neoplasia_" + name
  std::string_view operation;  // the operation that removes it («mastectomia»), "" when none is read
  std::vector<OrganStem> stems;
};

// Every organ, in a fixed order (an organ is told by its place in the table).
const std::vector<TumourOrgan>& tumourOrgans();

// Whether a lower-cased text holds one of the organ's stems of that reading.
bool namesOrgan(std::string_view lower, const TumourOrgan& organ, OrganReading reading);

// The organ's stems of one reading, in the table's order.
std::vector<std::string_view> stemsOf(const TumourOrgan& organ, OrganReading reading);

}  // namespace breluna::engine
