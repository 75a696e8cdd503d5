// Classification of a command's arguments against its descriptor and the
// check of its declarative flag constraints.
//
// Before a runner parses its arguments, the dispatcher classifies them (which
// allowed flags occurred, how often, with which values) and checks the
// descriptor's constraints in a fixed order; the first violation is thrown as
// one errors::Error. Arguments no allowed flag names only set `unexpected`: the
// runner's own parser refuses them.
//
//   descriptorArguments a = classifyDescriptorArguments(d, {"--repo-root", ".", "--format", "json"});
//   validateFlagConstraints(d, a);          // throws the first violation
//   validateJSONLayoutUse(d, a, explicitLayout);
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/command_descriptors.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

// The classified arguments of one invocation; a missing entry reads as 0, false
// or an empty list.
struct descriptorArguments {
  std::map<std::string, int, std::less<>> counts;
  std::map<std::string, bool, std::less<>> present;
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  bool unexpected = false;  // some argument was neither an allowed flag nor a flag's value

  // Returns the number of occurrences of `flag`.
  int count(std::string_view flag) const;
  // Returns true when `flag` occurred.
  bool has(std::string_view flag) const;
  // Returns the values given after the occurrences of `flag`, in order.
  const std::vector<std::string>& valuesOf(std::string_view flag) const;
};

// Returns true unless `flag` is one of the twelve flags that never take a value.
bool flagRequiresValue(std::string_view flag);

// Returns the classification of `args` (the arguments after the route). Never fails.
descriptorArguments classifyDescriptorArguments(const commandDescriptor& descriptor,
                                                const std::vector<std::string>& args);

// Returns the error "%s requires one of: %s" for a flag and its permitted values.
errors::Error flagChoiceError(std::string_view flag, const std::vector<std::string>& values);

// Returns normally when the classified arguments meet every constraint of the
// descriptor; throws the first violation in the fixed order of the checks.
void validateFlagConstraints(const commandDescriptor& descriptor, const descriptorArguments& args);

// Returns normally when an explicit --json-layout fits the command: JSON output,
// no browser session served, no --format other than json. Throws otherwise.
void validateJSONLayoutUse(const commandDescriptor& descriptor, const descriptorArguments& args, bool explicitLayout);

}  // namespace corvane::app
