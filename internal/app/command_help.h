// The texts a person or an agent reads before running a command: the usage
// line of each command, the top-level usage, and the per-command help.
//
// All are pure functions of a descriptor (or of the whole table) and the
// launcher renderer; they read nothing else and never fail. Usage lines always
// begin with `corvane`; every copyable command line is spelled through the
// renderer.
//
//   std::string line = commandUsageLine(descriptor);
//   std::string help = commandUsageWithRenderer(descriptor, renderer);
#pragma once

#include <string>
#include <string_view>

#include "internal/app/command_descriptors.h"
#include "internal/kernel/cliexec/cliexec.h"

namespace corvane::app {

// Returns the one-line usage of a command, starting with "corvane".
std::string commandUsageLine(const commandDescriptor& descriptor);

// Returns the usage line with its leading "corvane" replaced by the launcher prefix.
std::string installedCommandUsageLineWithRenderer(const commandDescriptor& descriptor,
                                                  const cliexec::Renderer& renderer);

// Returns the top-level usage: every command's usage line in table order.
std::string usageWithRenderer(const cliexec::Renderer& renderer);

// Returns the per-command help of a command.
std::string commandUsageWithRenderer(const commandDescriptor& descriptor, const cliexec::Renderer& renderer);

// Returns the input guide that the help of the command embeds (from its row's
// help extras), ending with one line feed, or the empty text for a command
// without one.
std::string commandInputGuide(const commandDescriptor& descriptor, const cliexec::Renderer& renderer);

// Returns the front door's own guide, that of capability-map-admission.
std::string capabilityInputGuide(const cliexec::Renderer& renderer);

// Returns whether the argument asks for help ("--help" or "-h").
inline bool isHelpFlag(std::string_view arg) { return arg == "--help" || arg == "-h"; }

}  // namespace corvane::app
