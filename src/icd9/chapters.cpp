/*
 * Decodes the two lists of the chapters document into one process-wide record. loadChapters gets
 * the document, decodeList walks each part and text reads each string. Missing or null values
 * become empty, while a value of the wrong type ends the load with an error. Chapters() hands out
 * the same record that loadChapters overwrites, so loading must not overlap with reading.
 */
#include "icd9/chapters.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::icd9 {
namespace {

chapterFile& File() {
  static chapterFile f;
  return f;
}

// A number under "code" in the diagnoses gives "diagnoses.code: atteso un testo".
Result<std::string> text(const Json& j, const char* key, std::string_view where) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(Sprintf("%s.%s: atteso un testo", where, key));
  return it->get<std::string>();
}

Result<ChapterList> decodeList(const Json& doc, const char* part) {
  ChapterList out;
  auto p = doc.find(part);
  if (p == doc.end() || p->is_null()) return out;
  if (!p->is_object()) return Fail(Sprintf("%s: atteso un oggetto", part));
  auto chs = p->find("chapters");
  if (chs == p->end() || chs->is_null()) return out;
  if (!chs->is_array()) return Fail(Sprintf("%s.chapters: attesa una lista", part));
  for (const auto& c : *chs) {
    if (!c.is_object()) return Fail(Sprintf("%s.chapters: atteso un oggetto", part));
    Chapter ch;
    auto code = text(c, "code", part), label = text(c, "label", part);
    if (!code) return std::unexpected(code.error());
    if (!label) return std::unexpected(label.error());
    ch.Code = *code;
    ch.Label = *label;
    // A chapter without blocks is kept, with an empty list.
    if (auto bs = c.find("blocks"); bs != c.end() && !bs->is_null()) {
      if (!bs->is_array()) return Fail(Sprintf("%s.blocks: attesa una lista", part));
      for (const auto& b : *bs) {
        if (!b.is_object()) return Fail(Sprintf("%s.blocks: atteso un oggetto", part));
        auto bc = text(b, "code", part), bl = text(b, "label", part);
        if (!bc) return std::unexpected(bc.error());
        if (!bl) return std::unexpected(bl.error());
        ch.Blocks.push_back({*bc, *bl});
      }
    }
    out.Chapters.push_back(std::move(ch));
  }
  return out;
}

}  // namespace

Status loadChapters(const jsondoc::Source& docs) {
  // Emptied first, so a failed load leaves an empty record rather than the previous one.
  File() = chapterFile{};
  auto fail = [](const Error& e) { return Fail(Errorf("icd9: cannot parse embedded chapters JSON: %v", e)); };
  auto doc = jsondoc::LoadObject(docs, kChaptersDocument);
  if (!doc) return fail(doc.error());
  // Moved into the record only after both parts have decoded, so an error in the procedures cannot
  // leave the diagnoses there alone.
  chapterFile f;
  auto d = decodeList(*doc, "diagnoses");
  if (!d) return fail(d.error());
  auto p = decodeList(*doc, "procedures");
  if (!p) return fail(p.error());
  f.Diagnoses = std::move(*d);
  f.Procedures = std::move(*p);
  File() = std::move(f);
  return {};
}

const chapterFile& Chapters() { return File(); }

}  // namespace breluna::icd9
