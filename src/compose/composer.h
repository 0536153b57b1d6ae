// The certificate texts written from the embedded templates: the anamnesi (new and old format),
// the diagnosi and the decorso of one finished profile, each within the certificate's limit of
// 1000 characters (Unicode code points).
//
//   Result<std::string> d = ComposeDiagnosiV2(profile);   // «Scompenso cardiaco; …» or an error
//
// A section is rendered once; when it passes 950 characters it is rendered again with shortened
// labels and no qualifiers, then with only the gravest conditions, and what is still too long is
// cut at a sentence. Every text then loses the evaluative words and stray punctuation. The
// templates are parsed anew on every call and the profile is only read, so calls may run at once.
// An error means the caller should write the section another way; a blank text with no error is
// a section with nothing to say.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "compose/template_input.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::compose {

inline constexpr size_t kSoftLimitRunes = 950;   // above this a section is compacted
inline constexpr size_t kHardLimitRunes = 1000;  // no section returned is longer

// The new certificate's anamnesi, with its therapy sentence and "in terapia" phrases.
Result<std::string> ComposeAnamnesiV2(const engine::ClinicalProfile& profile);
// The old-format anamnesi: the same template without any therapy.
Result<std::string> ComposeAnamnesiVecchioV2(const engine::ClinicalProfile& profile);
Result<std::string> ComposeDiagnosiV2(const engine::ClinicalProfile& profile);
Result<std::string> ComposeDecorsoV2(const engine::ClinicalProfile& profile);

// The diagnosi every reader takes: the certificate facts' groups («Patologie con rilevanza
// invalidante: …» then «Altre patologie rilevate: …»), in the facts' order, each condition in
// the wording of the other texts (stage, TNM and histotype, the side written once, the
// certificate's accents) and the whole within the limit, cut at a whole condition. Never fails.
std::string ComposeDiagnosiRaggruppata(const engine::ClinicalProfile& profile);

// Where the templates come from: the text of the named template ("anamnesi", "diagnosi",
// "decorso"), or nothing when there is no such template. The entry points above read the
// embedded ones; a caller may hand ComposeSection others (a test, a broken or missing one).
using TemplateSource = std::function<std::optional<std::string>(const std::string& name)>;
const TemplateSource& EmbeddedTemplates();

// One section composed from a given record, through the whole ladder (the entry points above are
// this on buildTemplateInput of the profile and the embedded templates).
enum class Sezione { Anamnesi, Diagnosi, Decorso };
Result<std::string> ComposeSection(Sezione s, TemplateInput in, const TemplateSource& templates = EmbeddedTemplates());

// At most `limit` characters: whole when it fits; else cut after the last ". " in the second
// half; else after the last "; " or ", " there, followed by " …"; else at a late blank followed
// by " …"; else limit-1 characters and "…". Never splits a character.
std::string truncateAtSentence(std::string_view text, size_t limit);

// The evaluative words of the text filters removed (a non-empty text only), then
// normalizePunctuation. Never lengthens the text.
std::string applyClinicalTextFilterIfEnabled(std::string_view text);
// The marks left behind by removed words put right: «a , ; b» → «a, b», «a: , b» → «a: b»,
// «a , .» → «a.», «a — .» → «a.», a leading comma dropped, runs of blanks made one.
std::string normalizePunctuation(std::string_view text);

// The functions the templates' render model is built with.
std::string lower(std::string_view s);       // Unicode lower case
std::string upper(std::string_view s);       // Unicode upper case
std::string capitalize(std::string_view s);  // first character upper-cased when it is a to z
// The distinct therapy classes in first-seen order, joined by ", " (the drugs are not printed).
std::string joinTherapies(const std::vector<TerapiaSummary>& v);
// The procedures but the generic ones, "_" read as a blank, each printed once (compared
// lower-cased), joined by ", ".
std::string joinProcedures(const std::vector<std::string>& v);
// A label inside a running sentence: its first letter lower-cased, unless its first word is an
// acronym or a stage («NYHA III», «BPCO», «G3b»); the rest keeps the label's own case.
std::string inSentence(std::string_view label);
// A diabetes and the chronic kidney disease its reports give to it, written once as the pair:
// «Diabete mellito tipo 2 complicato da nefropatia diabetica (MRC stadio G3b)», the diabetes
// label's own nephropathy words and the kidney label's cause said no more. nullopt where the
// kidney disease is not the diabetes's (another cause, or words the pair would lose: dialysis, a
// transplant, an acute failure), so the two stay two.
std::optional<std::string> DiabetesWithItsKidney(std::string_view diabetesLabel, std::string_view kidneyLabel);
// The labels as inSentence writes them, an inner ", " turned into " — " (a decimal comma stays),
// blank ones skipped, joined «a, b e c» («ed» before a word in e).
std::string joinComorbidita(const std::vector<DiagnosiEntry>& v);
// Every accented vowel in the one form the certificate takes, the vowel and an apostrophe
// («obesità» → «obesita'», «È» → «E'»); other text unchanged.
std::string certificateAccents(std::string_view s);
// " ed " before a word that opens with e or è, " e " before any other.
std::string andBefore(std::string_view next);
// «Nome Valore Unita» each: the name's written form, the decimal comma, the unit without
// annotation braces («%» attached, others after a blank), joined by ", ".
std::string joinLabs(const std::vector<LabValueSummary>& v);
// «Sigla Valore» each, joined by ", ".
std::string joinScores(const std::vector<ScoreSummary>& v);

// Start-up (compose::Init): compiles the punctuation patterns; a pattern that does not compile
// stops the start.
Status initComposer();

}  // namespace breluna::compose
