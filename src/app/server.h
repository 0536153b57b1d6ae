// The headless transport of the local API: an HTTP server on 127.0.0.1 only, on a port the
// system picks, guarded by a per-run secret. The launch address "http://127.0.0.1:P/?t=SECRET"
// sets the secret as an HttpOnly, SameSite=Strict cookie (named for the port) and redirects to
// the same path of this server without "t"; from then on every request needs that cookie, a Host of 127.0.0.1:P or
// localhost:P and, under /api/, no foreign Origin and a Sec-Fetch-Site (when sent) of
// same-origin or none. Anything else answers 403, so other sites and other users of the
// machine cannot reach the patient's data.
//
//   LocalServer s(api);
//   if (auto url = s.Start()) std::printf("%s\n", url->c_str());
//   s.Wait();   // until Stop
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/api.h"
#include "common/error.h"

namespace httplib {
struct Request;
}

namespace breluna::app {

// How long a client may take and how much it may hold.
struct ServerLimits {
  std::chrono::milliseconds headerTimeout{5000};  // all headers of a request, from connect or last answer
  std::chrono::milliseconds keepAlive{5000};      // idle wait for the next request on a connection
  int connectionsPerClient = 64;                  // open connections of one peer address
};

class LocalServer {
 public:
  explicit LocalServer(Api& api);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Before Start.
  void SetLimits(ServerLimits limits) { limits_ = limits; }
  // Binds 127.0.0.1 on a free port and serves on a background thread; returns the launch address.
  Result<std::string> Start();
  void Stop();
  void Wait();
  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  // The session cookie's name carries the port, so two instances' tabs keep their own.
  std::string CookieName() const;

 private:
  bool HostAllowed(const httplib::Request& req) const;
  // The cookie, and under /api/ the Origin and Sec-Fetch-Site.
  bool RequestAllowed(const httplib::Request& req) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  Api& api_;
  int port_ = 0;
  std::string secret_;
  ServerLimits limits_;
  std::thread thread_;
};

// 32 random bytes as 64 hexadecimal digits.
Result<std::string> NewSecret();

}  // namespace breluna::app
