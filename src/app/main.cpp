// The program's entry: `breluna [--headless] [CARTELLA]`. The start-up runs first, then the
// handler is built; the window (or, with --headless, the loopback server) shows the page, which
// opens CARTELLA through its own "?dir=" flow.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/lifecycle.h"
#include "app/server.h"
#include "app/startup.h"
#include "app/window.h"

using namespace breluna;

namespace {

// Serves the page on 127.0.0.1 until the page asks to quit; prints the launch address.
int Headless(app::Api& api, const std::string& folder) {
  app::LocalServer server(api);
  auto url = server.Start();
  if (!url) {
    std::fprintf(stderr, "BRELUNA · errore avvio: %s\n", url.error().message.c_str());
    return 1;
  }
  app::SetQuitFunction([&server] { server.Stop(); });
  // The folder goes in the query, before the fragment that carries the secret.
  std::string launch = *url;
  if (!folder.empty()) launch.insert(launch.find('#'), "?dir=" + app::QueryEscape(folder));
  std::printf("%s\n", launch.c_str());
  std::fflush(stdout);
  server.Wait();
  api.dropUploadDir();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Started without standard streams (a launcher may close them): /dev/null takes their place,
  // or the first socket or file opened would receive what is meant for them.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) return 1;
  app::InstallTerminationCleanup();
  bool headless = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless" && !headless) {
      headless = true;
    } else if (!a.starts_with("-") && folder.empty()) {
      folder = a;
    } else {
      std::fprintf(stderr, "uso: breluna [--headless] [CARTELLA]\n");
      return 2;
    }
  }
  if (auto s = app::RunStartup(); !s) {
    std::fprintf(stderr, "%s\n", s.error().message.c_str());
    return 1;
  }
  app::Seams seams = app::DefaultSeams();
  if (!headless) app::AddWindowPickers(seams);  // headless pages use their own file inputs
  auto api = app::buildHandler(std::move(seams));
  if (!api) return 1;
  if (headless) return Headless(**api, folder);
  if (auto s = app::RunWindow(**api, folder); !s) {
    // Written directly: the window's failure (no display, say) is for whoever started us.
    std::fprintf(stderr, "BRELUNA · errore avvio: %s\n", s.error().message.c_str());
    return 1;
  }
  // Requests still running on their workers must not outlive the handler: end here.
  std::fflush(nullptr);
  std::_Exit(0);
}
