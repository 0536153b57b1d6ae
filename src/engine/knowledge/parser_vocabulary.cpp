/*
 * Reads word lists and number maps from one JSON document into five global tables. The loader
 * empties the tables, has readWords and readNumbers fill local values, and moves those into the
 * globals once everything has decoded. A failure before that point therefore leaves all five
 * empty, not half filled. The globals carry no lock, so loading has to finish before the first
 * reader starts.
 */
#include "engine/knowledge/parser_vocabulary.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

std::set<std::string> drugDosageWords;
std::set<std::string> drugFormWords;
std::set<std::string> uiAcronymWhitelist;
std::map<std::string, int> monthNamesItalian;
std::map<char, int> cfMonthLetters;

namespace {

struct Vocabulary {
  std::set<std::string> dosage, form, acronyms;
  std::map<std::string, int> months;
  std::map<char, int> cfMonths;
};

// Treats an explicit null like a missing key; both readers then succeed with nothing added, so a
// left-out table is empty and not an error.
const Json* member(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it == doc.end() || it->is_null() ? nullptr : &*it;
}

Status readWords(const Json& doc, const char* key, std::set<std::string>& out) {
  const Json* v = member(doc, key);
  if (!v) return {};
  if (!v->is_array()) return Fail(Errorf("%s: not a list", key));
  for (const auto& w : *v) {
    if (!w.is_string()) return Fail(Errorf("%s: not a list of texts", key));
    out.insert(w.get<std::string>());
  }
  return {};
}

Status readNumbers(const Json& doc, const char* key, std::map<std::string, int>& out) {
  const Json* v = member(doc, key);
  if (!v) return {};
  if (!v->is_object()) return Fail(Errorf("%s: not an object", key));
  for (const auto& [k, n] : v->items()) {
    if (!n.is_number_integer()) return Fail(Errorf("%s.%s: not an integer", key, k));
    out[k] = n.get<int>();
  }
  return {};
}

}  // namespace

startup::LoadResult loadParserVocabulary(const jsondoc::Source& docs) {
  drugDosageWords.clear();
  drugFormWords.clear();
  uiAcronymWhitelist.clear();
  monthNamesItalian.clear();
  cfMonthLetters.clear();
  auto doc = jsondoc::Load(docs, "parser_vocabulary.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  Vocabulary v;
  // JSON keys are texts, so the letters are read into a string map and narrowed to char below.
  std::map<std::string, int> letters;
  // The five calls run before the loop body starts; when several fail, the error reported is the
  // first in this order.
  for (auto s : {readWords(*doc, "drug_dosage_words", v.dosage), readWords(*doc, "drug_form_words", v.form),
                 readWords(*doc, "ui_acronym_whitelist", v.acronyms),
                 readNumbers(*doc, "month_names_italian", v.months), readNumbers(*doc, "cf_month_letters", letters)}) {
    if (!s) return startup::DocumentFailed(s.error());
  }
  // Counts bytes, not characters: "A" is kept, while an accented letter takes two bytes in UTF-8
  // and is dropped.
  for (const auto& [k, month] : letters)
    if (k.size() == 1) v.cfMonths[k[0]] = month;
  drugDosageWords = std::move(v.dosage);
  drugFormWords = std::move(v.form);
  uiAcronymWhitelist = std::move(v.acronyms);
  monthNamesItalian = std::move(v.months);
  cfMonthLetters = std::move(v.cfMonths);
  return startup::TableSizes{{"drug_dosage_words", drugDosageWords.size()},
                             {"drug_form_words", drugFormWords.size()},
                             {"ui_acronym_whitelist", uiAcronymWhitelist.size()},
                             {"month_names_italian", monthNamesItalian.size()},
                             {"cf_month_letters", cfMonthLetters.size()}};
}

}  // namespace breluna::engine
