// The plan built from the admitted input: the draft profile, the caller's gaps,
// the provenance of every drafted field, the next steps and the report record.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/scaffoldprofileplan/internal.h"
#include "internal/command/scaffoldprofileplan/scaffoldprofileplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::scaffoldprofileplan {
namespace {

constexpr std::string_view kDraftSchema = "tessal.repo-profile.v1";
constexpr std::string_view kDraftNonClaims[] = {
    "This repository profile draft does not prove repository facts or command pass evidence.",
    "This repository profile draft is caller-reviewed starter content.",
};
constexpr std::string_view kScaffoldNonClaims[] = {
    "Repo-profile scaffold plans do not read repository state.",
    "Repo-profile scaffold plans do not write files.",
    "Repo-profile scaffold plans do not execute native witnesses.",
    "Repo-profile scaffold plans do not prove profile correctness, proof freshness, merge readiness, or rollout "
    "readiness.",
};
constexpr std::string_view kGapIDPrefix = "tessal.repo-profile-scaffold.gap.";
constexpr std::string_view kGapOwner = "consumer_repository";
constexpr std::string_view kGapNonClaim =
    "Caller-required gaps are routing prompts, not Tessal decisions or proof failures.";
constexpr std::string_view kProvenanceNonClaim =
    "Provenance identifies scaffold input origin only and does not prove repository truth.";
constexpr std::string_view kCallerInput = "caller_input";
constexpr std::string_view kStackPreset = "stack_preset";

json::List texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }
json::List texts(std::vector<std::string>&& items) { return admit::StringSliceToAny(std::move(items)); }

json::List commandMatchersJSON(const std::vector<commandMatcher>& matchers) {
  json::List out;
  out.reserve(matchers.size());
  for (const commandMatcher& m : matchers) {
    json::Object o{{"id", m.ID},
                   {"kind", m.Kind},
                   {"networkPolicy", m.NetworkPolicy},
                   {"credentialClass", m.CredentialClass},
                   {"parallelGroup", m.ParallelGroup}};
    if (m.HasAllowedScripts) o["allowedScripts"] = texts(m.AllowedScripts);
    if (m.HasAllowedArgv) o["allowedArgv"] = texts(m.AllowedArgv);
    if (m.HasAllowedTestGlobs) o["allowedTestPathGlobs"] = texts(m.AllowedTestPathGlobs);
    out.emplace_back(std::move(o));
  }
  return out;
}

// The repository's languages, the artifacts' sources of truth and the path
// lists are moved out of `in`.
json::Object repoProfileDraft(input& in) {
  if (in.Paths.ProofLikePaths.empty())
    errors::Fail("repo profile proofs.proofLikePaths must be a non-empty string array");
  if (in.EnvironmentClasses.empty()) {
    errors::Fail("repo profile proofs.environmentClasses must be a non-empty string array");
  }
  json::List artifacts;
  for (size_t i = 0; i < in.Paths.GeneratedArtifacts.size(); ++i) {
    generatedArtifact& a = in.Paths.GeneratedArtifacts[i];
    // Positions count in path order, the order the draft lists the artifacts in.
    if (a.SourceOfTruth.empty()) {
      errors::Fail("generated artifact #%d sourceOfTruth must be a non-empty string array", {i + 1});
    }
    json::Object artifact;
    artifact.try_emplace("path", a.Path);
    artifact.try_emplace("generator", a.Generator);
    artifact.try_emplace("sourceOfTruth", texts(std::move(a.SourceOfTruth)));
    artifacts.emplace_back(std::move(artifact));
  }
  json::List nonClaims;
  for (std::string_view text : kDraftNonClaims) nonClaims.emplace_back(text);
  // Built member by member, each value moved in once: an initializer list
  // would copy every list at every level of nesting.
  json::Object repository;
  repository.try_emplace("name", in.Repository.Name);
  repository.try_emplace("primaryLanguages", in.TextsInPlace ? std::move(in.Repository.PrimaryLanguageValues)
                                                             : texts(std::move(in.Repository.PrimaryLanguages)));
  repository.try_emplace("rootPackageName", in.Repository.RootPackageName);
  json::Object documents;
  documents.try_emplace("policyPath", in.Paths.PolicyPath);
  documents.try_emplace("routerPath", in.Paths.RouterPath);
  documents.try_emplace("generatedArtifacts", std::move(artifacts));
  json::Object proofs;
  proofs.try_emplace("bindingPath", in.Paths.BindingPath);
  proofs.try_emplace("environmentClasses", texts(in.EnvironmentClasses));
  proofs.try_emplace("proofLikePaths", texts(std::move(in.Paths.ProofLikePaths)));
  proofs.try_emplace("retiredProofLikePaths", texts(std::move(in.Paths.RetiredProofLikePaths)));
  json::Object requirements;
  requirements.try_emplace("idPattern", in.IDPattern);
  requirements.try_emplace("specGlobs", texts(std::move(in.Paths.SpecGlobs)));
  json::Object draft;
  draft.try_emplace("schema", kDraftSchema);
  draft.try_emplace("repository", std::move(repository));
  draft.try_emplace("documents", std::move(documents));
  draft.try_emplace("proofs", std::move(proofs));
  draft.try_emplace("requirements", std::move(requirements));
  draft.try_emplace("commandMatchers", commandMatchersJSON(in.CommandMatcherHints));
  draft.try_emplace("nonClaims", std::move(nonClaims));
  return draft;
}

json::Value gap(std::string_view suffix, std::string_view fieldPath, std::string_view reason,
                std::string_view suggestedAction) {
  return json::Object{{"gapId", std::string(kGapIDPrefix) + std::string(suffix)},
                      {"fieldPath", fieldPath},
                      {"owner", kGapOwner},
                      {"reason", reason},
                      {"suggestedAction", suggestedAction},
                      {"nonClaim", kGapNonClaim}};
}

json::List scaffoldGaps(const input& in) {
  json::List out;
  if (in.CommandMatcherHints.empty()) {
    out.push_back(gap("command-matchers", "commandMatchers",
                      "Command admission cannot be inferred safely from preset names or shell text.",
                      "Declare caller-reviewed command matchers for the repository witness commands."));
  }
  if (in.Paths.GeneratedArtifacts.empty()) {
    out.push_back(gap("generated-artifacts", "documents.generatedArtifacts",
                      "Generated artifact ownership is repository-specific.",
                      "Declare generated artifacts only when the repository has generated lookup surfaces."));
  }
  out.push_back(gap("tracked-facts", "facts",
                    "Profile admission needs caller-provided tracked files, package scripts, root scripts, docs "
                    "policy generated artifacts, and command/environment pairs.",
                    "Collect repository facts outside Tessal and pass them to repo-profile structural admission."));
  // Built in gap id order already: command-matchers, generated-artifacts, tracked-facts.
  return out;
}

json::Value provenanceRow(std::string_view fieldPath, std::string_view source, std::string evidenceRef) {
  return json::Object{{"fieldPath", fieldPath},
                      {"source", source},
                      {"evidenceRef", std::move(evidenceRef)},
                      {"nonClaim", kProvenanceNonClaim}};
}

json::List scaffoldProvenance(const input& in) {
  const bool named = in.PresetID.has_value();
  auto presetRef = [&](std::string_view ending) { return "stack-preset:" + *in.PresetID + std::string(ending); };
  auto caller = [](std::string_view field, std::string_view ref) {
    return provenanceRow(field, kCallerInput, std::string(ref));
  };
  json::List out;
  if (!in.CommandMatcherHints.empty()) out.push_back(caller("commandMatchers", "commandMatcherHints"));
  if (!in.Paths.GeneratedArtifacts.empty()) {
    out.push_back(caller("documents.generatedArtifacts", "paths.generatedArtifacts"));
  }
  out.push_back(caller("documents.policyPath", "paths.policyPath"));
  out.push_back(caller("documents.routerPath", "paths.routerPath"));
  out.push_back(caller("proofs.bindingPath", "paths.bindingPath"));
  // No origin flag exists for the classes: a named preset is cited even when the
  // caller gave the classes itself.
  out.push_back(named && !in.EnvironmentClasses.empty()
                    ? provenanceRow("proofs.environmentClasses", kStackPreset, presetRef(".starterEnvironmentClasses"))
                    : caller("proofs.environmentClasses", "environmentClasses"));
  out.push_back(named && in.Paths.ProofLikePathsFromPreset
                    ? provenanceRow("proofs.proofLikePaths", kStackPreset, presetRef(".starterProofLikePaths"))
                    : caller("proofs.proofLikePaths", "paths.proofLikePaths"));
  out.push_back(caller("repository.name", "repository.name"));
  out.push_back(caller("repository.primaryLanguages", "repository.primaryLanguages"));
  out.push_back(caller("repository.rootPackageName", "repository.rootPackageName"));
  out.push_back(caller("requirements.idPattern", "requirements.idPattern"));
  // Spec globs are drawn from the preset's starter proof-like paths.
  out.push_back(named && in.Paths.SpecGlobsFromPreset
                    ? provenanceRow("requirements.specGlobs", kStackPreset, presetRef(".starterProofLikePaths"))
                    : caller("requirements.specGlobs", "paths.specGlobs"));
  // Built in field path order already.
  return out;
}

// The scaffold's non-claims and the caller's merged in bytewise order. The
// caller's are admitted, sorted and unique already, so the merge can only fail
// where one of them repeats one of the scaffold's. The caller's texts are
// moved out of `in`, whose list then goes.
json::List mergedNonClaims(input& in) {
  std::vector<std::string_view> own(std::begin(kScaffoldNonClaims), std::end(kScaffoldNonClaims));
  std::sort(own.begin(), own.end());
  json::List out;
  const size_t callerCount = in.TextsInPlace ? in.NonClaimValues.size() : in.NonClaims.size();
  out.reserve(own.size() + callerCount);
  size_t m = 0;
  const auto add = [&](auto&& text, std::string_view view) {
    while (m < own.size() && own[m] < view) out.emplace_back(own[m++]);
    if (m < own.size() && own[m] == view)
      errors::Fail("%s must be sorted and unique", {"repo-profile scaffold nonClaims"});
    out.emplace_back(std::move(text));
  };
  if (in.TextsInPlace) {
    // The document's own values move into the merged list.
    for (json::Value& text : in.NonClaimValues) add(std::move(text), text.AsString());
  } else {
    for (std::string& text : in.NonClaims) add(std::move(text), text);
  }
  while (m < own.size()) out.emplace_back(own[m++]);
  std::vector<std::string>().swap(in.NonClaims);
  in.NonClaimValues = json::List();
  return out;
}

json::Value presetValue(const input& in) { return in.PresetID ? json::Value(*in.PresetID) : json::Value(); }

// Moves the caller's non-claims, languages and path lists out of `in`: each is
// held once, in the plan.
json::Object buildPlan(input& in) {
  json::Object draft = repoProfileDraft(in);
  json::List gaps = scaffoldGaps(in);
  json::List provenance = scaffoldProvenance(in);
  json::List nonClaims = mergedNonClaims(in);
  json::List next{
      json::Value(errors::Format("Review and write %s from the scaffold plan.", {in.Repository.ProfilePath})),
      json::Value("Run the consumer-owned repo-profile structural admission check with caller-provided facts."),
      json::Value("Run the consumer-owned native witnesses before enabling enforcement."),
  };
  json::Object plan;
  plan.try_emplace("schemaVersion", int64_t{1});
  plan.try_emplace("planKind", PlanKind);
  plan.try_emplace("planId", in.PlanID);
  plan.try_emplace("presetId", presetValue(in));
  plan.try_emplace("profilePath", in.Repository.ProfilePath);
  plan.try_emplace("repoProfileDraft", std::move(draft));
  plan.try_emplace("callerRequiredGaps", std::move(gaps));
  plan.try_emplace("provenance", std::move(provenance));
  plan.try_emplace("nextCommands", std::move(next));
  plan.try_emplace("nonClaims", std::move(nonClaims));
  return plan;
}

}  // namespace

namespace {

// With `holding`, the record's plan diagnostic is null and its non-claims
// are empty: the plan stands for both.
Result resultOf(input& in, bool holding = false) {
  // Counted before the plan takes the lists.
  const auto proofLikePathCount = static_cast<int64_t>(in.Paths.ProofLikePaths.size());
  const auto specGlobCount = static_cast<int64_t>(in.Paths.SpecGlobs.size());
  json::Object plan = buildPlan(in);

  Result out;
  out.ExitCode = 0;
  report::Record& r = out.Record;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(PlanKind);
  r.ReportID = in.PlanID;
  r.State = report::RecordState::passed;
  r.Summary = json::Object{
      {"callerRequiredGapCount", static_cast<int64_t>(plan.at("callerRequiredGaps").AsList().size())},
      {"commandMatcherCount", static_cast<int64_t>(in.CommandMatcherHints.size())},
      {"environmentClassCount", static_cast<int64_t>(in.EnvironmentClasses.size())},
      {"generatedArtifactCount", static_cast<int64_t>(in.Paths.GeneratedArtifacts.size())},
      {"proofLikePathCount", proofLikePathCount},
      {"specGlobCount", specGlobCount},
      {"presetId", presetValue(in)},
  };
  r.Diagnostics.push_back({"plan", holding ? json::Value() : json::Value(plan)});
  r.RuleResults.push_back({"tessal.repo-profile-scaffold-plan.accepted",
                           "passed",
                           "repo-profile scaffold plan is deterministic and non-authoritative",
                           {}});
  if (!holding) r.NonClaims = plan.at("nonClaims").AsList();
  out.Plan = std::move(plan);
  return out;
}

}  // namespace

Result BuildResult(const json::Value& raw) {
  input in = admitInput(raw);
  return resultOf(in);
}

namespace {

Result releasing(json::Value&& raw, const std::function<void()>& admitted, bool holding) {
  // The languages and the non-claims are checked where they lie and taken
  // once the caller has read the document whole: a long list of short texts
  // is not copied.
  input in = admitInput(raw, true);
  if (admitted) admitted();
  takeTextsInPlace(raw, in);
  // The admitted input holds copies of all else the plan reads.
  raw = json::Value();
  return resultOf(in, holding);
}

}  // namespace

Result BuildResult(json::Value&& raw, const std::function<void()>& admitted) {
  return releasing(std::move(raw), admitted, false);
}

Result BuildResultHoldingPlan(const json::Value& raw) {
  input in = admitInput(raw);
  return resultOf(in, true);
}

Result BuildResultHoldingPlan(json::Value&& raw, const std::function<void()>& admitted) {
  return releasing(std::move(raw), admitted, true);
}

json::Value Build(json::Value raw) {
  input in = admitInput(raw, true);
  takeTextsInPlace(raw, in);
  // The admitted input holds copies of all else the plan reads: the document
  // goes first, and no report record is made beside the plan.
  raw = json::Value();
  return buildPlan(in);
}

}  // namespace corvane::scaffoldprofileplan
