/*
 * Asks the hub for the current version, downloads the package it names, starts it, and carries the
 * https requests for this. Both update routes query through QueryHub; UpdateApply then streams the
 * download through callbacks that create the file, write it and hash the bytes as they arrive. The
 * callbacks keep their own failures in locals, read after the exchange, because the transport's
 * result alone does not tell them apart. The temporary file belongs to a scope object that deletes
 * it unless the package was started.
 */
#include "app/updater.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <httplib.h>

#include "app/http.h"
#include "common/log.h"

namespace breluna::app {
namespace {

using Clock = std::chrono::steady_clock;

// A longer answer is cut here, and DecodeHubAnswer then treats it as one without keys.
constexpr size_t kVersionAnswerLimit = 8 * 1024;
constexpr std::chrono::seconds kCheckTimeout{8};
constexpr std::chrono::seconds kApplyQueryTimeout{15};
// Covers the whole package: a body still arriving after five minutes is given up with "tempo
// scaduto".
constexpr std::chrono::seconds kDownloadTimeout{300};

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct HttpsURL {
  std::string host;
  int port = 443;
  std::string target;  // path and query, at least "/"
};

// Splits an https address; nullopt for any other scheme or an address without a host.
std::optional<HttpsURL> ParseHttpsURL(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The bare scheme has no host and is refused here; the check also keeps url[i] in range in the
  // loop below.
  if (url.size() <= kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::nullopt;
  url.remove_prefix(kScheme.size());
  size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? "" : url.substr(end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in addresses
  // A fragment is not part of a request: "/a?b#c" is sent as "/a?b".
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  HttpsURL out;
  std::string_view host = authority, port;
  // Colons inside the brackets belong to the address: "[::1]:8443" gives host "::1" and port
  // "8443". Only a port may follow the closing bracket.
  if (host.starts_with("[")) {  // IPv6 literal
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty() && !port.starts_with(":")) return std::nullopt;
    if (!port.empty()) port.remove_prefix(1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  // An empty port, as in "host:", keeps 443. from_chars must use up every character, so "80x" is
  // refused; "-1" does parse as an int and is caught by the range check.
  if (!port.empty()) {
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
    if (ec != std::errc() || p != port.data() + port.size() || out.port <= 0 || out.port > 65535) return std::nullopt;
  }
  out.host = std::string(host);
  out.target = rest.empty() || rest.starts_with("?") ? "/" + std::string(rest) : std::string(rest);
  return out;
}

// The client's failure in words the page can show.
std::string TransportError(httplib::Error e) {
  switch (e) {
    case httplib::Error::Connection: return "connessione non riuscita";
    case httplib::Error::ConnectionTimeout: return "tempo scaduto";
    case httplib::Error::Read: return "lettura interrotta";
    case httplib::Error::Write: return "invio interrotto";
    case httplib::Error::SSLConnection: return "connessione sicura non riuscita";
    case httplib::Error::SSLLoadingCerts: return "certificati di sistema non leggibili";
    case httplib::Error::SSLServerVerification: return "certificato del server non valido";
    case httplib::Error::Canceled: return "interrotto";
    default: return "errore di rete (" + httplib::to_string(e) + ")";
  }
}

// The text value of a key of the hub's answer; "" when absent or of another type.
std::string TextOf(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// True only for a JSON true; a missing key or the text "true" counts as false.
bool FlagOf(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The hub's answer decoded; an empty object when it is not a JSON object (also one cut at the
// limit), which leaves every key empty.
Json DecodeHubAnswer(const HttpsReply& r) {
  if (r.truncated) return Json::object();
  // With false as the last argument a malformed body gives a discarded value instead of an
  // exception, and that value is not an object.
  Json j = Json::parse(r.body, nullptr, false);
  return j.is_object() ? j : Json::object();
}

// The HTTP status is not looked at. An HTML error page therefore decodes to an empty object, which
// UpdateCheck shows as a reachable hub with empty values and UpdateApply answers as nothing to
// install.
Result<Json> QueryHub(const HttpsClient& https, std::chrono::milliseconds timeout) {
  auto r = https({.url = VersionQueryURL(), .timeout = timeout, .maxBody = kVersionAnswerLimit});
  if (!r) return std::unexpected(r.error());
  return DecodeHubAnswer(*r);
}

// The installer's extension from its address ("" unless 1 to 10 letters or digits), so that the
// desktop recognises the package.
std::string InstallerExtension(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  size_t slash = url.rfind('/'), dot = url.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/setup" has no extension, while
  // "/v1.2/setup.deb?x=1" gives ".deb".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string_view ext = url.substr(dot + 1);
  if (ext.empty() || ext.size() > 10) return "";
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  return "." + std::string(ext);
}

std::string LowerHex(const unsigned char* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

// Ignores case because the hub may write its digest in capitals, while LowerHex gives small
// letters.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The installer file while it is written: created on demand, deleted on destruction unless kept.
class InstallerFile {
 public:
  ~InstallerFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty() && !keep_) unlink(path_.c_str());
  }
  // A new private file (0600) "BRELUNA-Setup-<random><ext>" in the folder.
  Status Create(const std::string& dir, const std::string& ext) {
    // mkstemps replaces the six X in place and needs the length of what follows them, so tmpl
    // holds the real name afterwards.
    std::string tmpl = dir + "/BRELUNA-Setup-XXXXXX" + ext;
    fd_ = mkstemps(tmpl.data(), static_cast<int>(ext.size()));
    if (fd_ < 0) return std::unexpected(Errorf("creazione file installer: %s", std::string(strerror(errno))));
    // Set only after success, so the destructor never deletes a file this object did not create.
    // Create is meant to run once per object: a second run would lose track of the first file.
    path_ = tmpl;
    return {};
  }
  Status Write(const char* p, size_t n) {
    // write may take only part of the bytes, so the rest is offered again; a call interrupted by a
    // signal is simply repeated.
    while (n > 0) {
      ssize_t w = write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::unexpected(Error{w < 0 ? strerror(errno) : "scrittura nulla"});
      p += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  }
  Status Close() {
    int fd = fd_;
    // Cleared before closing, so the destructor does not close the same number again even when
    // close reports an error.
    fd_ = -1;
    if (close(fd) != 0) return std::unexpected(Error{strerror(errno)});
    return {};
  }
  bool created() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  int fd_ = -1;
  std::string path_;
  bool keep_ = false;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

UpdateApplyOutcome Fail(std::string message) {
  return {500, Json{{"error", std::move(message)}}, false};
}

}  // namespace

std::string hubBaseURL() {
  std::string base = Getenv("QORVIS_URL");
  if (base.empty()) base = Getenv("TORMEX_HUB_URL");
  if (base.empty()) base = std::string(kDefaultHubURL);
  while (base.ends_with("/")) base.pop_back();
  return base;
}

std::string VersionQueryURL() {
  return hubBaseURL() + "/api/version?product=" + std::string(kAppProduct) + "&os=" + std::string(kAppOS) +
         "&current=" + QueryEscape(kAppVersion);
}

Result<HttpsReply> HttpsFetch(const HttpsCall& call) {
  auto url = ParseHttpsURL(call.url);
  if (!url) return std::unexpected(Error{"https richiesto"});
  // Fixed before connecting, so the time spent on the connection counts against the body too.
  const auto deadline = Clock::now() + call.timeout;
  auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(call.timeout);

  httplib::SSLClient cli(url->host, url->port);
  cli.enable_server_certificate_verification(true);
  // A redirect comes back as its 3xx status, which UpdateApply refuses because it is not 200.
  cli.set_follow_location(false);
  // The caller has already escaped the address, so the target goes out as it stands.
  cli.set_url_encode(false);
  cli.set_keep_alive(false);
  // Each of these limits applies to a single step, and a body that trickles in might never reach
  // them; content_receiver therefore compares every chunk with the deadline.
  cli.set_connection_timeout(timeout);
  cli.set_read_timeout(timeout);
  cli.set_write_timeout(timeout);

  HttpsReply reply;
  bool stoppedHere = false, timedOut = false, sinkStopped = false;
  httplib::Request req;
  req.method = call.method;
  req.path = url->target;
  if (!call.body.empty()) {
    req.body = call.body;
    req.set_header("Content-Type", call.contentType.empty() ? "application/octet-stream" : call.contentType);
  }
  req.response_handler = [&](const httplib::Response& res) {
    reply.status = res.status;
    if (call.onStatus && !call.onStatus(res.status)) {
      stoppedHere = true;
      return false;
    }
    return true;
  };
  req.content_receiver = [&](const char* data, size_t len, uint64_t, uint64_t) {
    if (Clock::now() > deadline) {
      timedOut = true;
      return false;
    }
    if (call.sink) {
      if (!call.sink(data, len)) sinkStopped = true;
      return !sinkStopped;
    }
    // The body never grows past maxBody, so this cannot wrap. With a limit of 8192 and 8000 bytes
    // held, a chunk of 500 adds 192 and marks the reply truncated; a body of exactly 8192 is not
    // truncated.
    size_t room = call.maxBody - reply.body.size();
    if (len > room) {
      reply.body.append(data, room);
      reply.truncated = stoppedHere = true;
      return false;
    }
    reply.body.append(data, len);
    return true;
  };
  httplib::Response res;
  httplib::Error err = httplib::Error::Success;
  bool ok = cli.send(req, res, err);
  // Must come before the error checks: the library reports a callback's refusal as a failed
  // request, but here the stop was intended and the reply is usable.
  if (stoppedHere) return reply;
  // A failure after the deadline is reported as a time-out, whatever the library calls it; an
  // answer that completed is kept.
  if (timedOut || (!ok && Clock::now() > deadline)) return std::unexpected(Error{"tempo scaduto"});
  if (sinkStopped) return std::unexpected(Error{"scrittura interrotta"});
  if (!ok) return std::unexpected(Error{TransportError(err)});
  reply.status = res.status;
  return reply;
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) -> std::optional<std::vector<uint64_t>> {
    std::vector<uint64_t> out;
    while (true) {
      size_t dot = v.find('.');
      std::string_view p = v.substr(0, dot);
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
      // Refuses empty parts ("1..2", "1."), trailing letters ("60b") and numbers too large for 64
      // bits.
      if (p.empty() || ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
      out.push_back(n);
      if (dot == std::string_view::npos) return out;
      v.remove_prefix(dot + 1);
    }
  };
  auto pa = parts(a), pb = parts(b);
  // Two malformed versions compare equal. In UpdateApply a malformed offer thus counts as not
  // above ours and is not installed.
  if (!pa || !pb) return pa ? 1 : pb ? -1 : 0;
  // Padding with zeros makes "1.2" equal to "1.2.0"; the vectors then compare number by number, so
  // {0,1,60} is below {0,1,100}.
  size_t n = std::max(pa->size(), pb->size());
  pa->resize(n);
  pb->resize(n);
  return *pa < *pb ? -1 : *pa > *pb ? 1 : 0;
}

// The reason for a failure goes to the log only; the page learns just that the hub was not
// reached.
Json UpdateCheck(const HttpsClient& https) {
  auto hub = QueryHub(https, kCheckTimeout);
  if (!hub) {
    log::Printf("aggiornamenti: hub non raggiungibile: %s", hub.error().message);
    return Json{{"current", std::string(kAppVersion)}, {"reachable", false}};
  }
  return Json{{"current", std::string(kAppVersion)},
              {"latest", TextOf(*hub, "latest")},
              {"reachable", true},
              {"up_to_date", FlagOf(*hub, "up_to_date")},
              {"url", TextOf(*hub, "url")}};
}

UpdateApplyOutcome UpdateApply(const HttpsClient& https, const SystemOpener& open, const std::string& tempDir) {
  auto hub = QueryHub(https, kApplyQueryTimeout);
  if (!hub) return Fail("hub non raggiungibile: " + hub.error().message);
  std::string latest = TextOf(*hub, "latest"), url = TextOf(*hub, "url"), sha = TextOf(*hub, "sha256");
  // Only a version above ours is installed: a hub that offers an older one never downgrades.
  if (FlagOf(*hub, "up_to_date") || latest.empty() || CompareVersions(latest, kAppVersion) <= 0)
    return {200, Json{{"current", std::string(kAppVersion)}, {"uptodate", true}}, false};
  if (url.empty()) return Fail("URL installer non disponibile");

  // Every return before Keep deletes the file through this object's destructor.
  InstallerFile file;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return Fail("SHA-256 non disponibile");
  std::optional<Error> createError, writeError;
  HttpsCall get{.url = url, .timeout = kDownloadTimeout};
  get.onStatus = [&](int status) {
    // Refusing here keeps an error page out of the file and the digest.
    if (status != 200) return false;
    if (auto s = file.Create(tempDir, InstallerExtension(url)); !s) {
      createError = s.error();
      return false;
    }
    return true;
  };
  get.sink = [&](const char* p, size_t n) {
    if (auto s = file.Write(p, n); !s) {
      writeError = s.error();
      return false;
    }
    // Hashed only after the write succeeded, so the digest covers the bytes that are in the file.
    EVP_DigestUpdate(md.get(), p, n);
    return true;
  };
  auto got = https(get);
  // Checked first, since HttpsFetch reports a refused chunk only as "scrittura interrotta" and the
  // real cause is here.
  if (writeError) return Fail("scrittura installer fallita: " + writeError->message);
  if (!got) return Fail("download fallito: " + got.error().message);
  // A failed Create ends the exchange without an error and with status 200, so without this line
  // the code would go on as if the body had been empty.
  if (createError) return Fail(createError->message);
  if (got->status != 200) return Fail(Sprintf("download non riuscito (HTTP %d)", got->status));
  if (!file.created()) {  // an empty body: the file was never needed, but the digest still applies
    if (auto s = file.Create(tempDir, InstallerExtension(url)); !s) return Fail(s.error().message);
  }
  // Closing can still report a write that failed late, so its result counts as part of the
  // download.
  if (auto s = file.Close(); !s) return Fail("scrittura installer fallita: " + s.error().message);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  // A hub that gives no digest gets nothing started.
  if (sha.empty() || !EqualFold(LowerHex(digest, len), sha))
    return Fail("verifica integrità fallita: l'installer scaricato non corrisponde (sha256).");
  if (auto s = open(file.path()); !s) return Fail("avvio installer fallito: " + s.error().message);
  file.Keep();  // the installer runs from it
  log::Printf("aggiornamento %s avviato: %s", latest, file.path());
  return {200, Json{{"latest", latest}, {"ok", true}}, true};
}

}  // namespace breluna::app
