#include "analysis/folder_profile.h"

#include <set>

#include "analysis/conversion.h"
#include "engine/tagging/attachable.h"
#include "engine/tagging/cfcheck.h"
#include "engine/tagging/enrich_tags.h"
#include "engine/tagging/metatag.h"
#include "parser/folder_scan.h"

namespace breluna::analysis {

Result<engine::ProfileOutcome> ProfileOfFolder(const std::string& dir) {
  auto docs = parser::ParseDirectoryProgress(dir, nullptr);
  if (!docs) return std::unexpected(docs.error());
  std::vector<engine::DocInput> inputs;
  for (const auto& d : *docs) inputs.push_back(cfInputOf(d));
  engine::CFCoerenzaResult cf = engine::CheckCFCoerenza(inputs);
  std::set<std::string> suspect(cf.FileSospetti.begin(), cf.FileSospetti.end());
  engine::ProfileInputs in{.cfPaziente = cf.CFPaziente, .now = Now()};
  for (const auto& d : *docs)
    // A byte-identical copy adds nothing of its own: its sources would count the report twice.
    if (!suspect.count(d.NomeFile) && d.CopiaDi.empty()) in.docs.push_back(parsedDocToDocParsed(d));
  std::vector<engine::ClinicalTag> tags;
  for (const auto& doc : in.docs) {
    if (!engine::IsAllegabileDoc(doc)) {
      for (auto& t : engine::EarlierCertificateSections(doc)) tags.push_back(std::move(t));
      continue;
    }
    for (auto& t : engine::TagDocument(doc)) tags.push_back(std::move(t));
    for (auto& t : engine::EnrichTagsFromDoc(doc)) tags.push_back(std::move(t));
  }
  engine::ProfileOutcome out = engine::FinishProfile(engine::StartProfile(tags, in.now), in);
  std::vector<std::string> notices = cf.Avvisi;
  if (!cf.Coerente) notices.emplace_back(engine::kAvvisoCFNonCoerenti);
  out.warnings.insert(out.warnings.begin(), notices.begin(), notices.end());
  return out;
}

}  // namespace breluna::analysis
