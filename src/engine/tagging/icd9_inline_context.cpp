/*
 * Finds the first number before a dash in a text that its left context does not mark as
 * administrative. Start-up compiles the two patterns, then reads the labels and the window length
 * into the same module-wide state, which the scan only reads. For each candidate the scan asks the
 * administrative test, which weighs the last administrative label against the last coding label in
 * the window.
 */
#include "engine/tagging/icd9_inline_context.h"

#include <algorithm>
#include <memory>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Module {
  icd9InlineContextConfig config;
  std::unique_ptr<RE2> code;       // a code (or number) before a dash
  std::unique_ptr<RE2> yearSlash;  // a year and a slash right before the number
};

Module& M() {
  static Module m;
  return m;
}

std::vector<std::string> lowered(std::vector<std::string> v) {
  for (auto& s : v) s = text::ToLower(s);
  return v;
}

}  // namespace

startup::LoadResult initICD9InlineContext() {
  Module m;
  m.code = std::make_unique<RE2>(R"(\b(\d{3}\.?\d{0,2})\s*[-–—]\s*)");
  m.yearSlash = std::make_unique<RE2>(R"(\b(?:19|20)\d{2}\s*/\s*$)");
  for (const RE2* re : {m.code.get(), m.yearSlash.get()})
    if (!re->ok()) return startup::StopStart(Error(re->error()));
  // Replaces the whole state, table included, so this step must run before the table is loaded. A
  // pattern that fails to compile returns earlier and leaves the previous state in place.
  M() = std::move(m);
  return startup::TableSizes{};
}

startup::LoadResult loadICD9InlineContext(const jsondoc::Source& docs) {
  // Emptied first, so a failed load leaves no labels and only the year-and-slash rule can still
  // reject a number.
  M().config = icd9InlineContextConfig{};
  auto doc = jsondoc::Load(docs, "icd9_inline_context.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  icd9InlineContextConfig c;
  auto window = doc->find("finestra_precedente");
  if (window != doc->end() && !window->is_null() && !window->is_number())
    return startup::DocumentFailed(Error("finestra_precedente: atteso un numero"));
  long long w = jsondoc::GetInt(*doc, "finestra_precedente", 0);
  // A missing or non-positive length becomes 45; the upper cap keeps the cast to int in range.
  c.FinestraPrecedente = w < 1 ? 45 : static_cast<int>(std::min<long long>(w, 1 << 20));
  auto admin = jsondoc::ReadStringList(*doc, "etichette_amministrative");
  if (!admin) return startup::DocumentFailed(admin.error());
  auto coding = jsondoc::ReadStringList(*doc, "etichette_di_codifica");
  if (!coding) return startup::DocumentFailed(coding.error());
  c.EtichetteAmministrative = lowered(std::move(*admin));
  c.EtichetteDiCodifica = lowered(std::move(*coding));
  M().config = std::move(c);
  return startup::TableSizes{{"etichette_amministrative", M().config.EtichetteAmministrative.size()},
                             {"etichette_di_codifica", M().config.EtichetteDiCodifica.size()}};
}

const icd9InlineContextConfig& icd9InlineContext() { return M().config; }

long ultimaOccorrenza(std::string_view s, const std::vector<std::string>& labels) {
  long best = -1;
  for (const auto& l : labels) {
    // rfind of an empty label would return the text's length and beat every real label.
    if (l.empty()) continue;
    size_t at = s.rfind(l);
    if (at != std::string_view::npos && static_cast<long>(at) > best) best = static_cast<long>(at);
  }
  return best;
}

bool numeroAmministrativo(std::string_view s, size_t offset) {
  const Module& m = M();
  offset = std::min(offset, s.size());
  size_t from = offset > static_cast<size_t>(m.config.FinestraPrecedente) ? offset - m.config.FinestraPrecedente : 0;
  std::string window = text::ToLower(s.substr(from, offset - from));
  if (m.yearSlash && RE2::PartialMatch(window, *m.yearSlash)) return true;
  long admin = ultimaOccorrenza(window, m.config.EtichetteAmministrative);
  if (admin < 0) return false;
  // With an administrative label at 10 and a coding label at 25 the number stays a code; a tie
  // counts as administrative.
  return admin >= ultimaOccorrenza(window, m.config.EtichetteDiCodifica);
}

std::string icd9InlineDa(std::string_view s) {
  const Module& m = M();
  if (!m.code) return "";
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece match[2];
  size_t pos = 0;
  while (pos <= s.size() && m.code->Match(input, pos, s.size(), RE2::UNANCHORED, match, 2)) {
    size_t start = static_cast<size_t>(match[1].data() - s.data());
    if (!numeroAmministrativo(s, start)) return std::string(match[1].data(), match[1].size());
    size_t end = static_cast<size_t>(match[0].data() - s.data()) + match[0].size();
    // Resumes after the rejected number's dash: in "2023/123 - 428.0 - Scompenso" 123 is refused
    // for the year, the search restarts at 11 and, with no labels loaded, returns "428.0".
    pos = end > pos ? end : pos + 1;
  }
  return "";
}

}  // namespace breluna::engine
