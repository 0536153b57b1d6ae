#include "engine/sections/anamnesis_qualifiers.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/drug_suspension.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string, std::less<>> table;
std::map<std::string, std::vector<std::string>, std::less<>> treatedBy;  // condition -> therapy classes
std::map<std::string, std::vector<std::string>, std::less<>> evidenceOf;  // condition -> words its phrase needs

}  // namespace

startup::LoadResult loadAnamnesisQualifiers(const jsondoc::Source& docs) {
  table.clear();
  treatedBy.clear();
  evidenceOf.clear();
  auto doc = jsondoc::LoadObject(docs, "anamnesis_qualifiers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, std::string, std::less<>> loaded;
  if (auto it = doc->find("qualifiers"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("qualifiers: atteso un oggetto"));
    for (const auto& [cond, phrase] : it->items()) {
      if (jsondoc::IsCommentKey(cond)) continue;
      if (!phrase.is_string()) return startup::DocumentFailed(Errorf("qualifiers.%s: atteso un testo", cond));
      loaded[cond] = phrase.get<std::string>();
    }
  }
  std::map<std::string, std::vector<std::string>, std::less<>> therapies;
  if (auto it = doc->find("terapie_del_qualificatore"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("terapie_del_qualificatore: atteso un oggetto"));
    for (const auto& [cond, _] : it->items()) {
      if (jsondoc::IsCommentKey(cond)) continue;
      auto names = jsondoc::ReadStringList(*it, cond);
      if (!names) return startup::DocumentFailed(Errorf("terapie_del_qualificatore.%w", names.error()));
      therapies[cond] = std::move(*names);
    }
  }
  std::map<std::string, std::vector<std::string>, std::less<>> evidence;
  if (auto it = doc->find("evidenza_del_qualificatore"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("evidenza_del_qualificatore: atteso un oggetto"));
    for (const auto& [cond, _] : it->items()) {
      if (jsondoc::IsCommentKey(cond)) continue;
      auto words = jsondoc::ReadStringList(*it, cond);
      if (!words) return startup::DocumentFailed(Errorf("evidenza_del_qualificatore.%w", words.error()));
      for (auto& w : *words) w = text::ToLower(w);
      evidence[cond] = std::move(*words);
    }
  }
  table = std::move(loaded);
  treatedBy = std::move(therapies);
  evidenceOf = std::move(evidence);
  return startup::TableSizes{{"anamnesisQualifiers", table.size()}};
}

const std::map<std::string, std::string, std::less<>>& anamnesisQualifiers() { return table; }

const std::string* anamnesisQualifier(std::string_view condition) {
  auto it = table.find(condition);
  return it == table.end() ? nullptr : &it->second;
}

namespace {

// The rest of the sentence stops the course it names («in terapia con dabigatran, interrotto nel
// 2025») and does not take it up again («sospesa per dieci giorni e poi ripresa»).
bool stoppedAfter(std::string_view rest) {
  const auto& s = drugSuspension();
  size_t stop = std::string_view::npos;
  for (const auto& w : s.SuspensionKeywordsAfter)
    if (size_t at = rest.find(w); at != std::string_view::npos) stop = std::min(stop, at);
  if (stop == std::string_view::npos) return false;
  const std::string_view later = rest.substr(stop);
  return std::ranges::none_of(s.ResumeWords, [&](const std::string& w) { return later.find(w) != std::string_view::npos; });
}

// Whether a sentence the condition was read from goes on, within its clause, to say it is treated.
bool writtenAsTreated(const ProfiloCondizione& c) {
  constexpr size_t kReach = 50;
  for (const auto& d : c.Derivazioni) {
    if (d.Keyword.empty() || d.FraseVerbatim.empty()) continue;
    const std::string low = text::ToLower(d.FraseVerbatim), kw = text::ToLower(text::TrimSpace(d.Keyword));
    for (size_t at = low.find(kw); at != std::string::npos; at = low.find(kw, at + 1)) {
      std::string_view after = std::string_view(low).substr(at + kw.size(), kReach);
      if (size_t stop = after.find_first_of(".;\n"); stop != std::string_view::npos) after = after.substr(0, stop);
      std::string_view sentence = std::string_view(low).substr(at + kw.size());
      sentence = sentence.substr(0, sentence.find_first_of(".;\n"));
      // A course the same sentence stops is no treatment the certificate may write.
      if (stoppedAfter(sentence)) continue;
      // «in terapia per ipertensione arteriosa»: the words just before the name say it too.
      std::string_view lead = std::string_view(low).substr(at >= 30 ? at - 30 : 0, at >= 30 ? 30 : at);
      for (std::string_view w : {"in terapia per ", "in trattamento per "})
        if (lead.ends_with(w)) return true;
      for (std::string_view w : {"in terapia", "in trattamento"}) {
        size_t hit = after.find(w);
        if (hit == std::string_view::npos) continue;
        std::string_view lead = after.substr(0, hit);
        if (lead.find("non ") == std::string_view::npos && lead.find("senza") == std::string_view::npos) return true;
      }
    }
  }
  return false;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; }

// Whether the sentences the condition was read from name one of the words, at the start of a word
// and not denied just before it («senza esiti motori», «non ipertrofia ventricolare»).
bool writtenWithEvidence(const ProfiloCondizione& c, const std::vector<std::string>& words) {
  std::vector<std::string> texts;
  for (const auto& d : c.Derivazioni)
    if (!d.FraseVerbatim.empty()) texts.push_back(text::ToLower(d.FraseVerbatim));
  if (!c.Contesto.empty()) texts.push_back(text::ToLower(c.Contesto));
  for (const auto& low : texts)
    for (const auto& w : words)
      for (size_t at = low.find(w); at != std::string::npos; at = low.find(w, at + 1)) {
        if (at > 0 && isLetter(low[at - 1])) continue;
        // Wide enough for «non vi è indicazione a» before the word.
        constexpr size_t kLead = 24;
        const std::string_view lead = std::string_view(low).substr(at >= kLead ? at - kLead : 0, at >= kLead ? kLead : at);
        bool denied = false;
        for (std::string_view n : {"senza ", "non ", "assenza ", "nessun", "né "})
          denied = denied || lead.find(n) != std::string_view::npos;
        if (!denied) return true;
      }
  return false;
}

}  // namespace

const std::string* anamnesisQualifier(std::string_view condition, const std::set<std::string, std::less<>>& currentTherapies,
                                      const ProfiloCondizione* said) {
  const std::string* phrase = anamnesisQualifier(condition);
  if (!phrase) return nullptr;
  // A label that already says the patient carries a device («Portatore di pacemaker cardiaco»)
  // would be followed by the same fact in generic words («portatore di device»).
  if (said && phrase->starts_with("portatore di ")) {
    const std::string label = text::ToLower(said->Label);
    if (text::Contains(label, "portatore di ") || text::Contains(label, "portatrice di ")) return nullptr;
  }
  if (auto ev = evidenceOf.find(condition); ev != evidenceOf.end() && !(said && writtenWithEvidence(*said, ev->second)))
    return nullptr;
  auto it = treatedBy.find(condition);
  if (it == treatedBy.end()) return phrase;
  for (const auto& classe : it->second)
    if (currentTherapies.contains(classe)) return phrase;
  return said && writtenAsTreated(*said) ? phrase : nullptr;
}

bool qualifierSaysTreated(std::string_view condition) { return treatedBy.contains(condition); }

}  // namespace breluna::engine
