// Decoding a CDA document: the XML read with libxml2 (HL7 v3 namespace), the header fields, and
// the walk over the sections that collects laboratory results, drugs, diagnoses, exemptions,
// services, narratives and order notes.
//
// The XML comes from outside, so the reader runs without network access, without loading any
// DTD and without substituting entities; documents that declare entities are refused, and
// libxml2's own depth and text-length limits stay on (no XML_PARSE_HUGE).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "parser/cda2.h"
#include "parser/encoding.h"
#include "parser/readers.h"

namespace breluna::parser {

namespace {

constexpr const char* kHL7NS = "urn:hl7-org:v3";
constexpr std::string_view kOIDFiscalCode = "2.16.840.1.113883.2.9.4.3.2";
constexpr std::string_view kOIDLOINC = "2.16.840.1.113883.6.1";
constexpr std::string_view kOIDAIC = "2.16.840.1.113883.2.9.6.1.5";
constexpr std::string_view kOIDATC = "2.16.840.1.113883.6.73";
constexpr std::string_view kOIDICD9CM = "2.16.840.1.113883.6.103";

using Node = const xmlNode*;

// ---- access to the DOM -------------------------------------------------------------------

bool isHL7Element(Node n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         xmlStrEqual(n->ns->href, BAD_CAST kHL7NS) && xmlStrEqual(n->name, BAD_CAST name);
}

// The first child element of that name, or nullptr (also for a null parent).
Node child(Node n, const char* name) {
  if (!n) return nullptr;
  for (Node c = n->children; c; c = c->next)
    if (isHL7Element(c, name)) return c;
  return nullptr;
}

std::vector<Node> children(Node n, const char* name) {
  std::vector<Node> out;
  if (!n) return out;
  for (Node c = n->children; c; c = c->next)
    if (isHL7Element(c, name)) out.push_back(c);
  return out;
}

// The attribute of that local name (any namespace), "" when absent.
std::string attr(Node n, const char* name) {
  if (!n) return "";
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (!xmlStrEqual(a->name, BAD_CAST name)) continue;
    std::unique_ptr<xmlChar, decltype(xmlFree)> v(xmlNodeListGetString(n->doc, a->children, 1), xmlFree);
    return v ? std::string(reinterpret_cast<const char*>(v.get())) : std::string();
  }
  return "";
}

// The element's own character data (text and CDATA children; nested elements are not read).
std::string ownText(Node n) {
  std::string out;
  if (!n) return out;
  for (Node c = n->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char*>(c->content);
  return out;
}

// The element's content as XML text (its child nodes serialised in UTF-8).
std::string innerXML(Node n) {
  std::string out;
  if (!n || !n->children) return out;
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return out;
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> guard(buf, xmlBufferFree);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (!save) return out;
  for (Node c = n->children; c; c = c->next) xmlSaveTree(save, const_cast<xmlNode*>(c));
  xmlSaveClose(save);
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
}

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

Result<Time> parseHL7Time(std::string_view text, int minYear);

Time timeOrZero(std::string_view s) {
  auto t = parseCDA2Time(s);
  return t ? *t : Time{};
}

// effectiveTime/low, or when that is missing or not recognised effectiveTime/@value.
Time lowOrValue(Node effectiveTime) {
  Time t = timeOrZero(attr(child(effectiveTime, "low"), "value"));
  if (IsZero(t)) t = timeOrZero(attr(effectiveTime, "value"));
  return t;
}

// ---- patterns ---------------------------------------------------------------------------

const RE2& orderNoteContent() {
  static const RE2 re(R"re((?is)<content[^>]*\bID\s*=\s*"orderNote[^"]*"[^>]*>.*?</content>)re");
  return re;
}
const RE2& orderNoteReference() {
  static const RE2 re(R"re((?is)<reference[^>]*#orderNote[^"]*"[^>]*/?>\s*[^<]*)re");
  return re;
}
const RE2& tableRow() {
  static const RE2 re(R"re((?is)<tr[^>]*>(.*?)</tr>)re");
  return re;
}
const RE2& tableCell() {
  static const RE2 re(R"re((?is)<t[dh][^>]*>(.*?)</t[dh]>)re");
  return re;
}
const RE2& plainNumber() {
  static const RE2 re(R"re(^-?\d+(\.\d+)?$)re");
  return re;
}

// ---- section pieces ---------------------------------------------------------------------

std::string sourceForSection(std::string_view sectionCode, std::string_view title, std::string_view docCode) {
  if (sectionCode == "8648-8") return "LDO-Decorso";
  if (sectionCode == "11450-4") return "PSS-Problemi";
  if (sectionCode == "11535-2") return "LDO-Diagnosi-Dimissione";
  if (sectionCode == "46241-6") return "LDO-Motivo-Ricovero";
  if (docCode == "34105-7") return "LDO-Diagnosi-Dimissione";
  if (docCode == "59258-4") return "VPS-Diagnosi";
  if (docCode == "68604-8") return "RAD";
  if (docCode == "11488-4") return "Consulto";
  if (docCode == "11502-2") return "LAB";
  if (docCode == "11526-1") return "RAP";
  if (text::Contains(text::ToLower(title), "diagnosi")) return "RSA-Diagnosi";
  return "Sconosciuta";
}

std::string normalizeUnit(std::string_view unit) {
  std::string u = text::ReplaceAll(unit, "_", "");
  u = text::ReplaceAll(u, "  ", " ");
  return trimmed(u);
}

bool isNumberCell(std::string_view cell) { return RE2::FullMatch(text::ReplaceAll(cell, ",", "."), plainNumber()); }

// The order notes of the prescription are the requester's question, not findings: they are
// taken out of the narrative so the analysis never reads them as facts.
struct OrderNotes {
  std::string rest;
  std::vector<std::string> notes;
};
OrderNotes extractOrderNotes(std::string_view raw) {
  OrderNotes out{std::string(raw), {}};
  if (!text::Contains(text::ToLower(raw), "ordernote")) return out;
  re2::StringPiece in(raw.data(), raw.size());
  re2::StringPiece whole;
  std::vector<std::string> found;
  size_t pos = 0;
  while (pos <= raw.size() && orderNoteContent().Match(in, pos, raw.size(), RE2::UNANCHORED, &whole, 1)) {
    found.emplace_back(whole.data(), whole.size());
    pos = static_cast<size_t>(whole.data() - raw.data()) + std::max<size_t>(whole.size(), 1);
  }
  RE2::GlobalReplace(&out.rest, orderNoteContent(), " ");
  RE2::GlobalReplace(&out.rest, orderNoteReference(), " ");
  for (const auto& f : found) {
    std::string note = trimmed(stripXMLTags(f));
    if (note.empty()) continue;
    log::Printf("[cda2] orderNote (quesito dell'impegnativa) fuori dal testo analizzabile, tenuto come ipotesi da corroborare: %q",
                note);
    out.notes.push_back(ensureUTF8(note));
  }
  return out;
}

bool isHeadingName(std::string_view name) {
  std::string lower = text::ToLower(name);
  bool letter = false;
  for (size_t i = 0; i < lower.size() && !letter;) {
    int len = 1;
    char32_t r = text::DecodeRune(lower, i, &len);
    letter = (r >= 'a' && r <= 'z') || r == U'à' || r == U'è' || r == U'é' || r == U'ì' || r == U'ò' || r == U'ù';
    i += static_cast<size_t>(len);
  }
  if (!letter) return true;
  if (lower == "esame" || lower == "analita" || lower == "test") return true;
  return lower.starts_with("risultat") || lower.starts_with("valore");
}

// Laboratory rows read from the narrative table of a section: name, the first numeric cell,
// then a unit and a reference range among the cells after it.
std::vector<CDA2LabObs> parseLabTableFromText(std::string_view raw) {
  std::vector<CDA2LabObs> out;
  if (raw.empty() || !text::Contains(text::ToLower(raw), "<td")) return out;
  re2::StringPiece rows(raw.data(), raw.size());
  std::string rowBody;
  while (RE2::FindAndConsume(&rows, tableRow(), &rowBody)) {
    std::vector<std::string> cells;
    re2::StringPiece cellsIn(rowBody);
    std::string cell;
    while (RE2::FindAndConsume(&cellsIn, tableCell(), &cell)) cells.push_back(trimmed(stripXMLTags(cell)));
    if (cells.size() < 2 || isHeadingName(cells[0])) continue;
    size_t valueAt = 0;
    for (size_t i = 1; i < cells.size(); ++i) {
      if (isNumberCell(cells[i])) {
        valueAt = i;
        break;
      }
    }
    if (valueAt == 0) continue;
    std::string unit, ref;
    bool haveUnit = false, haveRef = false;
    for (size_t i = valueAt + 1; i < cells.size(); ++i) {
      const std::string& c = cells[i];
      if (!haveUnit && !c.empty() && !isNumberCell(c)) {
        std::string lower = text::ToLower(c);
        bool unitLike = lower.find_first_of("/%") != std::string::npos;
        for (char ch : lower) unitLike = unitLike || (ch >= 'a' && ch <= 'z');
        if (unitLike) {
          unit = c;
          haveUnit = true;
        }
      }
      if (!haveRef && c.find_first_of("-<>") != std::string::npos) {
        ref = c;
        haveRef = true;
      }
    }
    CDA2LabObs o;
    o.DisplayName = ensureUTF8(cells[0]);
    o.Value = cells[valueAt];
    o.Unit = normalizeUnit(unit);
    o.RefText = ref;
    out.push_back(std::move(o));
  }
  return out;
}

// ---- entries ----------------------------------------------------------------------------

std::optional<CDA2LabObs> extractLabObs(Node obs) {
  Node value = child(obs, "value");
  std::string v = attr(value, "value");
  if (v.empty()) return std::nullopt;
  CDA2LabObs o;
  std::string comparator = trimmed(attr(value, "comparator"));
  o.Value = comparator + v;
  Node code = child(obs, "code");
  o.DisplayName = ensureUTF8(attr(code, "displayName"));
  o.Unit = normalizeUnit(attr(value, "unit"));
  for (Node tr : children(code, "translation")) {
    if (attr(tr, "codeSystem") == kOIDLOINC) {
      o.LOINCCode = attr(tr, "code");
      break;
    }
  }
  if (Node interp = child(obs, "interpretationCode")) o.Interpretation = attr(interp, "code");
  for (Node rr : children(obs, "referenceRange")) {
    Node rv = child(child(rr, "observationRange"), "value");
    std::string low = attr(child(rv, "low"), "value");
    std::string high = attr(child(rv, "high"), "value");
    if (!low.empty()) o.RefLow = low;
    if (!high.empty()) o.RefHigh = high;
  }
  return o;
}

std::optional<CDA2Drug> extractDrug(Node sa) {
  Node code = child(child(child(child(sa, "consumable"), "manufacturedProduct"), "manufacturedMaterial"), "code");
  std::string name = attr(code, "displayName");
  if (name.empty()) return std::nullopt;
  CDA2Drug d;
  d.DisplayName = ensureUTF8(name);
  if (attr(code, "codeSystem") == kOIDAIC) d.AICCode = attr(code, "code");
  for (Node tr : children(code, "translation")) {
    if (attr(tr, "codeSystem") == kOIDATC) {
      d.ATCCode = attr(tr, "code");
      d.ATCName = attr(tr, "displayName");
      break;
    }
  }
  return d;
}

std::optional<CDA2Diagnosis> extractDiagnosis(Node obs, const std::string& source) {
  Node value = child(obs, "value");
  std::string code = attr(value, "code");
  if (attr(value, "codeSystem") != kOIDICD9CM || code.empty()) return std::nullopt;
  CDA2Diagnosis d;
  d.Code = code;
  d.DisplayName = ensureUTF8(attr(value, "displayName"));
  d.Source = source;
  Node et = child(obs, "effectiveTime");
  d.OnsetDate = lowOrValue(et);
  d.EndDate = timeOrZero(attr(child(et, "high"), "value"));
  return d;
}

std::optional<CDA2Diagnosis> extractPSSProblem(Node obs) {
  std::string obsCode = attr(child(obs, "code"), "code");
  Node value = child(obs, "value");
  if ((obsCode != "75326-9" && obsCode != "55607-6") || attr(value, "code").empty()) return std::nullopt;
  CDA2Diagnosis d;
  d.Code = attr(value, "code");
  d.DisplayName = ensureUTF8(attr(value, "displayName"));
  d.Source = "PSS-Problemi";
  d.CodeSystem = attr(value, "codeSystem");
  Node et = child(obs, "effectiveTime");
  d.OnsetDate = timeOrZero(attr(child(et, "low"), "value"));
  d.EndDate = timeOrZero(attr(child(et, "high"), "value"));
  for (Node er : children(obs, "entryRelationship")) {
    Node rel = child(er, "observation");
    if (attr(er, "typeCode") != "REFR" || !rel) continue;
    std::string relCode = attr(child(rel, "code"), "code");
    Node rv = child(rel, "value");
    std::string vcode = attr(rv, "code");
    std::string vname = attr(rv, "displayName");
    if (relCode == "SEV") {
      std::string up = text::ToUpper(vcode);
      d.Gravita = up == "H" ? "severe" : up == "L" ? "mild" : up == "M" ? "moderate" : text::ToLower(vname);
    } else if (relCode == "33999-4") {
      if (vcode == "LA15605-2" || vcode == "LA18631-4") d.Stato = "active";
      else if (vcode == "LA15606-0" || vcode == "LA18632-2") d.Stato = "inactive";
      else if (vcode == "LA17853-9") d.Stato = "resolved";
      else d.Stato = text::ToLower(vname);
    } else if (d.Cronicita.empty() && !vname.empty()) {
      d.Cronicita = vname;
    }
  }
  return d;
}

std::optional<CDA2Exemption> extractExemption(Node obs) {
  Node value = child(obs, "value");
  Node code = child(obs, "code");
  Node from = !attr(value, "code").empty() ? value : code;
  if (attr(from, "code").empty()) return std::nullopt;
  CDA2Exemption e;
  e.Code = attr(from, "code");
  e.DisplayName = ensureUTF8(attr(from, "displayName"));
  Node et = child(obs, "effectiveTime");
  e.StartDate = lowOrValue(et);
  e.EndDate = timeOrZero(attr(child(et, "high"), "value"));
  return e;
}

bool isExemptionSection(std::string_view title) { return text::Contains(text::ToLower(title), "esenzion"); }

// ---- the walk ---------------------------------------------------------------------------

class SectionWalker {
 public:
  SectionWalker(CDA2Result& r, std::string docCode) : r_(r), docCode_(std::move(docCode)) {}

  void walk(Node sec) {
    if (!sec) return;
    Node code = child(sec, "code");
    std::string secCode = attr(code, "code");
    std::string title = trimmed(ownText(child(sec, "title")));
    std::string source = sourceForSection(secCode, title, docCode_);
    std::string raw = innerXML(child(sec, "text"));

    if (!raw.empty() && (!title.empty() || !secCode.empty())) {
      OrderNotes on = extractOrderNotes(raw);
      for (auto& n : on.notes) r_.OrderNotes.push_back(std::move(n));
      std::string stripped = stripXMLTags(on.rest);
      if (stripped.size() > 10) {
        r_.Sections.push_back({ensureUTF8(title.empty() ? attr(code, "displayName") : title), secCode, ensureUTF8(stripped)});
      }
    }

    if (isExemptionSection(title)) {
      for (Node entry : children(sec, "entry"))
        for (Node er : children(child(entry, "act"), "entryRelationship"))
          if (Node obs = child(er, "observation"))
            if (auto e = extractExemption(obs)) r_.Exemptions.push_back(std::move(*e));
      walkNested(sec);
      return;
    }

    std::vector<CDA2LabObs> tableRows = parseLabTableFromText(raw);
    if (secCode == "55111-9" || secCode == "62387-6") addPrestazioni(sec, secCode, title);
    unnamedLab_ = false;
    for (Node entry : children(sec, "entry")) {
      if (Node sa = child(entry, "substanceAdministration"))
        if (auto d = extractDrug(sa)) r_.Medications.push_back(std::move(*d));
      if (Node obs = child(entry, "observation")) {
        if (auto d = extractDiagnosis(obs, source)) r_.Diagnoses.push_back(std::move(*d));
        labRule(obs);
      }
      for (Node er : children(child(entry, "act"), "entryRelationship")) {
        std::string type = attr(er, "typeCode");
        Node obs = child(er, "observation");
        if (type == "COMP") {
          labRule(obs);
          for (Node comp : children(child(er, "organizer"), "component")) labRule(child(comp, "observation"));
        } else if (type == "DIAG") {
          if (obs)
            if (auto d = extractDiagnosis(obs, source)) r_.Diagnoses.push_back(std::move(*d));
        } else if (type == "SUBJ") {
          if (obs)
            if (auto d = extractPSSProblem(obs)) r_.Diagnoses.push_back(std::move(*d));
        }
      }
    }
    // Coded results without a name are useless; the narrative table then names them.
    if (unnamedLab_ && !tableRows.empty())
      for (auto& row : tableRows) r_.Observations.push_back(std::move(row));
    walkNested(sec);
  }

 private:
  void walkNested(Node sec) {
    for (Node comp : children(sec, "component")) walk(child(comp, "section"));
  }

  void labRule(Node obs) {
    if (!obs) return;
    auto o = extractLabObs(obs);
    if (!o) return;
    std::string name = text::ToLower(text::TrimSpace(o->DisplayName));
    if (name.empty() || name == "nocode") {
      unnamedLab_ = true;
      return;
    }
    r_.Observations.push_back(std::move(*o));
  }

  void addPrestazioni(Node sec, const std::string& secCode, const std::string& title) {
    for (Node entry : children(sec, "entry")) {
      Node act = child(entry, "act");
      Node code = child(act, "code");
      if (attr(code, "code").empty() && attr(code, "displayName").empty()) continue;
      CDA2Prestazione p;
      p.Code = attr(code, "code");
      p.CodeSystem = attr(code, "codeSystem");
      p.CodeSystemName = attr(code, "codeSystemName");
      p.DisplayName = ensureUTF8(attr(code, "displayName"));
      Node et = child(act, "effectiveTime");
      p.EffectiveTime = attr(et, "value");
      if (p.EffectiveTime.empty()) p.EffectiveTime = attr(child(et, "low"), "value");
      p.SectionCode = secCode;
      p.SectionTitle = ensureUTF8(title);
      r_.Prestazioni.push_back(std::move(p));
    }
  }

  CDA2Result& r_;
  std::string docCode_;
  bool unnamedLab_ = false;
};

// ---- the header -------------------------------------------------------------------------

void fillHeader(Node root, CDA2Result& r) {
  Node code = child(root, "code");
  r.DocumentType = attr(code, "code");
  r.TypeDisplay = attr(code, "displayName");
  r.EffectiveTime = timeOrZero(attr(child(root, "effectiveTime"), "value"));

  Node patientRole = child(child(root, "recordTarget"), "patientRole");
  for (Node id : children(patientRole, "id")) {
    if (attr(id, "root") == kOIDFiscalCode) {
      r.PatientCF = attr(id, "extension");
      break;
    }
  }
  Node patient = child(patientRole, "patient");
  Node name = child(patient, "name");
  r.PatientFamily = trimmed(ownText(child(name, "family")));
  r.PatientGiven = trimmed(ownText(child(name, "given")));
  r.PatientName = trimmed(r.PatientFamily + " " + r.PatientGiven);
  // Document times before 1970 are refused as garbage, but most patients were born before it:
  // a birth time is read from 1900 on.
  auto birth = parseHL7Time(attr(child(patient, "birthTime"), "value"), 1900);
  r.PatientBirthTime = birth ? *birth : Time{};
  std::string gender = text::ToUpper(text::TrimSpace(attr(child(patient, "administrativeGenderCode"), "code")));
  if (gender == "M" || gender == "F") r.PatientGender = gender;

  for (Node author : children(root, "author")) {
    for (Node id : children(child(author, "assignedAuthor"), "id")) {
      std::string ext = attr(id, "extension");
      if (attr(id, "root") != kOIDFiscalCode || ext.empty()) continue;
      if (std::find(r.AuthorCFs.begin(), r.AuthorCFs.end(), ext) == r.AuthorCFs.end()) r.AuthorCFs.push_back(ext);
    }
  }

  Node org = child(child(child(root, "custodian"), "assignedCustodian"), "representedCustodianOrganization");
  r.CustodianName = trimmed(ownText(child(org, "name")));
  if (Node id = child(org, "id")) {
    r.CustodianOID = attr(id, "root");
    r.CustodianExtension = attr(id, "extension");
    r.CustodianAuthority = attr(id, "assigningAuthorityName");
  }

  for (Node id : children(child(child(root, "legalAuthenticator"), "assignedEntity"), "id")) {
    std::string ext = attr(id, "extension");
    if (attr(id, "root") == kOIDFiscalCode && !ext.empty()) {
      r.SignerCF = ext;
      break;
    }
  }
}

// ---- reading the XML --------------------------------------------------------------------

// The encoding named by the XML declaration, "" when there is none.
std::string declaredEncoding(std::string_view xml) {
  size_t i = 0;
  if (xml.starts_with("\xEF\xBB\xBF")) i = 3;
  if (xml.substr(i, 5) != "<?xml") return "";
  size_t end = xml.find("?>", i);
  if (end == std::string_view::npos) return "";
  std::string decl(xml.substr(i, end - i));
  static const RE2 re(R"re(encoding\s*=\s*["']([^"']*)["'])re");
  std::string enc;
  RE2::PartialMatch(decl, re, &enc);
  return enc;
}

// Refuses every external entity or DTD the parser might ask for.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternal);
  });
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

Result<std::unique_ptr<xmlDoc, DocFree>> readXML(std::string_view xml) {
  initLibxml();
  std::string repaired;
  const char* encoding = nullptr;
  std::string declared = text::AsciiLower(declaredEncoding(xml));
  if (!declared.empty() && declared != "utf-8" && declared != "utf8") {
    // Another character set: the bytes are repaired into UTF-8 and read as such.
    repaired = ensureUTF8(xml);
    xml = repaired;
    encoding = "UTF-8";
  }
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) return Fail("XML: memoria insufficiente");
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr, encoding, options));
  if (!doc || !ctxt->wellFormed) {
    const xmlError* err = xmlCtxtGetLastError(ctxt.get());
    std::string msg = err && err->message ? trimmed(err->message) : "documento non leggibile";
    int line = err ? err->line : 0;
    return Fail(Sprintf("XML non valido (riga %d): %s", line, msg));
  }
  if (doc->intSubset || doc->extSubset) {
    for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
      if (dtd && dtd->entities) return Fail(std::string("XML non valido: dichiarazioni di entità non ammesse"));
    }
  }
  return doc;
}

// HL7 fields are fixed-width digits; n digits from s at i.
bool digits(std::string_view s, size_t i, size_t n, int* out) {
  if (i + n > s.size()) return false;
  int v = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (!text::IsAsciiDigit(static_cast<unsigned char>(s[k]))) return false;
    v = v * 10 + (s[k] - '0');
  }
  *out = v;
  return true;
}

// One form of HL7 time: date, optional hour+minute, optional seconds with an optional fraction,
// optional signed four-digit offset, and nothing after it.
std::optional<Time> parseHL7Form(std::string_view s, bool withMinute, bool withSecond, bool withOffset, int minYear) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!digits(s, 0, 4, &y) || !digits(s, 4, 2, &mo) || !digits(s, 6, 2, &d)) return std::nullopt;
  size_t i = 8;
  if (withMinute) {
    if (!digits(s, i, 2, &h) || !digits(s, i + 2, 2, &mi)) return std::nullopt;
    i += 4;
  }
  std::chrono::nanoseconds frac{0};
  if (withSecond) {
    if (!digits(s, i, 2, &sec)) return std::nullopt;
    i += 2;
    if (i < s.size() && (s[i] == '.' || s[i] == ',') && i + 1 < s.size() &&
        text::IsAsciiDigit(static_cast<unsigned char>(s[i + 1]))) {
      ++i;
      long long scale = 100000000;
      while (i < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[i]))) {
        frac += std::chrono::nanoseconds((s[i] - '0') * scale);
        scale /= 10;
        ++i;
      }
    }
  }
  int offsetMinutes = 0;
  if (withOffset) {
    int oh = 0, om = 0;
    if (i >= s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2, &oh) || !digits(s, i + 3, 2, &om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 5;
  }
  if (i != s.size()) return std::nullopt;
  if (y < minYear || y > 2100) return std::nullopt;
  auto t = MakeUTC(y, mo, d, h, mi, sec);
  if (!t) return std::nullopt;
  return *t + std::chrono::duration_cast<Time::duration>(frac) - std::chrono::minutes(offsetMinutes);
}


Result<Time> parseHL7Time(std::string_view textIn, int minYear) {
  std::string s = trimmed(textIn);
  if (s.size() >= 6 && (s[s.size() - 6] == '+' || s[s.size() - 6] == '-') && s[s.size() - 3] == ':')
    s.erase(s.size() - 3, 1);
  struct Form {
    bool minute, second, offset;
  };
  static constexpr Form kForms[] = {
      {true, true, true}, {true, false, true}, {true, true, false}, {true, false, false}, {false, false, false},
  };
  for (const Form& f : kForms)
    if (auto t = parseHL7Form(s, f.minute, f.second, f.offset, minYear)) return *t;
  return Fail(Sprintf("formato CDA2 time non riconosciuto: %q", s));
}

}  // namespace

Result<Time> parseCDA2Time(std::string_view text) { return parseHL7Time(text, 1970); }

Result<CDA2Result> ParseCDA2(std::string_view xml) {
  if (xml.size() > kCDA2MaxXMLBytes)
    return Fail(Sprintf("XML CDA2 troppo grande: %d byte > %d", xml.size(), kCDA2MaxXMLBytes));
  auto doc = readXML(xml);
  if (!doc) return std::unexpected(doc.error());
  Node root = xmlDocGetRootElement(doc->get());
  if (!isHL7Element(root, "ClinicalDocument")) {
    std::string name = root ? reinterpret_cast<const char*>(root->name) : "";
    return Fail(Sprintf("elemento radice <%s>: atteso <ClinicalDocument> nel namespace %s", name, kHL7NS));
  }
  CDA2Result r;
  fillHeader(root, r);
  SectionWalker walker(r, r.DocumentType);
  for (Node comp : children(root, "component"))
    for (Node body : children(comp, "structuredBody"))
      for (Node sc : children(body, "component")) walker.walk(child(sc, "section"));
  return r;
}

}  // namespace breluna::parser
