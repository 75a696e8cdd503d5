// The gradual adoption bootstrap: admission of the bootstrap input, the order
// of its build steps, its report record, and the bootstrap input assembled from
// a profile contract envelope.
#include <iterator>
#include <unordered_set>

#include "internal/command/gradualadoption/bootstrap_internal.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::gradualadoption {
namespace {

constexpr std::string_view kBootstrapKind = "tessal.gradual-adoption-bootstrap";
constexpr std::string_view kBootstrapInputContext = "tessal gradual adoption bootstrap input";
constexpr std::string_view kNoWitness = "bootstrap must declare at least one native witness command";

constexpr std::string_view kBootstrapInputKeys[] = {
    "bootstrapId",     "budget",    "checkedScope",  "commands",          "guidanceMode", "module",
    "nativeWitnesses", "nonClaims", "ownerRoute",    "packageVersionRef", "paths",        "proofBindingPath",
    "repository",      "rollback",  "schemaVersion", "touchedRuleIds",
};

// The five starter paths in the order they are admitted.
constexpr std::string_view kPathKeys[] = {"adoptionProfilePath", "adoptionGuidancePath", "witnessPlanInputPath",
                                          "adoptionReportArtifactPath", "guidanceReportArtifactPath"};

constexpr std::string_view kBootstrapNonClaims[] = {
    "Bootstrap reports do not execute native witnesses.",
    "Bootstrap reports do not own repository proof truth.",
    "Bootstrap reports do not prove rollout readiness.",
    "Bootstrap reports do not write caller repository files.",
};

using texts = std::vector<std::string>;

texts none() { return {}; }

// The caller's text as it is; empty text when it is not text or is secret-like,
// so that a refused value is never carried into the summary or a payload.
std::string textOrEmpty(const json::Value& raw) {
  if (!raw.IsString() || admit::ContainsSecretLikeValue(raw.AsString())) return "";
  return raw.AsString();
}

json::Object admitPaths(const json::Object& in, failureList& failures) {
  recordKnownKeys(in, kPathKeys, "bootstrap paths", failures);
  json::Object out;
  for (std::string_view key : kPathKeys) {
    out[key] = recordFailure(failures, std::string(),
                             [&] { return safePath(admit::Member(in, key), "bootstrap " + std::string(key)); });
  }
  return out;
}

struct admittedModule {
  std::string ModuleID;
  json::List RequirementIDs;  // sorted
  std::string SpecPath;
};

// With `movable` (the same object, of a document the caller releases), the
// requirement ids are checked and sorted where they lie and moved out of it.
admittedModule admitBootstrapModule(const json::Object& in, failureList& failures, json::Object* movable) {
  recordKnownKeys(in, {"moduleId", "requirementIds", "specPath"}, "bootstrap module", failures);
  admittedModule out;
  constexpr std::string_view idsContext = "bootstrap module requirementIds";
  out.RequirementIDs = recordFailure(failures, json::List(), [&] {
    auto raw = movable != nullptr ? movable->find("requirementIds") : json::Object::iterator();
    if (movable == nullptr || raw == movable->end()) {
      return textList(sortedRuleIDViews(admit::Member(in, "requirementIds"), idsContext));
    }
    return takeSortedRuleIDs(raw->second, idsContext);
  });
  if (out.RequirementIDs.empty()) failures.push_back("bootstrap module must declare at least one requirement");
  if (out.RequirementIDs.size() > 15)
    failures.push_back("bootstrap module must stay bounded to at most 15 requirements");
  out.ModuleID = recordFailure(failures, std::string(),
                               [&] { return admit::RuleID(admit::Member(in, "moduleId"), "bootstrap moduleId"); });
  out.SpecPath = recordFailure(failures, std::string(),
                               [&] { return safePath(admit::Member(in, "specPath"), "bootstrap module specPath"); });
  return out;
}

// With `movable` (the same object, of a document the caller releases), the
// paths are checked and sorted where they lie and moved out of it.
json::Object admitOwnerRoute(const json::Object& in, failureList& failures, json::Object* movable) {
  recordKnownKeys(in, {"evidencePaths", "primaryOwner", "proofBindingPaths", "specPaths"}, "bootstrap ownerRoute",
                  failures);
  const auto paths = [&](std::string_view key) {
    return recordFailure(failures, json::List(), [&] {
      const std::string context = "bootstrap ownerRoute " + std::string(key);
      if (movable == nullptr) return admit::StringSliceToAny(sortedPaths(admit::Member(in, key), context));
      json::Value missing;
      auto raw = movable->find(key);
      return takeSortedPaths(raw != movable->end() ? raw->second : missing, context);
    });
  };
  json::List specPaths = paths("specPaths");
  json::List bindingPaths = paths("proofBindingPaths");
  if (specPaths.empty()) failures.push_back("bootstrap ownerRoute must declare at least one spec path");
  if (bindingPaths.empty()) failures.push_back("bootstrap ownerRoute must declare at least one proof binding path");
  json::List evidencePaths = paths("evidencePaths");
  std::string owner = recordFailure(failures, std::string(), [&] {
    return admit::NonEmptyText(admit::Member(in, "primaryOwner"), "bootstrap ownerRoute primaryOwner");
  });
  // Added one by one, each list moved: an initializer list would copy each once more.
  json::Object out;
  out["evidencePaths"] = std::move(evidencePaths);
  out["primaryOwner"] = std::move(owner);
  out["proofBindingPaths"] = std::move(bindingPaths);
  out["specPaths"] = std::move(specPaths);
  return out;
}

// The repository profile path as a planned file names it: the caller's path when
// its admission accepts it, else empty text (the generated profile's own
// report records the refusal).
std::string plannedProfilePath(const json::Value& repository) {
  const json::Value& path = admit::Member(repository, "profilePath");
  if (!path.IsString()) return "";
  try {
    return admit::SafeRepoRelativePath(path.AsString(), "repository profilePath");
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return "";
  }
}

std::vector<report::RuleResult> bootstrapRuleResults(const failureList& failures) {
  return report::NumberedRuleResults(kBootstrapKind,
                                     {std::string(kBootstrapKind) + ".accepted",
                                      "passed",
                                      "gradual adoption bootstrap is deterministic and non-blocking",
                                      {}},
                                     failures);
}

}  // namespace

// Members are added one by one: an initializer list would copy each once more.
json::Value BootstrapResult::JSONValue() const& {
  json::Object o;
  o["agentActionPlan"] = AgentActionPlan;
  o["exitCode"] = ExitCode;
  o["nextCommands"] = textList(NextCommands);
  o["payloads"] = Payloads;
  o["plannedFiles"] = PlannedFiles;
  o["report"] = Record.JSONValue();
  o["witnessPlan"] = WitnessPlan;
  return o;
}

json::Value BootstrapResult::JSONValue() && {
  json::Object o;
  o["agentActionPlan"] = std::move(AgentActionPlan);
  o["exitCode"] = ExitCode;
  o["nextCommands"] = textList(NextCommands);
  o["payloads"] = std::move(Payloads);
  o["plannedFiles"] = std::move(PlannedFiles);
  o["report"] = std::move(Record).JSONValue();
  o["witnessPlan"] = std::move(WitnessPlan);
  return o;
}

BootstrapResult BuildBootstrapResultWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  return buildBootstrapResult(raw, renderer, payloadUse::keep);
}

BootstrapResult BuildBootstrapDigestsWithRenderer(json::Value& raw, const cliexec::Renderer& renderer,
                                                  const std::function<void()>& beforeTaking) {
  return buildBootstrapResult(raw, renderer, payloadUse::digest, &raw, beforeTaking);
}

BootstrapResult buildBootstrapResult(const json::Value& raw, const cliexec::Renderer& renderer, payloadUse payloads,
                                     json::Value* release, const std::function<void()>& beforeTaking,
                                     bootstrapPayloadParts* parts) {
  const bool keepPayloads = payloads == payloadUse::keep;
  // Emitted, the payloads are written from `parts` and the document afterwards:
  // the generated profile is lent the caller's objects, which come back once judged.
  const bool emitting = payloads == payloadUse::emit;
  // With digests, each payload is hashed as it is made and then released, as
  // it would be shown: the pretty canonical text is never held.
  const bool digests = payloads == payloadUse::digest;
  // Without payloads, a document the caller releases gives up its long members
  // to the generated profile, which is itself released once judged.
  const bool taking = release != nullptr && !keepPayloads;
  if (!raw.IsObject()) errors::Fail("tessal gradual adoption bootstrap input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kBootstrapInputKeys, kBootstrapInputContext);
  admit::SchemaVersion(in, 1, "tessal gradual adoption bootstrap");
  const std::string bootstrapID = admit::RuleID(admit::Member(in, "bootstrapId"), "gradual adoption bootstrapId");

  failureList failures;
  // A document that gives up its members has its witnesses admitted first: of
  // the steps before them none throws, so the error that stops the bootstrap
  // is the same, and `beforeTaking` runs only once nothing can stop it. The
  // failures they record join the list where the admission stands.
  const json::Object& witnessObject = objectOrEmpty(admit::Member(in, "nativeWitnesses"));
  failureList witnessFailures;
  witnessAdmission takingWitnesses;
  if (taking) {
    takingWitnesses = admitWitnessCommandList(witnessObject, witnessFailures, true);
    // Only the plan's error is read: it depends on the ids alone.
    planOfIDsAndGroups(takingWitnesses.Commands);
    if (beforeTaking) beforeTaking();
  }
  const json::Object paths = admitPaths(objectOrEmpty(admit::Member(in, "paths")), failures);
  json::Value* movableModule = taking ? release->Find("module") : nullptr;
  admittedModule module = admitBootstrapModule(
      objectOrEmpty(admit::Member(in, "module")), failures,
      movableModule != nullptr && movableModule->IsObject() ? &movableModule->AsObject() : nullptr);
  // Moved into the generated guidance, its only reader.
  json::Value* movableRoute = taking ? release->Find("ownerRoute") : nullptr;
  json::Object ownerRoute =
      admitOwnerRoute(objectOrEmpty(admit::Member(in, "ownerRoute")), failures,
                      movableRoute != nullptr && movableRoute->IsObject() ? &movableRoute->AsObject() : nullptr);
  // Admitted: the released document's route is not read again.
  if (movableRoute != nullptr) *movableRoute = json::Value();
  const std::string proofBindingPath = recordFailure(failures, std::string(), [&] {
    return safePath(admit::Member(in, "proofBindingPath"), "bootstrap proofBindingPath");
  });

  // Without payloads the plan is not shown: it is made for its errors only.
  witnessAdmission witnesses;
  if (taking) {
    failures.insert(failures.end(), witnessFailures.begin(), witnessFailures.end());
    witnesses = std::move(takingWitnesses);
  } else if (keepPayloads) {
    witnesses = admitWitnessCommands(witnessObject, failures);
  } else {
    witnesses = admitWitnessCommandList(witnessObject, failures, true);
    planOfIDsAndGroups(witnesses.Commands);
  }
  if (witnesses.Commands.empty()) failures.push_back(std::string(kNoWitness));
  const texts witnessCommandIDs = witnessIDs(witnesses.Commands);
  // Only their count is read from here on.
  const size_t witnessCount = witnesses.Commands.size();
  witnesses.Commands = std::vector<witnesscommand::Command>();
  if (witnessCommandIDs.empty()) failures.push_back(std::string(kNoWitness));

  const std::string guidanceMode = textOrEmpty(admit::Member(in, "guidanceMode"));
  if (guidanceMode != "observe") {
    failures.push_back("bootstrap guidanceMode must be observe for the first non-blocking adoption step");
  }
  const std::string checkedScope = textOrEmpty(admit::Member(in, "checkedScope"));
  if (checkedScope != "none") {
    failures.push_back("bootstrap checkedScope must be none for the first non-blocking adoption step");
  }
  const texts touched = recordFailure(failures, none(), [&] {
    return sortedRuleIDArray(admit::Member(in, "touchedRuleIds"), "bootstrap touchedRuleIds");
  });
  if (!touched.empty()) failures.push_back("bootstrap touchedRuleIds must be empty when checkedScope is none");

  const texts callerCommands = recordFailure(failures, none(), [&] {
    return preserveDisplayCommands(admit::Member(in, "commands"), "bootstrap commands", true);
  });
  texts nonClaims(std::begin(kBootstrapNonClaims), std::end(kBootstrapNonClaims));
  texts callerNonClaims = recordFailure(failures, none(), [&] {
    return admit::NormalizeSortedTextArray(admit::Member(in, "nonClaims"), "bootstrap nonClaims", true);
  });
  // The caller's texts are moved in and the merged list is normalised where it lies.
  nonClaims.insert(nonClaims.end(), std::make_move_iterator(callerNonClaims.begin()),
                   std::make_move_iterator(callerNonClaims.end()));
  texts().swap(callerNonClaims);
  nonClaims = recordFailure(failures, none(), [&] {
    return admit::NormalizeSortedText(std::move(nonClaims), "bootstrap merged nonClaims", false);
  });

  // The caller's objects go into the generated profile as they are, so that its
  // report judges them; the copies kept in the payloads leave out what that
  // judgement refuses as secret-like.
  const json::Value& nativeWitnesses = admit::Member(in, "nativeWitnesses");
  const json::Value& repository = admit::Member(in, "repository");

  BootstrapResult out;
  out.NextCommands = bootstrapNextCommands(paths, renderer);
  // Read before the profile takes the repository out of a released document.
  std::string profilePath = plannedProfilePath(repository);
  if (digests) {
    // Hashed before the profile takes the witnesses out of a released document.
    out.PayloadDigests["witnessPlanInput"] =
        prettyDigest([&](stablejson::TextEmitter& e) { emitWithoutSecretLikeValues(nativeWitnesses, e); });
  }
  json::Value proofBinding = json::Object{
      {"bindingFormat", json::Value("requirement_to_witness")},
      {"moduleId", json::Value(module.ModuleID)},
      {"nonClaims", json::Value(textsOf({"Bootstrap proof binding payloads are starter inputs only.",
                                         "Bootstrap proof binding payloads do not prove native witness execution.",
                                         "Bootstrap proof binding payloads do not replace caller-owned proof "
                                         "authority."}))},
      {"schemaVersion", json::Value(1)},
      {"witnessCommandIds", json::Value(textList(witnessCommandIDs))},
  };

  // The requirement ids go into three payload lists: the profile's two are made
  // here, the proof binding's is copied from the profile once its report is
  // built, so that the report's own admission meets only two.
  const size_t requirementCount = module.RequirementIDs.size();
  // Emitted, the caller's objects are lent to the generated profile and taken
  // back: its report reads them in place and holds no copy of them.
  const bool lending = emitting;

  // The generated profile is built as the value its report reads, so that it is
  // not copied for the report.
  json::Value profileValue = json::Object{
      {"adoptionId", json::Value(bootstrapID)},
      {"adoptionMode", json::Value("non_blocking")},
      {"agentReport",
       json::Value(json::Object{
           {"artifactPath", paths.at("adoptionReportArtifactPath")},
           {"outputMode", json::Value("non_blocking")},
           {"reportKind", json::Value(ReportKind)},
           {"routeQuestions", json::Value(textsOf({standardQuestions[0], standardQuestions[1], standardQuestions[2]}))},
           {"schemaId", json::Value(ProfileSchema)},
       })},
      {"nonClaims", json::Value(textsOf({"Gradual adoption does not execute native witnesses.",
                                         "Gradual adoption does not replace repository-local proof authority.",
                                         "Gradual adoption does not prove organization rollout readiness."}))},
      {"packageVersionRef", admit::Member(in, "packageVersionRef")},
      {"rolloutClaim", json::Value(false)},
      {"schemaVersion", json::Value(1)},
  };
  // The members that can be long are added one by one: an initializer list
  // would copy each once more.
  {
    json::Object binding;
    binding["bindingFormat"] = "requirement_to_witness";
    binding["bindingPath"] = proofBindingPath;
    if (keepPayloads) {
      binding["requirementIds"] = module.RequirementIDs;
    } else {
      // The profile is released before the module's list: the binding's list
      // refers to the list's texts instead of holding copies.
      json::List shared;
      shared.reserve(module.RequirementIDs.size());
      for (const json::Value& id : module.RequirementIDs) shared.push_back(json::Value::Shared(id.AsString()));
      if (digests) {
        // The proof binding payload holds the same list: lent to it while it is hashed.
        json::Object& payload = proofBinding.AsObject();
        payload["requirementIds"] = std::move(shared);
        out.PayloadDigests["proofBinding"] = prettyDigest([&](stablejson::TextEmitter& e) { e.Value(proofBinding); });
        auto lent = payload.find("requirementIds");
        shared = std::move(lent->second.AsList());
        payload.erase(lent);
      }
      binding["requirementIds"] = std::move(shared);
    }
    binding["witnessCommandIds"] = textList(witnessCommandIDs);
    json::Object moduleObject;
    moduleObject["moduleId"] = module.ModuleID;
    moduleObject["requirementIds"] = std::move(module.RequirementIDs);
    moduleObject["specPath"] = module.SpecPath;
    json::Object& p = profileValue.AsObject();
    if (emitting) {
      // The payload's parts without the caller's objects and the id lists,
      // which the emitted payload reads from the document and `parts`.
      const auto withoutIDs = [](const json::Object& o) {
        json::Object out;
        for (const auto& [key, member] : o) {
          if (key != "requirementIds") out.emplace_hint(out.end(), key, member);
        }
        return out;
      };
      parts->Profile = p;
      parts->ProfileModule = withoutIDs(moduleObject);
      parts->ProfileBinding = withoutIDs(binding);
    }
    p["module"] = std::move(moduleObject);
    // The caller's objects are moved out of a released document (emitted, lent
    // and taken back once judged), else copied.
    for (std::string_view key : {"budget", "nativeWitnesses", "repository", "rollback"}) {
      json::Value* movableMember = taking ? release->Find(key) : nullptr;
      if (movableMember != nullptr) {
        p[key] = std::move(*movableMember);
      } else {
        p[key] = admit::Member(in, key);
      }
    }
    p["proofBinding"] = std::move(binding);
  }
  if (digests) {
    // The payload is the profile with these members as withoutSecretLikeValues leaves them.
    out.PayloadDigests["adoptionProfile"] = prettyDigest([&](stablejson::TextEmitter& e) {
      e.BeginObject();
      for (const auto& [key, member] : profileValue.AsObject()) {
        e.Key(key);
        if (key == "budget" || key == "nativeWitnesses" || key == "repository" || key == "rollback") {
          emitWithoutSecretLikeValues(member, e);
        } else {
          e.Value(member);
        }
      }
      e.EndObject();
    });
  }
  // Of the profile's report only its state stays: the record itself becomes the
  // guidance's source report.
  json::Value adoptionRecord;
  report::RecordState adoptionState;
  {
    // Without payloads the profile is released by its report, and of the record
    // the guidance reads no diagnostic. Lent, the record leaves out the module
    // ids that stand admitted in the profile: the payload writes them from there.
    const json::List* keptModuleIDs = nullptr;
    AdoptionReportResult adoption = keepPayloads ? BuildReport(profileValue)
                                    : lending    ? buildKeptReport(profileValue, &keptModuleIDs)
                                                 : buildReleasingReport(std::move(profileValue));
    adoptionState = adoption.Record.State;
    if (payloads == payloadUse::none) std::vector<report::Diagnostic>().swap(adoption.Record.Diagnostics);
    if (lending) {
      // The lent objects go back where they were, and so do the module ids.
      json::Object& p = profileValue.AsObject();
      for (std::string_view key : {"budget", "nativeWitnesses", "repository", "rollback"}) {
        if (json::Value* member = release->Find(key); member != nullptr) *member = std::move(p.at(key));
      }
      // The record's module ids are this list, or refer to its texts.
      parts->RequirementIDs = std::move(p.at("module").AsObject().at("requirementIds").AsList());
      parts->SourceModuleIDsAside = keptModuleIDs != nullptr;
    }
    adoptionRecord = std::move(adoption.Record).JSONValue();
  }
  if (adoptionState != report::RecordState::passed) {
    failures.push_back("generated adoptionProfile must be accepted before bootstrap can pass");
  }
  if (keepPayloads) {
    json::Object& profile = profileValue.AsObject();
    for (std::string_view key : {"budget", "nativeWitnesses", "repository", "rollback"}) {
      profile[key] = withoutSecretLikeValues(profile.at(key));
    }
  } else {
    profileValue = json::Value();
  }

  json::Value guidance = json::Object{
      {"guidanceId", json::Value(bootstrapID + ".guidance")},
      {"guidanceMode", json::Value(guidanceMode)},
      {"nonClaims", json::Value(textsOf({"Guidance reports do not execute native witnesses.",
                                         "Guidance reports do not own repository proof truth.",
                                         "Guidance reports do not prove rollout readiness."}))},
      {"schemaVersion", json::Value(1)},
      {"scopeEvidence", json::Value(json::Object{{"basis", json::Value("caller_provided_touched_rule_ids")},
                                                 {"checkedScope", json::Value(checkedScope)},
                                                 {"touchedRuleIds", json::Value(textList(touched))}})},
  };
  // Moved in: an initializer list would copy them.
  guidance.AsObject()["agentGuidance"] = bootstrapAgentGuidance(paths, callerCommands, out.NextCommands);
  guidance.AsObject()["ownerRoute"] = std::move(ownerRoute);
  guidance.AsObject()["sourceReport"] = std::move(adoptionRecord);
  if (digests) {
    out.PayloadDigests["adoptionGuidance"] = prettyDigest([&](stablejson::TextEmitter& e) { e.Value(guidance); });
    // The payload has been hashed whole; the guidance reads no diagnostic of its source report.
    guidance.AsObject()["sourceReport"].AsObject()["diagnostics"] = json::List();
  }
  // The guidance reads no diagnostic of its source report: emitted, the
  // payload keeps them, set aside while the guidance is judged.
  json::Value sourceDiagnostics;
  if (emitting) std::swap(sourceDiagnostics, guidance.AsObject()["sourceReport"].AsObject()["diagnostics"]);
  // Of the guidance report only its state stays. Unless the payload is kept
  // as a value, the guidance releases its document once admitted and leaves
  // out the action plan's copies of the route's lists, which no state reads:
  // emitted, the document is a copy that refers to the payload's texts.
  const report::RecordState guidedState = (keepPayloads ? buildGuidance(guidance, GuidanceOptions{})
                                           : emitting   ? buildGuidance(sharedCopy(guidance), GuidanceOptions{}, true)
                                                        : buildGuidance(std::move(guidance), GuidanceOptions{}, true))
                                              .Record.State;
  if (emitting) {
    std::swap(sourceDiagnostics, guidance.AsObject()["sourceReport"].AsObject()["diagnostics"]);
    parts->Guidance = std::move(guidance);
    parts->ProofBinding = std::move(proofBinding.AsObject());
  }
  if (guidedState != report::RecordState::passed) {
    failures.push_back("generated adoptionGuidance must be accepted before bootstrap can pass");
  }
  if (!keepPayloads) guidance = json::Value();

  if (keepPayloads) {
    proofBinding.AsObject()["requirementIds"] =
        profileValue.AsObject().at("proofBinding").AsObject().at("requirementIds");
  }
  out.PlannedFiles = plannedBootstrapFiles({module.SpecPath, paths, std::move(profilePath), proofBindingPath});
  out.AgentActionPlan = bootstrapAgentActionPlan(out.NextCommands, out.PlannedFiles);

  // Added one by one: an initializer list would copy each payload once more.
  if (keepPayloads) {
    out.Payloads["adoptionGuidance"] = std::move(guidance);
    out.Payloads["adoptionProfile"] = std::move(profileValue);
    out.Payloads["proofBinding"] = std::move(proofBinding);
    out.Payloads["witnessPlanInput"] = withoutSecretLikeValues(nativeWitnesses);
  }
  out.WitnessPlan = std::move(witnesses.Plan);

  report::Record& r = out.Record;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(kBootstrapKind);
  r.ReportID = bootstrapID;
  r.State = report::PassedOrFailed(failures.empty());
  r.Summary = json::Object{{"adoptionMode", json::Value("non_blocking")},
                           {"checkedScope", json::Value(checkedScope)},
                           {"guidanceMode", json::Value(guidanceMode)},
                           {"moduleId", json::Value(module.ModuleID)},
                           {"payloadCount", json::Value(4)},
                           {"plannedFileCount", json::Value(out.PlannedFiles.size())},
                           {"requirementCount", json::Value(requirementCount)},
                           {"rolloutClaim", json::Value(false)},
                           {"witnessCommandCount", json::Value(witnessCount)}};
  r.Diagnostics = {
      {"agentActionPlan", json::Value(out.AgentActionPlan)},
      {"nextCommands", json::Value(textList(out.NextCommands))},
      {"plannedFiles", json::Value(out.PlannedFiles)},
      {"sourceReports",
       json::Value(json::Object{{"adoptionGuidanceState", json::Value(report::StateText(guidedState))},
                                {"adoptionProfileState", json::Value(report::StateText(adoptionState))}})},
  };
  r.RuleResults = bootstrapRuleResults(failures);
  r.NonClaims = admit::StringSliceToAny(std::move(nonClaims));
  out.ExitCode = failures.empty() ? 0 : 1;
  return out;
}

namespace {

// A member emitted by a function of its own, beside an object's members.
using emittedMember = std::pair<std::string_view, std::function<void()>>;

// Emits the members of `held` with the `extra` members, whose keys come in
// ascending order, each at its place among them; an extra member stands in
// for a held member of the same key.
template <stablejson::Emitter E>
void emitObjectWith(E& e, const json::Object& held, const std::vector<emittedMember>& extra) {
  e.BeginObject();
  auto next = extra.begin();
  const auto emitExtraBelow = [&](std::string_view key, bool all) {
    for (; next != extra.end() && (all || next->first <= key); ++next) {
      e.Key(next->first);
      next->second();
    }
  };
  for (const auto& [key, member] : held) {
    const bool replaced = next != extra.end() && next->first == key;
    emitExtraBelow(key, false);
    if (replaced) continue;
    e.Key(key);
    e.Value(member);
  }
  emitExtraBelow("", true);
  e.EndObject();
}

// Emits the command's record (witnesscommand::Command::JSONValue) with its
// lists, which can be long, read from the record in place rather than made
// into values beside it.
template <stablejson::Emitter E>
void emitWitnessCommand(E& e, witnesscommand::Command&& c) {
  const std::vector<std::string> argv = std::move(c.Argv);
  const std::vector<std::string> allowlist = std::move(c.Environment.Allowlist);
  const std::vector<std::string> classes = std::move(c.Environment.Classes);
  const json::Value rest = std::move(c).JSONValue();
  const auto texts = [&e](std::string_view key, const std::vector<std::string>& items) -> emittedMember {
    return {key, [&e, &items] { stablejson::EmitTexts(e, items); }};
  };
  emitObjectWith(e, rest.AsObject(),
                 {texts("argv", argv), {"environment", [&] {
                                          emitObjectWith(e, rest.AsObject().at("environment").AsObject(),
                                                         {texts("allowlist", allowlist), texts("classes", classes)});
                                        }}});
}

// Emits the witness plan of the document's native witnesses, admitted again:
// they were admitted once to stop the bootstrap, and the plan's commands are
// made one at a time as they are emitted rather than held beside the document.
template <stablejson::Emitter E>
void emitWitnessPlan(E& e, const json::Value& raw) {
  failureList recordedAlready;
  witnessAdmission witnesses =
      admitWitnessCommandList(objectOrEmpty(admit::Member(raw, "nativeWitnesses")), recordedAlready, true);
  witnesscommand::Plan plan = witnesscommand::PlanCommands(std::move(witnesses.Commands));
  e.BeginObject();
  e.Key("commands");
  e.BeginList();
  for (witnesscommand::Command& c : plan.Commands) emitWitnessCommand(e, std::move(c));
  e.EndList();
  std::vector<witnesscommand::Command>().swap(plan.Commands);
  e.Key("parallelGroups");
  e.Value(std::move(plan).JSONValue().AsObject().at("parallelGroups"));
  e.EndObject();
}

// Emits the adoptionGuidance payload of `parts`, whose source report's module
// diagnostic gets `requirementIDs` where it was left out.
template <stablejson::Emitter E>
void emitGuidancePayload(E& e, const bootstrapPayloadParts& parts, const emittedMember& requirementIDs) {
  if (!parts.SourceModuleIDsAside) {
    e.Value(parts.Guidance);
    return;
  }
  const json::Object& guidance = parts.Guidance.AsObject();
  const json::Object& source = guidance.at("sourceReport").AsObject();
  const auto diagnostics = [&] {
    e.BeginList();
    for (const json::Value& d : source.at("diagnostics").AsList()) {
      const json::Value& key = admit::Member(d, "key");
      if (!key.IsString() || key.AsString() != "module") {
        e.Value(d);
        continue;
      }
      emitObjectWith(e, d.AsObject(),
                     {{"value", [&] { emitObjectWith(e, d.AsObject().at("value").AsObject(), {requirementIDs}); }}});
    }
    e.EndList();
  };
  emitObjectWith(e, guidance, {{"sourceReport", [&] { emitObjectWith(e, source, {{"diagnostics", diagnostics}}); }}});
}

// Emits the payload under `key` of a result built with payloadUse::emit from
// `raw`: from `parts` and the caller's objects where they lie in `raw`. Returns
// false, emitting nothing, for a key that names no payload.
template <stablejson::Emitter E>
bool emitPayload(E& e, std::string_view key, const bootstrapPayloadParts& parts, const json::Value& raw) {
  const auto callerObject = [&](std::string_view member) -> emittedMember {
    return {member, [&e, &raw, member] { emitWithoutSecretLikeValues(admit::Member(raw, member), e); }};
  };
  const emittedMember requirementIDs{"requirementIds", [&] { stablejson::EmitTexts(e, parts.RequirementIDs); }};
  if (key == "adoptionGuidance") {
    emitGuidancePayload(e, parts, requirementIDs);
  } else if (key == "adoptionProfile") {
    emitObjectWith(e, parts.Profile,
                   {callerObject("budget"),
                    {"module", [&] { emitObjectWith(e, parts.ProfileModule, {requirementIDs}); }},
                    callerObject("nativeWitnesses"),
                    {"proofBinding", [&] { emitObjectWith(e, parts.ProfileBinding, {requirementIDs}); }},
                    callerObject("repository"),
                    callerObject("rollback")});
  } else if (key == "proofBinding") {
    emitObjectWith(e, parts.ProofBinding, {requirementIDs});
  } else if (key == "witnessPlanInput") {
    emitWithoutSecretLikeValues(admit::Member(raw, "nativeWitnesses"), e);
  } else {
    return false;
  }
  return true;
}

// Emits the result document (BootstrapResult::JSONValue of the kept result)
// of a result built with payloadUse::emit from `raw`: each payload is written
// from `parts` and the caller's objects where they lie in `raw`. With
// `releasing`, the record and the guidance payload are released once written.
template <stablejson::Emitter E>
void emitBootstrap(E& e, BootstrapResult& result, bootstrapPayloadParts& parts, const json::Value& raw,
                   bool releasing = true) {
  e.BeginObject();
  e.Key("agentActionPlan");
  e.Value(result.AgentActionPlan);
  e.Key("exitCode");
  e.Integer(result.ExitCode);
  e.Key("nextCommands");
  stablejson::EmitTexts(e, result.NextCommands);
  e.Key("payloads");
  e.BeginObject();
  for (std::string_view key : {"adoptionGuidance", "adoptionProfile", "proofBinding", "witnessPlanInput"}) {
    e.Key(key);
    emitPayload(e, key, parts, raw);
    // Written: released, though the texts it refers to stay for what follows.
    if (releasing && key == "adoptionGuidance") parts.Guidance = json::Value();
  }
  e.EndObject();
  e.Key("plannedFiles");
  e.Value(result.PlannedFiles);
  e.Key("report");
  e.Value(releasing ? std::move(result.Record).JSONValue() : result.Record.JSONValue());
  e.Key("witnessPlan");
  emitWitnessPlan(e, raw);
  e.EndObject();
}

}  // namespace

report::Output BuildBootstrapWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  // The same record function as the streamed result, on a copy of the document.
  json::Value document = raw;
  bootstrapPayloadParts parts;
  BootstrapResult result = buildBootstrapResult(document, renderer, payloadUse::emit, &document, {}, &parts);
  stablejson::ValueEmitter e;
  emitBootstrap(e, result, parts, document);
  json::Value value = e.Done();
  json::OwnTexts(value);
  return {std::move(value), result.ExitCode};
}

int WriteBootstrapWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer, std::string_view layout,
                               const std::function<void(std::string_view)>& write) {
  json::Value document = std::move(raw);
  bootstrapPayloadParts parts;
  BootstrapResult result = buildBootstrapResult(document, renderer, payloadUse::emit, &document, {}, &parts);
  stablejson::PieceBuffer buffer(write);
  stablejson::TextEmitter e(layout, buffer);
  emitBootstrap(e, result, parts, document);
  e.Finish();
  return result.ExitCode;
}

EmittedBootstrap::EmittedBootstrap(json::Value& raw, const cliexec::Renderer& renderer,
                                   const std::function<void()>& beforeTaking)
    : raw_(raw), parts_(std::make_unique<bootstrapPayloadParts>()) {
  result_ = buildBootstrapResult(raw, renderer, payloadUse::emit, &raw, beforeTaking, parts_.get());
}

EmittedBootstrap::~EmittedBootstrap() = default;

const json::List& EmittedBootstrap::RequirementIDs() const { return parts_->RequirementIDs; }

void EmittedBootstrap::EmitResult(stablejson::TextEmitter& e) {
  // Nothing is released: the payloads are read again for their texts.
  emitBootstrap(e, result_, *parts_, raw_, false);
}

void EmittedBootstrap::EmitResult(stablejson::ValueEmitter& e) { emitBootstrap(e, result_, *parts_, raw_, false); }

void EmittedBootstrap::WritePayload(std::string_view key, const std::function<void(std::string_view)>& write) const {
  stablejson::PieceBuffer buffer(write);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, buffer);
  if (!emitPayload(e, key, *parts_, raw_)) {
    errors::Fail("bootstrap payload missing for planned file: %s", {std::string(key)});
  }
  e.Finish();
}

namespace {

// Returns BootstrapInputFromContractEnvelope's document. With `movable` (the
// envelope `raw` itself, released by the caller afterwards), the sections'
// objects are moved into it once every check has passed, rather than copied.
json::Object assembleBootstrapInput(const json::Value& raw, json::Value* movable) {
  // The sections are read in place; only what the assembled document holds is copied.
  const json::Object& env =
      contractenv::ObjectView(raw, ProfileSchema, "gradual adoption", {"bootstrap", "guidance", "input"});
  constexpr std::string_view envelopeContext = "gradual adoption contract envelope";
  constexpr std::string_view bootstrapContext = "gradual adoption bootstrap contract";
  const auto section = [](const json::Object& record, std::string_view field,
                          std::string_view context) -> const json::Object& {
    return contractenv::ObjectFieldView(record, field, context).AsObject();
  };
  const json::Object& input = section(env, "input", envelopeContext);
  const json::Object& proofBinding = section(input, "proofBinding", "gradual adoption contract envelope input");
  const json::Object& guidance = section(env, "guidance", envelopeContext);
  const json::Object& bootstrap = section(env, "bootstrap", envelopeContext);
  const json::Object& scope = section(bootstrap, "scopeEvidence", bootstrapContext);
  const std::string bootstrapID = contractenv::StringField(bootstrap, "bootstrapId", bootstrapContext);
  const std::string bindingPath =
      contractenv::StringField(proofBinding, "bindingPath", "gradual adoption contract envelope input proofBinding");
  const json::Object& ownerRoute = section(guidance, "ownerRoute", "gradual adoption guidance contract");
  const json::Object& paths = section(bootstrap, "paths", bootstrapContext);
  const std::string defaultMode = contractenv::StringField(bootstrap, "defaultMode", bootstrapContext);
  const std::string checkedScope = contractenv::StringField(scope, "checkedScope", bootstrapContext);
  const texts touched = contractenv::StringArrayField(scope, "touchedRuleIds", bootstrapContext);
  const texts rawCommands = contractenv::StringArrayField(bootstrap, "commands", bootstrapContext);
  texts commands;
  std::unordered_set<std::string, keyedhash::TextHash> seen;
  for (const std::string& c : rawCommands) {
    constexpr std::string_view commandsContext = "gradual adoption bootstrap contract commands";
    std::string admitted = admit::DisplayOnlyCommandText(json::Value(c), commandsContext);
    if (!seen.insert(admitted).second) errors::Fail("%s must be unique", {commandsContext});
    commands.push_back(std::move(admitted));
  }
  const texts nonClaims = contractenv::StringArrayField(bootstrap, "nonClaims", bootstrapContext);

  json::Object out{
      {"bootstrapId", json::Value(bootstrapID)},       {"checkedScope", json::Value(checkedScope)},
      {"commands", json::Value(textList(commands))},   {"guidanceMode", json::Value(defaultMode)},
      {"nonClaims", json::Value(textList(nonClaims))}, {"proofBindingPath", json::Value(bindingPath)},
      {"schemaVersion", json::Value::Number("1")},     {"touchedRuleIds", json::Value(textList(touched))},
  };
  constexpr std::string_view inputKeys[] = {"budget",     "module",  "nativeWitnesses", "packageVersionRef",
                                            "repository", "rollback"};
  if (movable == nullptr) {
    out["ownerRoute"] = ownerRoute;
    out["paths"] = paths;
    for (std::string_view key : inputKeys) out[key] = admit::Member(input, key);
    return out;
  }
  // Nothing is read from the sections past this point: their objects move.
  json::Object& envelope = movable->AsObject();
  out["ownerRoute"] = std::move(envelope.at("guidance").AsObject().at("ownerRoute"));
  out["paths"] = std::move(envelope.at("bootstrap").AsObject().at("paths"));
  json::Value& inputSection = envelope.at("input");
  for (std::string_view key : inputKeys) {
    json::Value* member = inputSection.Find(key);
    out[key] = member != nullptr ? std::move(*member) : json::Value();
  }
  return out;
}

}  // namespace

json::Object BootstrapInputFromContractEnvelope(const json::Value& raw) { return assembleBootstrapInput(raw, nullptr); }

json::Object BootstrapInputTakingContractEnvelope(json::Value&& raw) {
  json::Value envelope = std::move(raw);
  return assembleBootstrapInput(envelope, &envelope);
}

report::Output BuildBootstrapFromContractEnvelopeWithRenderer(const json::Value& raw,
                                                              const cliexec::Renderer& renderer) {
  return BuildBootstrapWithRenderer(json::Value(BootstrapInputFromContractEnvelope(raw)), renderer);
}

}  // namespace corvane::gradualadoption
