#include "engine/knowledge/text_filters.h"

#include <algorithm>
#include <optional>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

std::optional<textFiltersConfig>& Filters() {
  static std::optional<textFiltersConfig> t;
  return t;
}
std::optional<verbatimFiltersConfig>& Verbatim() {
  static std::optional<verbatimFiltersConfig> t;
  return t;
}

// A number followed by a unit of dose: a line with two of them is a therapy line.
const RE2& dosageToken() {
  static const RE2 re(R"re((?i)\b\d+\s*(?:cpr|cps|cp|mg|mcg|µg|ui|unit[aà]|fl|bust|gtt)\b)re");
  return re;
}

// obj[member][field] as a list of strings; absent members read as empty.
Result<std::vector<std::string>> memberList(const Json& doc, std::string_view member, std::string_view field) {
  std::vector<std::string> out;
  auto m = doc.find(member);
  if (m == doc.end() || m->is_null()) return out;
  if (!m->is_object()) return Fail(Sprintf("%s: atteso un oggetto", member));
  auto it = m->find(field);
  if (it == m->end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Sprintf("%s.%s: attesa una lista", member, field));
  for (const auto& v : *it) {
    if (!v.is_string()) return Fail(Sprintf("%s.%s: attesa una lista di testi", member, field));
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<std::string> memberString(const Json& doc, std::string_view member, std::string_view field) {
  auto m = doc.find(member);
  if (m == doc.end() || m->is_null()) return std::string();
  if (!m->is_object()) return Fail(Sprintf("%s: atteso un oggetto", member));
  auto it = m->find(field);
  if (it == m->end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(Sprintf("%s.%s: atteso un testo", member, field));
  return it->get<std::string>();
}

Result<std::shared_ptr<const RE2>> compile(const std::string& pattern) {
  auto re = std::make_shared<const RE2>(pattern, RE2::Quiet);
  if (!re->ok()) return Fail(Sprintf("text_filters.json: pattern %q: %s", pattern, re->error()));
  return re;
}

}  // namespace

startup::LoadResult loadTextFilters(const jsondoc::Source& docs) {
  Filters().reset();
  auto doc = jsondoc::Load(docs, "text_filters.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  textFiltersConfig c;
  std::pair<std::string_view, filterCategory*> members[] = {
      {"firma_garbage", &c.FirmaGarbage},
      {"non_diagnosi", &c.NonDiagnosi},
      {"logistica", &c.Logistica},
      {"attachment_description_banned", &c.AttachmentDescriptionBanned},
      {"clinical_text_banned", &c.ClinicalTextBanned},
      {"dispositive_banned", &c.DispositiveBanned},
  };
  startup::TableSizes sizes;
  for (auto& [key, cat] : members) {
    auto list = memberList(*doc, key, "patterns");
    if (!list) return startup::DocumentFailed(list.error());
    cat->Patterns = std::move(*list);
    sizes.push_back({std::string(key), cat->Patterns.size()});
  }
  Filters() = std::move(c);
  return sizes;
}

startup::LoadResult loadVerbatimFilters(const jsondoc::Source& docs) {
  Verbatim().reset();
  auto doc = jsondoc::Load(docs, "text_filters.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  verbatimFiltersConfig c;
  auto ocr = memberList(*doc, "ocr_typo_patterns", "patterns");
  auto stuck = memberList(*doc, "stuck_direction_words", "words");
  auto orphan = memberString(*doc, "staging_orphan_regex", "pattern");
  auto trunc = memberString(*doc, "truncated_start_regex", "pattern");
  auto vague = memberList(*doc, "vague_medical_phrases", "substrings");
  for (const Error* e : {ocr ? nullptr : &ocr.error(), stuck ? nullptr : &stuck.error(),
                         orphan ? nullptr : &orphan.error(), trunc ? nullptr : &trunc.error(),
                         vague ? nullptr : &vague.error()})
    if (e) return startup::DocumentFailed(*e);
  c.OCRTypoPatterns = std::move(*ocr);
  c.StuckDirectionWords = std::move(*stuck);
  c.StagingOrphanRegex = std::move(*orphan);
  c.TruncatedStartRegex = std::move(*trunc);
  c.VagueMedicalPhrases = std::move(*vague);
  if (!c.OCRTypoPatterns.empty()) {
    auto re = compile("\\b(?:" + text::Join(c.OCRTypoPatterns, "|") + ")");
    if (!re) return startup::StopStart(re.error());
    c.OCRTypo = *re;
  }
  for (auto [src, dst] : {std::pair{&c.StagingOrphanRegex, &c.StagingOrphan},
                          std::pair{&c.TruncatedStartRegex, &c.TruncatedStart}}) {
    if (src->empty()) continue;
    auto re = compile(*src);
    if (!re) return startup::StopStart(re.error());
    *dst = *re;
  }
  startup::TableSizes sizes{{"ocr_typo_patterns", c.OCRTypoPatterns.size()},
                            {"stuck_direction_words", c.StuckDirectionWords.size()},
                            {"vague_medical_phrases", c.VagueMedicalPhrases.size()}};
  Verbatim() = std::move(c);
  return sizes;
}

const textFiltersConfig* textFilters() { return Filters() ? &*Filters() : nullptr; }
const verbatimFiltersConfig* verbatimFilters() { return Verbatim() ? &*Verbatim() : nullptr; }

bool IsTextGarbage(std::string_view s) {
  const textFiltersConfig* f = textFilters();
  if (!f) return false;
  re2::StringPiece in(s.data(), s.size());
  int dosages = 0;
  while (dosages < 2 && RE2::FindAndConsume(&in, dosageToken())) ++dosages;
  if (dosages >= 2) return false;
  std::string lower = text::ToLower(s);
  // A phrase that opens with a letter counts where a word opens: «fax» marks a letterhead, not the
  // drug line «venlafaxina 75 mg la sera»; «@pec.» and the like stand anywhere.
  auto holds = [&](const std::vector<std::string>& patterns) {
    return std::ranges::any_of(patterns, [&](const std::string& p) {
      if (p.empty()) return false;
      const bool wordFirst = text::IsWordByte(static_cast<unsigned char>(p.front()));
      for (size_t at = lower.find(p); at != std::string::npos; at = lower.find(p, at + 1))
        if (!wordFirst || at == 0 || !text::IsWordAt(lower, at - 1)) return true;
      return false;
    });
  };
  return holds(f->FirmaGarbage.Patterns) || holds(f->Logistica.Patterns);
}

}  // namespace breluna::engine
