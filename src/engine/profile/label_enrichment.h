// Certificate labels: a condition's label followed by at most one anatomical site, its side, its
// stage, at most one qualifier and its functional impact, each taken from the condition's
// modifiers only when it fits the label («Gonartrosi» never takes «ginocchio», a systemic
// disease never takes a side, a qualifier agrees in number and gender with the head noun).
//
//   std::string label = cleanAndEnrichLabel(condition);   // for the certificate sections
//
// Also the small text tests the certificate builders share: stage markers, qualifier gender,
// word-boundary matching. The vocabularies are built at start (stage 1) and only read after;
// the agreement tables come from the label agreement rules.
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "engine/knowledge/matcher_aids.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Sites appended only to a cardiac label.
extern std::set<std::string> cardiacWallWords;

// Stage 1 of the module: builds its fixed vocabularies.
startup::LoadResult initLabelEnrichment();

// The certificate label of a condition: its Label cleaned for the certificate, "Esiti di …" for
// an after-effect condition, then enriched with its modifiers minus the residual qualifiers
// («esiti», «pregressa» …). The condition is only read.
std::string cleanAndEnrichLabel(const ProfiloCondizione& condition);

// The code that goes with cleanAndEnrichLabel: the condition's code, unless the label took the
// text's side against the catalogue's and the code names the dominant or non-dominant
// hemisphere (342.91, 438.22 …): then its unspecified-hemisphere form (342.90), since the side
// alone does not tell which hemisphere dominates.
std::string certificateCode(const ProfiloCondizione& condition);
// The same for a code, the catalogue label and the text's side ("dx", "sn").
std::string codeFollowsSide(std::string_view code, std::string_view label, std::string_view lato);

// The enrichment proper. Empty modifiers return the label unchanged, byte for byte; the result is
// at most about 120 bytes and never ends inside an unclosed parenthesis.
std::string EnrichLabel(std::string_view label, const ConditionModifiers& modifiers);

// Drops a token that repeats the one before it, ignoring case, also across a comma
// («Artrosi artrosi ginocchio» → «Artrosi ginocchio», «Artrosi, artrosi» → «Artrosi»). A comma
// between two digits is a decimal comma and stays inside its figure («HbA1c 7,2%»).
std::string dedupConsecutiveTokensInLabel(std::string_view text);

// Stage markers ("stadio ", "nyha ", a TNM fragment such as "t2n1" …) in a lower-cased label.
bool labelHasStadioMarker(std::string_view text);
// The same markers, also without their blank, in a lower-cased qualifier (no TNM test).
bool qualifContainsStadioMarker(std::string_view text);

// Whether one item of a condition's stage is a stage of the condition itself, which its label
// and its figures may write: the response score of a scan («Deauville 2» of a PET) is a finding
// of that scan, and a bare grade «G1»–«G5» of a condition no G scale stages is the grade of a
// treatment's side effect (an immune-related hypothyroidism «G2», a neuropathy from a drug «G1»):
// only a kidney's filtration and a tumour's histological grade are written so.
bool StadioDellaCondizione(const ProfiloCondizione& c, std::string_view item);

// The qualifier with its final o/a made to agree with the gender of the label's head noun
// («cronico» for «Gastrite» → «cronica»; «Esiti di frattura …» heads on «frattura»).
std::string normalizeQualifierGender(std::string_view qualifier, std::string_view label);
// "f", "m" or "" (unknown) for an Italian noun by its ending.
std::string italianGenderOf(std::string_view word);
// «sinistra»/«destra» in the gender of the organ the label names last («Frattura del femore» →
// «sinistro»); other words, and labels whose gender is unknown, unchanged.
std::string sideAgreeingWithLabel(std::string_view side, std::string_view label);

}  // namespace breluna::engine
