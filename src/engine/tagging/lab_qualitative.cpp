/*
 * Tells qualitative result cells and their table headers from other text. The loader passes both
 * lists through normalizzaSpaziSingoli, and the two queries do the same to their input, so case
 * and spacing do not affect a match. A result must equal the whole cell, while a header marker may
 * stand anywhere in a line.
 */
#include "engine/tagging/lab_qualitative.h"

#include <set>
#include <vector>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct QualitativeTables {
  std::set<std::string, std::less<>> esiti;
  std::vector<std::string> headers;  // file order
};
QualitativeTables& tables() {
  static QualitativeTables t;
  return t;
}

}  // namespace

startup::LoadResult loadLabQualitative(const jsondoc::Source& docs) {
  tables() = QualitativeTables{};
  auto doc = jsondoc::LoadObject(docs, "lab_qualitative.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto esiti = jsondoc::ReadStringList(*doc, "esiti_ammessi");
  if (!esiti) return startup::DocumentFailed(esiti.error());
  auto headers = jsondoc::ReadStringList(*doc, "header_markers");
  if (!headers) return startup::DocumentFailed(headers.error());
  // Built aside and moved in once both lists are read. Results that normalise alike collapse into
  // one, and the size reported counts them once.
  QualitativeTables t;
  for (const auto& e : *esiti) t.esiti.insert(normalizzaSpaziSingoli(e));
  for (const auto& h : *headers) t.headers.push_back(normalizzaSpaziSingoli(h));
  tables() = std::move(t);
  return startup::TableSizes{{"esiti_ammessi", tables().esiti.size()}, {"header_markers", tables().headers.size()}};
}

std::string normalizzaSpaziSingoli(std::string_view text) {
  const std::string lower = text::ToLower(text);
  std::string out;
  // The blank goes before each word but the first: "  Non   Rilevato " gives "non rilevato".
  for (auto w : text::Fields(lower)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool hasLabQualHeader(std::string_view text) {
  // Split before normalising, because normalising would turn line breaks into blanks and let a
  // marker match across two lines.
  for (const auto& line : text::Split(text, "\n")) {
    std::string n = normalizzaSpaziSingoli(line);
    if (n.empty()) continue;
    for (const auto& h : tables().headers)
      if (n.find(h) != std::string::npos) return true;
  }
  return false;
}

bool isEsitoQualitativo(std::string_view text) { return tables().esiti.contains(normalizzaSpaziSingoli(text)); }

}  // namespace breluna::engine
