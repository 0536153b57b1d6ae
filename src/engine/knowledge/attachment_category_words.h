// The words a report's text may write that file it under a pilot pathology's portal category
// («hba1c», «retinopatia», «edss» …). The tagger records, once per report, which of them its text
// writes (RefertoAnnotato::ParoleAllegato); the attachment step files the report by that record
// and never reads the text again. A word the attachment step asks for must stand here: asking
// for another does not compile (IsParolaAllegato is checked at compile time there).
//
// Each is matched as a plain substring of the lower-cased text as written, trailing blank
// included («oct », «peu »): a short one may also match inside a longer word («abi» in
// «stabile»), a looseness the categories accept.
#pragma once
#include <string_view>

namespace breluna::engine {

inline constexpr std::string_view kParoleAllegato[] = {
    // diabetes
    "hba1c", "emoglobina glicata", "hb glicata", "mmol/mol", "condizione diabetica", "diabete mellito",
    "terapia antidiabetica", "compenso glicemico", "coma diabetico", "chetoacidosi", "ipoglicemia severa",
    "piede diabetico", "diabete scompensato", "fundus", "retinopatia", "oct ", "fag ", "acuità visiva", "pac 24-2",
    "proteinuria", "albuminuria", "vgf", "nefropatia", "egfr", "filtrato glomerulare", "alb/creat", "neuropatia",
    "arteriopatia", "ecd art", "ecocolordoppler", "abi", "indice caviglia-braccio", "complicanz",
    // autism spectrum
    "dsm-5", "dsm5", "dsm 5", "dsm iv-tr", "gravita' di livello", "livello di gravita", "disturbo dello spettro",
    "vineland", "abs-ii", "comportamento adattivo", "questionari", "ados", "cars", "m-chat", "mchat", "scq ", "wisc",
    "wais", "raven", "leiter", "quoziente intellettivo", "coefficiente intellettivo", "relazione logopedic",
    "psicoeducativ", "relazione scolastic", "profilo di funzionamento",
    // multiple sclerosis
    "edss", "rmn", "encefalo", "midollo", "spinale", "placche", "demielinizzant", "pev", "pess", "potenziali evocati",
    "peu ", "liquor", "bande oligoclonali", "igg index", "interferone", "natalizumab", "ocrelizumab", "fingolimod",
    "cladribina", "teriflunomide", "dimetil fumarato", "alemtuzumab", "ofatumumab", "glatiramer", "riacutizzazion",
    "ricaduta", "riesacerbaz", "relapse",
};

constexpr bool IsParolaAllegato(std::string_view w) {
  for (std::string_view p : kParoleAllegato)
    if (p == w) return true;
  return false;
}

}  // namespace breluna::engine
