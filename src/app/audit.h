// A log of the physician's actions on certificate texts: when, who, which action and the
// SHA-256 of the text, never the text itself. The whole log is one JSON array, rewritten on
// every entry through a temporary file renamed over it, so a reader never sees half a log.
//
//   audit::Logger log(dir + "/audit.json");
//   if (auto s = log.Log("Dott. Rossi", "copia_diagnosi", testo); !s) …   // entry kept anyway
//
// Nothing in the program makes a logger yet: the analysis takes none.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/error.h"

namespace breluna::app::audit {

struct AuditEntry {
  Time Timestamp;
  std::string MedicoNome;
  std::string Azione;
  std::string HashSHA256;  // 64 lower-case hex digits
};

// "2026-12-15T12:04:05.123456789+01:00": up to nine fractional digits without trailing zeros,
// the local offset ("Z" for UTC).
std::string FormatRFC3339Nano(Time t);

class Logger {
 public:
  explicit Logger(std::string logPath);

  // Records one entry (time from the program's clock) and rewrites the file. The entry stays in
  // memory when the write fails, so the next successful write carries it too.
  Status Log(const std::string& medicoNome, const std::string& azione, const std::string& testo);

  std::vector<AuditEntry> Entries() const;

 private:
  Status save();  // under mu_

  mutable std::mutex mu_;
  const std::string logPath_;
  std::vector<AuditEntry> entries_;
};

}  // namespace breluna::app::audit
