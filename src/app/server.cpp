#include "app/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cctype>

namespace breluna::app {
namespace {

constexpr const char* kCookie = "breluna_t";

bool SameSecret(std::string_view a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), b.size()) == 0;
}

// The value of one cookie in a Cookie header, "" when absent.
std::string CookieValue(const std::string& header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view item(header.data() + pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
    pos = end + 1;
  }
  return "";
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Forbidden(httplib::Response& res) {
  res.status = 403;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content("accesso negato\n", "text/plain; charset=utf-8");
}

}  // namespace

Result<std::string> NewSecret() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) return std::unexpected(Error{"generazione del segreto fallita"});
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct LocalServer::Impl {
  httplib::Server server;
};

LocalServer::LocalServer(Api& api) : impl_(std::make_unique<Impl>()), api_(api) {}

LocalServer::~LocalServer() {
  Stop();
  Wait();
}

Result<std::string> LocalServer::Start() {
  auto secret = NewSecret();
  if (!secret) return std::unexpected(secret.error());
  secret_ = *secret;
  auto& srv = impl_->server;
  srv.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!HostAllowed(req)) {
      Forbidden(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_param("t")) {  // the launch address trades the secret in the query for the cookie
      if (!SameSecret(req.get_param_value("t"), secret_)) {
        Forbidden(res);
        return httplib::Server::HandlerResponse::Handled;
      }
      std::string query;
      for (const auto& [k, v] : req.params) {
        if (k == "t") continue;
        query.append(query.empty() ? "?" : "&");
        query.append(QueryEscape(k)).append("=").append(QueryEscape(v));
      }
      res.status = 303;
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + secret_ + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Location", req.path + query);
      res.set_header("Cache-Control", "no-store");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!RequestAllowed(req)) {
      Forbidden(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto toRequest = [](const httplib::Request& req) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.params) r.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) r.headers.emplace(Lower(k), v);
    return r;
  };
  auto send = [](const Response& a, httplib::Response& res) {
    res.status = a.status;
    std::string type;
    for (const auto& [k, v] : a.headers) {
      if (Lower(k) == "content-type") type = v;
      else res.set_header(k, v);
    }
    if (a.file) {
      int fd = ::open(a.file->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        res.status = 404;
        res.set_content("referto non trovato\n", "text/plain; charset=utf-8");
        return;
      }
      auto shared = std::make_shared<int>(fd);
      uint64_t start = a.file->offset;
      res.set_content_provider(
          a.file->length, type,
          [shared, start](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[64 * 1024];
            ssize_t n = pread(*shared, buf, std::min(length, sizeof buf), static_cast<off_t>(start + offset));
            if (n <= 0) return false;
            sink.write(buf, static_cast<size_t>(n));
            return true;
          },
          [shared](bool) { ::close(*shared); });
      return;
    }
    if (a.status == 204 || (a.body.empty() && type.empty())) {
      res.body.clear();
      return;
    }
    res.set_content(a.body, type.empty() ? "text/plain; charset=utf-8" : type);
  };
  auto plain = [this, toRequest, send](const httplib::Request& req, httplib::Response& res) {
    Request r = toRequest(req);
    r.body = BodyFromString(req.body);
    send(api_.Handle(r), res);
  };
  auto streamed = [this, toRequest, send](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    Request r = toRequest(req);
    // The library would parse a multipart body itself (in memory, on its own terms); the upload
    // route streams it through the shared reader instead, so the library sees the body as opaque
    // bytes. The request object is the server's own, mutable one.
    auto& mutableReq = const_cast<httplib::Request&>(req);
    auto ct = mutableReq.headers.find("Content-Type");
    if (ct != mutableReq.headers.end()) ct->second = "application/octet-stream";
    r.body = [&reader](const BodySink& sink) { return reader([&](const char* p, size_t n) { return sink(p, n); }); };
    send(api_.Handle(r), res);
  };
  srv.Get(".*", plain);
  srv.Delete(".*", plain);
  srv.Options(".*", plain);
  srv.Post(".*", streamed);
  srv.Put(".*", streamed);
  srv.Patch(".*", streamed);

  port_ = srv.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return std::unexpected(Error{"avvio del server locale fallito"});
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + secret_;
}

bool LocalServer::HostAllowed(const httplib::Request& req) const {
  std::string host = req.get_header_value("Host"), p = std::to_string(port_);
  return host == "127.0.0.1:" + p || host == "localhost:" + p;
}

bool LocalServer::RequestAllowed(const httplib::Request& req) const {
  if (!SameSecret(CookieValue(req.get_header_value("Cookie"), kCookie), secret_)) return false;
  if (!req.path.starts_with("/api/")) return true;
  std::string p = std::to_string(port_);
  if (req.has_header("Origin")) {
    std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return false;
  }
  // Browsers send it on every request; a client that sends none still needs the cookie.
  if (req.has_header("Sec-Fetch-Site")) {
    std::string site = Lower(req.get_header_value("Sec-Fetch-Site"));
    if (site != "same-origin" && site != "none") return false;
  }
  return true;
}

void LocalServer::Stop() { impl_->server.stop(); }

void LocalServer::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace breluna::app
