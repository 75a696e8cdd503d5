// What the bootstrap files share: the builders of the planned files, payloads,
// next commands and action steps, and the contract envelope reader.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::gradualadoption {

// Returns the three observe-mode command lines that read the starter files.
std::vector<std::string> bootstrapNextCommands(const json::Object& paths, const cliexec::Renderer& renderer);

// Returns the guidance input's agent guidance object.
json::Object bootstrapAgentGuidance(const json::Object& paths, const std::vector<std::string>& callerCommands,
                                    const std::vector<std::string>& nextCommands);

// The admitted values the planned files are made of.
struct bootstrapPlanningInput {
  std::string ModuleSpecPath;
  json::Object Paths;
  std::string ProfilePath;  // the repository profile path, empty when refused
  std::string ProofBindingPath;
};

// Returns the six planned files sorted by path; equal paths keep their order.
json::List plannedBootstrapFiles(const bootstrapPlanningInput& in);

// Returns the three agent action steps.
json::List bootstrapAgentActionPlan(const std::vector<std::string>& nextCommands, const json::List& plannedFiles);

// What a bootstrap build keeps of its four payloads.
enum class payloadUse {
  keep,    // the payloads themselves, in Payloads
  digest,  // only the digest of each payload's pretty canonical text, in PayloadDigests
  none,    // nothing: the agent envelope shows no payload
  emit,    // the parts of bootstrapPayloadParts, the rest read from the document when emitted
};

// What the emitted result needs of its payloads beside the document, which
// keeps the caller's objects that the payloads show (budget, nativeWitnesses,
// repository, rollback): each long list is held once.
struct bootstrapPayloadParts {
  json::Value Guidance;         // the adoptionGuidance payload, whole
  json::Object Profile;         // adoptionProfile without the caller's objects, module and proofBinding
  json::Object ProfileModule;   // its module without requirementIds
  json::Object ProfileBinding;  // its proofBinding without requirementIds
  json::Object ProofBinding;    // the proofBinding payload without requirementIds
  json::List RequirementIDs;    // the admitted module requirement ids, sorted
  // Whether the guidance's source report leaves its module diagnostic's
  // requirementIds out: they are RequirementIDs, written from there.
  bool SourceModuleIDsAside = false;
};

// Returns BuildBootstrapResultWithRenderer's result; unless `payloads` is keep,
// its Payloads stay empty, its WitnessPlan null, and each generated document is
// released once its report is built (and hashed, for digest). Then `release`
// (the document `raw` itself, when given) gives up its long members, and the
// caller releases it; `beforeTaking`, when given, runs first, once no
// admission can stop the bootstrap any more.
// With emit, `release` is required and `parts` is filled: the document keeps
// the caller's objects and gives up only its module requirement ids (to
// parts) and its owner route (to the guidance payload).
BootstrapResult buildBootstrapResult(const json::Value& raw, const cliexec::Renderer& renderer, payloadUse payloads,
                                     json::Value* release = nullptr, const std::function<void()>& beforeTaking = {},
                                     bootstrapPayloadParts* parts = nullptr);

// Returns a copy of `value` whose texts refer to the texts of `value`
// (json::Value::Shared): 16 bytes a text, for a copy that `value` outlives.
json::Value sharedCopy(const json::Value& value);

// Returns a copy of `value` without any member or list item that the admission
// refuses as secret-like: object members whose key or text value is
// secret-like, at any depth, and secret-like texts in lists.
json::Value withoutSecretLikeValues(const json::Value& value);

// Emits withoutSecretLikeValues(value) to `e` without making the copy.
template <stablejson::Emitter E>
void emitWithoutSecretLikeValues(const json::Value& value, E& e) {
  const auto secretText = [](const json::Value& v) {
    return v.IsString() && admit::ContainsSecretLikeValue(v.AsString());
  };
  if (value.IsObject()) {
    e.BeginObject();
    for (const auto& [key, member] : value.AsObject()) {
      if (admit::ContainsSecretLikeValue(key) || secretText(member)) continue;
      e.Key(key);
      emitWithoutSecretLikeValues(member, e);
    }
    e.EndObject();
    return;
  }
  if (value.IsList()) {
    e.BeginList();
    for (const json::Value& item : value.AsList()) {
      if (!secretText(item)) emitWithoutSecretLikeValues(item, e);
    }
    e.EndList();
    return;
  }
  e.Value(value);
}

// Returns the digest reference of the pretty canonical text that `emit` writes
// as one document, hashed as it is written. Throws the writer's errors.
std::string prettyDigest(const std::function<void(stablejson::TextEmitter&)>& emit);

}  // namespace corvane::gradualadoption
