// The program's life around the one handler: building it in its fixed order, the process-wide
// quit function and the sweep of upload folders left by earlier runs.
//
//   auto api = app::buildHandler(app::DefaultSeams());   // after RunStartup
//   if (!api) return 1;                                   // the page is not in the program
//   app::SetQuitFunction([&] { server.Stop(); });         // the shell's start-up hook
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/api.h"
#include "common/error.h"

namespace breluna::app {

// In order: the in-memory log, the usage telemetry's start event (in the background, sent only
// with consent: app/telemetry_start.h), the sweep of stale upload folders, the embedded page;
// then the handler, whose quit calls the process-wide quit function. An error (logged) when the page is missing: the caller ends with status 1.
Result<std::unique_ptr<Api>> buildHandler(Seams seams);

// The function that ends the application. Until a shell sets its own, it ends the process at
// once with status 0.
void SetQuitFunction(std::function<void()> quit);
void Quit();

// Deletes every "breluna_ref_*" (upload copies), "tormex-ocr-*" (OCR pages) and "breluna_pagine_*"
// (the viewer's page images) entry of the temporary folder that belongs to this user and whose
// claim no running process holds (a second instance leaves the first one's folders alone). A link is removed as a link, never followed;
// other users' entries are left alone. Errors are ignored.
void sweepStaleUploadDirs();

// On SIGINT, SIGTERM or SIGHUP the folders this process claims (upload copies, OCR pages) are
// removed and the process ends with status 128 + the signal. Call first in main, before any
// thread starts (a handler wakes a cleanup thread, whichever thread the signal reaches).
void InstallTerminationCleanup();

}  // namespace breluna::app
