// The page in the real window on a virtual display, with the program's own page and handler: the
// keys Ctrl + / Ctrl − / Ctrl 0, on the main keys and on the keypad, step the text size as the
// A+ / A− / A buttons do (the window has no zoom of its own), and the top bar shows a surname's
// grave accent whole at every text size, checked on screenshots of the window.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/web_files.h"
#include "app/window_gtk.h"
#include "common/log.h"
#include "testutil.h"
#include "window/web_view_eval.h"

namespace breluna::app {
namespace page_window {
namespace fs = std::filesystem;

using window_test::Eval;
using window_test::WaitFor;

void Spin(int ms) {
  for (int i = 0; i < ms / 5; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(5000);
}

// A key pressed and released on the web view as the keyboard gives it: the key's own hardware
// code (the page reads the keypad from it) and the modifiers held.
void PressKey(GtkWidget* view, guint keyval, GdkModifierType state) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(window));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = state;
    e->key.keyval = keyval;
    e->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    e->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(view, e);
    gdk_event_free(e);
  }
  g_free(keys);
  Spin(60);
}

std::string ArtefactsDir() {
  const char* d = std::getenv("BRELUNA_ARTEFACTS");
  std::string dir = d && *d ? d : (fs::temp_directory_path() / "breluna-window-artefacts").string();
  fs::create_directories(dir);
  return dir;
}

// The pixels of an area of the window once the web process has painted it: taken again until two
// shots in a row agree.
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};
std::vector<guchar> Shot(GtkWidget* window, Area a, const std::string& save = "") {
  GdkWindow* gdk = gtk_widget_get_window(window);
  std::vector<guchar> last;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Spin(100);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, a.x, a.y, a.w, a.h);
    if (!shot) return {};
    std::vector<guchar> px;
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    for (int j = 0; j < a.h; ++j)
      for (int i = 0; i < a.w * channels; ++i) px.push_back(p[j * stride + i]);
    if (!save.empty()) gdk_pixbuf_save(shot, save.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    if (px == last || std::chrono::steady_clock::now() > end) return px;
    last = std::move(px);
  }
}

// The first row of the area holding ink (a dark pixel of the text), or the area's height when none.
int TopInk(const std::vector<guchar>& px, Area a) {
  if (px.empty()) return a.h;
  const size_t channels = px.size() / (static_cast<size_t>(a.w) * a.h);
  for (int j = 0; j < a.h; ++j)
    for (int i = 0; i < a.w; ++i) {
      const guchar* p = &px[(static_cast<size_t>(j) * a.w + i) * channels];
      if (p[0] + p[1] + p[2] < 360) return j;
    }
  return a.h;
}

TEST(WindowPage, TextSizeKeysAndTheTopBarAccent) {
  log::SetStderrEnabled(false);
  testutil::TempDir tmp, folder;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  folder.Write("visita_pneumologica.rtf",
               "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n{\\pard Ambulatorio di Pneumologia\\par}\n"
               "{\\pard Paziente: PATAN\\'d2 ANGELA\\par}\n{\\pard Data: 03/09/2025\\par}\n"
               "{\\pard Conclusioni: broncopneumopatia cronica ostruttiva in terapia inalatoria.\\par}\n}");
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
  ASSERT_EQ(WaitFor(view, "String(!!document.querySelector('#loader.hidden') && location.search === '')", "true", 120), "true");
  // The picture of the folder is open; the top bar holds the patient's name with its accent.
  Eval(view, "document.getElementById('tbNome').textContent = 'ANGELA PATANÒ'; 'ok'");

  // The keys, each checked against the text size the buttons would give.
  gtk_widget_grab_focus(view);
  const struct {
    const char* name;
    guint keyval;
    GdkModifierType state;
    const char* zoom;
  } keys[] = {
      {"Ctrl =", GDK_KEY_equal, GDK_CONTROL_MASK, "1.15"},
      {"Ctrl + (its own key)", GDK_KEY_plus, GDK_CONTROL_MASK, "1.3"},
      {"Ctrl keypad +", GDK_KEY_KP_Add, GDK_CONTROL_MASK, "1.5"},
      {"Ctrl keypad + at the top", GDK_KEY_KP_Add, GDK_CONTROL_MASK, "1.5"},
      {"Ctrl -", GDK_KEY_minus, GDK_CONTROL_MASK, "1.3"},
      {"Ctrl keypad -", GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, "1.15"},
      {"Ctrl 0", GDK_KEY_0, GDK_CONTROL_MASK, "1"},
      {"Ctrl keypad - below 1", GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, "0.85"},
      {"Ctrl keypad 0", GDK_KEY_KP_0, GDK_CONTROL_MASK, "1"},
      {"keypad + without Ctrl", GDK_KEY_KP_Add, GdkModifierType(0), "1"},
      {"Ctrl keypad +", GDK_KEY_KP_Add, GDK_CONTROL_MASK, "1.15"},
  };
  for (const auto& k : keys) {
    PressKey(view, k.keyval, k.state);
    EXPECT_EQ(WaitFor(view, "document.body.style.zoom || '1'", k.zoom, 5), k.zoom) << k.name;
  }
  ASSERT_EQ(Eval(view, "document.body.style.zoom"), "1.15") << "the accent is looked at with A+";

  // The name's box in the top bar and a few pixels above it, where a clipped accent would be cut.
  std::string rect = Eval(view, R"((() => { const r = document.getElementById('tbNome').getBoundingClientRect();
                                      return [r.left - 3, r.top - 8, r.width + 6, r.height + 10].map(Math.round).join(' '); })())");
  Area a;
  ASSERT_EQ(std::sscanf(rect.c_str(), "%d %d %d %d", &a.x, &a.y, &a.w, &a.h), 4) << rect;
  if (a.y < 0) a.h += a.y, a.y = 0;
  ASSERT_GT(a.w, 40) << rect;
  ASSERT_GT(a.h, 10) << rect;
  const std::string dir = ArtefactsDir();
  Shot(window, {0, 0, 1280, 120}, dir + "/window_topbar_a_plus.png");
  auto shown = Shot(window, a, dir + "/window_topbar_name.png");
  // The same name with nothing clipped: what the top bar shows must be all of it.
  Eval(view, "document.getElementById('tbNome').style.overflow = 'visible'; 'ok'");
  auto whole = Shot(window, a, dir + "/window_topbar_name_whole.png");
  // The top of the accent's ink is where the unclipped name puts it, and above the plain O's.
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(TopInk(shown, a), TopInk(whole, a)) << "the top bar clips the name's accent: " << dir
                                                << "/window_topbar_name.png against " << dir << "/window_topbar_name_whole.png";
  Eval(view, "document.getElementById('tbNome').textContent = 'ANGELA PATANO'; 'ok'");
  // A busy machine may paint the new name a few frames late: look again for up to two seconds.
  int plainTop = TopInk(Shot(window, a), a);
  for (int i = 0; i < 20 && plainTop <= TopInk(whole, a); ++i) {
    Spin(100);
    plainTop = TopInk(Shot(window, a), a);
  }
  EXPECT_LT(TopInk(whole, a), plainTop) << "no accent drawn over the O";

  gtk_widget_destroy(window);
  unsetenv("TMPDIR");
  log::SetStderrEnabled(true);
}

}  // namespace page_window
}  // namespace breluna::app
