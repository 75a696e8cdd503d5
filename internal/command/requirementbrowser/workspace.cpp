// The workspace data answers.
#include "internal/command/requirementbrowser/workspace.h"

#include "internal/kernel/errors/errors.h"

namespace corvane::requirementbrowser::internal {

std::string AnswerWorkspaceRequest(const WorkspaceSession&, APIKind, const json::Object&) {
  throw errors::Error("requirement workspace data is not available");
}

json::Object BuildHandoffPacket(HttpRequest&, const WorkspaceSession&) {
  throw errors::Error("handoff is not available");
}

}  // namespace corvane::requirementbrowser::internal
