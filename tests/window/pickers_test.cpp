// The GTK dialogs, on a real display (run under Xvfb): a request worker asks, the test's main
// loop finds the dialog, answers it from a timer, and the worker gets what the dialog chose.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/pickers.h"
#include "testutil.h"

namespace breluna::app {
namespace {

// The file chooser dialog on screen, if any.
GtkWidget* OpenDialog() {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = all; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  g_list_free(all);
  return found;
}

// Runs `ask` on a worker while this thread runs the main loop; `answer` handles the dialog once
// it is up. Fails after 20 seconds without an answer.
template <class T>
T AskAndAnswer(std::function<T()> ask, std::function<void(GtkWidget*)> answer) {
  std::atomic<bool> done = false;
  T result{};
  std::thread worker([&] {
    result = ask();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  bool answered = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    if (!answered) {
      if (GtkWidget* d = OpenDialog()) {
        answered = true;
        // A short timer, as a person would take a moment.
        struct Ctx {
          std::function<void(GtkWidget*)> answer;
          GtkWidget* dialog;
        };
        g_timeout_add(
            100,
            [](gpointer p) {
              std::unique_ptr<Ctx> c(static_cast<Ctx*>(p));
              c->answer(c->dialog);
              return G_SOURCE_REMOVE;
            },
            new Ctx{answer, d});
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(done) << "no answer from the dialog";
  if (!done) {
    if (GtkWidget* d = OpenDialog()) gtk_widget_destroy(d);
  }
  worker.join();
  return result;
}

std::vector<std::string> FilterNames(GtkWidget* dialog) {
  std::vector<std::string> names;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  for (GSList* f = filters; f; f = f->next) names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  g_slist_free(filters);
  return names;
}

bool ReportsFilterShows(GtkWidget* dialog, const char* name) {
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  GtkFileFilter* f = GTK_FILE_FILTER(filters->data);
  g_slist_free(filters);
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(f, &info);
}

TEST(Pickers, CancelledFolderDialogGivesAnEmptyPath) {
  std::string title;
  std::string path = AskAndAnswer<std::string>(nativeBrowseFolder, [&](GtkWidget* d) {
    title = gtk_window_get_title(GTK_WINDOW(d));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  });
  EXPECT_EQ(title, "Seleziona la cartella con i referti del paziente");
  EXPECT_EQ(path, "");
}

TEST(Pickers, CancelledFilesDialogGivesAnEmptyList) {
  std::string title;
  std::vector<std::string> filters;
  bool multiple = false;
  std::vector<std::pair<std::string, bool>> shown;
  auto files = AskAndAnswer<std::vector<std::string>>(nativeBrowseFiles, [&](GtkWidget* d) {
    title = gtk_window_get_title(GTK_WINDOW(d));
    filters = FilterNames(d);
    multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d));
    for (const char* n : {"referto.pdf", "SCAN.TIFF", "Lettera.Docx", "fse.xml", "foto.JPEG", "note.txt", "pdf"})
      shown.emplace_back(n, ReportsFilterShows(d, n));
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  });
  EXPECT_EQ(title, "Seleziona i referti del paziente");
  EXPECT_EQ(filters, (std::vector<std::string>{"Referti (PDF, immagini, FSE, DOCX, RTF)", "Tutti i file"}));
  EXPECT_TRUE(multiple);
  // Both letter cases of each extension pass; mixed case and other types do not.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{{"referto.pdf", true},
                                                              {"SCAN.TIFF", true},
                                                              {"Lettera.Docx", false},
                                                              {"fse.xml", true},
                                                              {"foto.JPEG", true},
                                                              {"note.txt", false},
                                                              {"pdf", false}}));
  EXPECT_TRUE(files.empty());
}

TEST(Pickers, ChosenFilesComeBackAsFullPaths) {
  testutil::TempDir dir;
  std::string a = dir.Write("a.pdf", "%PDF");
  auto files = AskAndAnswer<std::vector<std::string>>(nativeBrowseFiles, [&](GtkWidget* d) {
    // The dialog loads the folder before it can select in it.
    auto* chooser = GTK_FILE_CHOOSER(d);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    gchar* chosen = nullptr;
    while (!chosen && std::chrono::steady_clock::now() < end) {
      gtk_file_chooser_select_filename(chooser, a.c_str());
      for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
      chosen = gtk_file_chooser_get_filename(chooser);
    }
    g_free(chosen);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  });
  EXPECT_EQ(files, std::vector<std::string>{a});
}

TEST(Pickers, ADestroyedDialogStillAnswers) {
  auto files = AskAndAnswer<std::vector<std::string>>(nativeBrowseFiles, [](GtkWidget* d) { gtk_widget_destroy(d); });
  EXPECT_TRUE(files.empty());
}

TEST(Pickers, OnTheMainLoopThreadTheyAnswerAtOnce) {
  // Waiting there would wait on itself forever.
  g_main_context_acquire(nullptr);
  EXPECT_EQ(nativeBrowseFolder(), "");
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace breluna::app
