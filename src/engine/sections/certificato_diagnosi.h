// The diagnosi section of the certificate: the rule-based text, written when the composer has
// none, and the qualifier printed after each condition's label, built from what the profile and
// the condition's own report sentences say:
//
//   std::string diagnosi = GenerateFallbackDiagnosi(profile);          // "Scompenso cardiaco
//                                                                      //  NYHA III; …"
//   std::string q = diagnosiQualifier(c.Nome, c.Contesto, profile);   // "NYHA III", "G3b",
//   q = stripTokensAlreadyInLabel(q, label);                           // "con severa riduzione
//                                                                      //  del filtrato", …
// A scale the profile scored (KDIGO, GOLD, CDR, MELD, EDSS, NYHA) answers alone for its
// condition; otherwise a "con <severity> …" phrase for the conditions that are graded that way;
// otherwise the rule qualifier, the molecular markers, the oncology staging, the context
// qualifiers and the severity word, joined by " — ".
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Stage 1: checks the severity-phrase expression, the two chronic-kidney stage expressions and the
// two expressions of hasContactOrFileNumber.
startup::LoadResult initCertificatoDiagnosi();

// The qualifier of one condition of `profile`, "" when nothing applies. Changes nothing.
std::string diagnosiQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile);
// The same for a condition of the profile; for a metastasis the qualifier table's words
// («operato», «in terapia») are looked for only in the sentences that mention it: a surgery
// written of the primary tumour is not the metastases' surgery.
std::string diagnosiQualifier(const ProfiloCondizione& c, const ClinicalProfile& profile);

// The words a severity of `c` may be read from, when its catalogue entry names several sites (a
// knee's and a hip's arthrosis) and its label one of them: the sentences that name the label's
// site, each cut at the next site it does not name («gonartrosi severa; coxartrosi moderata»
// grades the hip moderate, not severe), with `ownKeywords` the catalogue keywords the label
// holds. The context and the whole catalogue list when the label names no single site.
std::string OwnSiteContext(const ProfiloCondizione& c, std::string_view context, std::vector<std::string>& ownKeywords);

// A tumour's qualifier for a label that already writes its stage group: the items (", " within a
// part, " — " between parts) that state a stage group («stadio IVB», «FIGO IIIC») or repeat what
// the label writes go; the other figures (TNM, grade, receptors, a driver mutation) stay.
std::string WithoutSecondStageGroup(std::string_view qualifier, std::string_view lowerLabel);

// «Tumore maligno del polmone» with the histotype among its qualifier's items («in terapia —
// adenocarcinoma») is named by it, as the reports write it: «Adenocarcinoma del polmone», the
// histotype leaving the qualifier, whatever precedes the tumour («Esiti di», «Anamnesi personale
// di») and follows its site («operato»). Of two histotypes the one that holds the other is taken
// («adenocarcinoma duttale» over «carcinoma duttale»); two different ones leave the label as it
// is. A metastasis line takes it after «da». A blood tumour the catalogue names by its family
// («Linfoma non Hodgkin») beside the kind the qualifier writes («linfoma follicolare») is named by
// that kind, which leaves the qualifier. Any other label and qualifier stay.
void histotypeIntoLabel(std::string& label, std::string& qualifier);

// The metastases found after `tumour` was staged without them («pT3 pN1 M0, stadio IIIB»), each
// with the year of the first report that shows them, when that report is of a later year than the
// tumour's diagnosis: the history gives the primary its year and the spread its own. Empty for a
// tumour whose staging says nothing of spread, or without metastases.
std::vector<std::pair<Time, const ProfiloCondizione*>> MetastasesAfterStaging(const ProfiloCondizione& tumour,
                                                                               const ClinicalProfile& profile);

// The diagnosi text of `profile`: one line per condition that counts for the INPS assessment,
// label and qualifier, in order of gravity, grouped by body system, joined by "; ", within 1000
// characters and 1000 bytes. "" for a profile without conditions. Never fails; reads only.
std::string GenerateFallbackDiagnosi(const ClinicalProfile& profile);

// At most 1000 characters (code points) and 1000 bytes, never cut inside a UTF-8 sequence. A
// text that had to lose characters for its bytes ends at its last "; " when that lies in its last
// 50 bytes, so the cut falls between two items rather than inside one.
std::string capTo1000(std::string_view text);

// Whether a sentence carries a telephone or fax number, or an admission, protocol or file number
// ("tel. 06 1234567", "prot. n. 4512"): such a sentence is never quoted into a certificate.
bool hasContactOrFileNumber(std::string_view sentence);

// A "; "-separated diagnosi with the items of a multi-district group (arthrosis of several
// joints, spinal disease with radiculopathy, osteoporotic fractures) replaced by one line per
// group, after the items no group took. Unchanged when no group reaches its minimum.
std::string compactMultiDistrictualLabels(std::string_view text);

}  // namespace breluna::engine
