// The workspace of an adopted repository: inspection, the project-origin
// snapshot and its relation graph, then the plan or the server.
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/command/requirementbrowser/workspace.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementgraph/requirementgraph.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::requirementbrowser {

// Builds the workspace view in a fixed order: check the options, inspect, take the snapshot, build
// the graph, render. Each stage feeds the next, and an errors::Error from the later four is
// replaced by a fixed message. The inspector is a parameter, so a caller can supply its own
// inspection.
PreparedProject PrepareProjectWithInspector(std::string_view root, const Options& options,
                                            const ProjectInspector& inspector) {
  Options admitted = AdmitServerAddress(options);
  // An empty view and "workspace" both pass, and the assignment below turns the empty one into
  // "workspace". Another view name, a proof scope, a local environment class or the
  // empty-environment policy flag is refused before the repository is inspected.
  if ((!admitted.view.empty() && admitted.view != "workspace") || !admitted.proofViewScope.empty() ||
      !admitted.localEnvironmentClasses.empty() || admitted.emptyLocalEnvironmentPolicy) {
    throw errors::Error("project browser does not accept alternate views or proof policies");
  }
  admitted.view = "workspace";
  if (root.empty()) throw errors::Error("view requires an explicit --repo-root");

  // The causes below stay out of the messages: they may quote repository
  // content, and `next` reports the project's state with its issue codes.
  projectstatus::Inspection inspection;
  try {
    inspection = inspector(root);
  } catch (const errors::Error& cause) {
    // Has to see the cause before the throw below, which drops it for a fixed message.
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("view could not inspect the project; use next with the same --repo-root");
  }
  // An inspection can return without throwing and still hold no project, so this check must
  // precede the dereference below.
  if (inspection.Project == nullptr) {
    throw errors::Error("view requires a complete admitted project; use next with the same --repo-root");
  }

  requirementcontext::Snapshot snapshot;
  try {
    snapshot = requirementcontext::FromProject(*inspection.Project, inspection.ManifestContentDigest);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("view could not prepare bounded project context");
  }
  // The inspection is not needed any more; the repository is not read again.
  inspection = projectstatus::Inspection{};

  // The project's relation graph, built from the same snapshot, is served by
  // the workspace's graph route.
  json::Value graph;
  // Must run while the snapshot is still whole: it is moved into the workspace further down.
  try {
    graph = requirementgraph::Build(json::Object{{"context", requirementcontext::SnapshotValue(snapshot)},
                                                 {"graphId", snapshot.CatalogID},
                                                 {"schemaVersion", requirementgraph::InputSchemaVersion}});
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("view could not prepare the project relation graph");
  }

  BuiltWorkspace built;
  try {
    // Copied before the call because C++ does not fix the order in which arguments are
    // initialized: reading CatalogID beside std::move(snapshot) could find it already moved from.
    const std::string workspaceID = snapshot.CatalogID;
    built = PrepareWorkspace(workspaceID, std::move(snapshot), std::nullopt, std::move(graph), internal::WorkspaceHTML);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("view could not prepare the project workspace");
  }
  // The admitted options travel with the view, so callers can use the checked values with
  // "workspace" filled in.
  return PreparedProject{RenderedView{"presentation_adapter", std::move(built.html), "tessal.requirement-workspace",
                                      std::move(built.session)},
                         std::move(admitted)};
}

PreparedProject PrepareProject(std::string_view root, const Options& options) {
  return PrepareProjectWithInspector(root, options, [](std::string_view at) {
    return projectstatus::InspectProject(repositorytransaction::Context{}, at);
  });
}

// Goes through the same preparation as the server, so it refuses the same options and projects.
json::Value BuildProjectPlan(std::string_view root, const Options& options) {
  PreparedProject prepared = PrepareProject(root, options);
  return RenderedPlan(prepared.view, prepared.options);
}

ServerHandle StartProjectServer(const StopSource& stop, std::string_view root, const Options& options) {
  PreparedProject prepared = PrepareProject(root, options);
  // Preparation is not given the stop source, so a stop requested meanwhile is first noticed here,
  // before the server starts.
  if (stop.Cancelled()) throw errors::Error("view cancelled before the server started");
  return StartRenderedServer(std::move(prepared.view), prepared.options);
}

// Hands back an errors::Error from startup as the return value; exceptions of other types still
// propagate.
std::optional<errors::Error> ServeProject(const StopSource& stop, std::string_view root, const Options& options,
                                          const OutputWriter& out) {
  ServerHandle handle;
  try {
    handle = StartProjectServer(stop, root, options);
  } catch (const errors::Error& e) {
    return e;
  }
  return ServeHandleWithOpener(stop, handle, options, out, OpenBrowser);
}

}  // namespace corvane::requirementbrowser
