// The texts of "help families" and "help family <family-id>".
#include "internal/app/command_family_catalog.h"

#include "internal/app/command_descriptors.h"
#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

// Renders the command family catalogue as help text, either all families or one family with its
// commands. Both functions build a fresh catalogue, append to a local string and let the renderer
// spell the command lines. The single-family text also resolves each command id through the
// descriptor table, so an id missing there fails the whole call with no partial text.
std::string commandFamiliesUsageWithRenderer(const cliexec::Renderer& renderer) {
  std::string out = "Command families:\n";
  for (const commandFamily& family : generatedCommandFamilyCatalog().Families) {
    out += errors::Format("  %s\t%s\n", {family.ID, family.Label});
    out += "    " + family.Purpose + "\n";
    out += "    " + renderer.DisplayCommand({"help", "family", family.ID}) + "\n";
  }
  return out;
}

std::string commandFamilyUsageWithRenderer(std::string_view familyID, const cliexec::Renderer& renderer) {
  // Kept in a named local because found points into its Families, so it must stay alive and
  // unmodified until the return.
  const commandFamilyCatalog catalog = generatedCommandFamilyCatalog();
  const commandFamily* found = nullptr;
  for (const commandFamily& family : catalog.Families) {
    if (family.ID == familyID) found = &family;
  }
  if (found == nullptr) errors::Fail("unsupported command family");
  std::string out = "Command family:\n";
  out += "  ID: " + found->ID + "\n";
  out += "  Label: " + found->Label + "\n";
  out += "  Purpose: " + found->Purpose + "\n";
  out += "\nCommands:\n";
  for (const std::string& id : found->Commands) {
    std::optional<commandDescriptor> d = findCommandDescriptor(id);
    if (!d) errors::Fail("command family contains an unsupported command");
    // Built from the route tokens, not from the id: tokens {"a", "b"} give {"help", "a", "b"}.
    std::vector<std::string> helpArgs = {"help"};
    helpArgs.insert(helpArgs.end(), d->routeTokens.begin(), d->routeTokens.end());
    out += "  " + commandroute::Text(d->routeTokens) + "\n";
    out += "    " + renderer.DisplayCommand(helpArgs) + "\n";
  }
  return out;
}

}  // namespace corvane::app
