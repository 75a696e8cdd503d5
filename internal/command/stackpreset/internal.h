// The stored preset rows, shared by the package's files.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "internal/command/stackpreset/stackpreset.h"

namespace corvane::stackpreset {

struct preset {
  std::string_view ID;
  std::vector<std::string_view> ExpectedFiles;
  std::vector<std::string_view> PrimaryLanguages;
  std::string_view Purpose;
  std::vector<std::string_view> StarterEnvironmentClasses;
  std::vector<std::string_view> StarterProofLikePaths;
  std::vector<std::string_view> StarterWitnessKinds;
  std::vector<std::vector<std::string_view>> SuggestedCommandArgs;
};

// Returns the preset of `id`, or nullptr.
const preset* findPreset(std::string_view id);

// Returns the catalogue in its fixed order.
const std::vector<preset>& catalog();

// Returns fresh strings of `items`, in order.
std::vector<std::string> copyTexts(const std::vector<std::string_view>& items);

}  // namespace corvane::stackpreset
