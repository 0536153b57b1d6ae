// The reader of FSE 2.0 packages and signed containers, and the CDA document of a package.
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/cda2.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"
#include "parser/zip_archive.h"

namespace breluna::parser {

Result<std::string> readZipEntry(const ZipArchive& zip, int64_t index) { return zip.Read(index, kZipEntryLimit); }

Result<FSE20Manifest> readManifest(const ZipArchive& zip, int64_t index) {
  auto raw = readZipEntry(zip, index);
  if (!raw) return Fail(raw.error());
  auto doc = jsondoc::Parse(*raw);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail("manifest.json: non è un oggetto JSON");
  FSE20Manifest m;
  if (auto it = doc->find("num_pages"); it != doc->end()) {
    if (!it->is_number_integer()) return Fail("manifest.json: num_pages non intero");
    m.NumPages = static_cast<int>(it->get<int64_t>());
  }
  if (auto it = doc->find("pages"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return Fail("manifest.json: pages non è una lista");
    for (const auto& page : *it) {
      if (!page.is_object()) continue;
      if (auto v = page.find("has_visual_content"); v != page.end() && v->is_boolean() && v->get<bool>()) {
        m.AnyVisualContent = true;
      }
    }
  }
  return m;
}

ZipContents readZipContents(const ZipArchive& zip) {
  ZipContents out;
  uint64_t collected = 0;
  for (int64_t i = 0; i < zip.Count(); ++i) {
    std::string name = text::ToLower(zip.Name(i));
    if (name == "manifest.json") {
      if (auto m = readManifest(zip, i)) out.manifest = *m;
    } else if (name.ends_with(".txt")) {
      if (collected >= kZipTotalTextLimit) continue;
      auto content = readZipEntry(zip, i);
      if (!content) continue;
      *content = text::DropControlChars(std::move(*content));
      std::string_view t = text::TrimSpace(*content);
      if (t.empty()) continue;
      t = text::CutBytes(t, kZipTotalTextLimit - collected);
      collected += t.size();
      out.texts.emplace_back(t);
    } else if (name.ends_with(".jpg") || name.ends_with(".jpeg") || name.ends_with(".png")) {
      ++out.images;
    }
  }
  return out;
}

void parseZIPWithText(const std::string& path, ParsedDocument& doc) {
  auto zip = ZipArchive::Open(path);
  if (!zip) {
    doc.Errore = Sprintf("apertura ZIP fallita: %v", zip.error());
    doc.Valido = false;
    return;
  }
  ZipContents contents = readZipContents(*zip);
  if (contents.manifest) {
    doc.NumPagine = contents.manifest->NumPages;
    doc.HasVisualContent = contents.manifest->AnyVisualContent;
  }
  doc.Testo = text::Join(contents.texts, "\n\n");
  if (doc.NumPagine == 0 && contents.images > 0) doc.NumPagine = contents.images;
  if (!doc.Testo.empty()) doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
  if (doc.Testo.empty() && contents.images > 0) {
    doc.Errore = "ZIP contiene solo immagini, testo non estratto (OCR necessario)";
    doc.HasVisualContent = true;
  }
}

std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path) {
  auto zip = ZipArchive::Open(path);
  if (!zip) return std::nullopt;
  for (int64_t i = 0; i < zip->Count(); ++i) {
    if (!text::ToLower(zip->Name(i)).ends_with(".pdf")) continue;
    auto declared = zip->DeclaredSize(i);
    if (!declared || *declared > kZipEntryLimit) continue;
    auto bytes = readZipEntry(*zip, i);
    if (!bytes || !HasCDA2(*bytes)) continue;
    auto xml = ExtractCDA2FromPDF(*bytes);
    if (!xml) continue;
    if (auto parsed = ParseCDA2(*xml)) return std::move(*parsed);
  }
  return std::nullopt;
}

}  // namespace breluna::parser
