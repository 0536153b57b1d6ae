/*
 * Finds the form and the activity a disease has now by walking the reports from newest to oldest
 * and stopping at the first one that decides. Both public functions share that walk and `formIn`,
 * which turns the record's mentions of a form into one value. The form look-up falls back on the
 * condition's own words when no report names one. The pass changes nothing but the activity
 * qualifiers of the conditions.
 */
#include "engine/refine/forma_attuale.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

// The form patterns are written in lower case with no case flag, so text matched against them
// directly must be lower-cased first.
const RE2& relapsingForm() {
  static const RE2 re(
      R"(\b(?:recidivant[ei][\s-]+remittent[ei]|a\s+decorso\s+recidivante|relapsing[\s-]+remitting|rrms|sm\s+rr|forma\s+rr)\b)");
  return re;
}
const RE2& secondaryForm() {
  static const RE2 re(R"(\b(?:secondariamente\s+progressiv[ao]|secondaria(?:mente)?[\s-]+progressiv[ao]|spms|sm\s+sp)\b)");
  return re;
}
const RE2& primaryForm() {
  static const RE2 re(R"(\b(?:primariamente\s+progressiv[ao]|primaria(?:mente)?[\s-]+progressiv[ao]|ppms|sm\s+pp)\b)");
  return re;
}
// A statement that the disease shows no activity now: no new or enhancing lesions, a stable or
// inactive disease, no relapse.
const RE2& noActivity() {
  // Each alternative that starts from a negation includes it in the match, so «non evidenza di
  // nuove lesioni captanti» is one hit. RE2 takes `\b` on ASCII letters only, which lets
  // «stabilit» end right before the «à» of «stabilità».
  static const RE2 re(
      R"(\b(?:(?:nessuna|non|senza|assenza\s+di)\s+(?:evidenza\s+di\s+)?(?:nuove\s+)?(?:lesioni|aree)\s+(?:di\s+nuova\s+comparsa|nuove|captanti|attive|di\s+impregnazione)|)"
      R"((?:nessuna|non|senza|assenza\s+di)\s+(?:nuove\s+lesioni|lesioni\s+di\s+nuova\s+comparsa|(?:aree\s+di\s+)?impregnazione\s+(?:contrastografica|di\s+contrasto|dopo\s+gadolinio))|)"
      R"(malattia\s+(?:stabile|inattiva|non\s+attiva|in\s+fase\s+di\s+stabilit)|)"
      R"((?:senza|assenza\s+di)\s+(?:segni\s+di\s+)?attivit(?:a'|à)\s+(?:di\s+malattia|clinica|radiologica))\b)");
  return re;
}

// Words that the disease is active: enhancing lesions, an active phase.
const RE2& activity() {
  // No closing `\b`: «attiv» has to match «attiva» and «attivo» alike.
  static const RE2 re(R"(\b(?:in\s+fase\s+(?:di\s+)?attiv|malattia\s+attiva|lesioni\s+captanti|captazione\s+di\s+contrasto))");
  return re;
}

// Denied mentions pass on purpose: the `noActivity` wordings are themselves negations, so a denied
// status must not discard them.
bool speaks(const Menzione& m) {
  return m.Stato != Asserzione::Familiare && m.Stato != Asserzione::Programmata;
}

// The reports of reliable date newest first, then the others in document order.
std::vector<const RefertoAnnotato*> newestReportsFirst(const ClinicalProfile& p) {
  std::vector<const RefertoAnnotato*> out;
  for (const auto& r : p.Referti) out.push_back(&r);
  auto dated = [](const RefertoAnnotato* r) { return !r->DataInaffidabile && !IsZero(r->Data); };
  std::stable_sort(out.begin(), out.end(), [&](const RefertoAnnotato* a, const RefertoAnnotato* b) {
    // Two undated reports, or two of the same date, compare as equal both ways; the stable sort
    // then leaves them in document order.
    if (dated(a) != dated(b)) return dated(a);
    return dated(a) && a->Data > b->Data;
  });
  return out;
}

// A form written as past still names the form, hence `Risolta` beside `Presente`. The order of the
// three tests settles a report that writes several: «rrms» and «spms» together give the secondary
// form.
FormaMalattia formIn(const RefertoAnnotato& r) {
  auto said = [&](const RE2& re) {
    const std::vector<Menzione> found = OccorrenzeRe(r, re, "forma");
    return std::ranges::any_of(found, [](const Menzione& m) { return m.Stato == Asserzione::Presente || m.Stato == Asserzione::Risolta; });
  };
  if (said(secondaryForm())) return FormaMalattia::SecondariaProgressiva;
  if (said(primaryForm())) return FormaMalattia::PrimariaProgressiva;
  if (said(relapsingForm())) return FormaMalattia::RecidivanteRemittente;
  return FormaMalattia::NonScritta;
}

bool isActivityQualifier(const std::string& q) {
  // The whole qualifier must be the word: «non attiva» or «attiva dal 2020» is not an activity
  // qualifier here and stays.
  const std::string l = text::ToLower(text::TrimSpace(q));
  return l == "attiva" || l == "attivo" || l == "attive" || l == "attivi";
}

}  // namespace

FormaMalattia FormaAttualeSclerosiMultipla(const ClinicalProfile& p) {
  for (const RefertoAnnotato* r : newestReportsFirst(p))
    if (FormaMalattia f = formIn(*r); f != FormaMalattia::NonScritta) return f;
  // A profile without its record (a GP-record merge, a test) has only the condition's own words.
  for (const auto& c : p.Condizioni) {
    if (c.Nome != "sclerosi_multipla") continue;
    // Label, qualifiers and quoted sentences are read as one text, so a progressive form in any of
    // them wins over a relapsing one in another.
    std::string said = c.Label;
    for (const auto& q : c.Modifiers.Qualificatori) said += " " + q;
    for (const auto& d : c.Derivazioni) said += " " + d.FraseVerbatim;
    said = text::ToLower(said);
    if (RE2::PartialMatch(said, secondaryForm())) return FormaMalattia::SecondariaProgressiva;
    if (RE2::PartialMatch(said, primaryForm())) return FormaMalattia::PrimariaProgressiva;
    if (RE2::PartialMatch(said, relapsingForm())) return FormaMalattia::RecidivanteRemittente;
  }
  return FormaMalattia::NonScritta;
}

void ApplyCurrentDiseaseForm(ClinicalProfile& p) {
  for (auto& c : p.Condizioni) {
    auto& qs = c.Modifiers.Qualificatori;
    if (std::ranges::none_of(qs, isActivityQualifier)) continue;
    const bool ms = c.Nome == "sclerosi_multipla";
    // Stays false when no report of the condition decides, and the qualifier is then kept.
    bool stale = false;
    for (const RefertoAnnotato* r : newestReportsFirst(p)) {
      // Only the condition's own reports speak of its activity.
      if (std::ranges::find(c.Sorgenti, r->NomeFile) == c.Sorgenti.end()) continue;
      const std::vector<Menzione> quiet = OccorrenzeRe(*r, noActivity(), "attivita");
      const bool noneNow = std::ranges::any_of(quiet, speaks);
      const FormaMalattia form = ms ? formIn(*r) : FormaMalattia::NonScritta;
      const bool progressive = form == FormaMalattia::SecondariaProgressiva || form == FormaMalattia::PrimariaProgressiva;
      // Tested before `activity()`, because «non lesioni captanti» matches both patterns and has
      // to count as quiet. With «malattia stabile» in a 2025 report and «malattia attiva» in a
      // 2017 one, the walk ends at 2025 and «attiva» goes.
      if (noneNow || progressive) {
        stale = true;
        break;
      }
      // Only a relapsing form gets here. It ends the walk with the qualifier kept, even if an
      // older report writes «malattia stabile».
      if (form != FormaMalattia::NonScritta) break;
      // A report of the condition that speaks of its activity without denying it decides.
      if (std::ranges::any_of(OccorrenzeRe(*r, activity(), "attivita"), speaks)) break;
    }
    if (stale) std::erase_if(qs, isActivityQualifier);
  }
}

}  // namespace breluna::engine
