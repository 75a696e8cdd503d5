/*
 * Turns a raw argument list into counts, presence marks and values, then tests these against the
 * rules a command descriptor declares. The validators never see the raw list: they ask through
 * count, has and valuesOf, so the arguments must be classified with the same descriptor first.
 * Whether a flag swallows the argument after it is decided by one table of valueless flags, on
 * which the later checks depend. Violations leave as errors::Error.
 */
#include "internal/app/flag_constraints.h"

#include <algorithm>
#include <array>

#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

// A flag missing from this table is taken to have a value. If a new switch were left out,
// `--new-switch --input x` would store "--input" as its value, and --input would count as absent.
// The array size has to grow with the list.
constexpr std::array<std::string_view, 12> kValuelessFlags = {
    "-h",
    "--help",
    "--list",
    "--open",
    "--serve",
    "--verify",
    "--stack-diverse",
    "--agent-envelope",
    "--contract-envelope",
    "--normalized-inventory",
    "--materialization-manifest",
    "--empty-local-environment-policy",
};

// Gives valuesOf something to refer to when a flag has no entry; a local empty vector would
// dangle.
const std::vector<std::string> kNoValues;

// "[a b c]": a list as the constraint messages print it.
template <typename List>
std::string bracketed(const List& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += list[i];
  }
  out += ']';
  return out;
}

}  // namespace

// Looks up with find rather than operator[], so asking about an absent flag adds no entry and
// works on a const object.
int descriptorArguments::count(std::string_view flag) const {
  auto it = counts.find(flag);
  return it == counts.end() ? 0 : it->second;
}

bool descriptorArguments::has(std::string_view flag) const {
  auto it = present.find(flag);
  return it != present.end() && it->second;
}

// The reference points into this object's map, or to the shared empty list, so it must not outlive
// the object.
const std::vector<std::string>& descriptorArguments::valuesOf(std::string_view flag) const {
  auto it = values.find(flag);
  return it == values.end() ? kNoValues : it->second;
}

// Unknown names also return true. The classifier therefore asks allowsFlag first and calls this
// only for flags the descriptor permits.
bool flagRequiresValue(std::string_view flag) {
  return std::find(kValuelessFlags.begin(), kValuelessFlags.end(), flag) == kValuelessFlags.end();
}

descriptorArguments classifyDescriptorArguments(const commandDescriptor& descriptor,
                                                const std::vector<std::string>& args) {
  descriptorArguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help flags are recorded before the descriptor is consulted, so they never set `unexpected`,
    // even for a command that does not list them.
    if (arg == "--help" || arg == "-h") {
      out.present[arg] = true;
      ++out.counts[arg];
      continue;
    }
    // Only this one argument is skipped. After an unknown `--bogus`, a following `--format json`
    // is still classified as usual, while a plain word after it is unexpected too.
    if (!descriptor.allowsFlag(arg)) {
      out.unexpected = true;
      continue;
    }
    out.present[arg] = true;
    ++out.counts[arg];
    // A value flag in last place is marked present but gets no value, so has() is true while
    // valuesOf() is empty. Otherwise the next argument is taken whatever it looks like, and
    // skipping it keeps it from being read as a flag.
    if (flagRequiresValue(arg) && i + 1 < args.size()) {
      out.values[arg].push_back(args[i + 1]);
      ++i;
    }
  }
  return out;
}

errors::Error flagChoiceError(std::string_view flag, const descriptorTextList& values) {
  std::string joined;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += values[i];
  }
  return errors::Error(errors::Format("%s requires one of: %s", {flag, joined}));
}

// Reports one violation only, so the order of the blocks decides which message a user sees; moving
// a block changes the output for arguments that break several rules.
void validateFlagConstraints(const commandDescriptor& d, const descriptorArguments& args) {
  const std::string route = commandroute::Text(d.routeTokens);
  for (const auto& flag : d.singleOccurrenceFlags) {
    if (args.count(flag) > 1) errors::Fail("%s may be specified only once", {flag});
  }
  // Walks the descriptor's flag order, not the command line's: with two bad values, the flag
  // listed first in the descriptor is reported. A flag with no choices list takes any value.
  for (const auto& flag : d.allowedFlags) {
    const descriptorTextList* choices = d.choicesFor(flag);
    if (choices == nullptr) continue;
    for (const auto& value : args.valuesOf(flag)) {
      if (!contains(*choices, value)) throw flagChoiceError(flag, *choices);
    }
  }
  // Tests presence only; a trailing --input with no value passes here.
  if (d.input == commandInputMode::required && !args.has("--input")) {
    errors::Fail("%s requires --input <path|->", {route});
  }
  for (const auto& flag : d.requiredFlags) {
    if (!args.has(flag)) errors::Fail("%s requires %s", {route, flag});
  }
  for (const auto& group : d.exactlyOneOfFlagGroups) {
    // Counts distinct flags of the group, not occurrences: giving one flag twice still makes n 1.
    size_t n = std::count_if(group.begin(), group.end(), [&](std::string_view f) { return args.has(f); });
    if (n != 1) errors::Fail("%s requires exactly one of %s", {route, bracketed(group)});
  }
  for (const auto& group : d.atMostOneOfFlagGroups) {
    size_t n = std::count_if(group.begin(), group.end(), [&](std::string_view f) { return args.has(f); });
    if (n > 1) errors::Fail("%s permits at most one of %s", {route, bracketed(group)});
  }
  for (const auto& req : d.flagPresenceRequirements) {
    if (!args.has(req.Flag)) continue;
    for (const auto& flag : req.RequiredFlags) {
      if (!args.has(flag)) errors::Fail("%s %s requires %s", {route, req.Flag, flag});
    }
    // A needed value is met when any occurrence of the flag carries it, since all its values are
    // searched.
    for (const auto& need : req.RequiredFlagValues) {
      if (!contains(args.valuesOf(need.Flag), need.Value)) {
        errors::Fail("%s %s requires %s %s", {route, req.Flag, need.Flag, need.Value});
      }
    }
  }
  // Like the block above, but triggered by a particular value: the rule applies once any
  // occurrence of req.Flag has req.Value.
  for (const auto& req : d.flagValueRequirements) {
    if (!contains(args.valuesOf(req.Flag), req.Value)) continue;
    for (const auto& flag : req.RequiredFlags) {
      if (!args.has(flag)) errors::Fail("%s %s %s requires %s", {route, req.Flag, req.Value, flag});
    }
    for (const auto& need : req.RequiredFlagValues) {
      if (!contains(args.valuesOf(need.Flag), need.Value)) {
        errors::Fail("%s %s %s requires %s %s", {route, req.Flag, req.Value, need.Flag, need.Value});
      }
    }
  }
}

void validateJSONLayoutUse(const commandDescriptor& d, const descriptorArguments& args, bool explicitLayout) {
  if (!explicitLayout) return;
  if (!contains(d.outputModes, "json")) errors::Fail("--json-layout is valid only for JSON command output");
  if ((d.name == "requirement-browser-server" || d.name == "view") && args.has("--serve")) {
    errors::Fail("--json-layout is invalid when %s serves a browser session", {d.name});
  }
  // Without --format the loop has nothing to check, so a command with JSON output accepts the
  // layout flag on its own.
  for (const auto& value : args.valuesOf("--format")) {
    if (value != "json") errors::Fail("--json-layout is valid only with --format json");
  }
}

}  // namespace corvane::app
