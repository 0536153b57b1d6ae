// What reading one document may spend, whatever shape the document has. A package of many small
// entries that each expand a thousandfold (PDFs of zero-filled streams, blank text parts) meets
// one limit for the whole package, not one per entry, so a few kilobytes can never cost minutes
// of CPU or gigabytes of memory.
//
//   InflateBudget budget;                       // one per document
//   zip.Read(i, kZipEntryLimit, &budget);       // every entry charges it
//   ExtractCDA2FromPDF(bytes, budget);          // and every stream inside a nested PDF
//   if (budget.Exceeded()) doc.Errore = packageOverBudgetReason();
#pragma once
#include <cstdint>
#include <string>

namespace breluna::parser {

// All the bytes one package may inflate: its entries, the PDFs inside them and their streams.
inline constexpr uint64_t kPackageInflateBudget = 256ull << 20;  // 256 MiB
// The text one report may yield, blank characters included. No clinical report comes near it;
// a document over it is not read rather than cut.
inline constexpr uint64_t kMaxReportTextBytes = 8ull << 20;  // 8 MiB

class InflateBudget {
 public:
  explicit InflateBudget(uint64_t bytes = kPackageInflateBudget) : left_(bytes) {}
  // Charges n bytes. Asking for more than is left spends the budget and answers false.
  bool Take(uint64_t n) {
    if (n > left_) {
      left_ = 0;
      exceeded_ = true;
      return false;
    }
    left_ -= n;
    return true;
  }
  uint64_t Left() const { return left_; }
  bool Exceeded() const { return exceeded_; }

 private:
  uint64_t left_;
  bool exceeded_ = false;
};

// The reasons a document is shown unread, in the physician's words.
std::string packageOverBudgetReason();
std::string textOverCapReason();
// Why a read stopped half-way: the analysis was cancelled, or its time ran out.
std::string readInterruptedReason();

}  // namespace breluna::parser
