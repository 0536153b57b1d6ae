/*
 * Reads from marker words whether a condition is past, active or in some phase, and writes the
 * result on the condition. The models are loaded once behind models(); findModel and stateOf serve
 * both the single-text query and applyChronicStates. For cyclic models applyChronicStates also
 * passes the state through currentPhase, which checks it against the newest reports. Gravity,
 * label and derivation change after that check.
 */
#include "engine/refine/chronic_states.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

namespace {

struct StateModel {
  std::string Kind;        // "binary", "cyclic", "progressive"
  std::string IfNoMarker;
  std::map<std::string, std::vector<std::string>> States;  // markers lower-cased; byte order of names
  std::map<std::string, std::string> Suffix;
};

struct ChronicStates {
  int HistoryGravityCap = 4;
  // std::less<> lets findModel search with a string_view without building a string.
  std::map<std::string, StateModel, std::less<>> Models;
};

// A failure at any point returns a fresh value, so models already read are dropped too: the result
// is the whole document or no models with the cap at 4.
ChronicStates loadModels() {
  ChronicStates out;
  auto fail = [](const Error& e) {
    log::Printf("[chronic_states] errore caricamento JSON: %v", e);
    return ChronicStates{};
  };
  auto doc = jsondoc::Load("chronic_states.json");
  if (!doc) return fail(doc.error());
  try {
    if (!doc->is_object()) return fail(Error("the document is not an object"));
    const long long cap = doc->value("history_gravity_cap", 4LL);
    // A zero or negative cap falls back to 4: -1 gives 4, while 3 stays 3.
    out.HistoryGravityCap = cap <= 0 ? 4 : static_cast<int>(cap);
    const Json list = doc->value("models", Json::array());
    for (const auto& m : list) {
      StateModel model;
      model.Kind = m.value("model", std::string());
      model.IfNoMarker = m.value("if_no_marker", std::string());
      const Json states = m.value("states", Json::object());
      const Json suffixes = m.value("state_label_suffix", Json::object());
      for (const auto& [state, markers] : states.items()) {
        auto& list = model.States[state];
        // Lower-cased here because hasMarker searches a lower-cased context without folding the
        // marker. A marker that is not a string throws, and the catch below drops the whole
        // document.
        for (const auto& marker : markers) list.push_back(text::ToLower(marker.get<std::string>()));
      }
      for (const auto& [state, suffix] : suffixes.items())
        model.Suffix[state] = suffix.get<std::string>();
      // A later model of the same name replaces an earlier one.
      out.Models[m.value("name", std::string())] = std::move(model);
    }
  } catch (const Json::exception& e) {
    return fail(Error(e.what()));
  }
  return out;
}

const ChronicStates& models() {
  static std::once_flag once;
  static ChronicStates loaded;
  // A failed load returns an empty value and does not throw, so call_once counts it as done and
  // later calls do not read the document again.
  std::call_once(once, [] { loaded = loadModels(); });
  return loaded;
}

const StateModel* findModel(std::string_view name) {
  const auto& m = models().Models;
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

bool hasMarker(const StateModel& model, const std::string& state, std::string_view lowerContext) {
  auto it = model.States.find(state);
  if (it == model.States.end()) return false;
  // An empty marker is skipped because it would be found in any context and force its state.
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const std::string& m) { return !m.empty() && text::Contains(lowerContext, m); });
}

// Exactly one matching phase gives its name; none, or more than one, gives IfNoMarker. That
// default may be empty, and callers must take an empty state as nothing known.
std::string stateOf(const StateModel& model, std::string_view context) {
  const std::string lower = text::ToLower(context);
  if (hasMarker(model, "history", lower)) return "history";
  if (hasMarker(model, "active", lower)) return "active";
  // Two phases written (a stay for a relapse, a later visit «in compenso») say nothing sure
  // about today: neither suffix is given.
  std::string found;
  // The loop does not stop at the first match, since a second matching phase changes the answer.
  for (const auto& [state, markers] : model.States) {
    if (state == "history" || state == "active") continue;
    if (!hasMarker(model, state, lower)) continue;
    if (!found.empty()) return model.IfNoMarker;
    found = state;
  }
  return found.empty() ? model.IfNoMarker : found;
}

void addRule(ProfiloCondizione& c, std::string_view kind, std::string_view state) {
  // A condition without derivations gets no trace; its other changes still stand.
  if (!c.Derivazioni.empty()) c.Derivazioni.front().Regole.push_back(Sprintf("chronic_state:%s:%s", kind, state));
}

void toHistory(ProfiloCondizione& c, int cap) {
  c.SoloAnamnesi = true;
  // The cap lowers and never raises: with a cap of 4, gravity 6 becomes 4 and gravity 2 stays 2.
  c.Gravity = std::min(c.Gravity, cap);
}

// " (compensato)" -> "compensato"
std::string bareQualifier(std::string_view suffix) {
  std::string_view s = text::TrimSpace(suffix);
  if (!s.empty() && s.front() == '(') s.remove_prefix(1);
  if (!s.empty() && s.back() == ')') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string DecorsoClass(std::string_view condName) {
  // The name is lowered but the lookup is exact, so this relies on model names being lower case in
  // the document.
  const auto* model = findModel(text::ToLower(text::TrimSpace(condName)));
  if (model == nullptr) return std::string();
  if (model->Kind == "binary") return "risolvibile";
  if (model->Kind == "cyclic" || model->Kind == "progressive") return "cronico";
  return std::string();
}

std::string classifyState(std::string_view condName, std::string_view context) {
  const auto* model = findModel(condName);
  return model == nullptr ? std::string() : stateOf(*model, context);
}

namespace {

// A phase (a flare, a decompensation) read from every report is today's only when the newest
// report that speaks of the condition says so too: a stay for a decompensation followed by a
// visit that writes only the chronic class tells nothing sure of today, and the label takes no
// suffix. The newest report's own phase, when it writes one, is the one given. History and
// activity markers stand wherever they are written.
std::string currentPhase(const StateModel& model, const ProfiloCondizione& c, const std::string& whole,
                         const std::vector<RefertoAnnotato>* referti) {
  // Only a named phase needs checking against the reports; the default, a history or an active
  // state passes through, as does any state when no reports are given.
  if (referti == nullptr || whole.empty() || whole == model.IfNoMarker || whole == "history" || whole == "active")
    return whole;
  Time newest{};
  std::string newestSentences;
  for (const auto& r : *referti) {
    // A report without a reliable date cannot take part in the choice of the newest.
    if (r.DataInaffidabile || r.Data == Time{}) continue;
    std::string sentences;
    // The separator keeps the end of one sentence and the start of the next from reading as one
    // marker.
    for (const auto& m : r.Menzioni)
      if (m.Tipo == "condizione" && m.Nome == c.Nome && DelPaziente(m)) sentences += m.Frase + " | ";
    if (sentences.empty()) continue;
    // A later date discards what was collected before, an equal date adds to it: of reports dated
    // 1 March, 5 May and 5 May, the two of May are read together.
    if (r.Data > newest) {
      newest = r.Data;
      newestSentences = std::move(sentences);
    } else if (r.Data == newest) {
      newestSentences += sentences;
    }
  }
  // No dated report names the condition, so there is nothing to set against the phase and it
  // stands.
  if (newestSentences.empty()) return whole;
  const std::string lower = text::ToLower(newestSentences);
  for (const auto& [state, markers] : model.States) {
    if (state == "history" || state == "active") continue;
    // One phase marker is enough to hand the newest sentences to stateOf, whose full precedence
    // applies again: a history marker beside the phase gives "history", two phases give
    // IfNoMarker.
    if (hasMarker(model, state, lower)) return stateOf(model, newestSentences);
  }
  return model.IfNoMarker;
}

}  // namespace

std::vector<ProfiloCondizione>& applyChronicStates(std::vector<ProfiloCondizione>& conds,
                                                   const std::vector<RefertoAnnotato>* referti) {
  const auto& all = models();
  if (all.Models.empty()) return conds;
  for (auto& c : conds) {
    const auto* model = findModel(c.Nome);
    if (model == nullptr) continue;
    std::string state = stateOf(*model, c.Contesto);
    // Comes before the empty test because currentPhase may fall back to an IfNoMarker that is
    // empty.
    if (model->Kind == "cyclic") state = currentPhase(*model, c, state, referti);
    if (state.empty()) continue;
    if (model->Kind == "binary") {
      if (state != "history") continue;
      toHistory(c, all.HistoryGravityCap);
      addRule(c, "binary", state);
    } else if (model->Kind == "cyclic") {
      // A cyclic history state is capped and then goes on to the suffix and the rule like any
      // other state.
      if (state == "history") toHistory(c, all.HistoryGravityCap);
      if (auto it = model->Suffix.find(state); it != model->Suffix.end() && !it->second.empty()) {
        // The check takes the suffix without its brackets, but the label receives it as stored,
        // with its leading blank and brackets.
        if (!isQualifierIncompatible(text::ToLower(c.Label), bareQualifier(it->second))) c.Label += it->second;
      }
      addRule(c, "cyclic", state);
    }
  }
  return conds;
}

}  // namespace breluna::engine
