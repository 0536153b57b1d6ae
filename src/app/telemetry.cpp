#include "app/telemetry.h"

#include <algorithm>
#include <iterator>

#include "common/log.h"

namespace breluna::app::telemetry {
namespace {

using Clock = std::chrono::steady_clock;

// The reason phrases of the error statuses, as the hub's responses carry them.
std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

Error httpErr(int code) { return Error("telemetry: HTTP " + std::string(ReasonPhrase(code))); }

// Exactly four keys in this order; an event's "data" only when it has something in it. Bytes
// that are not UTF-8 become U+FFFD rather than leaving a batch that could never be sent.
std::string EncodeBatch(const std::string& app, const std::string& version, const std::string& device,
                        const std::vector<Event>& events) {
  Json list = Json::array();
  for (const Event& e : events) {
    Json item = {{"type", e.Type}};
    if (!e.Data.empty()) item["data"] = e.Data;
    list.push_back(std::move(item));
  }
  Json batch = {{"app", app}, {"app_version", version}, {"device", device}, {"events", std::move(list)}};
  return batch.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Client::Client(std::string hubURL, std::string appName, std::string appVersion, std::string deviceID, HttpsClient https)
    : hubURL_(hubURL.empty() ? std::string(kDefaultHubURL) : std::move(hubURL)),
      appName_(std::move(appName)),
      appVersion_(std::move(appVersion)),
      deviceID_(std::move(deviceID)),
      https_(std::move(https)) {}

Client::~Client() {
  // The jthread asks its worker to stop and joins it; the worker then ends without flushing.
  if (flusher_.joinable()) {
    flusher_.request_stop();
    flusher_.join();
  }
}

void Client::SetConsent(bool on) {
  std::lock_guard lock(mu_);
  consent_ = on;
  if (!on) queue_.clear();
}

bool Client::Consent() const {
  std::lock_guard lock(mu_);
  return consent_;
}

void Client::Track(std::string type, Json data) {
  std::lock_guard lock(mu_);
  if (!consent_ || type.empty()) return;
  if (queue_.size() >= kMaxQueue) queue_.pop_front();
  queue_.push_back({std::move(type), std::move(data)});
}

std::vector<Event> Client::Queued() const {
  std::lock_guard lock(mu_);
  return {queue_.begin(), queue_.end()};
}

void Client::requeue(std::vector<Event> batch) {
  std::lock_guard lock(mu_);
  // The batch goes before what was tracked meanwhile; past the cap the oldest give way.
  std::deque<Event> merged(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  std::move(queue_.begin(), queue_.end(), std::back_inserter(merged));
  while (merged.size() > kMaxQueue) merged.pop_front();
  queue_ = std::move(merged);
}

Status Client::Flush(std::optional<Clock::time_point> deadline) {
  std::vector<Event> batch;
  {
    std::lock_guard lock(mu_);
    if (!consent_ || queue_.empty()) return {};
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
  }
  std::string body;
  try {
    body = EncodeBatch(appName_, appVersion_, deviceID_, batch);
  } catch (const Json::exception& e) {
    requeue(std::move(batch));
    return Fail(std::string("telemetry: ") + e.what());
  }
  auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      requeue(std::move(batch));
      return Fail("tempo scaduto");
    }
    timeout = std::min(timeout, left);
  }
  auto reply = https_({.url = hubURL_ + "/api/telemetry/batch",
                       .method = "POST",
                       .body = std::move(body),
                       .contentType = "application/json",
                       .timeout = timeout,
                       // The answer's body is of no use: the exchange ends at the status.
                       .onStatus = [](int) { return false; }});
  if (!reply) {
    requeue(std::move(batch));
    return Fail(reply.error());
  }
  if (reply->status >= 400) {
    requeue(std::move(batch));
    return Fail(httpErr(reply->status));
  }
  return {};
}

void Client::Start(std::stop_token stop, std::chrono::milliseconds every) {
  flusher_ = std::jthread([this, stop, every](std::stop_token own) {
    std::stop_callback wakeOnStop(stop, [this] {
      std::lock_guard lock(wakeMu_);
      wake_.notify_all();
    });
    std::unique_lock lock(wakeMu_);
    while (true) {
      bool ended = wake_.wait_for(lock, own, every, [&] { return stop.stop_requested(); });
      if (own.stop_requested()) return;  // the client is going away
      lock.unlock();
      if (ended) {
        (void)Flush();  // bounded by the request limit alone
        return;
      }
      if (auto s = Flush(); !s) log::Printf("[telemetry] flush error: %v", s.error());
      lock.lock();
    }
  });
}

std::unique_ptr<Client> NewClient(std::string hubURL, std::string_view appName, std::string_view appVersion,
                                  HttpsClient https) {
  return std::make_unique<Client>(std::move(hubURL), std::string(appName), std::string(appVersion), stableDeviceID(),
                                  std::move(https));
}

}  // namespace breluna::app::telemetry
