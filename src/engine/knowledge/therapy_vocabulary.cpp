#include "engine/knowledge/therapy_vocabulary.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct TherapyTables {
  std::vector<therapyKeyword> keywords;
  std::map<std::string, std::string> classByKeyword;
  std::map<std::string, std::string> kindByClass;
  KeywordIndex index;
};
struct ProcedureTables {
  std::vector<procedureKeyword> keywords;
  KeywordIndex index;
};

TherapyTables& Therapy() {
  static TherapyTables t;
  return t;
}
ProcedureTables& Procedure() {
  static ProcedureTables t;
  return t;
}
std::map<std::string, std::string>& ATC() {
  static std::map<std::string, std::string> m;
  return m;
}

// The records of a keyword list: a JSON array of objects with "nome" and "keyword" texts.
// Keys beginning with "_" inside a record are commentary.
Result<std::vector<const Json*>> records(const Json& doc) {
  if (!doc.is_array()) return Fail(Error("attesa una lista di record"));
  std::vector<const Json*> out;
  for (size_t i = 0; i < doc.size(); ++i) {
    const Json& r = doc[i];
    if (!r.is_object()) return Fail(Sprintf("record %d: atteso un oggetto", static_cast<int>(i)));
    for (const char* key : {"nome", "keyword", "tipo"}) {
      auto it = r.find(key);
      if (it != r.end() && !it->is_null() && !it->is_string())
        return Fail(Sprintf("record %d: %s: atteso un testo", static_cast<int>(i), key));
    }
    out.push_back(&r);
  }
  return out;
}

std::vector<std::string> keywordTexts(const auto& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& k : list) out.push_back(k.Keyword);
  return out;
}

}  // namespace

const std::vector<therapyKeyword>& therapyKeywords() { return Therapy().keywords; }
const std::map<std::string, std::string>& therapyClassByKeyword() { return Therapy().classByKeyword; }
const std::map<std::string, std::string>& therapyKindByClass() { return Therapy().kindByClass; }
const std::vector<procedureKeyword>& procedureKeywords() { return Procedure().keywords; }
const std::map<std::string, std::string>& atcClassByPrefix() { return ATC(); }
const KeywordIndex& therapyKeywordIndex() { return Therapy().index; }
const KeywordIndex& procedureKeywordIndex() { return Procedure().index; }

startup::LoadResult loadTherapyKeywords(const jsondoc::Source& docs) {
  Therapy() = TherapyTables{};
  auto doc = jsondoc::Load(docs, "therapy_keywords.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto recs = records(*doc);
  if (!recs) return startup::DocumentFailed(recs.error());
  TherapyTables t;
  for (const Json* r : *recs) {
    therapyKeyword k{jsondoc::GetString(*r, "nome"), text::ToLower(jsondoc::GetString(*r, "keyword")),
                     jsondoc::GetString(*r, "tipo")};
    std::string key = text::ToLower(text::ReplaceAll(k.Keyword, " ", "_"));
    // A regimen of two or three letters («EC», «TC») is a word of other meanings on its own (the
    // «EC» of a gastro-resistant tablet's name): only the tagger, which reads its context, takes it.
    if (key != k.Nome && key.size() > 3) t.classByKeyword[key] = k.Nome;
    if (!k.Tipo.empty()) t.kindByClass[k.Nome] = k.Tipo;
    t.keywords.push_back(std::move(k));
  }
  t.index = KeywordIndex(keywordTexts(t.keywords));
  Therapy() = std::move(t);
  return startup::TableSizes{{"therapyKeywords", Therapy().keywords.size()},
                             {"therapyClassByKeyword", Therapy().classByKeyword.size()},
                             {"therapyKindByClass", Therapy().kindByClass.size()}};
}

startup::LoadResult loadProcedureKeywords(const jsondoc::Source& docs) {
  Procedure() = ProcedureTables{};
  auto doc = jsondoc::Load(docs, "procedure_keywords.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto recs = records(*doc);
  if (!recs) return startup::DocumentFailed(recs.error());
  ProcedureTables t;
  for (const Json* r : *recs)
    t.keywords.push_back({jsondoc::GetString(*r, "nome"), text::ToLower(jsondoc::GetString(*r, "keyword"))});
  t.index = KeywordIndex(keywordTexts(t.keywords));
  Procedure() = std::move(t);
  return startup::TableSizes{{"procedureKeywords", Procedure().keywords.size()}};
}

startup::LoadResult loadATCMapping(const jsondoc::Source& docs) {
  ATC().clear();
  auto doc = jsondoc::Load(docs, "atc_mapping.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : doc->items()) {
    if (jsondoc::IsCommentKey(k) || !v.is_string()) continue;
    m[k] = v.get<std::string>();
  }
  ATC() = std::move(m);
  return startup::TableSizes{{"atcClassByPrefix", ATC().size()}};
}

std::string GetATCClass(std::string_view atc) {
  if (atc.size() <= 2) return "";
  std::string code = text::AsciiUpper(atc);
  const auto& m = ATC();
  for (size_t n = code.size(); n >= 3; --n) {
    if (auto it = m.find(code.substr(0, n)); it != m.end()) return it->second;
  }
  return "";
}

}  // namespace breluna::engine
