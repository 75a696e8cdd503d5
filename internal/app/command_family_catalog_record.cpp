// The command family catalogue record: the generated family rows and the fixed
// texts around them.
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/app/command_family_catalog.h"
#include "internal/app/command_family_catalog_generated.h"

namespace corvane::app {

// Builds a new catalogue by value on each call and copies the row views into owned strings, so a
// caller may change its copy without touching the table.
commandFamilyCatalog generatedCommandFamilyCatalog() {
  commandFamilyCatalog catalog;
  catalog.CatalogID = "tessal.command-families.v1";
  for (std::size_t i = 0; i < familytable::kFamilyCount; ++i) {
    const familytable::familyRow& row = familytable::kFamilies[i];
    // The command list starts empty and is filled in row order. The ascending order of the ids is
    // carried over from the row, and nothing here sorts or checks it.
    commandFamily family{std::string(row.id), std::string(row.label), std::string(row.purpose), {}};
    for (std::string_view id : row.commands) family.Commands.emplace_back(id);
    catalog.Families.push_back(std::move(family));
  }
  // These forms hold no program name, because the help puts the launcher prefix in front of each.
  catalog.HelpForms = {"help families", "help family <family-id>"};
  catalog.NonClaims = {
      "Command families do not change leaf command dispatch or execution authority.",
      "Command families do not infer which command a caller should execute.",
      "Command families group the public command inventory for navigation only.",
  };
  catalog.ReservedHelpOperands = {"families", "family"};
  catalog.SchemaVersion = 1;
  return catalog;
}

}  // namespace corvane::app
