#include "analysis/text_generation.h"

#include <re2/re2.h>

#include <memory>

#include "common/msgfmt.h"
#include "common/text.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/verify_neoplasia.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/decide_certificate_facts.h"

namespace breluna::analysis {
namespace {

std::unique_ptr<RE2>& codePattern() {
  static std::unique_ptr<RE2> re;
  return re;
}

bool blank(const std::string& s) { return text::TrimSpace(s).empty(); }

// The composer's text, or nothing when it failed or has nothing to say.
std::optional<std::string> composed(const TextComposers::Fn& fn, const engine::ClinicalProfile& profile) {
  if (!fn) return std::nullopt;
  auto r = fn(profile);
  if (!r || blank(*r)) return std::nullopt;
  return std::move(*r);
}

// The certificate's boxes follow the same rules as the questions: a condition's mention ticks the
// gravity and neoplasia boxes only when the decree item is met at its stage, or the tumour is in
// progress; the intransportability box is the question's own answer, so the box and the answer
// never disagree. The composed texts join the reports as the questions read them.
engine::QuesitiInput questionsInput(const engine::ClinicalProfile& p, const EstrazioneResult& e) {
  engine::QuesitiInput in;
  for (const auto& c : p.CodiciICD9) in.Codici.push_back(c.Codice);
  in.Diagnosi = e.Diagnosi;
  in.Anamnesi = e.Anamnesi;
  in.Referti = p.Referti;
  in.Condizioni = p.Condizioni;
  in.ValoriLab = p.ValoriLab;
  in.Terapie = p.Terapie;
  in.Autonomia = engine::ExtractFunctionalStatus(p);
  return in;
}

std::pair<bool, bool> questionsQ1Q2(const engine::QuesitiInput& in) {
  engine::Quesito q1, q2;
  engine::checkQ1Neoplasia(q1, in);
  engine::checkQ2Gravita(q2, in);
  return {q1.Suggerito, q2.Suggerito};
}

}  // namespace

namespace {
// The diagnosi every reader takes: the certificate facts' grouping of the conditions, in the
// wording of the other texts.
std::string factsDiagnosi(const engine::ClinicalProfile& p) { return compose::ComposeDiagnosiRaggruppata(p); }

// generateText with the composer's own entry points.
void defaultGenerate(EstrazioneResult& e, bool v2, std::vector<std::string>& w, const engine::ClinicalProfile& p) {
  generateText(e, v2, w, p);
}
}  // namespace

const TextComposers& DefaultComposers() {
  static const TextComposers c{[](const engine::ClinicalProfile& p) -> Result<std::string> { return factsDiagnosi(p); },
                               compose::ComposeDecorsoV2, compose::ComposeAnamnesiV2,
                               compose::ComposeAnamnesiVecchioV2, compose::ComposeObiettivitaV2,
                               compose::ComposeTerapiaV2};
  return c;
}

void generateText(EstrazioneResult& e, bool composerV2, std::vector<std::string>& warnings,
                  const engine::ClinicalProfile& profile, const TextComposers& composers) {
  if (!composerV2) {
    if (auto t = factsDiagnosi(profile); !t.empty()) e.Diagnosi = std::move(t);
    if (auto t = engine::GenerateFallbackDecorso(&profile); !t.empty()) e.Decorso = std::move(t);
    if (auto t = engine::GenerateFallbackAnamnesi(profile); !t.empty()) e.Anamnesi = std::move(t);
    warnings.push_back("Composer V1 applicato");
    return;
  }
  int fallbacks = 0;
  // A fallback text is kept as it comes, even empty: the validation then reports the section.
  auto section = [&](std::string& out, const TextComposers::Fn& fn, auto fallback) {
    if (auto t = composed(fn, profile)) {
      out = std::move(*t);
    } else {
      out = fallback();
      ++fallbacks;
    }
  };
  section(e.Diagnosi, composers.Diagnosi, [&] { return factsDiagnosi(profile); });
  section(e.Decorso, composers.Decorso, [&] { return engine::GenerateFallbackDecorso(&profile); });
  section(e.Anamnesi, composers.Anamnesi, [&] { return engine::GenerateFallbackAnamnesi(profile); });
  // The old-format sections have no rule-based builder: they stay empty when the composer fails.
  if (auto t = composed(composers.AnamnesiVecchio, profile)) e.AnamnesiVecchio = std::move(*t);
  if (composers.Obiettivita)
    if (auto r = composers.Obiettivita(profile)) e.Obiettivita = std::move(*r);
  if (composers.Terapia)
    if (auto r = composers.Terapia(profile)) e.Terapia = std::move(*r);
  if (fallbacks > 0)
    warnings.push_back(Sprintf(
        "⚠ Composer %s — %d sezione/i sono cadute in fallback V1 (legacy). Verificare con attenzione il testo prodotto: "
        "V1 puo' divergere semanticamente da V2. Riportare il caso al manutentore.",
        "V2", fallbacks));
  else
    warnings.push_back("Composer V2 applicato");
}

EstrazioneResult ComposeCertificateTexts(const engine::ClinicalProfile* profile, bool composerV2,
                                         std::vector<std::string>& warnings, const GenerateFn& generate) {
  EstrazioneResult e;
  if (profile) {
    auto flag = [&](const char* key) {
      auto it = profile->Checkbox.find(key);
      return it != profile->Checkbox.end() && it->second;
    };
    e.NeoplasiaInAtto = flag("neoplasia_in_atto");
    e.GravitaDM2007 = flag("gravita_dm_2007");
    e.CompetenzaANFFAS = flag("competenza_anffas");
    (generate ? generate : GenerateFn(defaultGenerate))(e, composerV2, warnings, *profile);
    const engine::QuesitiInput in = questionsInput(*profile, e);
    if (e.NeoplasiaInAtto || e.GravitaDM2007) {
      auto [q1, q2] = questionsQ1Q2(in);
      e.NeoplasiaInAtto = e.NeoplasiaInAtto && q1;
      e.GravitaDM2007 = e.GravitaDM2007 && q2;
    }
    engine::Quesito q3;
    engine::checkQ3Intrasportabilita(q3, in);
    e.Intrasportabilita = q3.Suggerito;
    // The third party's act is the analysis's own answer: a catalogue mention alone (an accident
    // healed without outcome) is no claim.
    engine::Quesito q5;
    engine::checkQ5FattoIllecito(q5, in);
    e.FattoIllecitoTerzi = q5.Suggerito;
  }
  stripCodeReferences(e);
  if (profile && profile->Sesso == "F") agreeWithAWoman(e);
  checkNeoplasiaFlag(e, warnings);
  return e;
}

void agreeWithAWoman(EstrazioneResult& e) {
  // The catalogue names a device's bearer in the masculine («Portatore di pacemaker»); of a woman
  // the certificate writes the feminine.
  for (std::string* t : {&e.Diagnosi, &e.Decorso, &e.Anamnesi, &e.AnamnesiVecchio, &e.Obiettivita}) {
    *t = text::ReplaceAll(*t, "Portatore di ", "Portatrice di ");
    *t = text::ReplaceAll(*t, "portatore di ", "portatrice di ");
  }
}

Status CompileCodeReferencePattern() {
  static constexpr const char* kPattern = R"(\s*\(\d{3}\.?\d{0,2}\))";
  auto re = std::make_unique<RE2>(kPattern);
  if (!re->ok()) return Fail(Errorf("testi: %s: %s", kPattern, re->error()));
  codePattern() = std::move(re);
  return {};
}

void stripCodeReferences(EstrazioneResult& e) {
  if (!codePattern()) return;
  RE2::GlobalReplace(&e.Decorso, *codePattern(), "");
  RE2::GlobalReplace(&e.Diagnosi, *codePattern(), "");
}

void checkNeoplasiaFlag(EstrazioneResult& e, std::vector<std::string>& warnings) {
  if (!e.NeoplasiaInAtto || engine::VerifyNeoplasiaInText(e.Anamnesi, e.Decorso, e.Diagnosi)) return;
  e.NeoplasiaInAtto = false;
  warnings.push_back(
      "Q1 Neoplasia in atto rimosso: nessun marker attivo nei testi composti (solo familiarita' oncologica o segnali "
      "indiretti)");
}

}  // namespace breluna::analysis
