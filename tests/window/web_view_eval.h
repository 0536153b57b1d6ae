// Scripts run in the window's web view from a test: the answer, and the wait for an answer.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace breluna::app::window_test {

// Runs the script in the page and the main loop until its answer (a string) comes.
inline std::string Eval(GtkWidget* view, const std::string& script) {
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (v) {
          char* s = jsc_value_to_string(v);
          a->text = s ? s : "";
          g_free(s);
          g_object_unref(v);
        } else {
          a->text = std::string("error: ") + (error ? error->message : "?");
          g_clear_error(&error);
        }
        a->done = true;
      },
      &answer);
  while (!answer.done) g_main_context_iteration(nullptr, TRUE);
  return answer.text;
}

// Asks the page until the script answers `want` (or the time is up); the last answer.
inline std::string WaitFor(GtkWidget* view, const std::string& script, const std::string& want, int seconds) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    got = Eval(view, script);
    if (got == want) return got;
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  }
  return got;
}

}  // namespace breluna::app::window_test
