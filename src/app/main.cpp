// The program's entry: start-up first, then the work asked for on the command line.
#include <cstdio>
#include <string>

#include "app/api.h"
#include "app/ring_log.h"
#include "app/server.h"
#include "app/startup.h"
#include "common/msgfmt.h"
#include "parser/folder_scan.h"

using namespace breluna;

static int ListFolder(const std::string& folder) {
  auto docs = parser::ParseDirectoryProgress(folder, nullptr);
  if (!docs) {
    std::fprintf(stderr, "%s\n", docs.error().message.c_str());
    return 1;
  }
  for (const auto& d : *docs) {
    std::string line = Sprintf("%s\t%s\t%s", d.NomeFile, parser::FormatoName(d.Formato), d.Valido ? "valido" : "non valido");
    if (!d.Errore.empty()) line += "\t" + d.Errore;
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// Serves the page's API on 127.0.0.1 until the page asks to quit; prints the launch address.
static int Headless() {
  // Here the page's quit stops the server, so the process ends through main's normal return.
  app::LocalServer* running = nullptr;
  app::Seams seams = app::DefaultSeams();
  seams.quit = [&running] {
    if (running) running->Stop();
  };
  app::Api api(seams);
  app::LocalServer server(api);
  running = &server;
  auto url = server.Start();
  if (!url) {
    std::fprintf(stderr, "BRELUNA · errore avvio: %s\n", url.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", url->c_str());
  std::fflush(stdout);
  server.Wait();
  api.dropUploadDir();
  return 0;
}

int main(int argc, char** argv) {
  app::initLogging();
  if (auto s = app::RunStartup(); !s) {
    std::fprintf(stderr, "%s\n", s.error().message.c_str());
    return 1;
  }
  std::string folder = argc > 1 ? argv[1] : "";
  if (folder == "--headless") return Headless();
  if (folder.empty()) {
    std::fprintf(stderr, "uso: breluna CARTELLA | --headless\n");
    return 2;
  }
  return ListFolder(folder);
}
