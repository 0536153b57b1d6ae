#include "parser/parse_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <re2/re2.h>
#include <zip.h>

#include "common/cancel.h"
#include "common/log.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "parser/boilerplate.h"
#include "parser/cda2.h"
#include "parser/clinical_date.h"
#include "parser/encoding.h"
#include "parser/fonte.h"
#include "parser/read_budget.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"
#include "parser/zoning.h"

namespace breluna::parser {

std::string lowerExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  if (path.find_first_of("/\\", dot) != std::string_view::npos) return "";
  return text::AsciiLower(path.substr(dot));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/')) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

static std::string ZipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string s = zip_error_strerror(&err);
  zip_error_fini(&err);
  return s;
}

DetectedFormat classifyZIP(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    return {FormatoFile::SCONOSCIUTO, Errorf("ZIP non valido: %w", Error(ZipErrorText(code)))};
  }
  FormatoFile kind = FormatoFile::CADES_PADES;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name && text::ToLower(name) == "manifest.json") {
      kind = FormatoFile::FSE_20_ZIP;
      break;
    }
  }
  zip_discard(za);
  return {kind, std::nullopt};
}

DetectedFormat DetectFormat(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") return {FormatoFile::IMMAGINE, std::nullopt};
  if (ext == ".docx") return {FormatoFile::DOCX, std::nullopt};
  if (ext == ".rtf") return {FormatoFile::RTF, std::nullopt};

  std::string base = baseName(path);
  if (base.starts_with("Certificato_") || base.starts_with("Ricevuta_")) return {FormatoFile::CERTIFICATO_INPS, std::nullopt};

  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {FormatoFile::SCONOSCIUTO, Error(Sprintf("open %s: %s", path, std::strerror(errno)))};
  unsigned char magic[4];
  size_t got = std::fread(magic, 1, 4, f);
  std::fclose(f);
  if (got < 4) return {FormatoFile::SCONOSCIUTO, Error("file troppo piccolo o illeggibile")};

  if (magic[0] == 0x50 && magic[1] == 0x4B && magic[2] == 0x03 && magic[3] == 0x04) return classifyZIP(path);
  if (std::memcmp(magic, "%PDF", 4) == 0) return {FormatoFile::PDF_NATIVO, std::nullopt};
  if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return {FormatoFile::IMMAGINE, std::nullopt};
  if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return {FormatoFile::IMMAGINE, std::nullopt};
  return {FormatoFile::SCONOSCIUTO, std::nullopt};
}

static const RE2& FiscalCodePrefix() {
  static const RE2 re(R"(^([A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z])_)");
  return re;
}

namespace {

// The facts of the file itself: its name, size and modification time (the date until the text
// gives one), a fiscal code prefixing the name, and a source its name or folder tells.
ParsedDocument DocumentOfFile(const std::string& path, const struct stat& st) {
  ParsedDocument doc;
  doc.NomeFile = baseName(path);
  doc.DimensioneMB = static_cast<double>(st.st_size) / 1048576.0;
  doc.DataDocumento = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  doc.Valido = true;

  std::string cf;
  if (RE2::PartialMatch(doc.NomeFile, FiscalCodePrefix(), &cf)) doc.PazienteCF = cf;
  doc.Fonte = extractFonteFromFilename(doc.NomeFile);

  std::string lowerPath = text::ToLower(path);
  bool inAltro = text::Contains(lowerPath, "/altro/") || text::Contains(lowerPath, "\\altro\\");
  std::string lowerName = text::ToLower(doc.NomeFile);
  if (text::Contains(lowerName, "millewin") || text::Contains(lowerName, "mille.pdf") || lowerName.starts_with("mille_")) {
    doc.DataInaffidabile = true;
    doc.SorgenteMillewin = true;
    doc.Fonte = "Millewin (MMG)";
  }
  if (text::Contains(lowerName, "portale") || (inAltro && text::Contains(lowerName, "commissione inps"))) {
    doc.SorgentePortale = true;
    doc.Fonte = "Portale INPS";
  }
  if (inAltro) doc.DataInaffidabile = true;
  return doc;
}

// Reads the file with the reader of its format; false for a format no reader takes (the
// document then says so).
bool ReadByFormat(const std::string& path, ParsedDocument& doc, InflateBudget& packageBudget, const TextExtractor& extract,
                  const Tools& tools) {
  switch (doc.Formato) {
    case FormatoFile::RTF: parseRTF(path, doc); break;
    case FormatoFile::DOCX: parseDOCX(path, doc); break;
    case FormatoFile::IMMAGINE: parseImmagine(path, doc, extract, tools); break;
    case FormatoFile::FSE_20_ZIP:
    case FormatoFile::CADES_PADES: parseZIPWithText(path, doc, packageBudget); break;
    case FormatoFile::PDF_NATIVO: parsePDFNativo(path, doc, extract, tools); break;
    case FormatoFile::CERTIFICATO_INPS: parseCertificato(path, doc, extract, tools); break;
    default:
      doc.Errore = Sprintf("formato %s non supportato", FormatoName(doc.Formato));
      return false;
  }
  return true;
}

// The text as the rest of the program reads it: accents composed, the clinical date and the
// letterhead's source taken, institutional lines kept apart, OCR variants mended, zones found.
// True when the text gave a clinical date.
bool SettleText(ParsedDocument& doc, Time now) {
  if (doc.Testo.empty()) return false;
  bool clinicalDateFound = false;
  doc.Testo = text::ComposeAccents(std::move(doc.Testo));
  Time clinical = extractClinicalDate(doc.Testo, now);
  if (!IsZero(clinical)) {
    doc.DataDocumento = clinical;
    clinicalDateFound = true;
  }
  if (doc.Fonte.empty() && !doc.SorgenteMillewin && !doc.SorgentePortale) {
    std::string label = lookupFonteFromHeader(doc.Testo);
    if (!label.empty()) doc.Fonte = label;
  }
  CleanedText cleaned = PulisciConservandoIntestazione(doc.Testo);
  doc.Testo = std::move(cleaned.text);
  doc.Intestazione = std::move(cleaned.header);
  doc.Testo = ensureUTF8(doc.Testo);
  doc.Testo = CorrectOCRVariants(doc.Testo);
  doc.Testo = NewestVisitFirst(doc.Testo, now);
  doc.Zones = DetectZones(doc.Testo);
  return clinicalDateFound;
}

// Looks for the structured (CDA) document in a package or a PDF; any failure is silent, the
// document simply has none. False when a package ran over its budget or the work was
// interrupted: the document is then unread.
bool FindStructuredDocument(const std::string& path, ParsedDocument& doc, InflateBudget& packageBudget) {
  if (doc.CDA2) return true;
  if (doc.Formato == FormatoFile::FSE_20_ZIP || doc.Formato == FormatoFile::CADES_PADES) {
    doc.CDA2 = extractCDA2FromZIP(path, packageBudget);
    if (packageBudget.Exceeded() || WorkInterrupted()) {
      doc.CDA2.reset();
      doc.Testo.clear();
      doc.Zones = {};
      doc.Errore = packageBudget.Exceeded() ? packageOverBudgetReason() : readInterruptedReason();
      doc.Valido = false;
      return false;
    }
  } else if (doc.Formato == FormatoFile::PDF_NATIVO || doc.Formato == FormatoFile::PDF_SCANSIONATO) {
    if (auto bytes = ReadRegularFile(path, kMaxReportFileBytes)) {
      if (auto xml = ExtractCDA2FromPDF(*bytes)) {
        if (auto parsed = ParseCDA2(*xml)) doc.CDA2 = std::move(*parsed);
      }
    }
  }
  if (doc.CDA2) {
    log::Printf("[CDA2] %s: %s (%d obs, %d farmaci, %d diagnosi, %d sezioni)", doc.NomeFile, doc.CDA2->TypeDisplay,
                doc.CDA2->Observations.size(), doc.CDA2->Medications.size(), doc.CDA2->Diagnoses.size(),
                doc.CDA2->Sections.size());
  }
  return true;
}

// What the structured document states over the text: its date, its type and its custodian as
// the source. True when it gave the date.
bool ApplyStructuredDocument(ParsedDocument& doc) {
  if (!doc.CDA2) return false;
  bool dated = false;
  if (!IsZero(doc.CDA2->EffectiveTime)) {
    doc.DataDocumento = doc.CDA2->EffectiveTime;
    dated = true;
  }
  doc.TipoReferto = RefineTipoRefertoFromCDA2(*doc.CDA2, doc.TipoReferto);
  if (!doc.SorgenteMillewin && !doc.SorgentePortale && (doc.Fonte.empty() || isGenericFSEFonte(doc.Fonte))) {
    std::string name(text::TrimSpace(doc.CDA2->CustodianName));
    if (!name.empty() && name != "XXX" && name != "X") {
      doc.Fonte = name;
    } else {
      std::string oid(text::TrimSpace(doc.CDA2->CustodianOID));
      if (!oid.empty()) {
        std::string label = lookupFonteFromCDA2OID(oid);
        if (!label.empty()) doc.Fonte = label;
      }
    }
  }
  return dated;
}

// Whether the reading gave the picture anything, and the date it may carry.
void JudgeReading(ParsedDocument& doc, bool clinicalDateFound) {
  // A report whose reader found no usable text (a few words in a rich-text file, a scan whose
  // reading failed) and that carries no structured document gave the picture nothing: it is
  // unread, with the reader's reason, never a valid report.
  if (doc.Valido && !doc.Errore.empty() && !doc.CDA2 && text::TrimSpace(doc.Testo).size() < kMinReaderTextBytes) {
    doc.Valido = false;
  }
  // A package whose pages carry no text once control characters are dropped, no image and no
  // structured document has nothing to read: it must not pass as a valid report.
  if ((doc.Formato == FormatoFile::FSE_20_ZIP || doc.Formato == FormatoFile::CADES_PADES) && doc.Valido &&
      doc.Errore.empty() && doc.Testo.empty() && !doc.HasVisualContent && !doc.CDA2) {
    doc.Valido = false;
    doc.Errore = "pacchetto senza testo leggibile";
  }
  // A report that states no clinical date has none: the day the file was copied, today or the
  // patient's birth date would date its findings falsely. It reads as undated and unreliable.
  if (!clinicalDateFound && !doc.Testo.empty()) {
    doc.DataDocumento = Time{};
    doc.DataInaffidabile = true;
  }
}

}  // namespace

Result<ParsedDocument> ParseFile(const std::string& path, Time now, const TextExtractor& extract, const Tools& tools) {
  // The gate every reader passes: a regular file, not a link, within the cap. The readers and
  // tools then open it by name.
  auto opened = OpenRegularFile(path, kMaxReportFileBytes);
  if (!opened) return Fail(opened.error());
  ParsedDocument doc = DocumentOfFile(path, opened->st);

  DetectedFormat det = DetectFormat(path);
  if (det.error) {
    doc.Formato = FormatoFile::SCONOSCIUTO;
    doc.Errore = det.error->message;
    doc.Valido = false;
    return doc;
  }
  doc.Formato = det.formato;
  // One budget for everything a package inflates: its text parts, its PDFs and their streams.
  InflateBudget packageBudget;
  if (!ReadByFormat(path, doc, packageBudget, extract, tools)) return doc;

  // A read cut short by a cancelled or timed-out analysis is no reading of the report.
  if (WorkInterrupted()) {
    doc.Testo.clear();
    doc.LetturaParziale.clear();
    doc.Errore = readInterruptedReason();
    doc.Valido = false;
    return doc;
  }
  bool package = doc.Formato == FormatoFile::FSE_20_ZIP || doc.Formato == FormatoFile::CADES_PADES;
  if (package && !doc.Valido) return doc;  // unopened, over its budget or its text cap

  bool clinicalDateFound = SettleText(doc, now);
  if (!FindStructuredDocument(path, doc, packageBudget)) return doc;
  if (ApplyStructuredDocument(doc)) clinicalDateFound = true;
  JudgeReading(doc, clinicalDateFound);
  doc.Vendor = DetectVendor(doc);
  if (!doc.Vendor.empty()) log::Printf("[vendor] %s: %s", doc.NomeFile, doc.Vendor);
  return doc;
}

}  // namespace breluna::parser
