#include "app/telemetry_start.h"

#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

namespace breluna::app {

std::string telemetryConsentPath(const Seams& seams) { return seams.configDir() + "/telemetry-consent.txt"; }

bool telemetryConsent(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  char first = 0;
  if (!f.get(first)) return false;
  // The whole file must read: a folder or an unreadable file grants nothing.
  f.ignore(std::numeric_limits<std::streamsize>::max());
  return !f.bad() && first == '1';
}

telemetry::Client& initTelemetry(const Seams& seams) {
  // Never destroyed: the flusher lives as long as the process and must not be joined while
  // the process ends.
  static telemetry::Client* client = [&] {
    auto c = telemetry::NewClient(hubBaseURL(), kTelemetryApp, kAppVersion, seams.https ? seams.https : HttpsFetch);
    c->SetConsent(telemetryConsent(telemetryConsentPath(seams)));
    c->Start(std::stop_token());  // a token that never fires
    return c.release();
  }();
  return *client;
}

void SendAppStart(telemetry::Client& client) {
  if (!client.Consent()) return;
  client.Track("app_start", {{"os", std::string(kAppOS)}});
  (void)client.Flush(std::chrono::steady_clock::now() + std::chrono::seconds(8));
}

void fireAppStart(const Seams& seams) {
  std::thread([seams] {
    try {
      SendAppStart(initTelemetry(seams));
    } catch (...) {
      // Usage figures are never worth ending the program for.
    }
  }).detach();
}

}  // namespace breluna::app
