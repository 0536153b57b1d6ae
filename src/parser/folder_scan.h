// The folder scan: every readable report of a patient's folder and of its direct subfolders
// becomes a ParsedDocument, in ascending byte order of the names.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "parser/document.h"
#include "parser/extract_text.h"

namespace breluna::parser {

using ProgressFn = std::function<void(int done, int total, const std::string& name)>;

// How long one folder's reading may take; BRELUNA_TEMPO_ANALISI (seconds) replaces it.
inline constexpr std::chrono::seconds kScanTimeBudget{300};
std::chrono::seconds scanTimeBudget();

// The error of a scan whose work was cancelled (common/cancel.h) before it ended.
inline constexpr std::string_view kScanCancelled = "lettura annullata";

// One entry of a folder listing. Links are never followed: a link (even to a folder), a FIFO, a
// device or a socket has isDir false and the Italian reason it is not read in skip; such an
// entry named like a report, or a link to a folder, becomes an invalid document carrying
// "non letto: <reason>", so the physician sees what was left out.
struct DirEntry {
  std::string name;
  bool isDir = false;
  std::string skip;        // "" for a regular file or a real folder
  bool linkToDir = false;  // a link whose target is a folder
};
// A folder listing: the entries in ascending byte order of their names. ListDirectory lists the
// real folder; a test hands the scan a lister of its own (a listing that fails, an entry that
// vanishes) instead.
using DirLister = std::function<Result<std::vector<DirEntry>>(const std::string& folder)>;
Result<std::vector<DirEntry>> ListDirectory(const std::string& folder);
// Reads the folder to depth 1. progress may be empty; when set, the readable files are counted
// first and progress(done, total, name) runs before each file is read. Once the time budget is
// spent, the reports not read yet are listed as invalid with "non analizzato: tempo esaurito".
// A file whose bytes repeat an earlier file of the scan is not read again: its document is the
// earlier one's under its own name, with CopiaDi naming that file by its place in the folder
// ("2024/referto.pdf"). When only the earlier file's
// name marks a copy («Copia di …», «… (1)», «… (copia)»), the roles swap: the later file is the
// original and the earlier one its copy. A cancelled scan stops
// before the next file and fails with kScanCancelled. The budget is measured on the monotonic
// clock; `now`, the analysis's «now», bounds the reports' dates, `extract` stands for the text
// extraction and `tools` are the programs it runs (ParseFile).
Result<std::vector<ParsedDocument>> ParseDirectoryProgress(const std::string& folder, const ProgressFn& progress,
                                                           Time now = Time{}, const DirLister& list = ListDirectory,
                                                           const TextExtractor& extract = {}, const Tools& tools = {});

// Whether a file name is a readable document (.pdf .png .jpg .jpeg .rtf .docx, and not a filled
// certificate "certificato_" / "certificato-", except an earlier certificate).
bool documentoDaLeggere(std::string_view name);
// Whether a file of a readable type is left out because its name, lower-cased, begins with
// "certificato_" or "certificato-": the name certificates are filled and saved under, so the
// program's own drafts never come back as reports. The scan lists such a file unread with
// kNonLettoCertificato rather than dropping it: a report saved under that name (a scanned GP
// certificate) would otherwise be lost without a word.
bool certificatoNonLetto(std::string_view name);
inline constexpr std::string_view kNonLettoCertificato =
    "non letto: il nome inizia con «certificato», come i certificati compilati; se è un referto, "
    "rinominarlo per farlo leggere";
// The reason a file of a kind reports come in but the scan does not read is left out
// («non letto: il formato XML non è letto; …»), or "" for any other file. Such a file is listed
// unread, never dropped without a word: a discharge letter saved as .doc or a signed .p7m would
// otherwise be missing from the picture with nothing to say so. Plain .txt notes stay out
// silently: folders hold many of them that are no reports.
std::string formatoNonLetto(std::string_view name);
// Whether the last element of a path names an earlier certificate: "certificato_", its protocol
// number and "_", any case ("Certificato_123_15-03-2021_x.pdf"). Such a file is read only to
// tell that the new certificate asks for a re-assessment; it is never a report of its own.
bool nomeCertificatoPrecedente(std::string_view path);
// The number of readable documents a scan to that depth would read (0 when unreadable).
int contaDocumenti(const std::string& folder, int depth, const DirLister& list = ListDirectory);
// The regular report files the scan reads, with their full paths: the folder's first, then
// those of its subfolders (not those the scan leaves out). The viewer serves these and no others.
std::vector<std::string> scannedDocumentPaths(const std::string& folder);
// The subfolders the scan never enters (".git", "docs", "da stampare", any case).
bool skippedSubfolder(std::string_view name);
// The scan itself; onFile runs with each readable file's name before it is read.
Result<std::vector<ParsedDocument>> parseDirectoryMaxDepth(const std::string& folder, int depth,
                                                           const std::function<void(const std::string&)>& onFile);


}  // namespace breluna::parser
