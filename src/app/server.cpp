#include "app/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"

namespace breluna::app {
namespace {

bool SameSecret(std::string_view a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), b.size()) == 0;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The peer of a connected socket whose local side is the server's port, or nullopt.
std::optional<std::pair<std::string, int>> ServerSidePeer(int fd, int port) {
  sockaddr_in local{}, peer{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
      ntohs(local.sin_port) != port)
    return std::nullopt;
  len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return std::nullopt;
  char addr[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
  return std::pair{std::string(addr), static_cast<int>(ntohs(peer.sin_port))};
}

// The server's connections, one thread each: a slow or idle client never holds a worker the page
// needs. A connection is unauthenticated until a request on it presents the key: such
// connections have a short time for their headers and a small cap of their own, and when the
// cap is reached the oldest of them is closed to make room, so any local program opening idle
// connections by the hundred never locks the page out (the page's connections present the key
// at once and leave the class). An authenticated connection has the longer header time.
//
// The HTTP library hands over each accepted connection as an opaque task, so the queue finds the
// new socket itself: the one connected socket on the server's port it does not know yet (the
// library accepts on one thread and enqueues at once, so there is exactly one). It keeps a
// duplicate of the descriptor, which stays valid however the library closes its own.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  ConnectionQueue(int port, ServerLimits limits) : port_(port), limits_(limits) {
    lobby_ = ::epoll_create1(EPOLL_CLOEXEC);
    watchdog_ = std::thread([this] { Watch(); });
    if (lobby_ >= 0) lobbyThread_ = std::thread([this] { Lobby(); });
  }
  ~ConnectionQueue() override {
    shutdown();
    if (lobby_ >= 0) ::close(lobby_);
  }

  // A connection gets its thread once its client has sent something (or hung up, or the
  // connection was closed here): until then it waits in the lobby, where it costs neither a
  // thread nor the library's polling of an idle connection, so thousands of idle connections
  // of another program leave the machine's time to the page.
  void enqueue(std::function<void()> fn) override {
    int dup = -1;
    std::optional<std::pair<std::string, int>> peer;
    std::unique_lock lock(mu_);
    int fd = FindNewSocketLocked(peer);
    if (fd >= 0) dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup >= 0) {
      // At most every few milliseconds here (the watchdog applies the cap too): under a flood
      // of connections each accept must stay cheap.
      if (auto now = Clock::now(); now - lastRoomMade_ >= std::chrono::milliseconds(5)) {
        MakeRoomLocked(limits_.unauthenticatedConnections - 1);
        lastRoomMade_ = now;
      }
      conns_.emplace(dup, Conn{fd, peer->first, peer->second, Clock::now() + limits_.unauthenticatedHeaderTimeout,
                               Clock::now(), false, false});
      Register(fd, +1);
      Register(dup, +1);
    }
    ++running_;
    pollfd ready{dup, POLLIN | POLLRDHUP, 0};
    if (dup >= 0 && lobby_ >= 0 && !stopping_ && ::poll(&ready, 1, 0) == 0) {
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
      ev.data.fd = dup;
      if (::epoll_ctl(lobby_, EPOLL_CTL_ADD, dup, &ev) == 0) {
        lobbyWaiting_.emplace(dup, std::move(fn));
        return;
      }
    }
    lock.unlock();
    Start(dup, std::move(fn));
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    while (!lobbyWaiting_.empty()) CloseLocked(lobbyWaiting_.begin()->first);
    for (auto& [fd, c] : conns_) ::shutdown(fd, SHUT_RDWR);
    cv_.notify_all();
    cv_.wait(lock, [&] { return running_ == 0; });
    lock.unlock();
    if (watchdog_.joinable()) watchdog_.join();
    if (lobbyThread_.joinable()) lobbyThread_.join();
  }

  // The request's headers are in: no deadline while it is handled.
  void HeadersReceived(int peerPort) { SetDeadline(peerPort, Clock::time_point::max()); }
  // A request on the connection presented the key.
  void Authenticated(int peerPort) {
    std::lock_guard lock(mu_);
    for (auto& [fd, c] : conns_)
      if (c.peerPort == peerPort) c.authenticated = true;
  }
  // The answer is out: the next request on the connection may wait for the keep-alive time,
  // then has the header time to arrive; an unauthenticated connection only the short one.
  void ResponseSent(int peerPort) {
    std::lock_guard lock(mu_);
    for (auto& [fd, c] : conns_)
      if (c.peerPort == peerPort)
        c.deadline = Clock::now() + (c.authenticated ? limits_.keepAlive + limits_.headerTimeout
                                                     : limits_.unauthenticatedHeaderTimeout);
  }
  // While a request on the connection is handled, `gone` is stopped if the client closes the
  // connection (the watchdog looks every tick): a page the physician left, or a viewer that
  // dropped a request it no longer needs, ends the work done for it. Forget ends the watch.
  void WatchClient(int peerPort, std::stop_source gone) {
    std::lock_guard lock(mu_);
    for (auto& [fd, c] : conns_)
      if (c.peerPort == peerPort) c.gone = gone;
  }
  void Forget(int peerPort) {
    std::lock_guard lock(mu_);
    for (auto& [fd, c] : conns_)
      if (c.peerPort == peerPort) c.gone.reset();
  }
  // Closes the connection now (a body that trickles in too slowly).
  void Close(int peerPort) {
    std::lock_guard lock(mu_);
    for (auto& [fd, c] : conns_)
      if (c.peerPort == peerPort) {
        ::shutdown(fd, SHUT_RDWR);
        c.closed = true;
      }
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Conn {
    int original;  // the library's descriptor number (may be reused once it closes)
    std::string client;
    int peerPort;
    Clock::time_point deadline;
    Clock::time_point opened;
    bool authenticated;
    bool closed;  // shut down, its task still ending
    std::optional<std::stop_source> gone;  // the request being handled, when watched
  };

  // When the unauthenticated connections are more than `keep`, the oldest go. A connection
  // younger than a moment is spared: a burst of the page's own connections must have the time
  // to send its first request (the watchdog applies the cap again shortly after). One pass over
  // the connections however many go, and one line in the log.
  void MakeRoomLocked(int keep) {
    auto spared = Clock::now() - std::chrono::milliseconds(250);
    std::vector<std::pair<Clock::time_point, int>> old;  // closable ones: opened, descriptor
    int open = 0;
    for (auto& [fd, c] : conns_) {
      if (c.authenticated || c.closed) continue;
      ++open;
      if (c.opened <= spared) old.emplace_back(c.opened, fd);
    }
    if (open <= keep || old.empty()) return;
    size_t go = std::min(old.size(), static_cast<size_t>(open - keep));
    std::partial_sort(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(go), old.end());
    for (size_t i = 0; i < go; ++i) CloseLocked(old[i].second);
    log::Printf("[server] %d connessioni chiuse: %d connessioni senza chiave aperte", go, open);
  }

  // How many of the registered descriptors (the connections' and their duplicates) have the
  // number `fd`; a number may be counted twice while the library's descriptor of a connection
  // that ended is already closed and its number is back in use.
  void Register(int fd, int delta) {
    if (fd < 0) return;
    if (static_cast<size_t>(fd) >= registered_.size()) registered_.resize(static_cast<size_t>(fd) + 1, 0);
    registered_[static_cast<size_t>(fd)] += delta;
    if (delta > 0) highest_ = std::max(highest_, fd);
  }

  // The socket the library has just accepted. A new descriptor takes the lowest free number, so
  // counting up from 0 the first socket on the server's port that is not registered is the new
  // one; the registered numbers are passed over without a system call, so an accept costs only
  // the program's few other descriptors however many connections are open (a flood of them
  // never slows the accepts behind it). When that finds nothing (the number of an ended
  // connection already reused, or one beyond the registered ones), the full look does.
  int FindNewSocketLocked(std::optional<std::pair<std::string, int>>& peer) {
    for (int fd = 0; fd <= highest_ + 64; ++fd) {
      if (static_cast<size_t>(fd) < registered_.size() && registered_[static_cast<size_t>(fd)] > 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      auto p = ServerSidePeer(fd, port_);
      if (!p) continue;
      peer = p;
      return fd;
    }
    return FindNewSocketEverywhereLocked(peer);
  }

  int FindNewSocketEverywhereLocked(std::optional<std::pair<std::string, int>>& peer) {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    std::multimap<int, int> originals;  // the library's descriptor of each connection, its peer port
    for (const auto& [dup, c] : conns_) originals.emplace(c.original, c.peerPort);
    int found = -1;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      int fd = std::atoi(e->d_name);
      if (fd == ::dirfd(d) || conns_.contains(fd)) continue;  // one of our own duplicates
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      auto p = ServerSidePeer(fd, port_);
      if (!p) continue;
      bool known = false;
      for (auto [it, end] = originals.equal_range(fd); it != end; ++it) known = known || it->second == p->second;
      if (known) continue;
      found = fd;
      peer = p;
      break;
    }
    ::closedir(d);
    return found;
  }

  void SetDeadline(int peerPort, Clock::time_point when) {
    std::lock_guard lock(mu_);
    for (auto& [fd, c] : conns_)
      if (c.peerPort == peerPort) c.deadline = when;
  }

  // The connection's thread: the library's handling, then the connection is forgotten.
  void Start(int dup, std::function<void()> fn) {
    std::thread([this, fn = std::move(fn), dup] {
      fn();
      std::lock_guard lock(mu_);
      if (auto it = conns_.find(dup); it != conns_.end()) {
        Register(it->second.original, -1);
        Register(dup, -1);
        conns_.erase(it);
      }
      if (dup >= 0) ::close(dup);
      --running_;
      cv_.notify_all();
    }).detach();
  }

  // Closes a connection here. One still in the lobby is dropped on the spot: the library never
  // saw it, so its descriptor is closed here and no thread is ever started for it. One being
  // handled is shut down; its thread ends it.
  void CloseLocked(int dup) {
    auto it = conns_.find(dup);
    if (auto waiting = lobbyWaiting_.find(dup); waiting != lobbyWaiting_.end()) {
      ::epoll_ctl(lobby_, EPOLL_CTL_DEL, dup, nullptr);
      lobbyWaiting_.erase(waiting);
      if (it != conns_.end()) {  // always: a waiting connection is registered
        ::close(it->second.original);
        Register(it->second.original, -1);
        Register(dup, -1);
        conns_.erase(it);
      }
      ::close(dup);
      --running_;
      cv_.notify_all();
      return;
    }
    if (it == conns_.end()) return;
    ::shutdown(dup, SHUT_RDWR);
    it->second.closed = true;
    it->second.deadline = Clock::time_point::max();
  }

  // The connections whose client has sent something leave the lobby for a thread of their own
  // (started outside the lock); those whose client only hung up are dropped.
  void Lobby() {
    epoll_event ev[64];
    for (;;) {
      int n = ::epoll_wait(lobby_, ev, 64, 100);
      std::vector<std::pair<int, std::function<void()>>> leaving;
      {
        std::lock_guard lock(mu_);
        for (int i = 0; i < n; ++i) {
          int dup = ev[i].data.fd;
          auto it = lobbyWaiting_.find(dup);
          if (it == lobbyWaiting_.end()) continue;
          char byte;
          ssize_t got = ::recv(dup, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            CloseLocked(dup);
            continue;
          }
          ::epoll_ctl(lobby_, EPOLL_CTL_DEL, dup, nullptr);
          leaving.emplace_back(dup, std::move(it->second));
          lobbyWaiting_.erase(it);
        }
        if (stopping_ && lobbyWaiting_.empty() && leaving.empty()) return;
      }
      for (auto& [dup, fn] : leaving) Start(dup, std::move(fn));
    }
  }

  // The watched requests whose client has hung up (or whose connection failed) are stopped.
  void NoticeGoneClientsLocked() {
    std::vector<pollfd> fds;
    std::vector<Conn*> of;
    for (auto& [fd, c] : conns_)
      if (c.gone) {
        fds.push_back({fd, POLLRDHUP, 0});
        of.push_back(&c);
      }
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        of[i]->gone->request_stop();
        of[i]->gone.reset();
      }
  }

  void Watch() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
      NoticeGoneClientsLocked();
      MakeRoomLocked(limits_.unauthenticatedConnections);
      auto now = Clock::now();
      std::vector<int> late;
      for (auto& [fd, c] : conns_)
        if (c.deadline <= now) late.push_back(fd);
      for (int fd : late) CloseLocked(fd);
    }
  }

  int port_;
  ServerLimits limits_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, Conn> conns_;  // by duplicate descriptor
  std::vector<int> registered_;  // by descriptor number: see Register
  int highest_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  std::thread watchdog_;
  Clock::time_point lastRoomMade_{};
  int lobby_ = -1;  // epoll of the connections waiting for their first bytes
  std::map<int, std::function<void()>> lobbyWaiting_;  // by duplicate descriptor
  std::thread lobbyThread_;
};

// The library listens with a queue of five pending connections: a local program opening
// connections faster than they are accepted would fill it, and the page's own connection would
// then wait seconds for the system to retry. The listening socket on the port gets the system's
// largest queue (listening again only changes the queue's length).
void WidenBacklog(int port) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    int listening = 0;
    socklen_t n = sizeof listening;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (fd == ::dirfd(d) || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) != 0 || !listening) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port)
      continue;
    ::listen(fd, SOMAXCONN);
  }
  ::closedir(d);
}

// Every connection costs this process two descriptors (the library's and the queue's), and
// many systems start a program with a soft limit of 1024: a neighbour's few hundred idle
// connections would exhaust it and stall the accepts. The soft limit is raised to the hard one.
void RaiseServerDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

// Where the launch address may send the browser: a path of this server, never "//host/..." or
// "/\host" (which browsers read as another site), nor a line break.
std::string OwnPath(const std::string& path) {
  if (!path.starts_with("/") || path.starts_with("//") || path.starts_with("/\\")) return "/";
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\') return "/";
  return path;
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
  std::mutex mu;
  ConnectionQueue* queue = nullptr;  // owned by the library once listening
  void Each(const std::function<void(ConnectionQueue&)>& fn) {
    std::lock_guard lock(mu);
    if (queue) fn(*queue);
  }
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
  auto launch = NewSecret();
  if (!launch) return std::unexpected(launch.error());
  launch_ = *launch;
  InstallConnections();
  RaiseServerDescriptorLimit();
  impl_->server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return Gate(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  InstallRoutes();
  auto& srv = impl_->server;
  port_ = srv.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return std::unexpected(Error{"avvio del server locale fallito"});
  WidenBacklog(port_);
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  return "http://127.0.0.1:" + std::to_string(port_) + "/#t=" + launch_;
}

void LocalServer::InstallConnections() {
  auto& srv = impl_->server;
  srv.set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits_.keepAlive).count()));
  srv.set_read_timeout(limits_.headerTimeout);
  srv.new_task_queue = [this] {
    auto* q = new ConnectionQueue(port_, limits_);
    std::lock_guard lock(impl_->mu);
    impl_->queue = q;
    return q;
  };
  srv.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    impl_->Each([&](ConnectionQueue& q) { q.ResponseSent(req.remote_port); });
  });
}

bool LocalServer::Gate(const httplib::Request& req, httplib::Response& res) {
  impl_->Each([&](ConnectionQueue& q) { q.HeadersReceived(req.remote_port); });
  // The page's ranges are applied by the handler, on the file it serves; the library must not
  // apply them a second time to the answer.
  const_cast<httplib::Request&>(req).ranges.clear();
  if (!HostAllowed(req)) {
    Forbidden(res);
    return true;
  }
  if (req.has_param("t") && !req.path.starts_with("/api/")) {
    LaunchRedirect(req, res);
    return true;
  }
  if (req.path == kLaunchPath) {
    AnswerLaunch(req, res);
    return true;
  }
  if (!RequestAllowed(req)) {
    Forbidden(res);
    return true;
  }
  impl_->Each([&](ConnectionQueue& q) {
    if (req.path.starts_with("/api/")) q.Authenticated(req.remote_port);
  });
  if (req.path == kTicketPath) {
    AnswerTicket(req, res);
    return true;
  }
  return false;
}

void LocalServer::LaunchRedirect(const httplib::Request& req, httplib::Response& res) {
  // A launch address with its token in the query moves it to the fragment, which the browser
  // keeps to itself: the page trades it from there. No cookie is ever set, since a browser would
  // send it to every other server of this machine too.
  std::string launch;
  {
    std::lock_guard lock(ticketsMu_);
    launch = launch_;
  }
  if (launch.empty() || !SameSecret(req.get_param_value("t"), launch)) {
    Forbidden(res);
    return;
  }
  std::string query;
  for (const auto& [k, v] : req.params) {
    if (k == "t") continue;
    query.append(query.empty() ? "?" : "&");
    query.append(QueryEscape(k)).append("=").append(QueryEscape(v));
  }
  res.status = 303;
  res.set_header("Location", OwnPath(req.path) + query + "#t=" + launch);
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
}

void LocalServer::AnswerLaunch(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  if (req.method != "POST") {
    res.status = 405;
    res.set_content("POST richiesto\n", "text/plain; charset=utf-8");
    return;
  }
  if (!FromOwnPage(req)) {
    Forbidden(res);
    return;
  }
  bool traded = false;
  {
    // Spent on the first match: the address in the browser's history, or one read off the
    // screen or a process list later, opens nothing.
    std::lock_guard lock(ticketsMu_);
    if (!launch_.empty() && SameSecret(req.get_header_value(kLaunchHeader), launch_)) {
      launch_.clear();
      traded = true;
    }
  }
  if (!traded) {
    res.status = 403;
    res.set_content(Json{{"error", kLaunchSpent}}.dump() + "\n", "application/json; charset=utf-8");
    return;
  }
  res.set_content(Json{{"chiave", secret_}}.dump() + "\n", "application/json; charset=utf-8");
}

void LocalServer::AnswerTicket(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST") {
    res.status = 405;
    res.set_content("POST richiesto\n", "text/plain; charset=utf-8");
  } else if (auto t = IssueTicket()) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"ticket\":\"" + *t + "\"}\n", "application/json; charset=utf-8");
  } else {
    res.status = 500;
    res.set_content("generazione del biglietto fallita\n", "text/plain; charset=utf-8");
  }
}

namespace {

Request ToRequest(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  r.path = req.path;
  for (const auto& [k, v] : req.params) r.query.emplace(k, v);
  for (const auto& [k, v] : req.headers) r.headers.emplace(Lower(k), v);
  return r;
}

// The handler's answer on the wire; a file is opened here without following a link and sent
// from that descriptor.
void Send(const Response& a, httplib::Response& res) {
  res.status = a.status;
  std::string type;
  for (const auto& [k, v] : a.headers) {
    if (Lower(k) == "content-type") type = v;
    else res.set_header(k, v);
  }
  if (a.file) {
    int fd = ::open(a.file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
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
}

}  // namespace

void LocalServer::InstallRoutes() {
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Request r = ToRequest(req);
    r.body = BodyFromString(req.body);
    std::stop_source gone;
    r.clientGone = gone.get_token();
    impl_->Each([&](ConnectionQueue& q) { q.WatchClient(req.remote_port, gone); });
    Response answer = api_.Handle(r);
    impl_->Each([&](ConnectionQueue& q) { q.Forget(req.remote_port); });
    Send(answer, res);
  };
  auto streamed = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Request r = ToRequest(req);
    // The library would parse a multipart body itself (in memory, on its own terms); the upload
    // route streams it through the shared reader instead, so the library sees the body as opaque
    // bytes. The request object is the server's own, mutable one.
    auto& mutableReq = const_cast<httplib::Request&>(req);
    auto ct = mutableReq.headers.find("Content-Type");
    if (ct != mutableReq.headers.end()) ct->second = "application/octet-stream";
    // A body that trickles in below the minimum rate (after a grace time) holds a worker and the
    // patient's state for nothing: the read stops and the connection is closed.
    auto start = std::chrono::steady_clock::now();
    uint64_t got = 0;
    bool tooSlow = false;
    r.body = [&](const BodySink& sink) {
      return reader([&](const char* p, size_t n) {
        got += n;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed * 1000 > static_cast<double>(limits_.bodyGrace.count()) &&
            static_cast<double>(got) < limits_.minBodyBytesPerSecond * elapsed) {
          tooSlow = true;
          return false;
        }
        return sink(p, n);
      });
    };
    Response answer = api_.Handle(r);
    if (tooSlow) {
      log::Printf("[server] corpo della richiesta troppo lento (%d byte in %s): connessione chiusa", got, req.path);
      impl_->Each([&](ConnectionQueue& q) { q.Close(req.remote_port); });
      res.status = 408;
      res.set_header("Connection", "close");
      res.set_content("richiesta troppo lenta\n", "text/plain; charset=utf-8");
      return;
    }
    Send(answer, res);
  };
  auto& srv = impl_->server;
  srv.Get(".*", plain);
  srv.Delete(".*", plain);
  srv.Options(".*", plain);
  srv.Post(".*", streamed);
  srv.Put(".*", streamed);
  srv.Patch(".*", streamed);
}

bool LocalServer::HostAllowed(const httplib::Request& req) const {
  std::string host = req.get_header_value("Host"), p = std::to_string(port_);
  return host == "127.0.0.1:" + p || host == "localhost:" + p;
}

bool LocalServer::RequestAllowed(const httplib::Request& req) {
  // The page's own files hold no patient data: they need no key, only this server's Host.
  if (!req.path.starts_with("/api/")) return true;
  bool keyed = SameSecret(req.get_header_value(kSecretHeader), secret_);
  // A report shown in a frame or a new tab cannot send a header: it comes with a ticket the
  // page asked for with the key, good for a short time and for one report.
  if (!keyed && req.path == "/api/doc/view" && req.method == "GET" && req.has_param("ticket"))
    keyed = UseTicket(req.get_param_value("ticket"), req.get_param_value("id"));
  return keyed && FromOwnPage(req);
}

bool LocalServer::FromOwnPage(const httplib::Request& req) const {
  std::string p = std::to_string(port_);
  if (req.has_header("Origin")) {
    std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return false;
  }
  // Browsers send it on every request; a client that sends none still needs the key.
  if (req.has_header("Sec-Fetch-Site")) {
    std::string site = Lower(req.get_header_value("Sec-Fetch-Site"));
    if (site != "same-origin" && site != "none") return false;
  }
  return true;
}

std::optional<std::string> LocalServer::IssueTicket() {
  auto t = NewSecret();
  if (!t) return std::nullopt;
  std::stop_token patient = api_.patientToken();
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(ticketsMu_);
  std::erase_if(tickets_, [&](const auto& kv) { return kv.second.expiry <= now; });
  // A page asks for one per report it opens: a flood of requests keeps only the newest.
  while (tickets_.size() >= kMaxTickets) {
    auto oldest = std::min_element(tickets_.begin(), tickets_.end(),
                                   [](const auto& a, const auto& b) { return a.second.expiry < b.second.expiry; });
    tickets_.erase(oldest);
  }
  tickets_.emplace(*t, Ticket{now + limits_.ticketLife, "", std::move(patient)});
  return *t;
}

bool LocalServer::UseTicket(const std::string& ticket, const std::string& doc) {
  std::lock_guard lock(ticketsMu_);
  auto now = std::chrono::steady_clock::now();
  if (doc.empty()) return false;
  for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
    if (!SameSecret(ticket, it->first)) continue;
    // Another patient opened since: a report link of the one before opens nothing, even when
    // that folder is opened again and its reports keep their ids.
    if (it->second.expiry <= now || it->second.patient.stop_requested()) {
      tickets_.erase(it);
      return false;
    }
    // A viewer fetches one report in several ranges within the minute; never another report.
    if (it->second.doc.empty()) it->second.doc = doc;
    return it->second.doc == doc;
  }
  return false;
}

void LocalServer::Stop() { impl_->server.stop(); }

void LocalServer::Wait() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(impl_->mu);
  impl_->queue = nullptr;  // the library has deleted it
}

}  // namespace breluna::app
