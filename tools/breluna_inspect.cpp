// breluna-inspect: prints what each stage makes of real files, as JSON on standard output.
//
//   breluna-inspect parse FILE...   the ParsedDocument of each file
//   breluna-inspect scan DIR        the ParsedDocuments of a folder scan
//   breluna-inspect knowledge       the engine's start-up steps in order, with their state
//                                   (done, pending, failed) and the sizes of the tables filled
//   breluna-inspect tag FILE...|DIR the tags of each document
//   breluna-inspect profile DIR     the clinical profile of a folder of one patient's reports
//   breluna-inspect signs DIR       the objective-examination signs quoted from a folder's reports
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "common/jsondoc.h"
#include "engine/profile/attachable.h"
#include "engine/profile/build_profile.h"
#include "engine/knowledge/conditions.h"
#include "engine/tagging/doc_parsed.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/knowledge/startup.h"
#include "parser/folder_scan.h"
#include "parser/parse_file.h"

using namespace breluna;

namespace {

using Command = std::function<int(const std::vector<std::string>&)>;

void Print(const Json& j) { std::printf("%s\n", DumpJSON(j, 2).c_str()); }

// The documents of a folder scan; a folder that cannot be read is printed as an error.
std::optional<std::vector<parser::ParsedDocument>> ScanFolder(const std::string& dir) {
  auto docs = parser::ParseDirectoryProgress(dir, nullptr);
  if (!docs) {
    Print({{"error", docs.error().message}});
    return std::nullopt;
  }
  return std::move(*docs);
}

// Reads each file and prints what `show` makes of it, or the read error; 1 when any file failed.
int PrintEachFile(const std::vector<std::string>& paths, const std::function<Json(const parser::ParsedDocument&)>& show) {
  Json out = Json::array();
  int rc = 0;
  for (const auto& path : paths) {
    auto doc = parser::ParseFile(path);
    if (!doc) {
      out.push_back({{"path", path}, {"error", doc.error().message}});
      rc = 1;
      continue;
    }
    out.push_back(show(*doc));
  }
  Print(out);
  return rc;
}

int CmdParse(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect parse FILE...\n");
    return 2;
  }
  return PrintEachFile(args, [](const parser::ParsedDocument& d) { return parser::ToJson(d); });
}

int CmdScan(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect scan DIR\n");
    return 2;
  }
  auto docs = ScanFolder(args[0]);
  if (!docs) return 1;
  Json out = Json::array();
  for (const auto& d : *docs) out.push_back(parser::ToJson(d));
  Print(out);
  return 0;
}

int CmdKnowledge(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect knowledge\n");
    return 2;
  }
  Print(engine::startup::TraceToJson(engine::startup::LastTrace()));
  return 0;
}

// A document and its tags; conditions carry their catalogue code and label.
Json TaggedDocument(const parser::ParsedDocument& doc) {
  Json tags = Json::array();
  for (const auto& t : engine::TagDocument(engine::FromParsedDocument(doc))) {
    Json j = engine::ToJson(t);
    if (t.Categoria == "condizione") {
      if (auto it = engine::conditionCodes.find(t.Nome); it != engine::conditionCodes.end()) {
        j["codice"] = it->second.Codice;
        j["label"] = it->second.Label;
      }
    }
    tags.push_back(std::move(j));
  }
  return {{"nome_file", doc.NomeFile},          {"formato", parser::FormatoName(doc.Formato)},
          {"tipo_referto", doc.TipoReferto},    {"data_documento", parser::TimeJson(doc.DataDocumento)},
          {"fonte", doc.Fonte},                 {"tags", tags}};
}

// The tags of files, or of every document of a folder scan. The document record is filled
// straight from the reader's document (the analysis driver's own text repairs do not apply).
int CmdTag(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "uso: breluna-inspect tag FILE... | DIR\n");
    return 2;
  }
  struct stat st {};
  if (args.size() == 1 && ::stat(args[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    auto docs = ScanFolder(args[0]);
    if (!docs) return 1;
    Json out = Json::array();
    for (const auto& d : *docs) out.push_back(TaggedDocument(d));
    Print(out);
    return 0;
  }
  return PrintEachFile(args, TaggedDocument);
}

// The profile of a folder: the clinical reports among its documents are tagged, in scan order,
// and their tags merged into one profile, as the analysis does before its later steps.
int CmdProfile(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect profile DIR\n");
    return 2;
  }
  auto docs = ScanFolder(args[0]);
  if (!docs) return 1;
  std::vector<engine::ClinicalTag> tags;
  for (const auto& d : *docs) {
    engine::DocParsed doc = engine::FromParsedDocument(d);
    if (!engine::IsAllegabileDoc(doc)) continue;
    for (auto& t : engine::TagDocument(doc)) tags.push_back(std::move(t));
  }
  Print(engine::ToJson(engine::BuildProfile(tags)));
  return 0;
}

// The objective-examination signs of a folder's documents, in the order found.
int CmdSigns(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "uso: breluna-inspect signs DIR\n");
    return 2;
  }
  auto docs = ScanFolder(args[0]);
  if (!docs) return 1;
  std::vector<engine::DocParsed> parsed;
  for (const auto& d : *docs) parsed.push_back(engine::FromParsedDocument(d));
  Json out = Json::array();
  for (const auto& r : engine::ExtractObiettivitaSignsVerbatim(parsed)) out.push_back(engine::ToJson(r));
  Print(out);
  return 0;
}

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> cmds = {
      {"parse", CmdParse},
      {"scan", CmdScan},
      {"knowledge", CmdKnowledge},
      {"tag", CmdTag},
      {"profile", CmdProfile},
      {"signs", CmdSigns},
  };
  return cmds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !Commands().count(argv[1])) {
    std::fprintf(stderr, "uso: breluna-inspect COMANDO ARGOMENTI\ncomandi:");
    for (const auto& [name, _] : Commands()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (auto s = app::RunStartup(); !s) {
    std::fprintf(stderr, "%s\n", s.error().message.c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return Commands().at(argv[1])(args);
}
