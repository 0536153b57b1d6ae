// The window: GTK 3 with a WebKitGTK view. The page and every request it makes use the
// "breluna" scheme, which the view hands to us: no network port exists. Each request is
// answered by the one handler on a worker thread and finished on the main loop, so an analysis
// or an open dialog never blocks the window nor the page's other requests.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/lifecycle.h"
#include "app/pickers.h"
#include "app/window.h"
#include "app/window_gtk.h"

namespace breluna::app {
namespace {

constexpr const char* kScheme = "breluna";
constexpr const char* kHome = "breluna://app/";

// What one view's requests and navigations need.
struct ViewShell {
  Api* api = nullptr;
  std::function<void(const std::string&)> openExternal;
};

// The window of the program and its handler.
struct Shell {
  Api* api = nullptr;
  GtkWidget* window = nullptr;
};
Shell shell;

// WebKitGTK crashes reading a custom-scheme request body that holds a Blob or FormData (files
// the page uploads): before such a request leaves the page, this turns the body into plain bytes
// with the same multipart boundary or type. Injected into every page of the scheme.
constexpr const char* kBodyScript = R"JS((function () {
  if (location.protocol !== "breluna:") return;
  var needs = function (b) { return b instanceof Blob || b instanceof FormData; };
  // The multipart body built here as the engine would: same part headers, names escaped alike.
  var enc = new TextEncoder();
  var esc = function (s) { return String(s).replace(/"/g, "%22").replace(/\r/g, "%0D").replace(/\n/g, "%0A"); };
  var flatten = function (b) {
    if (b instanceof Blob) return b.arrayBuffer().then(function (buf) { return { buf: buf, type: b.type || null }; });
    var boundary = "----BrelunaFormBoundary" + Math.random().toString(36).slice(2) + Date.now().toString(36);
    return Promise.all(Array.from(b.entries()).map(function (e) {
      var head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + esc(e[0]) + "\"";
      if (typeof e[1] === "string") return [enc.encode(head + "\r\n\r\n"), enc.encode(e[1]), enc.encode("\r\n")];
      return e[1].arrayBuffer().then(function (buf) {
        return [enc.encode(head + "; filename=\"" + esc(e[1].name || "blob") + "\"\r\nContent-Type: " +
                          (e[1].type || "application/octet-stream") + "\r\n\r\n"), new Uint8Array(buf), enc.encode("\r\n")];
      });
    })).then(function (parts) {
      var chunks = [].concat.apply([], parts).concat([enc.encode("--" + boundary + "--\r\n")]);
      var size = chunks.reduce(function (n, c) { return n + c.byteLength; }, 0), out = new Uint8Array(size), at = 0;
      chunks.forEach(function (c) { out.set(c, at); at += c.byteLength; });
      return { buf: out.buffer, type: "multipart/form-data; boundary=" + boundary };
    });
  };
  var fetch0 = window.fetch;
  window.fetch = function (input, init) {
    if (init && needs(init.body)) {
      return flatten(init.body).then(function (f) {
        var h = new Headers(init.headers || {});
        if (f.type && !h.has("Content-Type")) h.set("Content-Type", f.type);
        return fetch0.call(window, input, Object.assign({}, init, { body: f.buf, headers: h }));
      });
    }
    if (input instanceof Request && !init && input.method !== "GET" && input.method !== "HEAD") {
      return input.arrayBuffer().then(function (buf) {
        return fetch0.call(window, new Request(input, { body: buf }));
      });
    }
    return fetch0.apply(window, arguments);
  };
  var send0 = XMLHttpRequest.prototype.send, header0 = XMLHttpRequest.prototype.setRequestHeader;
  XMLHttpRequest.prototype.setRequestHeader = function (k, v) {
    if (String(k).toLowerCase() === "content-type") this.__typed = true;
    return header0.call(this, k, v);
  };
  XMLHttpRequest.prototype.send = function (body) {
    if (!needs(body)) return send0.call(this, body);
    var xhr = this;
    flatten(body).then(function (f) {
      if (f.type && !xhr.__typed) header0.call(xhr, "Content-Type", f.type);
      send0.call(xhr, f.buf);
    });
  };
})();)JS";

// One request on its way: read on the main loop, answered on a worker, finished on the main loop.
struct Exchange {
  Api* api = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // held until finished
  Request in;
  GInputStream* body = nullptr;  // the request's body, read on the worker
  Response out;
  GInputStream* stream = nullptr;  // the answer's body
  gint64 length = 0;
};

std::string Unescape(const char* s) {
  if (!s) return "";
  char* u = g_uri_unescape_string(s, nullptr);
  std::string out = u ? u : s;
  g_free(u);
  return out;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = g_ascii_tolower(c);
  return s;
}

void ParseQuery(const char* query, Request& r) {
  if (!query) return;
  gchar** pairs = g_strsplit(query, "&", -1);
  for (gchar** p = pairs; *p; ++p) {
    if (!**p) continue;
    std::string pair = *p;
    for (auto& c : pair)
      if (c == '+') c = ' ';
    size_t eq = pair.find('=');
    std::string k = pair.substr(0, eq), v = eq == std::string::npos ? "" : pair.substr(eq + 1);
    r.query.emplace(Unescape(k.c_str()), Unescape(v.c_str()));
  }
  g_strfreev(pairs);
}

// The answer's body as a stream: the bytes, the whole file, or the part of it that was asked.
void MakeStream(Exchange& x) {
  if (x.out.file) {
    const FileBody& f = *x.out.file;
    // A part that runs to the end of the file is streamed from its offset; a part in the middle
    // (a viewer's small range) is read whole.
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(f.path, ec);
    GFile* file = g_file_new_for_path(f.path.c_str());
    GFileInputStream* in = !ec && f.offset + f.length == size ? g_file_read(file, nullptr, nullptr) : nullptr;
    g_object_unref(file);
    if (in && g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(f.offset), G_SEEK_SET, nullptr, nullptr)) {
      x.stream = G_INPUT_STREAM(in);
      x.length = static_cast<gint64>(f.length);
      return;
    }
    if (in) g_object_unref(in);
    std::string part;
    int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      part.resize(f.length);
      ssize_t n = pread(fd, part.data(), part.size(), static_cast<off_t>(f.offset));
      ::close(fd);
      part.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (fd < 0 || part.size() != f.length) {
      x.out = TextError(404, "referto non trovato");
    } else {
      x.out.body = std::move(part);
    }
    x.out.file.reset();
  }
  GBytes* bytes = g_bytes_new(x.out.body.data(), x.out.body.size());
  x.stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  x.length = static_cast<gint64>(x.out.body.size());
}

gboolean Finish(gpointer data) {
  std::unique_ptr<Exchange> x(static_cast<Exchange*>(data));
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(x->stream, x->length);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(x->out.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : x->out.headers) {
    if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) webkit_uri_scheme_response_set_content_type(resp, v.c_str());
    else soup_message_headers_append(headers, k.c_str(), v.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(x->request, resp);
  g_object_unref(resp);
  g_object_unref(x->stream);
  g_object_unref(x->request);
  return G_SOURCE_REMOVE;
}

void OnRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto x = std::make_unique<Exchange>();
  x->api = static_cast<ViewShell*>(data)->api;
  x->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  x->in.method = method ? method : "GET";
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (uri) {
    x->in.path = Unescape(g_uri_get_path(uri));
    ParseQuery(g_uri_get_query(uri), x->in);
    g_uri_unref(uri);
  }
  if (x->in.path.empty()) x->in.path = "/";
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, h);
    while (soup_message_headers_iter_next(&it, &name, &value))
      x->in.headers.emplace(Lower(name), value);
  }
  x->body = webkit_uri_scheme_request_get_http_body(request);
  std::thread([x = x.release()] {
    if (x->body) {
      GInputStream* body = x->body;
      x->in.body = [body](const BodySink& sink) {
        char buf[64 * 1024];
        for (;;) {
          gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
          if (n < 0) return false;
          if (n == 0 || !sink(buf, static_cast<size_t>(n))) return true;
        }
      };
    } else {
      x->in.body = BodyFromString("");
    }
    x->out = x->api->Handle(x->in);
    if (x->body) g_object_unref(x->body);
    MakeStream(*x);
    g_idle_add(Finish, x);
  }).detach();
}

std::string SchemeOf(const std::string& uri) {
  char* scheme = g_uri_parse_scheme(uri.c_str());
  std::string s = Lower(scheme ? scheme : "");
  g_free(scheme);
  return s;
}

// A navigation that leaves the page: web addresses open in the desktop's browser, anything else
// (files, data, other schemes) goes nowhere.
void LeaveOutside(const std::string& uri, ViewShell* vs) {
  std::string s = SchemeOf(uri);
  if (s == "http" || s == "https") vs->openExternal(uri);
}

// Only the page's own scheme is shown in the window.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool inside = SchemeOf(uri) == kScheme || uri == "about:blank" || uri == "about:srcdoc";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  LeaveOutside(uri, static_cast<ViewShell*>(data));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open: no second window ever; a web address goes to the browser.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  LeaveOutside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), static_cast<ViewShell*>(data));
  return nullptr;
}

// The shut-down hook: the window is gone, and with it the upload folder.
void OnDestroy(GtkWidget*, gpointer) {
  SetDialogParent(nullptr);
  shell.window = nullptr;
  shell.api->dropUploadDir();
  gtk_main_quit();
}

gboolean CloseWindow(gpointer) {
  if (shell.window) gtk_widget_destroy(shell.window);
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkWidget* NewPageView(Api& api, std::function<void(const std::string&)> openExternal) {
  auto* vs = new ViewShell{&api, std::move(openExternal)};  // lives as long as the view's context
  WebKitWebContext* context = webkit_web_context_new_ephemeral();  // nothing of the page on disk
  webkit_web_context_register_uri_scheme(context, kScheme, OnRequest, vs, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  g_object_set_data_full(G_OBJECT(view), "breluna-shell", vs, [](gpointer p) { delete static_cast<ViewShell*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), vs);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), vs);
  WebKitUserScript* script = webkit_user_script_new(kBodyScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)), script);
  webkit_user_script_unref(script);
  return view;
}

void AddWindowPickers(Seams& seams) {
  seams.pickFolder = [] { return std::optional<std::string>(nativeBrowseFolder()); };
  seams.pickFiles = [] { return std::optional<std::vector<std::string>>(nativeBrowseFiles()); };
}

Status RunWindow(Api& api, const std::string& folder) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(Error{"impossibile aprire la finestra: nessun display disponibile"});
  shell.api = &api;

  GtkWidget* view = NewPageView(api, [](const std::string& uri) { (void)DefaultSeams().openWithOS(uri); });
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Breluna");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GdkGeometry min{};
  min.min_width = 900;
  min.min_height = 640;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);
  shell.window = window;
  SetDialogParent(window);

  std::string address = kHome;
  if (!folder.empty()) address += "?dir=" + QueryEscape(folder);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);

  // The start-up hook: from now on quitting closes the window from the main loop.
  SetQuitFunction([] { g_idle_add(CloseWindow, nullptr); });
  gtk_main();
  return {};
}

}  // namespace breluna::app
