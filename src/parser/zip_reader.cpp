// The reader of FSE 2.0 packages and signed containers, and the CDA document of a package.
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/cda2.h"
#include "common/cancel.h"
#include "parser/read_budget.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"
#include "parser/zip_archive.h"

namespace breluna::parser {

// An entry longer than kZipEntryLimit comes back cut and without error, so a caller that needs the
// whole entry must compare the declared size first, as extractCDA2FromZIP does.
Result<std::string> readZipEntry(const ZipArchive& zip, int64_t index, InflateBudget* budget) {
  return zip.Read(index, kZipEntryLimit, budget);
}

Result<FSE20Manifest> readManifest(const ZipArchive& zip, int64_t index, InflateBudget* budget) {
  auto raw = readZipEntry(zip, index, budget);
  if (!raw) return Fail(raw.error());
  auto doc = jsondoc::Parse(*raw);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail("manifest.json: non è un oggetto JSON");
  FSE20Manifest m;
  if (auto it = doc->find("num_pages"); it != doc->end()) {
    // A null num_pages fails here like any other non-integer, while a null pages below counts as
    // absent; a missing num_pages keeps the default.
    if (!it->is_number_integer()) return Fail("manifest.json: num_pages non intero");
    m.NumPages = static_cast<int>(it->get<int64_t>());
  }
  if (auto it = doc->find("pages"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return Fail("manifest.json: pages non è una lista");
    for (const auto& page : *it) {
      if (!page.is_object()) continue;
      // The type is tested before get, which throws on a value that is not a boolean; a page with
      // such a value just does not count as visual.
      if (auto v = page.find("has_visual_content"); v != page.end() && v->is_boolean() && v->get<bool>()) {
        m.AnyVisualContent = true;
      }
    }
  }
  return m;
}

// Walks the entries once in archive order, choosing by lower-cased name. An entry that fails to
// read is skipped, but the budget remembers being exceeded, so the next round stops the walk and
// the caller can refuse the package.
ZipContents readZipContents(const ZipArchive& zip, InflateBudget& budget) {
  ZipContents out;
  uint64_t collected = 0;  // every byte of the text parts, blank ones too
  for (int64_t i = 0; i < zip.Count(); ++i) {
    if (budget.Exceeded() || out.overTextCap) break;
    if (WorkInterrupted()) {
      out.interrupted = true;
      break;
    }
    std::string name = text::ToLower(zip.Name(i));
    if (name == "manifest.json") {
      // A manifest that fails to parse leaves out.manifest as it was, so the texts are still used
      // without it.
      if (auto m = readManifest(zip, i, &budget)) out.manifest = *m;
    } else if (name.ends_with(".txt")) {
      // One byte over the cap is enough to know the text is too long.
      auto content = zip.Read(i, kMaxReportTextBytes - collected + 1, &budget);
      if (!content) continue;
      collected += content->size();
      // Past this check collected is at most the cap, so the next read's limit, cap - collected +
      // 1, is at least 1 and cannot wrap. After exactly cap bytes the next text entry is still
      // asked for one byte, and getting it trips the cap.
      if (collected > kMaxReportTextBytes) {
        out.overTextCap = true;
        break;
      }
      *content = text::DropControlChars(std::move(*content));
      std::string_view t = text::TrimSpace(*content);
      // A blank part would otherwise add an empty paragraph to the joined text and hide that the
      // package has no text.
      if (t.empty()) continue;
      out.texts.emplace_back(t);
    } else if (name.ends_with(".jpg") || name.ends_with(".jpeg") || name.ends_with(".png")) {
      ++out.images;
    }
  }
  return out;
}

ZipContents readZipContents(const ZipArchive& zip) {
  InflateBudget budget;
  return readZipContents(zip, budget);
}

void parseZIPWithText(const std::string& path, ParsedDocument& doc) {
  InflateBudget budget;
  parseZIPWithText(path, doc, budget);
}

void parseZIPWithText(const std::string& path, ParsedDocument& doc, InflateBudget& budget) {
  auto zip = ZipArchive::Open(path);
  if (!zip) {
    doc.Errore = Sprintf("apertura ZIP fallita: %v", zip.error());
    doc.Valido = false;
    return;
  }
  ZipContents contents = readZipContents(*zip, budget);
  // A package that would not fit is not read at all: part of it must not pass for the whole.
  if (budget.Exceeded() || contents.overTextCap || contents.interrupted) {
    // When several causes hold at once the budget is named first, then the text cap, then the
    // interruption.
    doc.Errore = budget.Exceeded() ? packageOverBudgetReason()
                 : contents.overTextCap ? textOverCapReason()
                                        : readInterruptedReason();
    doc.Valido = false;
    return;
  }
  if (contents.manifest) {
    doc.NumPagine = contents.manifest->NumPages;
    doc.HasVisualContent = contents.manifest->AnyVisualContent;
  }
  doc.Testo = text::Join(contents.texts, "\n\n");
  // Images stand in for pages only when the manifest gave no count: three .jpg entries and no
  // num_pages make 3 pages, while a manifest that says 5 keeps 5.
  if (doc.NumPagine == 0 && contents.images > 0) doc.NumPagine = contents.images;
  if (!doc.Testo.empty()) doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
  if (doc.Testo.empty() && contents.images > 0) {
    doc.Errore = "ZIP contiene solo immagini, testo non estratto (OCR necessario)";
    doc.HasVisualContent = true;
  }
}

std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path) {
  InflateBudget budget;
  return extractCDA2FromZIP(path, budget);
}

// Returns the first CDA document that parses among the package's PDF entries. Each failing step
// moves on to the next PDF, so an empty result does not tell a package without CDA from one that
// could not be opened or a search stopped by the budget or a cancellation.
std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path, InflateBudget& budget) {
  auto zip = ZipArchive::Open(path);
  if (!zip) return std::nullopt;
  for (int64_t i = 0; i < zip->Count() && !budget.Exceeded() && !WorkInterrupted(); ++i) {
    if (!text::ToLower(zip->Name(i)).ends_with(".pdf")) continue;
    auto declared = zip->DeclaredSize(i);
    // readZipEntry would silently cut a longer PDF, losing the cross-reference data at its end, so
    // one that is too large or declares no size is passed over before any of it is inflated.
    if (!declared || *declared > kZipEntryLimit) continue;
    auto bytes = readZipEntry(*zip, i, &budget);
    if (!bytes || !HasCDA2(*bytes)) continue;
    auto xml = ExtractCDA2FromPDF(*bytes, budget);
    if (!xml) continue;
    if (auto parsed = ParseCDA2(*xml)) return std::move(*parsed);
  }
  return std::nullopt;
}

}  // namespace breluna::parser
