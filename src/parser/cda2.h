// The structured content of one HL7 CDA R2 document of the Italian electronic health record,
// as the CDA reader decodes it, and the reader's entry points.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/error.h"

namespace breluna::parser {

class InflateBudget;

struct CDA2LabObs {
  std::string DisplayName, LOINCCode, Value, Unit, Interpretation, RefLow, RefHigh, RefText;
};

struct CDA2Drug {
  std::string DisplayName, AICCode, ATCCode, ATCName;
};

struct CDA2Diagnosis {
  std::string Code, DisplayName, Source;
  Time OnsetDate{}, EndDate{};
  std::string CodeSystem, Stato, Gravita, Cronicita;
};

struct CDA2Exemption {
  std::string Code, DisplayName;
  Time StartDate{}, EndDate{};
};

struct CDA2NarrativeSection {
  std::string Title, Code, Text;
};

struct CDA2Prestazione {
  std::string Code, CodeSystem, CodeSystemName, DisplayName, EffectiveTime, SectionCode, SectionTitle;
};

struct CDA2Result {
  std::string DocumentType;
  std::string TypeDisplay;
  Time EffectiveTime{};
  std::string PatientCF;
  std::string PatientName;
  std::string PatientFamily;
  std::string PatientGiven;
  Time PatientBirthTime{};
  std::string PatientGender;
  std::vector<CDA2LabObs> Observations;
  std::vector<CDA2Drug> Medications;
  std::vector<CDA2Diagnosis> Diagnoses;
  std::vector<CDA2Exemption> Exemptions;
  std::vector<CDA2NarrativeSection> Sections;
  std::vector<std::string> OrderNotes;
  std::vector<CDA2Prestazione> Prestazioni;
  std::string CustodianName;
  std::string CustodianOID;
  std::string CustodianExtension;
  std::string CustodianAuthority;
  std::vector<std::string> AuthorCFs;
  std::string SignerCF;
};

// Limits that keep a crafted file from exhausting memory or time.
// A PDF entry of a ZIP package larger than this is not read.
inline constexpr size_t kCDA2ZipEntryCap = 52428800;  // 50 MiB
// One PDF stream that inflates past this is abandoned (it is not the CDA document).
inline constexpr size_t kCDA2InflateStreamCap = 16u << 20;  // 16 MiB
// All the streams of one PDF together inflate at most this much; the search then stops.
inline constexpr size_t kCDA2InflateTotalCap = 256u << 20;  // 256 MiB
// ParseCDA2 refuses larger XML (no CDA document comes near it).
inline constexpr size_t kCDA2MaxXMLBytes = 52428800;  // 50 MiB

// A cheap test that PDF bytes may carry a CDA document: they mention "/EmbeddedFiles" or "cda.xml".
bool HasCDA2(std::string_view bytes);
// The XML bytes of the CDA document carried by a PDF: the first zlib stream whose inflated bytes
// mention "ClinicalDocument", else the first plain <ClinicalDocument>...</ClinicalDocument>;
// nothing when neither is there. Never fails.
// Its streams inflate at most kCDA2InflateTotalCap together; the search also stops when the
// work of this thread is cancelled or out of time.
std::optional<std::string> ExtractCDA2FromPDF(std::string_view bytes);
// The same, charging every inflated byte to `budget` (the budget of the package the PDF is in).
std::optional<std::string> ExtractCDA2FromPDF(std::string_view bytes, InflateBudget& budget);
// The file read whole and searched as a PDF, then as a ZIP package; nothing when unreadable.
std::optional<std::string> ExtractCDA2XMLFromFile(const std::string& path);
// The XML of the first PDF entry of a ZIP archive that carries one; entries above
// kCDA2ZipEntryCap are skipped with a log line. Nothing for a file that is not a ZIP.
std::optional<std::string> extractCDA2XMLFromZIP(const std::string& path);
// The same within the package's budget: every entry read and every stream inflated charge it.
std::optional<std::string> extractCDA2XMLFromZIP(const std::string& path, InflateBudget& budget);
// Decodes CDA XML into a CDA2Result. Fails (and builds nothing) for input that is not a
// well-formed ClinicalDocument in the HL7 v3 namespace. Never loads DTDs or external entities
// and never touches the network.
Result<CDA2Result> ParseCDA2(std::string_view xml);
// An HL7 time ("20240315103000+0100", "20240315", a colon in the offset allowed) as a point in
// time; a time without offset is UTC. Years outside 1970..2100 and impossible dates fail.
Result<Time> parseCDA2Time(std::string_view text);

}  // namespace breluna::parser
