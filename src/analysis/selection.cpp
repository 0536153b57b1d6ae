#include "analysis/selection.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/fiscal_code.h"

namespace breluna::analysis {
namespace {

engine::DocParsed mergePages(const std::string& gruppo, std::vector<engine::DocParsed> pages) {
  std::stable_sort(pages.begin(), pages.end(),
                   [](const engine::DocParsed& a, const engine::DocParsed& b) { return a.NomeFile < b.NomeFile; });
  engine::DocParsed m;
  m.NomeFile = "Scansione_" + gruppo + ".pdf";
  m.Scansionato = true;
  m.GruppoScansione = gruppo;
  std::vector<std::string> texts;
  for (const auto& p : pages) {
    if (m.TipoReferto.empty() && !p.TipoReferto.empty() && p.TipoReferto != "Documento Sanitario")
      m.TipoReferto = p.TipoReferto;
    if (!IsZero(p.DataDocumento) && (IsZero(m.DataDocumento) || p.DataDocumento < m.DataDocumento))
      m.DataDocumento = p.DataDocumento;
    if (m.Fonte.empty()) m.Fonte = p.Fonte;
    m.DimensioneMB += p.DimensioneMB;
    texts.push_back(p.Testo);
  }
  m.Testo = text::Join(texts, "\n");
  return m;
}

}  // namespace

Json ToJson(const DocCFInfo& d) {
  Json j = {{"nome_file", d.NomeFile}};
  PutIfNotEmpty(j, "cf_da_nome", d.CFDaNome);
  PutIfNotEmpty(j, "cf_da_testo", d.CFDaTesto);
  return j;
}

CFCoerenzaResult CheckCFCoerenza(const std::vector<DocInput>& docs) {
  CFCoerenzaResult r;
  std::set<std::string> medici;
  for (const auto& d : docs) medici.insert(d.CFMedici.begin(), d.CFMedici.end());

  std::map<std::string, int> counts;
  for (const auto& d : docs) {
    DocCFInfo info{.NomeFile = d.NomeFile, .CFDaNome = engine::extractCFFromName(d.NomeFile)};
    if (!d.Testo.empty()) info.CFDaTesto = engine::extractCFFromText(d.Testo);
    if (!info.CFDaNome.empty() && !medici.count(info.CFDaNome)) ++counts[info.CFDaNome];
    for (const auto& cf : info.CFDaTesto)
      if (!medici.count(cf)) ++counts[cf];
    r.Documenti.push_back(std::move(info));
  }
  int best = 0;
  for (const auto& [cf, n] : counts)  // byte order: on equal counts the first stays
    if (n > best) best = n, r.CFPaziente = cf;
  if (r.CFPaziente.empty()) return r;

  std::set<std::string> warned;
  for (const auto& info : r.Documenti) {
    bool suspect = false;
    const std::string& nome = info.CFDaNome;
    if (!nome.empty() && nome != r.CFPaziente && !medici.count(nome)) {
      r.Avvisi.push_back(Sprintf(
          "ATTENZIONE: il file %q contiene nel nome un CF diverso (%s) dal paziente principale (%s). Sembra il "
          "referto di un ALTRO paziente: verificalo e rimuovilo prima di procedere.",
          info.NomeFile, nome, r.CFPaziente));
      warned.insert(nome);
      suspect = true;
    }
    for (const auto& cf : info.CFDaTesto) {
      if (cf == r.CFPaziente || medici.count(cf)) continue;
      suspect = true;
      if (!warned.insert(cf).second) continue;
      r.Avvisi.push_back(Sprintf(
          "Nel documento %q trovato CF %s diverso dal paziente (%s). Verificare se è del medico firmante o di un "
          "altro paziente.",
          info.NomeFile, cf, r.CFPaziente));
    }
    if (suspect && std::find(r.FileSospetti.begin(), r.FileSospetti.end(), info.NomeFile) == r.FileSospetti.end())
      r.FileSospetti.push_back(info.NomeFile);
  }
  r.Coerente = warned.empty();
  return r;
}

std::vector<engine::DocParsed> MergeScannedPages(std::vector<engine::DocParsed> docs) {
  std::vector<engine::DocParsed> out;
  std::map<std::string, std::vector<engine::DocParsed>> groups;  // byte order of the group name
  for (auto& d : docs) {
    if (d.Scansionato && !d.GruppoScansione.empty())
      groups[d.GruppoScansione].push_back(std::move(d));
    else
      out.push_back(std::move(d));
  }
  for (auto& [g, pages] : groups) out.push_back(mergePages(g, std::move(pages)));
  return out;
}

}  // namespace breluna::analysis
