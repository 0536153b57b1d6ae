// The document viewer in the real window: the program's own page and handler on a virtual
// display open a folder of reports, the viewer opens a PDF of it, and a screenshot of the window
// shows the report's page drawn in the viewer, not an empty grey box.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/web_files.h"
#include "app/window_gtk.h"
#include "common/log.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"
#include "window/web_view_eval.h"

namespace breluna::app {
namespace viewer_window {
namespace fs = std::filesystem;

using window_test::Eval;
using window_test::WaitFor;

std::string ArtefactsDir() {
  const char* d = std::getenv("BRELUNA_ARTEFACTS");
  std::string dir = d && *d ? d : (fs::temp_directory_path() / "breluna-window-artefacts").string();
  fs::create_directories(dir);
  return dir;
}

TEST(WindowViewer, APdfOfTheFolderIsDrawnInTheViewer) {
  log::SetStderrEnabled(false);
  testutil::TempDir tmp, folder;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  folder.Write("lettera_dimissione.pdf",
               testutil::TextPDF({{"AZIENDA OSPEDALIERA SAN MARCO - U.O. MEDICINA INTERNA", "LETTERA DI DIMISSIONE",
                                   "Data: 12/05/2025", "Diagnosi: scompenso cardiaco cronico NYHA II.",
                                   "Terapia alla dimissione: furosemide 25 mg, bisoprololo 2,5 mg."},
                                  {"Controllo ambulatoriale tra tre mesi."}}));
  Seams s = DefaultSeams();
  auto web = EmbeddedWebFiles();
  ASSERT_TRUE(web) << web.error().message;
  s.staticFiles = *web;
  s.quit = [] {};
  Api api(s);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = NewPageView(api, [](const std::string&) {});
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string address = "breluna://app/?dir=" + QueryEscape(folder.path());
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());

  // The page opens the folder, reloads on its picture and hides the loader.
  ASSERT_EQ(WaitFor(view, "String(!!document.querySelector('#loader.hidden') && location.search === '')", "true", 120), "true");
  Eval(view, R"(document.body.insertAdjacentHTML('beforeend', '<a id="apri" data-doc="lettera_dimissione.pdf">apri</a>');
                document.getElementById('apri').click(); 'ok')");
  ASSERT_EQ(WaitFor(view, R"((() => { const i = document.querySelector('#viewerImg');
                              return String(!!i && i.complete && i.naturalWidth > 0 && !i.closest('.hidden')); })())",
                    "true", 60),
            "true")
      << Eval(view, "document.getElementById('viewer').innerText");
  std::string rect = Eval(view, R"((() => { const r = document.getElementById('viewerImg').getBoundingClientRect();
                                      const v = document.getElementById('viewerPageBox').getBoundingClientRect();
                                      const x = Math.max(r.left, v.left), y = Math.max(r.top, v.top);
                                      return [x, y, Math.min(r.right, v.right) - x, Math.min(r.bottom, v.bottom) - y].map(Math.round).join(' '); })())");
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(rect.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << rect;
  ASSERT_GT(w, 100) << rect;
  ASSERT_GT(h, 100) << rect;

  // The screenshot of the window, taken again until the page drawn in the viewer reaches the
  // screen (the web process paints on its own time): over the image's place a white sheet with
  // dark text, not the viewer's grey box nor one colour.
  struct Look {
    size_t colours = 0;
    double white = 0, dark = 0;
  } look;
  std::string dir = ArtefactsDir();
  GdkWindow* gdk = gtk_widget_get_window(window);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    ASSERT_NE(shot, nullptr);
    GdkPixbuf* area = gdk_pixbuf_new_subpixbuf(shot, x, y, w, h);
    std::set<uint32_t> colours;
    long white = 0, dark = 0;
    const int stride = gdk_pixbuf_get_rowstride(area), channels = gdk_pixbuf_get_n_channels(area);
    const guchar* px = gdk_pixbuf_get_pixels(area);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const guchar* p = px + j * stride + i * channels;
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        white += p[0] > 245 && p[1] > 245 && p[2] > 245;
        dark += p[0] + p[1] + p[2] < 300;
      }
    look = {colours.size(), double(white) / (w * h), double(dark) / (w * h)};
    gdk_pixbuf_save(shot, (dir + "/window_viewer.png").c_str(), "png", nullptr, nullptr);
    gdk_pixbuf_save(area, (dir + "/window_viewer_area.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(area);
    g_object_unref(shot);
  } while ((look.colours <= 16 || look.white < 0.6 || look.dark < 0.001) && std::chrono::steady_clock::now() < end);
  EXPECT_GT(look.colours, 16u) << "viewer area of one colour: " << dir << "/window_viewer_area.png";
  EXPECT_GT(look.white, 0.6) << "no white page in the viewer: " << dir << "/window_viewer_area.png";
  EXPECT_GT(look.dark, 0.001) << "no text drawn in the viewer: " << dir << "/window_viewer_area.png";
  gtk_widget_destroy(window);
  unsetenv("TMPDIR");
  log::SetStderrEnabled(true);
}

}  // namespace viewer_window
}  // namespace breluna::app
