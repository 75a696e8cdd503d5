// The command family catalogue: every command grouped into one family for
// navigation, and the texts of "help families" and "help family <family-id>".
//
// The grouping changes neither routing nor what a command may do.
//
//   std::string all = commandFamiliesUsageWithRenderer(renderer);
//   std::string one = commandFamilyUsageWithRenderer("adoption-lifecycle", renderer);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"

namespace corvane::app {

struct commandFamily {
  std::string ID;
  std::string Label;
  std::string Purpose;
  std::vector<std::string> Commands;  // command ids, ascending
};

struct commandFamilyCatalog {
  std::string CatalogID;
  std::vector<commandFamily> Families;
  std::vector<std::string> HelpForms;
  std::vector<std::string> NonClaims;
  std::vector<std::string> ReservedHelpOperands;
  int64_t SchemaVersion = 0;
};

// Returns a fresh copy of the catalogue record.
commandFamilyCatalog generatedCommandFamilyCatalog();

// Returns the text of "help families": every family with its label, purpose and
// the command line that shows it.
std::string commandFamiliesUsageWithRenderer(const cliexec::Renderer& renderer);

// Returns the text of "help family <familyID>". Throws "unsupported command
// family" for an unknown id (compared byte for byte).
std::string commandFamilyUsageWithRenderer(std::string_view familyID, const cliexec::Renderer& renderer);

}  // namespace corvane::app
