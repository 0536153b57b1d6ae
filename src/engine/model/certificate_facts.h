// The facts the certificate texts rest on, decided once by the last profile pass
// (engine/sections/decide_certificate_facts.h builds them) so that the composer, the rule-based
// section builders, the page and the certificate checks only read them: which conditions say
// another one again, the metastasis phrase of a primary tumour (in these copies only, never in
// the profile), the conditions grouped by body system, the laboratory values worth citing, each
// condition's invalidity result and the diagnosi grouped by relevance.
//
//   const CertificateFacts& f = *profile.Certificato;
//   for (const auto& c : f.Mantenute) ...                      // the conditions a section may list
//   if (const auto* r = f.InvaliditaDi(c.Nome); r && r->Invalidante) ...
//
// Plain data: nothing here looks anything up.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

struct ProfiloCondizione;

// One condition's invalidity result, under the condition's name, label and code (two
// conditions of one name may differ in code or stage).
struct InvaliditaCondizione {
  std::string Nome, Label, CodiceICD9;
  int Pct = -1;               // the decree percentage within the profile; -1 when none
  std::string Fonte;          // how it was obtained ("dm_1992_lookup", "fallback_gravity" …)
  std::string CodDM;          // the decree voice it rests on, or ""
  bool DaVerificare = false;  // the voice has not been verified yet
  bool Invalidante = false;   // counts for the certificate within the profile
  bool InvalidanteDaSola = false;  // counts on its own, without the profile's other conditions
  bool Anamnesi = false;           // history rather than an active condition
  bool AnamnesiSenzaVoceDM = false;  // its code may stand in as history when nothing counts
};

// A primary tumour and the «con metastasi …» phrase its functional impact received.
struct FraseMetastasi {
  std::string Nome;
  std::string Frase;
};

// The conditions of one body system, in the order the certificate groups them.
struct GruppoApparato {
  std::string Apparato;
  std::vector<std::string> Nomi;
};

// One condition of the diagnosi as every text writes it: its label with its stage in brackets and
// its side, and the gravity the group is ordered by.
struct VoceDiagnosi {
  std::string Nome, Testo;
  int Gravita = 1;
};

// The diagnosi grouped by relevance for civil invalidity: the conditions that count for the
// certificate and are active, the heaviest impairment first, then the others (history included),
// by gravity, highest first.
// A relative's illness is in neither group.
struct DiagnosiRaggruppata {
  std::vector<VoceDiagnosi> Invalidanti, Altre;
};

// A laboratory value the decorso cites, as the reports give it.
struct ValoreEvidenziato {
  std::string Nome, Valore, Unita;
  bool InOssigeno = false;  // a gas value read on added oxygen, not on room air
};

struct CertificateFacts {
  // The conditions without those another one makes redundant, in profile order, with the
  // metastasis phrase written; and the same for the list without the checkbox-only conditions.
  std::vector<ProfiloCondizione> Mantenute;
  std::vector<ProfiloCondizione> MantenuteElencabili;
  std::vector<std::string> Ridondanti;  // the names left out of Mantenute
  std::vector<FraseMetastasi> FrasiMetastasi;
  std::vector<GruppoApparato> Gruppi;           // of Mantenute, certificate order
  std::vector<ValoreEvidenziato> LabEvidenziati;  // at most 8, the most telling first
  std::vector<InvaliditaCondizione> Invalidita;   // one per distinct condition, profile order
  DiagnosiRaggruppata Diagnosi;
  // The diagnosi text every reader takes: «Patologie con rilevanza invalidante: …» then, after an
  // empty line, «Altre patologie rilevate: …»; empty without conditions.
  std::string TestoDiagnosi;

  const InvaliditaCondizione* InvaliditaDi(std::string_view nome, std::string_view label,
                                           std::string_view codice) const {
    for (const auto& r : Invalidita)
      if (r.Nome == nome && r.Label == label && r.CodiceICD9 == codice) return &r;
    return nullptr;
  }
  const InvaliditaCondizione* InvaliditaDi(std::string_view nome) const {
    for (const auto& r : Invalidita)
      if (r.Nome == nome) return &r;
    return nullptr;
  }
  // The body-system group of a condition of Mantenute, or "".
  std::string_view ApparatoDi(std::string_view nome) const {
    for (const auto& g : Gruppi)
      for (const auto& n : g.Nomi)
        if (n == nome) return g.Apparato;
    return {};
  }
};

}  // namespace breluna::engine
