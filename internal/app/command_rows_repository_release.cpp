// Rows of the command families "repository-facts-and-scanning",
// "release-artifact-consumption", "deployment-and-readiness" and
// "migration-and-retirement".
#include <utility>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/command/branchauthority/branchauthority.h"
#include "internal/command/completioncriteria/completioncriteria.h"
#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"
#include "internal/command/externalconsumer/externalconsumer.h"
#include "internal/command/migrationparityadmission/migrationparityadmission.h"
#include "internal/command/migrationplan/migrationplan.h"
#include "internal/command/readinesscloseout/readinesscloseout.h"
#include "internal/command/registryconsumer/registryconsumer.h"
#include "internal/command/registryconsumerinputcompose/registryconsumerinputcompose.h"
#include "internal/command/releaseauthority/releaseauthority.h"
#include "internal/command/repoprofileadmission/repoprofileadmission.h"
#include "internal/command/secretscan/secretscan.h"
#include "internal/command/textpolicy/textpolicy.h"
#include "internal/command/workspacemanifestfacts/workspacemanifestfacts.h"

namespace corvane::app {
namespace {

using S = commandScopeClass;

}  // namespace

void appendRepositoryReleaseRows(std::vector<commandDescriptor>& rows) {
  // repository-facts-and-scanning
  rows.push_back(plainRow("repo-profile-admission", withBuilder(&reportBuilder<&repoprofileadmission::Build>),
                          withStreamingWriter(&repoprofileadmission::Write)));
  rows.push_back(command("repository-inventory", commandInputMode::none, {"--repo-root"}, {"json"},
                         withRunner(commandRunner::adoption_front_door), withScopeClass(S::explicit_filesystem_scan),
                         withRequiredFlags("--repo-root"), withSingleOccurrenceFlags("--repo-root")));
  rows.push_back(plainRow("secret-scan", withBuilder(&reportBuilder<&secretscan::Build>),
                          // Findings grow with the lines of the inventory: written as they
                          // are made, each is held as a line number, not as a value.
                          withStreamingWriter(&secretscan::Write)));
  rows.push_back(plainRow("text-policy", withBuilder(&reportBuilder<&textpolicy::Build>)));
  rows.push_back(command("typescript-public-api-surfaces", kRequired, {"--input", "--input-pointer", "--repo-root"},
                         {"json"}, withRunner(commandRunner::typescript_public_api_surfaces),
                         withScopeClass(S::explicit_filesystem_scan), withRequiredFlags("--repo-root")));
  rows.push_back(plainRow("workspace-manifest-facts",
                          withBuilder(&outputWithExitBuilder<&workspacemanifestfacts::Build>),
                          withStreamingWriter(&workspacemanifestfacts::Write)));

  // release-artifact-consumption
  rows.push_back(plainRow("external-consumer", withBuilder(&reportBuilder<&externalconsumer::Build>)));
  rows.push_back(plainRow("registry-consumer", withBuilder(&reportBuilder<&registryconsumer::Build>)));
  rows.push_back(plainRow("registry-consumer-proof-input-compose",
                          withBuilder(&outputWithExitBuilder<&registryconsumerinputcompose::Build>)));
  rows.push_back(plainRow("release-authority", withBuilder(&reportBuilder<&releaseauthority::Build>)));

  // deployment-and-readiness
  rows.push_back(plainRow("branch-authority", withBuilder(&reportBuilder<&branchauthority::Build>)));
  rows.push_back(plainRow("completion-criteria", withBuilder(&reportBuilder<&completioncriteria::Build>),
                          // Each criterion's record is listed twice: written from the
                          // admitted criterion, not held as two values.
                          withStreamingWriter(&completioncriteria::Write)));
  rows.push_back(
      plainRow("deployment-evidence-admission", withBuilder(&reportBuilder<&deploymentevidenceadmission::Build>)));
  rows.push_back(plainRow("readiness-closeout", withBuilder(&reportBuilder<&readinesscloseout::Build>),
                          // Every rule repeats the environment preconditions: written
                          // from the one admitted list, not held once per rule.
                          withStreamingWriter(&readinesscloseout::Write)));

  // migration-and-retirement
  rows.push_back(plainRow("migration-parity-admission", withBuilder(&reportBuilder<&migrationparityadmission::Build>),
                          // An admitted record's lists are listed twice: written from
                          // the record, not held as two values.
                          withStreamingWriter(&migrationparityadmission::Write)));
  rows.push_back(plainRow("migration-plan", withBuilder(&outputWithExitBuilder<&migrationplan::Build>),
                          // A blocked plan's record is several times its input; written from
                          // the admitted input, it is never held whole as a tree of values.
                          withStreamingWriter(&readingStream<&migrationplan::Write>)));
}

}  // namespace corvane::app
