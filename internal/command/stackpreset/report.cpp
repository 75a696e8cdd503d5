// The `stack-preset` report.
#include "internal/command/stackpreset/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::stackpreset {
namespace {

// These lines become the record's NonClaims in this order; the tests pin the number of entries and
// the wording of the first and the last.
constexpr std::string_view presetNonClaims[] = {
    "Stack presets do not read repository state.",
    "Stack presets do not execute native witnesses.",
    "Stack presets do not own consuming repository policy.",
    "Stack presets do not prove requirement coverage or rollout readiness.",
};

constexpr std::string_view pathPolicyNonClaims[] = {
    "Stack presets do not override consuming repository documentation policy.",
    "Stack presets do not prove that suggested paths are complete for a consuming repository.",
};

// Taking a span lets the two constant arrays, which differ in length, share one function.
json::List textList(std::span<const std::string_view> items) {
  json::List out;
  for (std::string_view s : items) out.emplace_back(s);
  return out;
}

}  // namespace

// Builds the record from the rendered profile alone. Environment classes and witness kinds appear
// here only as counts; their full lists are carried by the planning hint.
report::Record BuildWithRenderer(std::string_view id, const cliexec::Renderer& renderer) {
  auto [profile, found] = ProfileForWithRenderer(id, renderer);
  // Must come before the record is filled, since the profile of an unknown id is empty. Past this
  // point id equals a stored id exactly, so it can be used unchanged in the ReportID and the
  // summary.
  if (!found) errors::Fail("--preset requires one of: %s", {JoinedIDs()});

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.stack-preset";
  r.ReportID = "tessal.stack-preset." + std::string(id);
  r.State = report::RecordState::passed;
  // Sizes are unsigned and are converted to a fixed signed type before being stored. For
  // typescript_workspace the three counts are 3 files, 2 environment classes and 4 witness kinds.
  r.Summary["expectedFileCount"] = static_cast<int64_t>(profile.ExpectedFiles.size());
  r.Summary["presetId"] = std::string(id);
  r.Summary["primaryLanguages"] = admit::StringSliceToAny(profile.PrimaryLanguages);
  r.Summary["starterEnvironmentClassCount"] = static_cast<int64_t>(profile.StarterEnvironmentClasses.size());
  r.Summary["starterWitnessKindCount"] = static_cast<int64_t>(profile.StarterWitnessKinds.size());

  json::Object pathPolicy;
  pathPolicy["consumerOverrideRequired"] = true;
  pathPolicy["defaultFilesAreSuggestions"] = true;
  pathPolicy["nonClaims"] = textList(pathPolicyNonClaims);
  pathPolicy["policyClass"] = "starter_suggestion";
  json::Object presetObject;
  presetObject["expectedFiles"] = admit::StringSliceToAny(profile.ExpectedFiles);
  presetObject["purpose"] = profile.Purpose;
  presetObject["starterProofLikePaths"] = admit::StringSliceToAny(profile.StarterProofLikePaths);
  // The only part of the report that depends on the renderer.
  presetObject["suggestedCommands"] = admit::StringSliceToAny(profile.SuggestedCommands);
  // pathPolicy goes in before preset, and the tests read the two entries by position.
  r.Diagnostics.push_back({"pathPolicy", json::Value(std::move(pathPolicy))});
  r.Diagnostics.push_back({"preset", json::Value(std::move(presetObject))});
  r.RuleResults.push_back(
      {"tessal.stack-preset.accepted", "passed", "stack preset is deterministic and non-authoritative", {}});
  r.NonClaims = textList(presetNonClaims);
  return r;
}

}  // namespace corvane::stackpreset
