// The program's own use of the usage telemetry: the consent file, the one client of the process
// and the start event. Consent is only read, never written: without a "telemetry-consent.txt"
// beginning with "1" in the per-user folder nothing is queued and nothing is sent.
//
//   fireAppStart(seams);   // in buildHandler; returns at once, the start never waits for the hub
#pragma once
#include <string>

#include "app/api.h"
#include "app/telemetry.h"

namespace breluna::app {

// The program's code at the hub's telemetry.
inline constexpr std::string_view kTelemetryApp = "BR";

// "telemetry-consent.txt" in the per-user folder.
std::string telemetryConsentPath(const Seams& seams);
// Consent only when the file reads without error, is not empty and its first byte is "1".
bool telemetryConsent(const std::string& path);

// The process's client, made at the first call with the first caller's seams: consent read from
// the file once (a change takes effect at the next start), the hourly flusher running for the
// life of the process.
telemetry::Client& initTelemetry(const Seams& seams);

// Queues "app_start" with the platform's name and sends it (8 seconds at most), when the client
// has consent; the result is not looked at, a failed batch waits for the hourly flush.
void SendAppStart(telemetry::Client& client);

// Starts a background task that makes the client and sends the start event; returns at once.
// Nothing that goes wrong in the task reaches the program.
void fireAppStart(const Seams& seams);

}  // namespace breluna::app
