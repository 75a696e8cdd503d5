// Rows of the command families "repository-facts-and-scanning",
// "release-artifact-consumption", "deployment-and-readiness" and
// "migration-and-retirement".
#include "internal/app/command_descriptors.h"

namespace corvane::app {
namespace {

using S = commandScopeClass;
constexpr commandInputMode kRequired = commandInputMode::required;

commandDescriptor plainRow(std::string_view name) {
  return command(name, kRequired, {"--input", "--input-pointer"}, {"json"});
}

}  // namespace

void appendRepositoryReleaseRows(std::vector<commandDescriptor>& rows) {
  // repository-facts-and-scanning
  rows.push_back(plainRow("repo-profile-admission"));
  rows.push_back(command("repository-inventory", commandInputMode::none, {"--repo-root"}, {"json"},
                         withRunner(commandRunner::adoption_front_door), withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--repo-root"), withSingleOccurrenceFlags("--repo-root")));
  rows.push_back(plainRow("secret-scan"));
  rows.push_back(plainRow("text-policy"));
  rows.push_back(command("typescript-public-api-surfaces", kRequired, {"--input", "--input-pointer", "--repo-root"},
                         {"json"}, withRunner(commandRunner::typescript_public_api_surfaces),
                         withScopeClass(S::explicit_filesystem_scan), withRequiredFlags("--repo-root")));
  rows.push_back(plainRow("workspace-manifest-facts"));

  // release-artifact-consumption
  rows.push_back(plainRow("external-consumer"));
  rows.push_back(plainRow("registry-consumer"));
  rows.push_back(plainRow("registry-consumer-proof-input-compose"));
  rows.push_back(plainRow("release-authority"));

  // deployment-and-readiness
  rows.push_back(plainRow("branch-authority"));
  rows.push_back(plainRow("completion-criteria"));
  rows.push_back(plainRow("deployment-evidence-admission"));
  rows.push_back(plainRow("readiness-closeout"));

  // migration-and-retirement
  rows.push_back(plainRow("migration-parity-admission"));
  rows.push_back(plainRow("migration-plan"));
}

}  // namespace corvane::app
