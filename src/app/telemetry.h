// Anonymous usage events for the hub, sent only with the user's consent. Events wait in a
// bounded in-memory queue and leave in one batch per flush; a batch the hub did not take goes
// back in front of the queue, so nothing is reordered and the newest 500 events survive.
//
//   auto c = telemetry::NewClient(hubBaseURL(), "BR", kAppVersion);
//   c->SetConsent(true);                       // off until told otherwise
//   c->Track("app_start", {{"os", "linux"}});
//   Status s = c->Flush();                     // "telemetry: HTTP Service Unavailable", …
//   c->Start(stop);                            // hourly flusher; one last flush when stop fires
//
// One lock guards the queue and the consent; it is never held during a request.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/updater.h"
#include "common/error.h"
#include "common/jsondoc.h"

namespace breluna::app::telemetry {

// The most events held; the oldest give way.
inline constexpr size_t kMaxQueue = 500;
// The limit of one batch request.
inline constexpr std::chrono::seconds kRequestTimeout{10};
inline constexpr std::chrono::hours kFlushEvery{1};

struct Event {
  std::string Type;
  Json Data;  // an object; written only when it has keys
};

class Client {
 public:
  // Prefer NewClient. An empty `hubURL` means the built-in hub address.
  Client(std::string hubURL, std::string appName, std::string appVersion, std::string deviceID, HttpsClient https);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Turning consent off also forgets every queued event.
  void SetConsent(bool on);
  bool Consent() const;
  // Queues one event; nothing without consent or without a type. A full queue drops its oldest.
  void Track(std::string type, Json data = Json());
  // Sends the whole queue as one batch. No error when there was nothing to send (or no
  // consent) or the hub answered below 400; otherwise the batch is back in the queue and the
  // error says why. `deadline`, when earlier, cuts the 10-second limit short.
  Status Flush(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Starts the background flusher and returns at once: a flush every `every` (errors logged as
  // "[telemetry] flush error: …"), and one last flush when `stop` fires. Destroying the client
  // ends the flusher without that last flush. Call once.
  void Start(std::stop_token stop, std::chrono::milliseconds every = kFlushEvery);

  // The queue as it stands, oldest first (for tests and diagnostics).
  std::vector<Event> Queued() const;
  const std::string& DeviceID() const { return deviceID_; }

 private:
  void requeue(std::vector<Event> batch);

  const std::string hubURL_, appName_, appVersion_, deviceID_;
  const HttpsClient https_;
  mutable std::mutex mu_;  // guards queue_ and consent_
  std::deque<Event> queue_;
  bool consent_ = false;

  // The flusher.
  std::mutex wakeMu_;
  std::condition_variable_any wake_;
  std::jthread flusher_;
};

// A client of the hub at `hubURL` (the built-in address when empty) marking its batches with
// this device's identifier; consent off, queue empty. `https` is the transport (tests give a
// stand-in).
std::unique_ptr<Client> NewClient(std::string hubURL, std::string_view appName, std::string_view appVersion,
                                  HttpsClient https = HttpsFetch);

}  // namespace breluna::app::telemetry
