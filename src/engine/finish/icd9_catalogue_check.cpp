#include "engine/finish/icd9_catalogue_check.h"

#include <set>

#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// Trimmed, in capitals, without blanks.
std::string cleanCode(std::string_view code) {
  std::string up = text::ToUpper(text::TrimSpace(code));
  std::string out;
  out.reserve(up.size());
  for (char c : up)
    if (c != ' ' && c != '\t') out.push_back(c);
  return out;
}

struct Checker {
  const ICD9Lookup& lookup;
  PostCheckICD9 out;
  std::set<std::string, std::less<>> taken;

  void take(std::string code, std::string desc, bool validated) {
    taken.insert(code);
    out.Codici.push_back({std::move(code), std::move(desc), validated, 0, false});
  }

  // A replacement succeeds when the catalogue holds it and the result does not yet.
  bool tryReplacement(const std::string& from, const std::string& code, std::string_view why) {
    if (taken.contains(code)) return false;
    auto [desc, found] = lookup(code);
    if (!found) return false;
    take(code, std::move(desc), true);
    out.Warnings.push_back(Sprintf("Codice %s → %s (%s)", from, code, why));
    return true;
  }

  bool fallbacks(const std::string& from, const std::string& n) {
    if (n.find('.') == std::string::npos && n.size() > 3 &&
        tryReplacement(from, n.substr(0, 3) + "." + n.substr(3), "aggiunto punto decimale"))
      return true;
    // The base code: trailing zeros, then a dangling point, come off at each step ("250.10" →
    // "250.1", "250.00" → "250").
    std::string cur = n;
    while (cur.size() > 3) {
      std::string shorter = cur;
      while (!shorter.empty() && shorter.back() == '0') shorter.pop_back();
      while (!shorter.empty() && shorter.back() == '.') shorter.pop_back();
      if (shorter.size() <= 2 || shorter == cur) break;
      if (tryReplacement(from, shorter, "codice base")) return true;
      cur = shorter;
    }
    if (n.size() <= 2) return false;
    return tryReplacement(from, n.substr(0, 3) + ".9", "usato codice NOS") ||
           tryReplacement(from, n.substr(0, 3), "usato codice generale");
  }

  void check(const CodiceICD9& in) {
    const std::string n = normalizeICD9(in.Codice);
    if (n != cleanCode(in.Codice))
      out.Warnings.push_back(Sprintf("Codice %s → %s (formato compatto normalizzato)", in.Codice, n));
    if (taken.contains(n)) return;
    if (auto [desc, found] = lookup(n); found) {
      take(n, std::move(desc), true);
      return;
    }
    if (fallbacks(in.Codice, n)) return;
    take(n, in.Descrizione, false);
    out.Warnings.push_back(Sprintf("Codice %s non trovato nel DB ICD-9-CM — verificare manualmente", in.Codice));
  }
};

}  // namespace

std::string normalizeICD9(std::string_view code) {
  std::string s = cleanCode(code);
  if (s.empty() || s.find('.') != std::string::npos) return s;
  const bool v = s[0] == 'V';
  const size_t prefix = (v || s[0] == 'E') ? 1 : 0;
  std::string_view digits = std::string_view(s).substr(prefix);
  if (digits.empty()) return s;
  for (char c : digits)
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) return s;
  const size_t head = v ? 2 : 3;
  if (digits.size() <= head || digits.size() > head + 2) return s;
  return s.substr(0, prefix + head) + "." + s.substr(prefix + head);
}

PostCheckICD9 PostProcessCodiciICD9(const std::vector<CodiceICD9>& codes, const ICD9Lookup& lookup) {
  Checker c{lookup, {}, {}};
  for (const auto& in : codes) c.check(in);
  if (c.out.Codici.size() > kMaxCodiciCertificato) {
    c.out.Warnings.push_back(Sprintf("Troppi codici ICD-9 (%d), mantenuti i primi %d",
                                     static_cast<int>(c.out.Codici.size()), static_cast<int>(kMaxCodiciCertificato)));
    c.out.Codici.resize(kMaxCodiciCertificato);
  }
  return std::move(c.out);
}

}  // namespace breluna::engine
