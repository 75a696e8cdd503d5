// The adoption commands of the front door: `adopt plan` and
// `repository-inventory` (a bounded scan of a repository root, answered as the
// inventory record or as an adoption plan in JSON or labelled text), and the
// builders of `adoption-doctor`.
//
//   int code = runAdoptionFrontDoorCommand("adopt-plan",
//       {"--repo-root", ".", "--mode", "fresh", "--format", "text"}, out, err, caps);
//
// Neither command reads an input document or writes to the repository.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/app/app.h"
#include "internal/app/command_registry.h"
#include "internal/app/runners.h"
#include "internal/app/streams.h"
#include "internal/app/terminal_style.h"
#include "internal/command/adoptionplan/adoptionplan.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

struct adoptionFrontDoorArgs {
  std::string repositoryRoot;
  std::string mode;
  std::string stack;
  std::string format = "json";
  std::string color = "never";
  bool colorExplicit = false;
};

// Returns the parsed arguments after the route of "adopt-plan" or
// "repository-inventory". Throws the first refusal.
adoptionFrontDoorArgs parseAdoptionFrontDoorArgs(std::string_view commandID, const std::vector<std::string>& args);

// Returns the refusal for `flag` given as the last argument or with an empty value.
// Never fails.
errors::Error missingAdoptionFrontDoorValue(std::string_view flag);

// Returns the plan's text lines as terminal tokens: a label, then ": value\n"
// (or "\n" alone for an empty value).
terminalText adoptionPlanTerminalText(const std::vector<adoptionplan::TextLine>& lines);

// Returns the exit code of `adopt plan` or `repository-inventory`: parse, scan,
// build, then write JSON or text, or one diagnostic line and 1.
int runAdoptionFrontDoorCommand(std::string_view commandID, const std::vector<std::string>& args, Writer& out,
                                Writer& err, const PresentationCapabilities& capabilities);

// Returns the plain and envelope builders of `adoption-doctor`.
// Never fails.
agentEnvelopeBuilders adoptionDoctorCommandBuilders();

}  // namespace corvane::app
