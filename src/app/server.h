// The headless transport of the local API: an HTTP server on 127.0.0.1 only, on a port the
// system picks, guarded by a per-run secret. The launch address "http://127.0.0.1:P/#t=TOKEN"
// carries in its fragment, which the browser never sends anywhere, a single-use launch token,
// not the secret: the page trades it once (POST /api/avvio, header "X-Breluna-Avvio") for the
// secret, keeps that in its tab (session storage) and sends it in the "X-Breluna-Chiave" header
// of every request under /api/. The address left in the browser's history then opens nothing. No cookie is ever set: a browser sends cookies to every port of 127.0.0.1, so any
// other local server the physician's browser visits would receive it. A report opened in a frame
// or a new tab, which cannot send a header, uses a ticket from POST /api/ticket: good for a
// minute on the one report it is first used for (a viewer asks for a report in several ranges)
// and only while the patient it was asked for is the open one. Every request needs a Host of 127.0.0.1:P or localhost:P and, under /api/, no
// foreign Origin and a Sec-Fetch-Site (when sent) of same-origin or none. Anything else answers
// 403, so other sites, other local programs and other users of the machine cannot reach the
// patient's data. The page's own files (no patient data) need only the Host.
//
//   LocalServer s(api);
//   if (auto url = s.Start()) std::printf("%s\n", url->c_str());
//   s.Wait();   // until Stop
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "app/api.h"
#include "common/error.h"

namespace httplib {
struct Request;
struct Response;
}

namespace breluna::app {

// How long a client may take and how much it may hold.
struct ServerLimits {
  std::chrono::milliseconds headerTimeout{5000};  // all headers of a request, from connect or last answer
  std::chrono::milliseconds keepAlive{5000};      // idle wait for the next request on a connection
  // Connections on which no request has presented the key yet: their time for the headers and
  // how many may be open at once (beyond it the oldest is closed).
  std::chrono::milliseconds unauthenticatedHeaderTimeout{2000};
  int unauthenticatedConnections = 16;
  // A request body must arrive at this average rate once the grace time has passed.
  std::chrono::milliseconds bodyGrace{10000};
  double minBodyBytesPerSecond = 8192;
  std::chrono::milliseconds ticketLife{60000};    // a report link's ticket
};

// The header that carries the secret, and the route that hands out report tickets.
inline constexpr const char* kSecretHeader = "X-Breluna-Chiave";
inline constexpr const char* kTicketPath = "/api/ticket";
// The route that trades the launch token for the secret, once, and the header carrying it.
inline constexpr const char* kLaunchPath = "/api/avvio";
inline constexpr const char* kLaunchHeader = "X-Breluna-Avvio";
// Its answer once the token is spent (or was never this run's).
inline constexpr const char* kLaunchSpent =
    "indirizzo di avvio già usato o non valido: la pagina si apre una volta sola da quell'indirizzo; riavviare il "
    "programma per averne uno nuovo";
inline constexpr size_t kMaxTickets = 64;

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

 private:
  // The steps of Start: the connections' limits and queue, the gate every request passes first
  // (true when it answered the request itself), and the routes handing the rest to the API.
  void InstallConnections();
  bool Gate(const httplib::Request& req, httplib::Response& res);
  void LaunchRedirect(const httplib::Request& req, httplib::Response& res);
  void AnswerTicket(const httplib::Request& req, httplib::Response& res);
  // POST kLaunchPath with the unspent launch token: the secret, and the token is spent.
  void AnswerLaunch(const httplib::Request& req, httplib::Response& res);
  // Origin and Sec-Fetch-Site, when sent, are this server's page.
  bool FromOwnPage(const httplib::Request& req) const;
  void InstallRoutes();
  bool HostAllowed(const httplib::Request& req) const;
  // Under /api/: the key (or a report's ticket), the Origin and Sec-Fetch-Site.
  bool RequestAllowed(const httplib::Request& req);
  std::optional<std::string> IssueTicket();
  // True for a ticket issued within its life, while the patient it was issued for is still the
  // open one, and a request for the report `doc`: the first use ties the ticket to that report,
  // later ones within its life must name the same.
  bool UseTicket(const std::string& ticket, const std::string& doc);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  Api& api_;
  int port_ = 0;
  std::string secret_;
  std::string launch_;       // the launch address's token; "" once traded (under ticketsMu_)
  ServerLimits limits_;
  std::thread thread_;
  std::mutex ticketsMu_;
  struct Ticket {
    std::chrono::steady_clock::time_point expiry;
    std::string doc;  // the report it serves; "" until its first use
    std::stop_token patient;  // stops when the patient it was issued for is no longer open
  };
  std::map<std::string, Ticket> tickets_;
};

// 32 random bytes as 64 hexadecimal digits.
Result<std::string> NewSecret();

}  // namespace breluna::app
