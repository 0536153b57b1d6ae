// The structured content of one HL7 CDA R2 document of the Italian electronic health record,
// as the CDA reader decodes it, and the reader's entry points.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/error.h"

namespace breluna::parser {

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

// A cheap test that PDF bytes may carry a CDA document.
bool HasCDA2(std::string_view bytes);
// The XML bytes of the CDA document embedded in a PDF, or nothing.
std::optional<std::string> ExtractCDA2FromPDF(std::string_view bytes);
// The file read whole and searched as a PDF, then as a ZIP package; nothing when unreadable.
std::optional<std::string> ExtractCDA2XMLFromFile(const std::string& path);
// Decodes CDA XML into a CDA2Result.
Result<CDA2Result> ParseCDA2(std::string_view xml);

}  // namespace breluna::parser
