/*
 * Runs each text reader on small inputs and checks the text, error, format and validity left in
 * the document. String helpers are tested as input/output tables. The file readers get files
 * written into a temporary directory and fill a document passed by reference, while the PDF, image
 * and certificate readers ask an injected extractor, faked here, for their text. The last tests go
 * through ParseFile, so that format detection, reader and final verdict are checked together.
 * Several tests switch off logging to stderr and must switch it back on, because the setting
 * outlives the test.
 */
#include "parser/readers.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/log.h"
#include "parser/extract_text.h"
#include "parser/parse_file.h"
#include "parser/zip_archive.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

// 93 bytes of plain ASCII, long enough to count as useful text. It is compared verbatim after
// cleaning, so it must hold nothing a reader alters: no double blanks, markup, asterisks or long
// hex runs.
const std::string kProse =
    "Il paziente riferisce dolore toracico da circa due settimane, in assenza di dispnea o febbre.";

// Sets just the name and format; every other field keeps its default, so what a case expects there
// is either that default or the reader's work.
ParsedDocument NewDoc(FormatoFile f) {
  ParsedDocument d;
  d.NomeFile = "doc";
  d.Formato = f;
  return d;
}

// stripRTF collapses blanks but does not trim, which is why some expected strings begin or end
// with a blank. Two rows guard words that share a prefix: \pard must not act as \par, nor
// \cellx1800 as \cell.
TEST(StripRTF, EscapesGroupsAndControlWords) {
  struct Case {
    std::string name, rtf, want;
  };
  const Case cases[] = {
      {"curly double quotes", R"(un \'93esempio\'94 qui)", "un \"esempio\" qui"},
      {"right single quote", R"(l\'92esame)", "l\u2019esame"},
      {"plain letter byte", R"(x\'41y)", "x y"},
      {"latin-1 a grave", R"(citt\'e0)", "città"},
      {"unicode escape and fallback", R"(Sensibilit\u224? vibratoria, 5\u8212- 6)", "Sensibilità vibratoria, 5— 6"},
      {"font table", R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}testo})", " testo "},
      {"colour table", R"({\colortbl;\red255\green0\blue0;}testo)", "testo"},
      {"stylesheet", R"({\stylesheet{\s0 Normal;}}testo)", "testo"},
      {"info block", R"({\info{\author Mario}{\creatim\yr2024}}testo)", "testo"},
      {"ignorable destination", R"({\* \generator Editor 1.0;}testo)", "testo"},
      {"unknown ignorable", R"({\*\mystuff segreto}testo)", "testo"},
      {"bold run keeps its text", R"({\b Diagnosi:} ipertensione)", " Diagnosi: ipertensione"},
      {"paragraph marks", "riga uno\\par riga due\\line tre", "riga uno\nriga due\ntre"},
      {"pard is no paragraph mark", "\\pard testo", " testo"},
      {"escaped braces", R"(a \{b\} c)", "a b c"},
      {"hex run", "dati 0123456789abcdef fine", "dati fine"},
      {"lone asterisk", "a * b", "a b"},
      {"font name residue", "Times New Roman; testo", " testo"},
      {"no braces", "solo testo", "solo testo"},
      {"list row dashes", R"(Coxartrosi \endash  2019 \emdash  attivo)", "Coxartrosi \u2013 2019 \u2014 attivo"},
      {"symbol words", R"(\bullet voce\tab l\rquote anca \ldblquote x\rdblquote  \lquote y)",
       "\u2022 voce l\u2019anca \"x\" \u2018y"},
      {"table cells keep their row", R"(\trowd\cellx1800\cellx5400\pard\intbl 2019\cell \pard\intbl Gotta\cell \row)",
       " 2019\t Gotta\t\n"},
      {"cell width is no cell end", R"(\cellx1800 testo)", " testo"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripRTF(c.rtf), c.want) << c.name;
}

// Dropping a group means tracking brace depth. In "a{\fonttbl{x}" the one closing brace ends the
// inner group, so the outer one is still open and everything after "a" goes. An escaped brace does
// not count, and a lone backslash at the very end must not carry the scan past the text.
TEST(StripRTFDestinationGroups, UnbalancedAndNestedGroups) {
  struct Case {
    std::string name, rtf, want;
  };
  const Case cases[] = {
      {"no brace", "plain", "plain"},
      {"nested inside dropped", "a{\\info{\\title x{y}}}b", "ab"},
      {"escaped brace inside dropped", "a{\\fonttbl \\} x}b", "ab"},
      {"unbalanced dropped group runs to the end", "a{\\fonttbl{x}", "a"},
      {"unbalanced kept group", "{{{ testo", "{{{ testo"},
      {"blanks before the control word", "a{ \r\n\\pict 00ff}b", "ab"},
      {"upper-case destination word", "a{\\FONTTBL x}b", "ab"},
      {"trailing backslash", "a{\\fonttbl x\\", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripRTFDestinationGroups(c.rtf), c.want) << c.name;
}

// Tags go before references are decoded; the other way round, the "<" made from &lt; in the third
// row could be taken for the start of a tag and lose the "3".
TEST(StripXMLTags, TagsCDATAAndReferences) {
  struct Case {
    std::string xml, want;
  };
  // Numeric references follow the HTML rules: 128 is read as the Windows-1252 euro sign, while 0
  // and anything above 0x10FFFF become U+FFFD. What cannot be decoded, such as "&#;" or a lone
  // "&", stays as written.
  const Case cases[] = {
      {"<w:p><w:r><w:t>Diagnosi</w:t></w:r></w:p>", " Diagnosi "},
      {"<a><![CDATA[x < y]]></a>", " x "},
      {"caff&egrave; &amp; t&#232; &#xE0; &lt;3", "caffè & tè à <3"},
      {"&eacuteta &notit; &#; & solo", "éta ¬it; &#; & solo"},  // legacy names need no ";"
      {"&#128; &#0; &#x110000;", "\u20AC \uFFFD \uFFFD"},
      {"a  >  b", "a b"},
      {"riga\nnuova", "riga\nnuova"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripXMLTags(c.xml), c.want) << c.xml;
}

// Separates two kinds of failure: a file that was read but gave too little text keeps that text
// and stays valid with an error set, while a file that cannot be read is not valid.
TEST(ParseRTF, ReadsAndReportsShortOrUnreadableFiles) {
  TempDir dir;
  ParsedDocument ok = NewDoc(FormatoFile::RTF);
  // The font table in front and the \par at the end would leave blanks around the text; the exact
  // match shows that parseRTF trims what stripRTF leaves.
  parseRTF(dir.Write("ok.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}" + kProse + "\\par}"), ok);
  EXPECT_EQ(ok.Testo, kProse);
  EXPECT_TRUE(ok.Valido);
  EXPECT_EQ(ok.Errore, "");

  ParsedDocument shortDoc = NewDoc(FormatoFile::RTF);
  parseRTF(dir.Write("short.rtf", "{\\rtf1 poco testo}"), shortDoc);
  EXPECT_EQ(shortDoc.Testo, "poco testo");
  EXPECT_EQ(shortDoc.Errore, "nessun testo utile estratto dal RTF");
  EXPECT_TRUE(shortDoc.Valido);

  ParsedDocument missing = NewDoc(FormatoFile::RTF);
  // This path is never created. Only the prefix of the error is checked, so the wording of the
  // underlying cause may vary.
  parseRTF(dir.path() + "/assente.rtf", missing);
  EXPECT_TRUE(missing.Errore.starts_with("lettura RTF fallita: ")) << missing.Errore;
  EXPECT_FALSE(missing.Valido);
}

TEST(ParseDOCX, DocumentXMLAndItsFailures) {
  TempDir dir;
  // One byte short of 50: the text is still stored, but reported as too little to be useful.
  std::string text49(49, 'x');
  struct Case {
    std::string name;
    std::string path;
    std::string wantText, wantError;
    bool wantValid;
  };
  // The files are written while this table is being built, so the temporary directory has to be
  // declared before it. The last row starts with the ZIP signature but has no central directory,
  // so opening fails and, unlike the rows with missing or short text, the document is not valid.
  const Case cases[] = {
      {"text", dir.WriteZip("a.docx", {{"word/document.xml", "<w:t>" + kProse + "</w:t>"}}), kProse, "", true},
      {"49 bytes", dir.WriteZip("b.docx", {{"word/document.xml", "<w:t>" + text49 + "</w:t>"}}), text49,
       "nessun testo utile estratto dal DOCX", true},
      {"no document.xml", dir.WriteZip("c.docx", {{"word/other.xml", "<w:t>" + kProse + "</w:t>"}}), "",
       "nessun testo utile estratto dal DOCX", true},
      {"name is case-sensitive", dir.WriteZip("d.docx", {{"Word/Document.xml", "<w:t>" + kProse + "</w:t>"}}), "",
       "nessun testo utile estratto dal DOCX", true},
      {"not a zip", dir.Write("e.docx", std::string("PK\x03\x04", 4) + "troncato"), "", "apertura DOCX fallita: ", false},
  };
  for (const auto& c : cases) {
    ParsedDocument d = NewDoc(FormatoFile::DOCX);
    parseDOCX(c.path, d);
    EXPECT_EQ(d.Testo, c.wantText) << c.name;
    // Every string starts with an empty prefix, so the second condition is what makes a row
    // without an expected error fail when one is reported.
    EXPECT_TRUE(d.Errore.starts_with(c.wantError) && (c.wantError.empty() == d.Errore.empty())) << c.name << ": " << d.Errore;
    EXPECT_EQ(d.Valido, c.wantValid) << c.name;
  }
}

// Word keeps a report's layout in its markup: the reader gives it back as lines and tabs, so
// that sections, drug lines and value tables stay one per line.
TEST(ParseDOCX, ParagraphsBreaksAndTabsAreKept) {
  // The w:tab inside w:pPr defines a tab stop and prints nothing; only a w:tab inside a run is a
  // tab character. Taking both would put a stray tab before "Creatinina".
  const std::string p = R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="2835"/></w:tabs></w:pPr>)";
  struct Case {
    std::string name, xml, want;
  } cases[] = {
      {"paragraphs are lines",
       "<w:body><w:p><w:r><w:t>ANAMNESI</w:t></w:r></w:p><w:p><w:r><w:t>Diabete tipo 2.</w:t></w:r></w:p></w:body>",
       "ANAMNESI\nDiabete tipo 2.\n"},
      {"runs of one word are joined",
       "<w:p><w:r><w:t>Diab</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">ete mellito </w:t></w:r>"
       "<w:r><w:t>tipo 2</w:t></w:r></w:p>",
       "Diabete mellito tipo 2\n"},
      {"a tab in a run, not a tab stop", p + "<w:r><w:t>Creatinina</w:t></w:r><w:r><w:tab/><w:t>1,4 mg/dl</w:t></w:r></w:p>",
       "Creatinina\t1,4 mg/dl\n"},
      {"line and carriage breaks",
       "<w:p><w:r><w:t>Terapia:</w:t><w:br/><w:t>Metformina 500</w:t><w:cr/><w:t>Ramipril 5</w:t></w:r></w:p>",
       "Terapia:\nMetformina 500\nRamipril 5\n"},
      {"field codes and deleted text are no text",
       "<w:p><w:r><w:instrText> PAGE </w:instrText></w:r><w:del><w:r><w:delText>cardiopatia</w:delText></w:r></w:del>"
       "<w:r><w:t>Pagina 1</w:t></w:r></w:p>",
       "Pagina 1\n"},
      {"references decoded after the tags are gone", "<w:p><w:r><w:t>PA &lt;140/90 &amp; FC 70</w:t></w:r></w:p>",
       "PA <140/90 & FC 70\n"},
      // A table's row is one line, its cells parted by tabs; a cell of two paragraphs stays in
      // its cell, and the paragraph after the table is a line of its own.
      {"a table row is one line",
       "<w:tbl><w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\"/></w:tcPr><w:p><w:r><w:t>Esame</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:p><w:r><w:t>03/2024</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>01/2026</w:t></w:r></w:p></w:tc></w:tr>"
       "<w:tr><w:tc><w:p><w:r><w:t>Sodio</w:t></w:r></w:p><w:p><w:r><w:t>(mmol/L)</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:p><w:r><w:t>139</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>"
       "<w:p><w:r><w:t>Conclusioni.</w:t></w:r></w:p>",
       "Esame\t03/2024\t01/2026\nSodio (mmol/L)\t139\nConclusioni.\n"},
  };
  // docxText ends each paragraph and table row with a newline. In the table case the two
  // paragraphs of one cell are joined by a blank, and the empty last cell of the second row leaves
  // no trailing tab: "Sodio (mmol/L)", tab, "139".
  for (const auto& c : cases) EXPECT_EQ(docxText(c.xml), c.want) << c.name;

  TempDir dir;
  ParsedDocument d = NewDoc(FormatoFile::DOCX);
  parseDOCX(dir.WriteZip("v.docx", {{"word/document.xml", "<w:body><w:p><w:r><w:t>VISITA CARDIOLOGICA</w:t></w:r></w:p>"
                                                            "<w:p><w:r><w:t>" + kProse + "</w:t></w:r></w:p></w:body>"}}),
            d);
  // The newline after the last paragraph is gone here, because parseDOCX trims the text, but the
  // line break between the two paragraphs must survive.
  EXPECT_EQ(d.Testo, "VISITA CARDIOLOGICA\n" + kProse);
}

// Texts are trimmed, blank ones skipped and the rest joined by an empty line, so "  primo \n", "
// \n " and "terzo" give "primo\n\nterzo". A package with images and no text is flagged as visual
// and reports that OCR is needed, yet stays valid at this level.
TEST(ParseZIPWithText, ManifestImagesAndTexts) {
  TempDir dir;
  // Declares three pages but lists one, and the package holds two images, so an expected count of
  // 3 can only come from num_pages.
  const std::string manifest3 = R"({"num_pages":3,"pages":[{"page_number":1,"has_visual_content":true}]})";
  struct Case {
    std::string name, path;
    int wantPages;
    bool wantVisual;
    std::string wantText, wantError;
  };
  const Case cases[] = {
      {"manifest wins over images",
       dir.WriteZip("a.zip", {{"manifest.json", manifest3}, {"p1.jpg", "x"}, {"p2.PNG", "x"}}), 3, true, "",
       "ZIP contiene solo immagini, testo non estratto (OCR necessario)"},
      {"images counted without manifest", dir.WriteZip("b.zip", {{"p1.jpg", "x"}, {"p2.jpeg", "x"}}), 2, true, "",
       "ZIP contiene solo immagini, testo non estratto (OCR necessario)"},
      {"texts in archive order", dir.WriteZip("c.zip", {{"1.txt", "  primo \n"}, {"2.txt", " \n "}, {"3.TXT", "terzo"}}), 0,
       false, "primo\n\nterzo", ""},
      {"broken manifest is ignored", dir.WriteZip("d.zip", {{"manifest.json", "{rotto"}, {"a.txt", "testo"}, {"p.png", "x"}}),
       1, false, "testo", ""},
  };
  // In the broken-manifest row the page count falls back to the single image, and the text beside
  // it keeps the visual flag off.
  for (const auto& c : cases) {
    ParsedDocument d = NewDoc(FormatoFile::FSE_20_ZIP);
    parseZIPWithText(c.path, d);
    EXPECT_EQ(d.NumPagine, c.wantPages) << c.name;
    EXPECT_EQ(d.HasVisualContent, c.wantVisual) << c.name;
    EXPECT_EQ(d.Testo, c.wantText) << c.name;
    EXPECT_EQ(d.Errore, c.wantError) << c.name;
    EXPECT_TRUE(d.Valido) << c.name;
  }

  ParsedDocument bad = NewDoc(FormatoFile::CADES_PADES);
  parseZIPWithText(dir.Write("e.zip", std::string("PK\x03\x04", 4) + "troncato"), bad);
  EXPECT_TRUE(bad.Errore.starts_with("apertura ZIP fallita: ")) << bad.Errore;
  EXPECT_FALSE(bad.Valido);
}

// Two layers behave differently on purpose: readZipEntry cuts an entry at its limit and returns
// the part it has, while readZipContents refuses the whole package when its text is too long,
// since half a report could pass for a complete one.
TEST(ZipLimits, EntryStopsAt50MiBAndLongTextIsRefusedNotCut) {
  TempDir dir;
  // 51 MiB of one byte compress to a few dozen KiB: a small bomb.
  std::string big(51u << 20, 'x');
  std::string path = dir.WriteZip("bomb.zip", {{"a.txt", big}, {"b.txt", "dopo il limite"}});
  // Clearing alone keeps the capacity; shrinking as well lets the 51 MiB go before the archive is
  // read back into memory.
  big.clear();
  big.shrink_to_fit();

  auto zip = ZipArchive::Open(path);
  ASSERT_TRUE(zip);
  auto entry = readZipEntry(*zip, 0);
  ASSERT_TRUE(entry);
  // The entry inflates to 51 MiB, so a size exactly equal to the limit proves that reading stopped
  // there and did not fail.
  EXPECT_EQ(entry->size(), kZipEntryLimit);

  // A text part past the report text cap is not cut into a partial report: the package says so.
  ZipContents contents = readZipContents(*zip);
  EXPECT_TRUE(contents.overTextCap);
  EXPECT_TRUE(contents.texts.empty());
}

TEST(ReadManifest, DecodesPagesAndVisualFlag) {
  TempDir dir;
  // The first manifest has the visual flag false on one page and true on the next, so one page is
  // enough to set it for the package. The second gives num_pages as a string, and a wrong type
  // must yield no manifest rather than a count of zero.
  auto zip = ZipArchive::Open(dir.WriteZip("m.zip", {{"manifest.json", R"({"num_pages":2,"pages":[{"has_visual_content":false},{"has_visual_content":true}]})"},
                                                     {"n.json", R"({"num_pages":"due"})"}}));
  ASSERT_TRUE(zip);
  auto m = readManifest(*zip, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->NumPages, 2);
  EXPECT_TRUE(m->AnyVisualContent);
  EXPECT_FALSE(readManifest(*zip, 1));
}

// The extractor the PDF, image and certificate readers see: one answer per format.
struct FakeExtraction {
  // An empty optional means that the test expects no call for that format, which is different from
  // a call that is expected to fail.
  std::optional<Result<std::string>> native, image, certificate;
  std::vector<std::string> calls;
};

// The returned function holds a reference, so the FakeExtraction must outlive it. Any format name
// other than the image and certificate ones gets the native answer.
TextExtractor Fake(FakeExtraction& f) {
  return [&f](const std::string&, std::string_view format) -> Result<std::string> {
    f.calls.emplace_back(format);
    auto pick = format == "IMMAGINE" ? f.image : format == "CERTIFICATO_INPS" ? f.certificate : f.native;
    // An unplanned call fails with a text of its own, which then shows up in the document's error
    // or makes the expected text missing.
    if (!pick) return Fail("non previsto");
    return *pick;
  };
}

// The reader first judges the PDF's own text layer and asks for OCR only if that is poor, marking
// the document as scanned. OCR text replaces the layer when it is long enough, even if it fails
// the verdict (60 digits), but not when it is as short as "poco". A failed OCR leaves the poor
// layer in place with an error. An extractor error on the layer itself ends the reading without
// OCR.
TEST(ParsePDFNativo, TextLayerQualityAndOCRFallback) {
  log::SetStderrEnabled(false);
  // Fifty single letters on lines of their own, 99 bytes with the newlines: long enough by size,
  // so it is the lack of real words that must send it to OCR.
  const std::string noise = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nq\nr\ns\nt\nu\nv\nw\nx\ny\nz\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nq\nr\ns\nt\nu\nv\nw\nx";
  // Differs from kProse, so the expected text shows which source the reader kept.
  const std::string ocrGood = kProse + " Esame obiettivo nella norma.";
  const std::string ocr60 = std::string(60, '7');  // 60 bytes that fail the verdict
  struct Case {
    std::string name;
    Result<std::string> native;
    std::optional<Result<std::string>> image;
    FormatoFile wantFormat;
    std::string wantText, wantError;
  };
  const Case cases[] = {
      {"good text layer", kProse, std::nullopt, FormatoFile::PDF_NATIVO, kProse, ""},
      {"noise then good OCR", noise, ocrGood, FormatoFile::PDF_SCANSIONATO, ocrGood, ""},
      {"noise then borderline OCR", noise, ocr60, FormatoFile::PDF_SCANSIONATO, ocr60, ""},
      {"noise then OCR failure", noise, Result<std::string>(Fail("tesseract non installato")), FormatoFile::PDF_SCANSIONATO,
       noise, "testo estratto troppo corto (possibile PDF scansionato)"},
      {"empty layer then short OCR", std::string(), std::string("poco"), FormatoFile::PDF_SCANSIONATO, "",
       "nessun testo estratto (pdftotext + OCR falliti)"},
      {"extraction error", Result<std::string>(Fail("pdftotext fallito: exit status 1")), std::nullopt,
       FormatoFile::PDF_NATIVO, "", "estrazione testo: pdftotext fallito: exit status 1"},
  };
  for (const auto& c : cases) {
    FakeExtraction f;
    f.native = c.native;
    f.image = c.image;
    ParsedDocument d = NewDoc(FormatoFile::PDF_NATIVO);
    parsePDFNativo("x.pdf", d, Fake(f));
    // Formats are compared by name so that a failing case prints something readable.
    EXPECT_EQ(FormatoName(d.Formato), FormatoName(c.wantFormat)) << c.name;
    EXPECT_EQ(d.Testo, c.wantText) << c.name;
    EXPECT_EQ(d.Errore, c.wantError) << c.name;
    EXPECT_TRUE(d.Valido) << c.name;
  }
  log::SetStderrEnabled(true);
}

// Text that is not clinical is thrown away and the reason for the verdict is added to the error,
// but the file still counts as visual. When OCR itself fails the flag stays off.
TEST(ParseImmagine, OCRVerdict) {
  log::SetStderrEnabled(false);
  struct Case {
    std::string name;
    Result<std::string> ocr;
    std::string wantText, wantError;
    bool wantVisual;
  };
  const Case cases[] = {
      {"clinical text", kProse, kProse, "", true},
      {"not clinical", std::string("x y"), "", "immagine non leggibile come referto (OCR insufficiente): char count basso", true},
      {"OCR error", Result<std::string>(Fail("OCR immagine: tesseract fallito: exit status 1")), "",
       "OCR: OCR immagine: tesseract fallito: exit status 1", false},
  };
  for (const auto& c : cases) {
    FakeExtraction f;
    f.image = c.ocr;
    ParsedDocument d = NewDoc(FormatoFile::IMMAGINE);
    parseImmagine("x.png", d, Fake(f));
    EXPECT_EQ(d.Testo, c.wantText) << c.name;
    EXPECT_EQ(d.Errore, c.wantError) << c.name;
    EXPECT_EQ(d.HasVisualContent, c.wantVisual) << c.name;
    EXPECT_TRUE(d.Valido) << c.name;
  }
  log::SetStderrEnabled(true);
}

// The type is set whatever the extractor answers, and missing or short text is not an error: the
// 49-byte text is dropped without a word, the 50-byte one is kept.
TEST(ParseCertificato, TypeAlwaysTextFromFiftyBytes) {
  struct Case {
    std::string name;
    Result<std::string> text;
    std::string wantText;
  };
  const Case cases[] = {
      {"fails", Result<std::string>(Fail("nessun testo")), ""},
      {"49 bytes", std::string(49, 'c'), ""},
      {"50 bytes", std::string(50, 'c'), std::string(50, 'c')},
  };
  for (const auto& c : cases) {
    FakeExtraction f;
    f.certificate = c.text;
    ParsedDocument d = NewDoc(FormatoFile::CERTIFICATO_INPS);
    parseCertificato("Certificato_x.pdf", d, Fake(f));
    EXPECT_EQ(d.TipoReferto, "Certificato INPS compilato") << c.name;
    EXPECT_EQ(d.Testo, c.wantText) << c.name;
    EXPECT_EQ(d.Errore, "") << c.name;
  }
}

// Control characters are no text: every reader drops them before its text is judged, so a
// report sprinkled with them reads as the report, and a text made of them reads as no text.
TEST(ControlCharacters, NoReaderKeepsThem) {
  log::SetStderrEnabled(false);
  TempDir dir;
  const std::string nul(4096, '\0');
  // kProse with NUL runs, a DEL and an escape sequence dropped into its words.
  std::string dirty = kProse;
  // The insertions run from the highest offset to the lowest, so each offset still refers to the
  // original text. Those at 20 and 10 fall inside "riferisce" and "paziente": replacing a control
  // character with a blank instead of removing it would split these words.
  dirty.insert(40, nul.substr(0, 7)).insert(20, "\x7F").insert(10, "\x1B").insert(3, nul.substr(0, 300));
  const std::string ocrGood = kProse + " Esame obiettivo nella norma.";
  struct Case {
    std::string name;
    std::function<void(ParsedDocument&, FakeExtraction&)> read;
    std::string wantText, wantError;
  };
  // The lambdas capture the directory and the strings by reference, which holds because they are
  // all run inside this test.
  const Case cases[] = {
      {"rtf with NUL runs (not read as paragraph marks)",
       [&](ParsedDocument& d, FakeExtraction&) { parseRTF(dir.Write("a.rtf", "{\\rtf1 " + dirty + "}"), d); }, kProse, ""},
      {"rtf of NULs", [&](ParsedDocument& d, FakeExtraction&) { parseRTF(dir.Write("b.rtf", "{\\rtf1 " + nul + "}"), d); },
       "", "nessun testo utile estratto dal RTF"},
      {"docx with a character reference to a control character",
       [&](ParsedDocument& d, FakeExtraction&) {
         // The two references become control characters only once decoded, so the reader has to
         // drop such characters after decoding, not just from the raw XML.
         parseDOCX(dir.WriteZip("c.docx", {{"word/document.xml", "<w:t>" + dirty + "&#1;&#127;</w:t>"}}), d);
       },
       kProse, ""},
      {"package page of NULs adds nothing",
       [&](ParsedDocument& d, FakeExtraction&) {
         // The page of NULs must not leave even the empty line that separates texts, or the result
         // would begin with it.
         parseZIPWithText(dir.WriteZip("d.zip", {{"1.txt", nul}, {"2.txt", dirty}}), d);
       },
       kProse, ""},
      {"pdf text layer: page breaks become line breaks",
       [&](ParsedDocument& d, FakeExtraction& f) {
         // The form feed is the one control character here that is turned into something else:
         // dropping it would glue the last word of one page to the first of the next.
         f.native = dirty + "\f" + kProse;
         parsePDFNativo("x.pdf", d, Fake(f));
       },
       kProse + "\n" + kProse, ""},
      {"pdf text layer of NULs goes to OCR",
       [&](ParsedDocument& d, FakeExtraction& f) {
         // 4096 bytes would satisfy a plain length check, so OCR is reached only if the NULs are
         // removed before the layer is judged.
         f.native = nul;
         f.image = ocrGood;
         parsePDFNativo("x.pdf", d, Fake(f));
         // Checked inside the case because the loop below compares only text and error.
         EXPECT_EQ(FormatoName(d.Formato), "PDF_SCANSIONATO");
       },
       ocrGood, ""},
      {"OCR of NULs is no text",
       [&](ParsedDocument& d, FakeExtraction& f) {
         // The reason must be the one for empty text, not the one for a low character count, which
         // shows that the verdict sees the cleaned text.
         f.image = nul;
         parseImmagine("x.png", d, Fake(f));
       },
       "", "immagine non leggibile come referto (OCR insufficiente): testo vuoto"},
      {"certificate of NULs has no text",
       [&](ParsedDocument& d, FakeExtraction& f) {
         // Well over the 50-byte minimum before cleaning and empty after it, so the length has to
         // be measured on the cleaned text.
         f.certificate = nul;
         parseCertificato("Certificato_x.pdf", d, Fake(f));
       },
       "", ""},
  };
  for (const auto& c : cases) {
    FakeExtraction f;
    ParsedDocument d = NewDoc(FormatoFile::SCONOSCIUTO);
    c.read(d, f);
    EXPECT_EQ(d.Testo, c.wantText) << c.name;
    EXPECT_EQ(d.Errore, c.wantError) << c.name;
  }
  log::SetStderrEnabled(true);
}

// A package whose page is megabytes of NUL bytes reads as an empty text, quickly, and is not a
// valid report; a page with a few of them among the words reads as its words, and its C1
// characters are still repaired.
TEST(ParseFile, PackageOfNULPagesHasNoText) {
  log::SetStderrEnabled(false);
  TempDir dir;
  const std::string manifest = R"({"num_pages":1,"pages":[{"page_number":1,"has_visual_content":false}]})";
  // 8 MiB of NULs must end in the error for a package without readable text, not in one about
  // size.
  auto hostile = ParseFile(dir.WriteZip("nul.zip", {{"manifest.json", manifest}, {"pagina1.txt", std::string(8u << 20, '\0')}}));
  // The bytes C2 80 are U+0080, a C1 control character that stands for the Windows-1252 euro sign.
  // The cleaning must turn it into U+20AC (E2 82 AC) and not drop it along with the three NULs.
  auto sprinkled = ParseFile(dir.WriteZip(
      "euro.zip", {{"manifest.json", manifest}, {"pagina1.txt", kProse + std::string(3, '\0') + " Ticket 5 \xC2\x80."}}));
  // Switched back on before the first ASSERT, because a failing ASSERT leaves the test at once and
  // later tests would stay silent.
  log::SetStderrEnabled(true);
  ASSERT_TRUE(hostile);
  EXPECT_EQ(FormatoName(hostile->Formato), "FSE_20_ZIP");
  EXPECT_TRUE(hostile->Testo.empty()) << hostile->Testo.size() << " bytes of text";
  EXPECT_EQ(hostile->TipoReferto, "");
  EXPECT_FALSE(hostile->Valido);
  EXPECT_EQ(hostile->Errore, "pacchetto senza testo leggibile");
  ASSERT_TRUE(sprinkled);
  EXPECT_TRUE(sprinkled->Valido);
  EXPECT_TRUE(sprinkled->Testo.ends_with("febbre. Ticket 5 \xE2\x82\xAC.")) << sprinkled->Testo;
}

// Malformed files end in the document's error through ParseFile, never in a crash or a hang.
TEST(ParseFile, MalformedFilesEndInTheDocumentError) {
  log::SetStderrEnabled(false);
  FakeExtraction f;
  // Needed by the false PNG alone; the other rows must fail before or without any OCR.
  f.image = Result<std::string>(Fail("OCR immagine: tesseract fallito: exit status 1"));
  TempDir dir;
  // A ZIP keeps its central directory at the end, so cutting a good archive in half, or to 40
  // bytes, leaves a correct signature at the front and no directory to open.
  std::string goodZip = testutil::ReadFile(dir.WriteZip("full.zip", {{"a.txt", kProse}, {"b.txt", kProse}}));
  struct Case {
    std::string name, path, wantError;
  };
  // The truncated package fails with a different prefix from the one parseZIPWithText gives when
  // called directly, so both wordings are pinned, each at its own level.
  const Case cases[] = {
      {"truncated zip", dir.Write("pacchetto.zip", goodZip.substr(0, goodZip.size() / 2)), "ZIP non valido: "},
      {"docx without document.xml", dir.WriteZip("x.docx", {{"word/styles.xml", "<a/>"}}), "nessun testo utile estratto dal DOCX"},
      {"truncated docx", dir.Write("y.docx", goodZip.substr(0, 40)), "apertura DOCX fallita: "},
      {"rtf with unbalanced braces", dir.Write("z.rtf", "{\\rtf1{\\fonttbl{{{{"), "nessun testo utile estratto dal RTF"},
      {"0-byte pdf", dir.Write("vuoto.pdf", ""), "file troppo piccolo o illeggibile"},
      {"png that is no image", dir.Write("falso.png", "non sono un'immagine"), "OCR: "},
  };
  for (const auto& c : cases) {
    auto d = ParseFile(c.path, Time{}, Fake(f));
    ASSERT_TRUE(d) << c.name;
    EXPECT_TRUE(d->Errore.starts_with(c.wantError)) << c.name << ": " << d->Errore;
  }
  log::SetStderrEnabled(true);
}

TEST(ParseFile, DemonstrationDocxAndRtfReadAsCleanItalian) {
  log::SetStderrEnabled(false);
  // Reads the demonstration files from the source tree, so rewording those documents can break the
  // phrases searched for below.
  std::string demo = testutil::SourceDir() + "/demo/Referti demo/";
  auto docx = ParseFile(demo + "visita_cardiologica.docx");
  auto rtf = ParseFile(demo + "visita_diabetologica.rtf");
  log::SetStderrEnabled(true);
  ASSERT_TRUE(docx);
  ASSERT_TRUE(rtf);
  EXPECT_EQ(docx->Errore, "");
  EXPECT_NE(docx->Testo.find("scompenso cardiaco"), std::string::npos) << docx->Testo;
  EXPECT_EQ(rtf->Errore, "");
  EXPECT_NE(rtf->Testo.find("Sensibilità vibratoria"), std::string::npos) << rtf->Testo;
  EXPECT_NE(rtf->Testo.find("Obesità di I grado"), std::string::npos) << rtf->Testo;
  // A leftover backslash or opening brace would mean that RTF markup reached the text; the DOCX is
  // held to the same rule.
  for (const auto* t : {&docx->Testo, &rtf->Testo}) {
    EXPECT_EQ(t->find('\\'), std::string::npos);
    EXPECT_EQ(t->find('{'), std::string::npos);
  }
}

}  // namespace
}  // namespace breluna::parser
