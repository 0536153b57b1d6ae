#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <memory>

#include "app/pickers.h"

namespace breluna::app {
namespace {

std::atomic<GtkWindow*> dialogParent = nullptr;

// One dialog's request: shown on the main loop, answered exactly once.
struct Job {
  bool folder = false;
  std::promise<std::vector<std::string>> promise;
  std::atomic<bool> answered = false;
  void Answer(std::vector<std::string> paths) {
    if (!answered.exchange(true)) promise.set_value(std::move(paths));
  }
};
using JobRef = std::shared_ptr<Job>;

JobRef& JobOf(GtkWidget* dialog) { return *static_cast<JobRef*>(g_object_get_data(G_OBJECT(dialog), "breluna-job")); }

void OnResponse(GtkDialog* dialog, int response, gpointer) {
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) {
      paths.emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
    if (JobOf(GTK_WIDGET(dialog))->folder && paths.size() > 1) paths.resize(1);
  }
  JobOf(GTK_WIDGET(dialog))->Answer(std::move(paths));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (the window went away) still answers, empty.
void OnDestroy(GtkWidget* dialog, gpointer) { JobOf(dialog)->Answer({}); }

void AddFilter(GtkFileChooser* chooser, const char* name, std::initializer_list<const char*> extensions) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, name);
  for (const char* ext : extensions) {
    // GTK's patterns match letter case exactly: each extension goes in both cases.
    std::string lower = std::string("*.") + ext, upper = lower;
    for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    gtk_file_filter_add_pattern(f, lower.c_str());
    gtk_file_filter_add_pattern(f, upper.c_str());
  }
  if (extensions.size() == 0) gtk_file_filter_add_pattern(f, "*");
  gtk_file_chooser_add_filter(chooser, f);
}

gboolean ShowDialog(gpointer data) {
  JobRef job = *static_cast<JobRef*>(data);
  delete static_cast<JobRef*>(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      job->folder ? kFolderDialogTitle : kFilesDialogTitle, dialogParent.load(),
      job->folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Annulla",
      GTK_RESPONSE_CANCEL, job->folder ? "_Seleziona" : "_Apri", GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) {
    job->Answer({});
    return G_SOURCE_REMOVE;
  }
  g_object_set_data_full(G_OBJECT(dialog), "breluna-job", new JobRef(job),
                         [](gpointer p) { delete static_cast<JobRef*>(p); });
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!job->folder) {
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    AddFilter(chooser, kReportsFilterName, {"pdf", "jpg", "jpeg", "png", "tif", "tiff", "docx", "rtf", "xml"});
    AddFilter(chooser, kAllFilesFilterName, {});
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), nullptr);
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

std::vector<std::string> RunDialog(bool folder) {
  if (g_main_context_is_owner(g_main_context_default())) return {};
  auto job = std::make_shared<Job>();
  job->folder = folder;
  auto answer = job->promise.get_future();
  g_idle_add(ShowDialog, new JobRef(job));
  return answer.get();
}

}  // namespace

void SetDialogParent(void* gtkWindow) { dialogParent = static_cast<GtkWindow*>(gtkWindow); }

std::string nativeBrowseFolder() {
  auto paths = RunDialog(true);
  return paths.empty() ? "" : paths.front();
}

std::vector<std::string> nativeBrowseFiles() { return RunDialog(false); }

}  // namespace breluna::app
