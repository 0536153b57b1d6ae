#include "parser/cda2.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <zlib.h>

#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

std::string Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string Stream(std::string_view body) { return "1 0 obj\n<< /Filter /FlateDecode >>\nstream\n" + std::string(body) + "\nendstream\nendobj\n"; }

// A PDF skeleton: header, the given objects, trailer.
std::string Pdf(std::string_view objects) { return "%PDF-1.7\n" + std::string(objects) + "trailer\n<< /Root 1 0 R >>\n%%EOF\n"; }

const std::string kTiny = R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><title>stream</title></ClinicalDocument>)";
const std::string kRawOnly = R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><title>raw</title></ClinicalDocument>)";

Time UTC(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *MakeUTC(y, mo, d, h, mi, s); }

// Log lines written while a test runs (stderr stays quiet).
class LogCapture {
 public:
  LogCapture() {
    static auto sink = [] {
      auto s = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
      log::AddSink(s);
      return s;
    }();
    sink_ = sink;
    start_ = sink_->last_formatted().size();
    log::SetStderrEnabled(false);
  }
  ~LogCapture() { log::SetStderrEnabled(true); }
  std::vector<std::string> Lines() const {
    auto all = sink_->last_formatted();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(start_, all.size())), all.end());
  }
  bool Has(std::string_view needle) const {
    for (const auto& l : Lines())
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  size_t start_ = 0;
};

TEST(ExtractCDA2FromPDF, StreamsThenPlainXML) {
  std::string noCDA = Deflate("BT /F1 12 Tf (Referto) Tj ET");
  std::string truncated = Deflate(kTiny).substr(0, 20);
  std::string overCap = Deflate(kTiny + std::string(kCDA2InflateStreamCap, ' '));
  struct Case {
    std::string name, pdf;
    std::optional<std::string> want;
  };
  Case cases[] = {
      {"inflated stream beats plain XML", Pdf(Stream(Deflate(kTiny)) + "% " + kRawOnly + "\n"), kTiny},
      {"stream after CRLF", Pdf("1 0 obj\n<<>>\nstream\r\n" + Deflate(kTiny) + "\r\nendstream\n"), kTiny},
      {"stream without ClinicalDocument, then plain", Pdf(Stream(noCDA) + kRawOnly), kRawOnly},
      {"corrupt stream skipped", Pdf(Stream(truncated) + Stream(Deflate(kTiny))), kTiny},
      {"stream past its cap is not the document", Pdf(Stream(overCap) + kRawOnly), kRawOnly},
      {"stream without endstream", Pdf("stream\n" + Deflate(kTiny)), std::nullopt},
      {"plain XML without its end tag", Pdf("<ClinicalDocument xmlns=\"urn:hl7-org:v3\">"), std::nullopt},
      {"nothing", Pdf("1 0 obj\n<< /Type /Catalog >>\nendobj\n"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractCDA2FromPDF(c.pdf), c.want) << c.name;
  }
}

TEST(ExtractCDA2FromPDF, InflationStopsAtTheDocumentBudget) {
  // Each stream inflates past the per-stream cap; after the whole budget is spent the valid
  // stream that follows is not even tried, and the search moves on to plain XML.
  std::string bomb = Stream(Deflate(std::string(kCDA2InflateStreamCap + 1, 'A')));
  std::string pdf;
  for (size_t i = 0; i < kCDA2InflateTotalCap / kCDA2InflateStreamCap; ++i) pdf += bomb;
  EXPECT_EQ(ExtractCDA2FromPDF(Pdf(pdf + Stream(Deflate(kTiny)))), std::nullopt);
  EXPECT_EQ(ExtractCDA2FromPDF(Pdf(pdf + Stream(Deflate(kTiny)) + kRawOnly)), kRawOnly);
  // One stream fewer and the valid one is reached.
  pdf.resize(pdf.size() - bomb.size());
  EXPECT_EQ(ExtractCDA2FromPDF(Pdf(pdf + Stream(Deflate(kTiny)))), kTiny);
}

TEST(HasCDA2, MarkersAreCaseSensitive) {
  EXPECT_TRUE(HasCDA2("<< /EmbeddedFiles 3 0 R >>"));
  EXPECT_TRUE(HasCDA2("(cda.xml)"));
  EXPECT_FALSE(HasCDA2("/embeddedfiles CDA.XML"));
}

TEST(ExtractCDA2XMLFromZIP, OversizedPDFEntryIsSkippedWithItsLogLine) {
  TempDir dir;
  std::string small = Pdf("/EmbeddedFiles\n" + Stream(Deflate(kTiny)));
  small.resize(2 * 1000 * 1000, ' ');
  std::string big = Pdf("/EmbeddedFiles\n" + kRawOnly);
  big.resize(60 * 1000 * 1000, ' ');
  // Archive order is insertion order of the map: "a_" before "b_".
  std::string zip = dir.WriteZip("pacchetto.zip", {{"a_grande.PDF", big}, {"b_piccolo.pdf", small}, {"manifest.json", "{}"}});
  LogCapture logs;
  EXPECT_EQ(extractCDA2XMLFromZIP(zip), kTiny);
  EXPECT_TRUE(logs.Has("[cda2] entry \"a_grande.PDF\" in " + zip + " scartata: 60000000 byte > cap 52428800 (FSE 2.0 multi-pagina ad alta risoluzione?)"))
      << testing::PrintToString(logs.Lines());
}

TEST(ExtractCDA2XMLFromFile, PDFThenZIPThenNothing) {
  TempDir dir;
  std::string pdf = dir.Write("referto.pdf", Pdf(Stream(Deflate(kTiny))));
  std::string zip = dir.WriteZip("fse.zip", {{"note.txt", kRawOnly}, {"referto.pdf", Pdf("/EmbeddedFiles " + kRawOnly)}});
  std::string noMarker = dir.WriteZip("senza.zip", {{"referto.pdf", Pdf(kRawOnly)}});
  std::string text = dir.Write("note.txt", "nessun documento");
  EXPECT_EQ(ExtractCDA2XMLFromFile(pdf), kTiny);
  EXPECT_EQ(ExtractCDA2XMLFromFile(zip), kRawOnly);
  EXPECT_EQ(ExtractCDA2XMLFromFile(noMarker), std::nullopt) << "a PDF entry without /EmbeddedFiles or cda.xml is not searched";
  EXPECT_EQ(ExtractCDA2XMLFromFile(text), std::nullopt);
  EXPECT_EQ(ExtractCDA2XMLFromFile(dir.path() + "/manca.pdf"), std::nullopt);
}

TEST(ParseCDA2Time, FormsOffsetsAndRefusals) {
  struct Case {
    std::string in;
    std::optional<Time> want;
  };
  using std::chrono::milliseconds;
  Case cases[] = {
      {"20240315103000+01:00", UTC(2024, 3, 15, 9, 30)},
      {"20240315103000+0100", UTC(2024, 3, 15, 9, 30)},
      {"20240315103000-0500", UTC(2024, 3, 15, 15, 30)},
      {" 202403151030+0200 ", UTC(2024, 3, 15, 8, 30)},
      {"20240315103000", UTC(2024, 3, 15, 10, 30)},
      {"202403151030", UTC(2024, 3, 15, 10, 30)},
      {"20240315", UTC(2024, 3, 15)},
      {"20240315103000.250+0000", UTC(2024, 3, 15, 10, 30) + milliseconds(250)},
      {"19700101", UTC(1970, 1, 1)},
      {"21001231", UTC(2100, 12, 31)},
      {"18991231", std::nullopt},
      {"21010101", std::nullopt},
      {"20230229", std::nullopt},
      {"20240431", std::nullopt},
      {"20240315250000", std::nullopt},
      {"2024031", std::nullopt},
      {"2024-03-15", std::nullopt},
      {"20240315103000Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parseCDA2Time(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message;
      EXPECT_EQ(FormatRFC3339(*got), FormatRFC3339(*c.want)) << c.in;
      EXPECT_EQ(*got, *c.want) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_TRUE(got.error().message.starts_with("formato CDA2 time non riconosciuto")) << got.error().message;
    }
  }
}

// A discharge letter with every part the reader decodes.
const char* kFullDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<ClinicalDocument xmlns="urn:hl7-org:v3" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <templateId root="2.16.840.1.113883.2.9.10.1.5"/>
  <code code="34105-7" codeSystem="2.16.840.1.113883.6.1" displayName="Lettera di dimissione ospedaliera"/>
  <title>Lettera di dimissione</title>
  <effectiveTime value="20250310120000+0100"/>
  <recordTarget><patientRole>
    <id root="2.16.840.1.113883.2.9.2.30.4.1" extension="123"/>
    <id root="2.16.840.1.113883.2.9.4.3.2" extension="VRDNNA50C52F205O"/>
    <patient>
      <name><family> VERDI </family><given>ANNA</given></name>
      <administrativeGenderCode code="f" codeSystem="2.16.840.1.113883.5.1"/>
      <birthTime value="19500312"/>
    </patient>
  </patientRole></recordTarget>
  <author><assignedAuthor><id root="2.16.840.1.113883.2.9.4.3.2" extension="NRELCU70A01G388X"/></assignedAuthor></author>
  <author><assignedAuthor>
    <id root="2.16.840.1.113883.2.9.4.3.2" extension=""/>
    <id root="2.16.840.1.113883.2.9.4.3.2" extension="NRELCU70A01G388X"/>
    <id root="2.16.840.1.113883.2.9.4.3.2" extension="CNTLNE75B41G388Y"/>
  </assignedAuthor></author>
  <custodian><assignedCustodian><representedCustodianOrganization>
    <id root="2.16.840.1.113883.2.9.4.1.2" extension="030924" assigningAuthorityName="Ministero della Salute"/>
    <id root="9.9.9" extension="ignored"/>
    <name> ASST di Pavia </name>
  </representedCustodianOrganization></assignedCustodian></custodian>
  <legalAuthenticator><assignedEntity>
    <id root="2.16.840.1.113883.2.9.4.3.2" extension=""/>
    <id root="2.16.840.1.113883.2.9.4.3.2" extension="CNTLNE75B41G388Y"/>
  </assignedEntity></legalAuthenticator>
  <component><structuredBody>
    <component><section>
      <code code="46241-6" displayName="Motivo del ricovero"/>
      <text>Scompenso cardiaco <content ID="orderNote1">sospetta &lt;b&gt;neoplasia&lt;/b&gt;</content> <reference value="#orderNote1"/>vedi quesito</text>
      <entry><observation><value xsi:type="CD" code="428.0" codeSystem="2.16.840.1.113883.6.103" displayName="Insufficienza cardiaca congestizia"/>
        <effectiveTime><low value="2025"/> <high value="20250310"/></effectiveTime>
      </observation></entry>
    </section></component>
    <component><section>
      <code code="11535-2"/>
      <title>Diagnosi di dimissione</title>
      <text>Diabete mellito tipo 2 in scarso compenso</text>
      <entry><act><entryRelationship typeCode="DIAG"><observation>
        <effectiveTime value="20150101"/>
        <value code="250.00" codeSystem="2.16.840.1.113883.6.103" displayName="Diabete mellito"/>
      </observation></entryRelationship>
      <entryRelationship typeCode="DIAG"><observation><value code="E11" codeSystem="2.16.840.1.113883.6.3"/></observation></entryRelationship>
      </act></entry>
      <component><section>
        <code code="30954-2"/>
        <title>Esami</title>
        <text>corto</text>
        <entry><act><entryRelationship typeCode="COMP">
          <observation><code code="x" displayName="Creatinina"><translation code="2160-0" codeSystem="2.16.840.1.113883.6.1"/></code>
            <value xsi:type="PQ" value="1.45" unit="mg_/dL"/>
            <interpretationCode code="H"/>
            <referenceRange><observationRange><value><low value="0.5"/><high value="1.0"/></value></observationRange></referenceRange>
            <referenceRange><observationRange><value><low value=""/><high value="1.1"/></value></observationRange></referenceRange>
          </observation>
          <organizer><component><observation><code displayName="eGFR"/><value value="36" comparator=" &lt; " unit="mL/min  /1.73m2"/></observation></component>
            <component><observation><code displayName="Vuoto"/><value unit="mg/dL"/></observation></component></organizer>
        </entryRelationship></act></entry>
      </section></component>
    </section></component>
    <component><section>
      <code code="10160-0" displayName="Terapia farmacologica alla dimissione"/>
      <text>Metformina 1000 mg due volte al giorno</text>
      <entry><substanceAdministration><consumable><manufacturedProduct><manufacturedMaterial>
        <code code="026089019" codeSystem="2.16.840.1.113883.2.9.6.1.5" displayName="METFORALMILLE">
          <translation code="A10BA02" codeSystem="2.16.840.1.113883.6.73" displayName="metformina"/>
        </code></manufacturedMaterial></manufacturedProduct></consumable></substanceAdministration></entry>
      <entry><substanceAdministration><consumable><manufacturedProduct><manufacturedMaterial>
        <code code="1" codeSystem="2.16.840.1.113883.6.73"/></manufacturedMaterial></manufacturedProduct></consumable></substanceAdministration></entry>
    </section></component>
    <component><section>
      <code code="11450-4"/>
      <title>Lista dei problemi</title>
      <entry><act><entryRelationship typeCode="SUBJ"><observation>
        <code code="75326-9"/>
        <effectiveTime><low value="20180301"/></effectiveTime>
        <value code="401.9" codeSystem="2.16.840.1.113883.6.103" displayName="Ipertensione"/>
        <entryRelationship typeCode="REFR"><observation><code code="33999-4"/><value code="LA18632-2" displayName="Inactive"/></observation></entryRelationship>
        <entryRelationship typeCode="REFR"><observation><code code="SEV"/><value code="h"/></observation></entryRelationship>
        <entryRelationship typeCode="REFR"><observation><code code="89261-2"/><value displayName="Cronico"/></observation></entryRelationship>
        <entryRelationship typeCode="REFR"><observation><code code="89261-2"/><value displayName="Altro"/></observation></entryRelationship>
      </observation></entryRelationship>
      <entryRelationship typeCode="SUBJ"><observation><code code="11111-1"/><value code="X"/></observation></entryRelationship>
      </act></entry>
    </section></component>
    <component><section>
      <code code="62387-6"/>
      <title>Prestazioni</title>
      <entry><act><code code="89.52" codeSystem="2.16.840.1.113883.6.104" codeSystemName="ICD-9-CM" displayName="Elettrocardiogramma"/>
        <effectiveTime><low value="20250305"/></effectiveTime></act></entry>
      <entry><act><code/></act></entry>
    </section></component>
  </structuredBody></component>
</ClinicalDocument>
)";

TEST(ParseCDA2, DecodesHeaderAndSections) {
  LogCapture logs;
  auto r = ParseCDA2(kFullDocument);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->DocumentType, "34105-7");
  EXPECT_EQ(r->TypeDisplay, "Lettera di dimissione ospedaliera");
  EXPECT_EQ(r->EffectiveTime, UTC(2025, 3, 10, 11));
  EXPECT_EQ(r->PatientCF, "VRDNNA50C52F205O");
  EXPECT_EQ(r->PatientFamily, "VERDI");
  EXPECT_EQ(r->PatientName, "VERDI ANNA");
  EXPECT_EQ(r->PatientBirthTime, UTC(1950, 3, 12)) << "birth times before 1970 are kept";
  EXPECT_EQ(r->PatientGender, "F");
  EXPECT_EQ(r->AuthorCFs, (std::vector<std::string>{"NRELCU70A01G388X", "CNTLNE75B41G388Y"}));
  EXPECT_EQ(r->SignerCF, "CNTLNE75B41G388Y");
  EXPECT_EQ(r->CustodianName, "ASST di Pavia");
  EXPECT_EQ(r->CustodianOID, "2.16.840.1.113883.2.9.4.1.2");
  EXPECT_EQ(r->CustodianExtension, "030924");
  EXPECT_EQ(r->CustodianAuthority, "Ministero della Salute");

  // Order notes leave the narrative; the reference to them goes with the text after it.
  EXPECT_EQ(r->OrderNotes, (std::vector<std::string>{"sospetta <b>neoplasia</b>"}));
  EXPECT_TRUE(logs.Has("[cda2] orderNote (quesito dell'impegnativa) fuori dal testo analizzabile, tenuto come ipotesi da corroborare: \"sospetta <b>neoplasia</b>\""));
  ASSERT_EQ(r->Sections.size(), 3u) << "the short and the empty narratives are not kept";
  EXPECT_EQ(r->Sections[0].Title, "Motivo del ricovero");
  EXPECT_EQ(r->Sections[0].Code, "46241-6");
  EXPECT_EQ(std::string(text::TrimSpace(r->Sections[0].Text)), "Scompenso cardiaco");
  EXPECT_EQ(r->Sections[1].Title, "Diagnosi di dimissione");
  EXPECT_EQ(r->Sections[2].Title, "Terapia farmacologica alla dimissione");

  ASSERT_EQ(r->Diagnoses.size(), 3u);
  EXPECT_EQ(r->Diagnoses[0].Code, "428.0");
  EXPECT_EQ(r->Diagnoses[0].Source, "LDO-Motivo-Ricovero");
  EXPECT_EQ(r->Diagnoses[0].OnsetDate, Time{}) << "\"2025\" is no HL7 time and there is no @value";
  EXPECT_EQ(r->Diagnoses[0].EndDate, UTC(2025, 3, 10));
  EXPECT_EQ(r->Diagnoses[1].Code, "250.00");
  EXPECT_EQ(r->Diagnoses[1].Source, "LDO-Diagnosi-Dimissione");
  EXPECT_EQ(r->Diagnoses[1].OnsetDate, UTC(2015, 1, 1));
  const CDA2Diagnosis& pss = r->Diagnoses[2];
  EXPECT_EQ(pss.Code, "401.9");
  EXPECT_EQ(pss.Source, "PSS-Problemi");
  EXPECT_EQ(pss.CodeSystem, "2.16.840.1.113883.6.103");
  EXPECT_EQ(pss.OnsetDate, UTC(2018, 3, 1));
  EXPECT_EQ(pss.Stato, "inactive");
  EXPECT_EQ(pss.Gravita, "severe");
  EXPECT_EQ(pss.Cronicita, "Cronico");

  ASSERT_EQ(r->Observations.size(), 2u);
  const CDA2LabObs& crea = r->Observations[0];
  EXPECT_EQ(crea.DisplayName, "Creatinina");
  EXPECT_EQ(crea.LOINCCode, "2160-0");
  EXPECT_EQ(crea.Value, "1.45");
  EXPECT_EQ(crea.Unit, "mg/dL");
  EXPECT_EQ(crea.Interpretation, "H");
  EXPECT_EQ(crea.RefLow, "0.5") << "the last range where low is not empty";
  EXPECT_EQ(crea.RefHigh, "1.1");
  EXPECT_EQ(r->Observations[1].Value, "<36");
  EXPECT_EQ(r->Observations[1].Unit, "mL/min /1.73m2");

  ASSERT_EQ(r->Medications.size(), 1u);
  EXPECT_EQ(r->Medications[0].DisplayName, "METFORALMILLE");
  EXPECT_EQ(r->Medications[0].AICCode, "026089019");
  EXPECT_EQ(r->Medications[0].ATCCode, "A10BA02");
  EXPECT_EQ(r->Medications[0].ATCName, "metformina");

  ASSERT_EQ(r->Prestazioni.size(), 1u);
  const CDA2Prestazione& p = r->Prestazioni[0];
  EXPECT_EQ(p.Code, "89.52");
  EXPECT_EQ(p.CodeSystemName, "ICD-9-CM");
  EXPECT_EQ(p.DisplayName, "Elettrocardiogramma");
  EXPECT_EQ(p.EffectiveTime, "20250305");
  EXPECT_EQ(p.SectionCode, "62387-6");
  EXPECT_EQ(p.SectionTitle, "Prestazioni");
}

std::string Doc(std::string_view docCode, std::string_view sections) {
  return R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><code code=")" + std::string(docCode) +
         R"("/><component><structuredBody>)" + std::string(sections) + "</structuredBody></component></ClinicalDocument>";
}

const std::string kLabTable =
    "<text><table><thead><tr><th>Esame</th><th>Risultato</th><th>Unità</th><th>Range</th></tr></thead>"
    "<tbody><tr><td>Glicemia</td><td>98</td><td>mg/dL</td><td>70-110</td></tr>"
    "<tr><td>Nota</td><td>vedi sotto</td></tr>"
    "<tr><td>123</td><td>4</td></tr></tbody></table></text>";

std::string LabSection(std::string_view obsName) {
  return "<component><section><code code=\"30954-2\"/><title>Esami</title>" + kLabTable +
         R"(<entry><observation><code displayName=")" + std::string(obsName) +
         R"("/><value value="98" unit="mg/dL"/></observation></entry></section></component>)";
}

TEST(ParseCDA2, NarrativeTableStandsInForUnnamedResults) {
  struct Case {
    std::string name, obsName;
    std::vector<std::string> want;  // name|value|unit|reftext
  };
  Case cases[] = {
      {"nocode result: the table rows instead", "nocode", {"Glicemia|98|mg/dL|70-110"}},
      {"NOCODE in any case, with blanks", "  NoCode ", {"Glicemia|98|mg/dL|70-110"}},
      {"empty name", "", {"Glicemia|98|mg/dL|70-110"}},
      {"named result: the table is ignored", "Glucosio", {"Glucosio|98|mg/dL|"}},
  };
  for (const auto& c : cases) {
    auto r = ParseCDA2(Doc("11502-2", LabSection(c.obsName)));
    ASSERT_TRUE(r) << r.error().message;
    std::vector<std::string> got;
    for (const auto& o : r->Observations) got.push_back(o.DisplayName + "|" + o.Value + "|" + o.Unit + "|" + o.RefText);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ParseCDA2, LabTableRows) {
  // Rows read from a narrative table (through an unnamed coded result): which rows count and
  // which cells give the unit and the reference.
  struct Case {
    std::string row;
    std::string want;  // name|value|unit|reftext, "" when the row is skipped
  };
  Case cases[] = {
      {"<td>Emoglobina</td><td>11,2</td><td>g/dL</td><td>12,0 - 16,0</td>", "Emoglobina|11,2|g/dL|12,0 - 16,0"},
      {"<td>Colesterolo</td><td>alto</td><td>182</td><td>&lt; 200</td>", "Colesterolo|182||< 200"},
      {"<td>eGFR</td><td>36</td><td>62</td><td>mL/min</td><td>&gt; 60</td>", "eGFR|36|mL/min|> 60"},
      {"<td>Potassio</td><td><b>4.9</b></td>", "Potassio|4.9||"},
      {"<td>Unità_test</td><td>5</td><td>mEq__/L</td>", "Unità_test|5|mEq/L|"},
      {"<td>Città</td><td>-3</td><td>%</td>", "Città|-3|%|"},
      {"<th>Valore</th><td>5</td>", ""},
      {"<td>Risultati</td><td>5</td>", ""},
      {"<td>TEST</td><td>5</td>", ""},
      {"<td>12.5</td><td>5</td>", ""},
      {"<td>Sodio</td><td>138 mEq/L</td>", ""},
      {"<td>Sodio</td>", ""},
  };
  for (const auto& c : cases) {
    std::string section = "<component><section><code code=\"1\"/><text><table><tr>" + c.row +
                          "</tr></table></text><entry><observation><code displayName=\"nocode\"/><value value=\"1\"/>"
                          "</observation></entry></section></component>";
    auto r = ParseCDA2(Doc("11502-2", section));
    ASSERT_TRUE(r) << c.row << ": " << r.error().message;
    std::string got;
    if (!r->Observations.empty()) {
      const auto& o = r->Observations[0];
      got = o.DisplayName + "|" + o.Value + "|" + o.Unit + "|" + o.RefText;
    }
    EXPECT_EQ(got, c.want) << c.row;
  }
}

TEST(ParseCDA2, ExemptionSectionYieldsOnlyExemptions) {
  std::string section = R"(<component><section><code code="57827-8"/><title>Esenzioni</title>
    <text>Esenzione per patologia cronica</text>
    <entry><act><entryRelationship typeCode="DIAG"><observation>
      <code code="ESE" displayName="Esenzione"/>
      <effectiveTime><low value="20200101"/><high value="20301231"/></effectiveTime>
      <value code="013.250" codeSystem="2.16.840.1.113883.6.103" displayName="Diabete mellito" value="5" unit="mg"/>
    </observation></entryRelationship>
    <entryRelationship typeCode="COMP"><observation><code code="048" displayName="Soggetti affetti da patologie neoplastiche"/>
      <effectiveTime value="20190615"/></observation></entryRelationship>
    <entryRelationship typeCode="COMP"><observation><code/><value/></observation></entryRelationship>
    </act></entry>
    <entry><observation><value code="250.00" codeSystem="2.16.840.1.113883.6.103"/></observation></entry>
    <component><section><code code="x"/><title>Nidificata</title>
      <entry><observation><value code="401.9" codeSystem="2.16.840.1.113883.6.103"/></observation></entry>
    </section></component>
  </section></component>)";
  auto r = ParseCDA2(Doc("60591-5", section));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->Exemptions.size(), 2u);
  EXPECT_EQ(r->Exemptions[0].Code, "013.250");
  EXPECT_EQ(r->Exemptions[0].DisplayName, "Diabete mellito");
  EXPECT_EQ(r->Exemptions[0].StartDate, UTC(2020, 1, 1));
  EXPECT_EQ(r->Exemptions[0].EndDate, UTC(2030, 12, 31));
  EXPECT_EQ(r->Exemptions[1].Code, "048");
  EXPECT_EQ(r->Exemptions[1].StartDate, UTC(2019, 6, 15));
  EXPECT_TRUE(r->Observations.empty());
  ASSERT_EQ(r->Sections.size(), 1u) << "the narrative is still kept";
  // The nested section is walked as any other section.
  ASSERT_EQ(r->Diagnoses.size(), 1u);
  EXPECT_EQ(r->Diagnoses[0].Code, "401.9");
  EXPECT_EQ(r->Diagnoses[0].Source, "Sconosciuta");
}

TEST(ParseCDA2, PatientSummaryStatesAndSeverity) {
  struct Case {
    std::string relCode, valueCode, valueName;
    std::string wantStato, wantGravita;
  };
  Case cases[] = {
      {"33999-4", "LA15605-2", "", "active", ""},   {"33999-4", "LA18631-4", "", "active", ""},
      {"33999-4", "LA15606-0", "", "inactive", ""}, {"33999-4", "LA18632-2", "", "inactive", ""},
      {"33999-4", "LA17853-9", "", "resolved", ""}, {"33999-4", "LA0000-0", "In Remissione", "in remissione", ""},
      {"SEV", "L", "", "", "mild"},                 {"SEV", "m", "", "", "moderate"},
      {"SEV", "X", "Grave", "", "grave"},
  };
  for (const auto& c : cases) {
    std::string section = R"(<component><section><code code="11450-4"/><entry><act><entryRelationship typeCode="SUBJ">
      <observation><code code="55607-6"/><value code="496" displayName="BPCO"/>
      <entryRelationship typeCode="REFR"><observation><code code=")" +
                          c.relCode + R"("/><value code=")" + c.valueCode + R"(" displayName=")" + c.valueName +
                          R"("/></observation></entryRelationship></observation></entryRelationship></act></entry></section></component>)";
    auto r = ParseCDA2(Doc("60591-5", section));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->Diagnoses.size(), 1u) << c.valueCode;
    EXPECT_EQ(r->Diagnoses[0].Stato, c.wantStato) << c.valueCode;
    EXPECT_EQ(r->Diagnoses[0].Gravita, c.wantGravita) << c.valueCode;
  }
}

TEST(ParseCDA2, DiagnosisSourceLabels) {
  struct Case {
    std::string docCode, secCode, title, want;
  };
  Case cases[] = {
      {"34105-7", "8648-8", "", "LDO-Decorso"},
      {"34105-7", "11450-4", "", "PSS-Problemi"},
      {"11502-2", "11535-2", "", "LDO-Diagnosi-Dimissione"},
      {"11502-2", "46241-6", "", "LDO-Motivo-Ricovero"},
      {"34105-7", "1", "", "LDO-Diagnosi-Dimissione"},
      {"59258-4", "1", "", "VPS-Diagnosi"},
      {"68604-8", "1", "", "RAD"},
      {"11488-4", "1", "", "Consulto"},
      {"11502-2", "1", "", "LAB"},
      {"11526-1", "1", "", "RAP"},
      {"60591-5", "1", "Altre DIAGNOSI note", "RSA-Diagnosi"},
      {"60591-5", "1", "Anamnesi", "Sconosciuta"},
  };
  for (const auto& c : cases) {
    std::string section = "<component><section><code code=\"" + c.secCode + "\"/><title>" + c.title +
                          "</title><entry><observation><value code=\"250.00\" codeSystem=\"2.16.840.1.113883.6.103\"/>"
                          "</observation></entry></section></component>";
    auto r = ParseCDA2(Doc(c.docCode, section));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->Diagnoses.size(), 1u);
    EXPECT_EQ(r->Diagnoses[0].Source, c.want) << c.docCode << " " << c.secCode << " " << c.title;
  }
}

TEST(ParseCDA2, BirthTimeFrom1900On) {
  struct Case {
    std::string value;
    Time want;
  };
  Case cases[] = {{"19000101", UTC(1900, 1, 1)}, {"19500312000000+0100", UTC(1950, 3, 11, 23)}, {"18991231", Time{}},
                  {"19500231", Time{}}, {"", Time{}}};
  for (const auto& c : cases) {
    auto r = ParseCDA2(R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><recordTarget><patientRole><patient><birthTime value=")" +
                       c.value + R"("/></patient></patientRole></recordTarget></ClinicalDocument>)");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->PatientBirthTime, c.want) << c.value;
  }
}

TEST(ParseCDA2, EncodingsAndEntities) {
  std::string latin1 = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") +
                       "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><code code=\"11502-2\" displayName=\"Attivit\xE0\"/>"
                       "<component><structuredBody><component><section><title>Anamnesi</title><text><paragraph>Nessuna "
                       "attivit\xE0 fisica</paragraph></text></section></component></structuredBody></component></ClinicalDocument>";
  auto r = ParseCDA2(latin1);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->TypeDisplay, "Attività");
  ASSERT_EQ(r->Sections.size(), 1u);
  EXPECT_EQ(std::string(text::TrimSpace(r->Sections[0].Text)), "Nessuna attività fisica");

  std::string refs =
      R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><code displayName="&#224; &#xE8; &lt;&gt;&amp;&quot;&apos;"/></ClinicalDocument>)";
  r = ParseCDA2(refs);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->TypeDisplay, "à è <>&\"'");
}

TEST(ParseCDA2, RefusedDocuments) {
  struct Case {
    std::string name, xml;
  };
  std::string deep = "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><component><structuredBody>";
  for (int i = 0; i < 5000; ++i) deep += "<component><section>";
  for (int i = 0; i < 5000; ++i) deep += "</section></component>";
  deep += "</structuredBody></component></ClinicalDocument>";
  std::string huge = "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>" + std::string(kCDA2MaxXMLBytes, 'a') + "</title></ClinicalDocument>";
  Case cases[] = {
      {"HTML named entity", R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><title>citt&agrave;</title></ClinicalDocument>)"},
      {"malformed", R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><title>x</ClinicalDocument>)"},
      {"other root", R"(<Document xmlns="urn:hl7-org:v3"/>)"},
      {"no namespace", R"(<ClinicalDocument><code code="x"/></ClinicalDocument>)"},
      {"other namespace", R"(<ClinicalDocument xmlns="urn:hl7-org:v2"/>)"},
      {"empty", ""},
      {"internal entity",
       R"(<!DOCTYPE ClinicalDocument [<!ENTITY a "aaaaaaaaaa">]><ClinicalDocument xmlns="urn:hl7-org:v3"><title>&a;</title></ClinicalDocument>)"},
      {"external entity",
       R"(<!DOCTYPE ClinicalDocument [<!ENTITY x SYSTEM "file:///etc/passwd">]><ClinicalDocument xmlns="urn:hl7-org:v3"><title>&x;</title></ClinicalDocument>)"},
      {"nesting deeper than the reader allows", deep},
      {"larger than the size limit", huge},
  };
  for (const auto& c : cases) {
    auto r = ParseCDA2(c.xml);
    EXPECT_FALSE(r) << c.name;
    if (!r) {
      EXPECT_FALSE(r.error().message.empty()) << c.name;
    }
  }
}

TEST(ParseFile, EmbeddedCDAGivesDateSourceAndItsLogLine) {
  TempDir dir;
  std::string xml = R"(<ClinicalDocument xmlns="urn:hl7-org:v3"><code code="11502-2" displayName="Referto di laboratorio"/>
    <effectiveTime value="20250310083000+0100"/>
    <custodian><assignedCustodian><representedCustodianOrganization><name>ASST di Pavia</name>
    </representedCustodianOrganization></assignedCustodian></custodian></ClinicalDocument>)";
  std::string path = dir.Write("referto_fse.pdf", Pdf("/EmbeddedFiles\n" + Stream(Deflate(xml))));
  LogCapture logs;
  auto doc = ParseFile(path);
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_TRUE(doc->CDA2);
  EXPECT_EQ(doc->CDA2->DocumentType, "11502-2");
  EXPECT_EQ(doc->DataDocumento, UTC(2025, 3, 10, 7, 30));
  EXPECT_EQ(doc->Fonte, "ASST di Pavia");
  EXPECT_TRUE(logs.Has("[CDA2] referto_fse.pdf: Referto di laboratorio (0 obs, 0 farmaci, 0 diagnosi, 0 sezioni)"))
      << testing::PrintToString(logs.Lines());
}

}  // namespace
}  // namespace breluna::parser
