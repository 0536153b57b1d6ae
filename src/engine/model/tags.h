// The tagger's records: one finding of one document (ClinicalTag) with the drug, procedure,
// modifier and provenance records it may carry. Tags of all documents are appended in document
// order and merged by the profile builder.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "common/timeutil.h"

namespace breluna::engine {

// Side, stage, sites, qualifiers, qualitative time and functional impact of a condition.
struct ConditionModifiers {
  std::string Lato;
  std::string Stadio;
  std::vector<std::string> Sedi;
  std::vector<std::string> Qualificatori;
  std::string TempoQualitativo;
  std::string ImpattoFunzionale;

  bool IsEmpty() const {
    return Lato.empty() && Stadio.empty() && Sedi.empty() && Qualificatori.empty() && TempoQualitativo.empty() &&
           ImpattoFunzionale.empty();
  }

  // Folds the modifiers of another mention of the same condition into these: side, stage and
  // functional impact keep the first one found; a resolved time ("risolto", "guarita" …) from any
  // mention wins over an earlier time, another time only fills an empty one; sites and
  // qualifiers are appended when not yet present, without limit.
  void Merge(ConditionModifiers other);
};

// One drug of a therapy.
struct TherapyItem {
  std::string PrincipioAttivo;
  std::string NomeCommerciale;
  std::string ATCCode;
  std::string AICCode;
  std::string Dose;
  std::string Posologia;
  std::string Durata;
  bool AlBisogno = false;
  std::string Sorgente;
  std::optional<Time> DataPrimaMenzione;
  // What the report that names the drug says of it: "in corso", "sospeso", "concluso",
  // "solo durante il ricovero" or "programmato"; empty when nothing was read.
  std::string Stato;
};

// The procedure carried by a procedure tag.
struct ProceduraItem {
  std::string Testo;
  std::optional<Time> Data;
  std::string Sorgente;
};

// One piece of evidence of where a finding comes from.
struct Evidence {
  std::string Kind;  // "raw_text", "cda2_node", "admin_code"
  std::string FileName;
  std::string VerbatimRaw;
  long ByteOffset = 0;
  long ByteLength = 0;
  std::string CodeSystem, CodeValue, Display, XMLPath;
  std::vector<long> ParentRef;
  std::string RuleID, RuleVersion;
  std::string SourceType;  // "direct_keyword", "cda2_structured", "admin_code"
};

struct NegationCheck {
  bool IsNegated = false;
  std::string NegSource, NegVerbatim;
};
struct AntiSectCheck {
  bool IsInAntiSect = false;
  std::string AntiSectName;
};

struct ProvenanceTrack {
  std::vector<Evidence> Primary;
  std::vector<Evidence> Composite;
  std::string SectionKind;
  double SectionConf = 0;
  NegationCheck NegationCheck_;
  AntiSectCheck AntiSectCheck_;
};

// One finding of one document. Categories: "condizione", "lab", "lab_fuori_range",
// "functional_cda2", "terapia", "procedura", "sezione", "quesito", "abitudine".
struct ClinicalTag {
  std::string Categoria;
  std::string Nome;
  std::string Valore;
  std::string Unita;
  std::string Sorgente;
  Time Data{};
  Time DocDate{};
  std::string Contesto;
  std::string TipoSorgente;
  std::string TipoReferto;
  std::string Sezione;
  bool DataInaffidabile = false;
  std::shared_ptr<const TherapyItem> Therapy;
  std::shared_ptr<const ProceduraItem> Procedure;
  ConditionModifiers Modifiers;
  std::shared_ptr<const ProvenanceTrack> Provenance;
  std::string Interp;
  // A laboratory value's reference interval as its report prints it («4,00 - 10,00», «< 31»); the
  // report's flag ("H", "L", "A") stands in Interp.
  std::string Riferimento;
  // A "terapia" tag: the course's status as the mention states it (TherapyItem::Stato values).
  std::string StatoTerapia;
};

Json ToJson(const ConditionModifiers& m);  // every key omitted when empty
Json ToJson(const TherapyItem& t);         // every key omitted when empty
Json ToJson(const ProvenanceTrack& p);
// A tag for inspection (the system itself serialises only Interp of a tag; the inspection tool
// shows every field).
Json ToJson(const ClinicalTag& t);

// The day of the report that tells the tag (its own date when the report has none).
inline Time MentionDay(const ClinicalTag& t) { return IsZero(t.DocDate) ? t.Data : t.DocDate; }

}  // namespace breluna::engine
