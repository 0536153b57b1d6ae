/*
 * Writes small files into a temporary folder and checks how they are classified and turned into
 * documents. Classification uses the extension, the start of the file name, the leading bytes and,
 * for archives, the entry names. Parsing then adds facts taken from the path and from the text,
 * such as patient code, source and date. A file that exists yields a document even when it cannot
 * be read, with the reason stored in it, whereas a missing path yields no document.
 */
#include "parser/parse_file.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "testutil.h"

namespace breluna::parser {
namespace {

using testutil::TempDir;

TEST(DetectFormat, KindsByExtensionNameAndLeadingBytes) {
  TempDir dir;
  std::string pdf = "%PDF-1.4\n%fake\n";
  // An empty wantError means no error may be reported. An unknown format alone is not an error, as
  // note.txt shows.
  struct Case {
    std::string name, content;
    FormatoFile want;
    std::string wantError;  // prefix
  };
  // The name prefix counts with a capital initial and a .pdf extension: "certificato_x.pdf" stays
  // a plain PDF and "Certificato_x.docx" a DOCX. A known extension is enough even for one byte of
  // content, as in scan.PNG, while files without one are judged by their leading bytes. In the
  // last case the dot belongs to the folder, so it must not be taken for an extension.
  Case cases[] = {
      {"tiny.bin", "abc", FormatoFile::SCONOSCIUTO, "file troppo piccolo o illeggibile"},
      {"note.txt", "solo testo qui", FormatoFile::SCONOSCIUTO, ""},
      {"certificato_x.pdf", pdf, FormatoFile::PDF_NATIVO, ""},
      {"Certificato_x.pdf", pdf, FormatoFile::CERTIFICATO_INPS, ""},
      {"Ricevuta_x.pdf", pdf, FormatoFile::CERTIFICATO_INPS, ""},
      {"Certificato_x.docx", "PK", FormatoFile::DOCX, ""},
      {"scan.PNG", "x", FormatoFile::IMMAGINE, ""},
      {"foto", "\xFF\xD8\xFF\xE0rest", FormatoFile::IMMAGINE, ""},
      {"pic", "\x89PNG\r\n", FormatoFile::IMMAGINE, ""},
      {"lettera.RTF", "{\\rtf1}", FormatoFile::RTF, ""},
      {"fake.zip", std::string("PK\x03\x04", 4) + "not an archive at all", FormatoFile::SCONOSCIUTO, "ZIP non valido: "},
      {"dir.v2/noext", "%PDF", FormatoFile::PDF_NATIVO, ""},
  };
  for (const auto& c : cases) {
    std::string path = dir.Write(c.name, c.content);
    DetectedFormat got = DetectFormat(path);
    // Compares the names rather than the enum values, so a failure prints something readable.
    EXPECT_EQ(FormatoName(got.formato), FormatoName(c.want)) << c.name;
    if (c.wantError.empty()) {
      EXPECT_FALSE(got.error) << c.name << ": " << got.error->message;
    } else {
      ASSERT_TRUE(got.error) << c.name;
      // Matches the prefix because the ZIP message continues with a detail that the test does not
      // fix.
      EXPECT_TRUE(got.error->message.starts_with(c.wantError)) << got.error->message;
    }
  }
}

// A manifest at the root decides the kind, whatever its letter case and even beside a PDF. The
// same name inside a folder does not count, and such an archive falls to the signed kind, also
// when reached through DetectFormat with a .p7m name.
TEST(ClassifyZip, ManifestOnlyCountsAtTheRoot) {
  TempDir dir;
  EXPECT_EQ(classifyZIP(dir.WriteZip("a.zip", {{"manifest.json", "{}"}, {"doc.pdf", "%PDF"}})).formato, FormatoFile::FSE_20_ZIP);
  EXPECT_EQ(classifyZIP(dir.WriteZip("b.zip", {{"MANIFEST.JSON", "{}"}})).formato, FormatoFile::FSE_20_ZIP);
  EXPECT_EQ(classifyZIP(dir.WriteZip("c.zip", {{"x/manifest.json", "{}"}})).formato, FormatoFile::CADES_PADES);
  EXPECT_EQ(DetectFormat(dir.WriteZip("d.p7m", {{"x/manifest.json", "{}"}})).formato, FormatoFile::CADES_PADES);
}

TEST(ParseFile, FailuresAreRecordedInTheDocument) {
  TempDir dir;
  // Three bytes are too few to identify, and the .pdf extension does not change that.
  auto tiny = ParseFile(dir.Write("tiny.pdf", "abc"));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->Formato, FormatoFile::SCONOSCIUTO);
  EXPECT_EQ(tiny->Errore, "file troppo piccolo o illeggibile");
  EXPECT_FALSE(tiny->Valido);

  auto txt = ParseFile(dir.Write("nota.txt", "testo semplice"));
  ASSERT_TRUE(txt);
  EXPECT_EQ(txt->Errore, "formato SCONOSCIUTO non supportato");
  // Valido stays true for an unsupported format although Errore is set, so one cannot stand in for
  // the other.
  EXPECT_TRUE(txt->Valido);
  EXPECT_EQ(txt->Zones.FooterStart, 0);

  // The explicit length covers the four signature bytes and the seven letters of "garbage". The
  // hex escape ends before the g, which is not a hex digit.
  auto zip = ParseFile(dir.Write("x.zip", std::string("PK\x03\x04garbage", 11)));
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->Errore.starts_with("ZIP non valido: ")) << zip->Errore;
  EXPECT_FALSE(zip->Valido);

  EXPECT_FALSE(ParseFile(dir.path() + "/missing.pdf"));
}

TEST(ParseFile, FactsFromTheFileName) {
  TempDir dir;
  struct Case {
    std::string rel;
    std::string cf;
    bool millewin, portale, inaffidabile;
    std::string fonte;
  };
  // The patient code is taken when it is in capitals and followed by an underscore; lower case or
  // a dash gives none. When both source words occur, both flags are set and the portal names the
  // source. The folder matters as well: under "altro", in either case, the date is unreliable, and
  // "Commissione INPS" marks the portal there but not at the root.
  Case cases[] = {
      {"RSSMRA80A01H501U_lettera.txt", "RSSMRA80A01H501U", false, false, false, "FSE"},
      {"rssmra80a01h501u_lettera.txt", "", false, false, false, ""},
      {"RSSMRA80A01H501U-lettera.txt", "", false, false, false, ""},
      {"mille_stampa.txt", "", true, false, true, "Millewin (MMG)"},
      {"Export_MILLEWIN.txt", "", true, false, true, "Millewin (MMG)"},
      {"documento portale 2024.txt", "", false, true, false, "Portale INPS"},
      {"mille_portale.txt", "", true, true, true, "Portale INPS"},
      {"Commissione INPS verbale.txt", "", false, false, false, ""},
      {"altro/Commissione INPS verbale.txt", "", false, true, true, "Portale INPS"},
      {"Altro/lettera.txt", "", false, false, true, ""},
  };
  for (const auto& c : cases) {
    auto doc = ParseFile(dir.Write(c.rel, "contenuto del file"));
    ASSERT_TRUE(doc) << c.rel;
    EXPECT_EQ(doc->PazienteCF, c.cf) << c.rel;
    EXPECT_EQ(doc->SorgenteMillewin, c.millewin) << c.rel;
    EXPECT_EQ(doc->SorgentePortale, c.portale) << c.rel;
    EXPECT_EQ(doc->DataInaffidabile, c.inaffidabile) << c.rel;
    EXPECT_EQ(doc->Fonte, c.fonte) << c.rel;
    // The expected name starts after the last slash: in "altro/Commissione INPS verbale.txt" the
    // slash is at index 5, so it begins at 6.
    EXPECT_EQ(doc->NomeFile, c.rel.substr(c.rel.rfind('/') == std::string::npos ? 0 : c.rel.rfind('/') + 1));
  }
}

TEST(ParseFile, SizeAndModificationTime) {
  TempDir dir;
  // Half of 1048576 is 524288 bytes, which is 0.5 MB in binary units and exact in floating point.
  auto doc = ParseFile(dir.Write("a.txt", std::string(1048576 / 2, 'x')));
  ASSERT_TRUE(doc);
  EXPECT_DOUBLE_EQ(doc->DimensioneMB, 0.5);
  // This file states no date of its own, yet it still gets one after the epoch.
  EXPECT_GT(doc->DataDocumento.time_since_epoch().count(), 0);
  Json j = ToJson(*doc);
  EXPECT_EQ(j["formato"], "SCONOSCIUTO");
  // A false flag and an absent part are left out of the JSON rather than written as false or null.
  EXPECT_FALSE(j.contains("data_inaffidabile"));
  EXPECT_FALSE(j.contains("cda2"));
  EXPECT_TRUE(j["data_documento"].is_string());
}

// A report that states no clinical date is undated and its date unreliable: not the file's time,
// not today, not the patient's birth date; a dated one keeps its date and is reliable.
TEST(ParseFile, ReportWithoutClinicalDateIsUndated) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* body;
    bool dated;
  } cases[] = {
      {"senza_data.rtf", "CONSULENZA ANGIOLOGICA\\par Sig.ra Bianchi Anna, nata l'11/09/1948\\par Insufficienza venosa.", false},
      {"nascita_con_luogo.rtf", "ECG A RIPOSO\\par Neri Paolo nato a Gorizia il 03/07/1951\\par Ritmo sinusale.", false},
      {"datato.rtf", "CONSULENZA ANGIOLOGICA\\par Data della visita: 04/03/2025\\par nata l'11/09/1948", true},
  };
  for (const auto& c : cases) {
    // Wraps the body in a minimal RTF group; the space after the header ends its last control
    // word, so the text starts cleanly.
    auto doc = ParseFile(dir.Write(c.name, std::string("{\\rtf1\\ansi ") + c.body + "}"));
    ASSERT_TRUE(doc) << c.name;
    // Guards the checks below: if text extraction had failed, a missing date would prove nothing.
    ASSERT_FALSE(doc->Testo.empty()) << c.name;
    // The third body holds a visit date and a birth date, so a birth date must not spoil a report
    // that is properly dated.
    EXPECT_EQ(IsZero(doc->DataDocumento), !c.dated) << c.name;
    EXPECT_EQ(doc->DataInaffidabile, !c.dated) << c.name;
  }
}

// A name or a word written as a letter plus a combining accent (some PDF producers and scanners do
// so) reaches the engine as the one accented letter, so the patient's surname and the accented
// keywords match; an already composed text and a plain one are read as they are.
TEST(ParseFile, CombiningAccentsAreComposed) {
  TempDir dir;
  // RTF writes characters as decimal code units: 768 is the combining grave, 769 the combining
  // acute and 210 the composed capital O with grave. The question mark after the number is the
  // fallback character, which a Unicode-aware reader skips.
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  } cases[] = {
      {"scomposto.rtf", "Paziente: CANNAVO\\u768? ROSARIA\\par Cittadinanza: italiana", "Paziente: CANNAV\u00d2 ROSARIA"},
      {"minuscole.rtf", "Paziente: Nicolo\\u768? Fede\\u769?rico\\par Esito: normale", "Paziente: Nicol\u00f2 Fed\u00e9rico"},
      {"composto.rtf", "Paziente: CANNAV\\u210? ROSARIA\\par Esito: normale", "Paziente: CANNAV\u00d2 ROSARIA"},
      {"semplice.rtf", "Paziente: ROSSI MARIO\\par Esito: normale", "Paziente: ROSSI MARIO"},
  };
  for (const auto& c : cases) {
    auto doc = ParseFile(dir.Write(c.name, std::string("{\\rtf1\\ansi ") + c.body + "}"));
    ASSERT_TRUE(doc) << c.name;
    EXPECT_NE(doc->Testo.find(c.expected), std::string::npos) << c.name << ": " << doc->Testo;
    // CC 80 is the UTF-8 form of U+0300. Searching for the raw bytes catches a text that holds the
    // composed letter but kept the loose accent as well.
    EXPECT_EQ(doc->Testo.find("\xcc\x80"), std::string::npos) << c.name;  // no combining grave left
  }
}

}  // namespace
}  // namespace breluna::parser
