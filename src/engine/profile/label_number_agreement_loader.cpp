#include "engine/profile/label_number_agreement_loader.h"

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  std::vector<std::string> condNoVertebralSite;
};
Tables& T() {
  static Tables t;
  return t;
}

Result<std::vector<std::string>> lowerList(const Json& doc, std::string_view key) {
  auto list = jsondoc::ReadStringList(doc, key);
  if (!list) return list;
  std::vector<std::string> out;
  for (const auto& v : *list)
    if (std::string_view t = text::TrimSpace(v); !t.empty()) out.push_back(text::ToLower(t));
  return out;
}

}  // namespace

bool labelIsNoVertebralSite(std::string_view label) {
  for (const auto& entry : T().condNoVertebralSite)
    if (text::Contains(label, entry)) return true;
  return false;
}

startup::LoadResult loadLabelNumberAgreement() {
  T() = {};
  auto doc = jsondoc::Load("label_number_agreement.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  auto noVertebral = lowerList(*doc, "cond_no_vertebral_site");
  if (!noVertebral) return startup::DocumentFailed(noVertebral.error());
  T().condNoVertebralSite = std::move(*noVertebral);
  return startup::TableSizes{{"cond_no_vertebral_site", T().condNoVertebralSite.size()}};
}

}  // namespace breluna::engine
