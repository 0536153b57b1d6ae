// The program's only traffic to the outside: the hub's version check, the installer download and
// (through the same client) the usage telemetry. Everything goes over https with the peer's
// certificate and host name verified against the system's trust store; an address that is not
// https is refused before any connection is made.
//
//   HttpsCall call{.url = hubBaseURL() + "/api/telemetry", .method = "POST",
//                  .body = batch.dump(), .contentType = "application/json",
//                  .timeout = std::chrono::seconds(10)};
//   Result<HttpsReply> r = HttpsFetch(call);       // error: transport, time-out, "https richiesto"
//
// The two update routes of the local API are answered here (`UpdateCheck`, `UpdateApply`); the
// handler passes its seams (the https client and the system opener) and starts the timed end of
// the process when an installer has been started.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"

namespace breluna::app {

// The program's version, sent to the hub and by the telemetry.
inline constexpr std::string_view kAppVersion = "0.1.60";
// The system the program runs on, as the hub names its packages.
inline constexpr std::string_view kAppOS = "linux";
// The product's code at the hub.
inline constexpr std::string_view kAppProduct = "br";
// The hub used when no variable names another: this build has no hub of its own, so the default
// lies under a domain that never resolves and the check simply finds it unreachable.
inline constexpr std::string_view kDefaultHubURL = "https://hub.breluna.invalid";

// The hub's base address: QORVIS_URL when not empty, else TORMEX_HUB_URL when not empty, else
// kDefaultHubURL. Trailing "/" are removed, so paths are appended as "/api/…".
std::string hubBaseURL();

// One https request. The body of a 200 answer (or of any answer, when no sink is set) goes to
// `sink` when set, else into HttpsReply::body up to `maxBody` bytes.
struct HttpsCall {
  std::string url;  // "https://host[:port]/path?query", already escaped
  std::string method = "GET";
  std::string body;         // sent when not empty
  std::string contentType;  // of the body
  // The whole exchange (connection, request, answer) must end within this time.
  std::chrono::milliseconds timeout{8000};
  // Bytes kept in HttpsReply::body; the rest is not read and the reply is marked `truncated`.
  size_t maxBody = 1 << 20;
  // Told the status as soon as it arrives; returning false ends the exchange there, without an
  // error (the reply carries the status and no body).
  std::function<bool(int status)> onStatus;
  // Takes the body chunk by chunk instead of HttpsReply::body; returning false ends the exchange
  // with the error "scrittura interrotta".
  std::function<bool(const char* data, size_t len)> sink;
};

struct HttpsReply {
  int status = 0;
  std::string body;
  bool truncated = false;  // the body went past maxBody
};

// Sends the request and returns the answer whatever its status; an error (in Italian) only when
// the address is not https ("https richiesto"), the connection, the certificate or the transfer
// failed, or the time ran out ("tempo scaduto"). Redirects are not followed.
Result<HttpsReply> HttpsFetch(const HttpsCall& call);

// The client the update routes use: HttpsFetch, or a stand-in in tests.
using HttpsClient = std::function<Result<HttpsReply>(const HttpsCall&)>;
// Starts the file with the desktop's default application, without waiting for it.
using SystemOpener = std::function<Status(const std::string& path)>;

// The version query: the hub base, "/api/version?product=br&os=linux&current=" and the version.
std::string VersionQueryURL();

// The check route's answer: {"current","reachable":false} when the hub cannot be reached,
// otherwise {"current","latest","reachable":true,"up_to_date","url"} with the hub's values
// (empty or false when its answer does not decode). The program draws no conclusion itself.
Json UpdateCheck(const HttpsClient& https);

struct UpdateApplyOutcome {
  int status = 200;
  Json answer;
  bool started = false;  // an installer was handed to the system: the process should end
};

// Downloads, verifies and starts the newer installer. Nothing to install (the hub says up to
// date, no version, or a version not above ours) answers {"current","uptodate":true}; a started
// installer {"latest","ok":true}; each failure status 500 {"error"}. The download is streamed to
// a private file of `tempDir` and hashed in the same pass; the file is started only when its
// SHA-256 matches the hub's digest, and every failed attempt deletes it.
UpdateApplyOutcome UpdateApply(const HttpsClient& https, const SystemOpener& open, const std::string& tempDir);

// Compares dotted versions number by number ("0.1.100" > "0.1.60"; a missing part counts as 0);
// negative, zero or positive. A part that is not a number makes the version compare below all.
int CompareVersions(std::string_view a, std::string_view b);

// A network interface as the system lists it.
struct NetInterface {
  std::string name;
  bool up = false, loopback = false;
  std::vector<unsigned char> hardwareAddr;
};
// The interfaces in the system's order; nullopt when the list cannot be read.
using InterfaceLister = std::function<std::optional<std::vector<NetInterface>>()>;
std::optional<std::vector<NetInterface>> SystemInterfaces();

// The hardware address of the first interface that is up, not loopback and has one, as
// "00:11:22:33:44:55"; "" when none qualifies or the list cannot be read.
std::string primaryMAC(const InterfaceLister& list = SystemInterfaces);
// "anon-" and 16 hex digits: HMAC-SHA-256 of the address ("" stands for a machine without one)
// under the salt. No address is ever sent, only this digest, and without the salt no address can
// be tried against it.
std::string DeviceIDFor(std::string_view mac, std::string_view salt);
// The random salt kept in `dir` ("device-salt", 64 hex digits, this user's regular file, 0600),
// made at the first call; a fresh one for this run only when the folder cannot keep it.
std::string deviceSalt(const std::string& dir);
// The per-user folder ($XDG_CONFIG_HOME/BRELUNA, else ~/.config/BRELUNA; "" when unknown).
std::string perUserFolder();
// This machine's identifier, computed at the first call; the same on every run as long as the
// same interface qualifies first and the salt stays.
std::string stableDeviceID();

}  // namespace breluna::app
