// The built-in stack presets: six starter profiles for common repository shapes.
//
// A preset names files such a repository is expected to hold, its primary
// languages, starter environment classes, proof-like path globs, witness kinds
// and a few suggested commands. Presets are suggestions only; nothing treats
// a preset's file list as complete or binding. No operation reads the
// repository, the environment or any file, and every operation hands out
// fresh copies of the catalogue's lists.
//
//   if (!stackpreset::IsPresetID(id)) ...
//   auto [hint, found] = stackpreset::PlanningHintFor("python_service");
//   report::Record r = stackpreset::BuildWithRenderer("python_service", renderer);
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::stackpreset {

// A whole preset with its suggested commands spelled for one launcher.
struct Profile {
  std::vector<std::string> ExpectedFiles;
  std::vector<std::string> PrimaryLanguages;
  std::string Purpose;
  std::vector<std::string> StarterEnvironmentClasses;
  std::vector<std::string> StarterProofLikePaths;
  std::vector<std::string> StarterWitnessKinds;
  std::vector<std::string> SuggestedCommands;
  bool operator==(const Profile&) const = default;
};

// The short projection of a preset that an adoption plan embeds.
struct PlanningHint {
  std::string PresetID;
  std::vector<std::string> PrimaryLanguages;
  std::vector<std::string> StarterEnvironmentClasses;
  std::vector<std::string> StarterWitnessKinds;

  // Returns the object {presetId, primaryLanguages, starterEnvironmentClasses,
  // starterWitnessKinds}, lists in stored order.
  json::Value JSONValue() const;
  bool operator==(const PlanningHint&) const = default;
};

// Returns the six preset ids in their fixed order.
// Never fails.
std::vector<std::string> IDs();

// Returns true when `id` is exactly one of the six ids.
// Never fails.
bool IsPresetID(std::string_view id);

// Returns the profile of `id` with its suggested commands rendered by
// `renderer`, and true; an empty profile and false for an unknown id.
std::pair<Profile, bool> ProfileForWithRenderer(std::string_view id, const cliexec::Renderer& renderer);

// Returns ProfileForWithRenderer with the default launcher profile.
// Never fails.
std::pair<Profile, bool> ProfileFor(std::string_view id);

// Returns the planning hint of `id` and true; an empty hint and false for an
// unknown id.
std::pair<PlanningHint, bool> PlanningHintFor(std::string_view id);

// Returns the hint when `raw` is exactly the hint PlanningHintFor gives for
// its presetId. Throws the first admission failure.
PlanningHint AdmitPlanningHint(const json::Value& raw);

// Returns the `stack-preset` report of `id`. Throws "--preset requires one of:
// %s" for an unknown id.
report::Record BuildWithRenderer(std::string_view id, const cliexec::Renderer& renderer);

// Returns the six ids joined by ", ", as the refusals list them.
// Never fails.
std::string JoinedIDs();

}  // namespace corvane::stackpreset
