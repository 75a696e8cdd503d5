// The in-memory requirement workspace that the data routes read: the admitted
// snapshot, its lookup index and anchors, and the workspace manifest. It is
// built once before serving and only read afterwards, shared by every request
// without copying.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/command/requirementbrowser/http.h"
#include "internal/command/requirementbrowser/requirementbrowser.h"
#include "internal/command/requirementbrowser/router.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementbrowser {

inline constexpr int64_t kWorkspaceProjectionSchemaVersion = 3;
inline constexpr int64_t kMaxWorkspaceLookupResponseBytes = 16777216;

// One selectable invariant: quotes of a handoff are code-point ranges of Text.
struct WorkspaceAnchor {
  std::string anchorID;  // "requirement:<id>:invariant"
  std::string jsonPointer;
  std::string requirementID;
  std::string sourceID;
  std::string sourceDigest;
  std::string text;
};

// One lookup row.
struct WorkspaceRequirement {
  WorkspaceAnchor anchor;
  requirementsourceadmission::Requirement requirement;
  std::string searchFields[4];  // lower-cased id, owner, invariant, premises
  std::string sourceID;
  std::shared_ptr<const std::vector<std::string>> sourceNonClaims;
};

struct WorkspaceLookupIndex {
  std::vector<WorkspaceRequirement> rows;  // by requirement id
  std::map<std::string, requirementspectree::Node, std::less<>> nodes;
  std::map<std::string, std::vector<std::string>, std::less<>> children;  // by display order, then id
  std::map<std::string, std::vector<std::string>, std::less<>> sourcesByNode;
  std::set<std::string, std::less<>> owners;
  std::set<std::string, std::less<>> lifecycleStates;
  std::string rootNodeID;
  std::map<std::string, requirementsourceadmission::NonClaimDefinitions, std::less<>> definitions;
};

struct WorkspaceSession {
  std::map<std::string, WorkspaceAnchor, std::less<>> anchors;
  std::optional<json::Value> diff;
  std::optional<json::Value> graph;
  json::Value manifest;
  WorkspaceLookupIndex lookup;
  requirementcontext::Snapshot snapshot;
  std::string snapshotID;
};

// A workspace built from an input document: the session and its page.
struct BuiltWorkspace {
  std::shared_ptr<const WorkspaceSession> session;
  std::string html;
};

// Admits a workspace input document (schema version 3) and prepares its
// session and page. Throws errors::Error.
BuiltWorkspace BuildWorkspace(const json::Value& raw);
// Admits a workspace input document as BuildWorkspace does and returns its page
// alone, without the session that only the data routes read. Throws errors::Error.
std::string AdmitWorkspacePage(const json::Value& raw);
// Prepares the session of an admitted snapshot; `page` builds the page text for
// the workspace id. Throws errors::Error.
BuiltWorkspace PrepareWorkspace(const std::string& workspaceID, requirementcontext::Snapshot snapshot,
                                std::optional<json::Value> diff, std::optional<json::Value> graph,
                                const std::function<std::string(const std::string&)>& page);

namespace internal {

// The page shell of a workspace: the escaped id in the title and heading, the
// capability placeholder once, the stylesheet and the main module script.
std::string WorkspaceHTML(const std::string& workspaceID);

// Builds the lookup index and the anchor map of a snapshot. Never fails.
WorkspaceLookupIndex BuildWorkspaceLookupIndex(const requirementcontext::Snapshot& snapshot,
                                               std::map<std::string, WorkspaceAnchor, std::less<>>& anchors);
// The eleven-key JSON row of a lookup row.
json::Object RequirementRowValue(const WorkspaceRequirement& row);
// The anchor object a row and a handoff annotation carry.
json::Object AnchorValue(const WorkspaceAnchor& anchor);

// Sizes of definition objects already encoded, keyed by source and non-claim id.
using DefinitionSizeCache = std::map<std::pair<std::string, std::string>, int64_t>;
// The non-claim support list of the rows at `positions` and its exact compact
// length. Throws errors::Error.
json::List NonClaimSupport(const WorkspaceLookupIndex& index, const std::vector<size_t>& positions,
                           DefinitionSizeCache& cache, int64_t& size);

struct ProjectionQuery {
  int64_t edgeOffset = 0;
  int64_t maxEdges = 2048;
  int64_t maxRecords = 256;
  int64_t offset = 0;
};
// Admits a paging query; `raw` is null for an absent one. Throws errors::Error.
ProjectionQuery AdmitProjectionQuery(const json::Value* raw);
int64_t NonNegativeJSONInteger(const json::Value& raw, std::string_view context);
int64_t PositiveJSONInteger(const json::Value& raw, std::string_view context);

// The bounded page of rows that Encode turns into an answer.
struct WorkspaceProjection {
  json::Object value;
  std::string state;  // "complete" or "partial_with_omissions"
  std::map<std::string, int64_t> encodedArrayBytes;
};
// A page of `count` candidate rows. `projection(n)` describes the answer for
// the first n rows of the window: its value holds an empty list under
// `rowsKey`, where Encode puts the rows, so that adding a row never copies the
// rows taken before.
struct WorkspacePage {
  int64_t count = 0;
  int64_t offset = 0;
  int64_t limit = 1;
  std::string rowsKey;
  std::function<json::Object(int64_t)> row;
  std::function<WorkspaceProjection(int64_t rows)> projection;
};
// Returns the compact answer bytes holding as many rows from the offset as fit
// in `limitBytes`. Throws errors::Error.
std::string Encode(const WorkspacePage& page, const std::string& requestID, const std::string& snapshotID,
                   int64_t limitBytes);

struct WorkspaceLookupQuery {
  ProjectionQuery page;
  std::string searchText;
  std::string nodeID;
  std::string ownerID;
  std::string lifecycleState;
};
WorkspaceLookupQuery AdmitWorkspaceLookupQuery(const json::Value* raw, const WorkspaceLookupIndex& index);
std::vector<size_t> MatchingRequirements(const WorkspaceLookupIndex& index, const WorkspaceLookupQuery& query);
WorkspacePage WorkspaceRequirementPage(std::shared_ptr<const WorkspaceSession> session, std::vector<size_t> matches,
                                       const ProjectionQuery& query);
WorkspacePage WorkspaceLookupPage(std::shared_ptr<const WorkspaceSession> session, const WorkspaceLookupQuery& query);
WorkspacePage WorkspaceCoveragePage(std::shared_ptr<const WorkspaceSession> session, const WorkspaceLookupQuery& query);

struct WorkspaceNavigationQuery {
  std::string parentNodeID;
  int64_t offset = 0;
  int64_t maxRecords = 64;
};
WorkspaceNavigationQuery AdmitWorkspaceNavigationQuery(const json::Value* raw, const WorkspaceLookupIndex& index);
WorkspacePage WorkspaceNavigationPage(std::shared_ptr<const WorkspaceSession> session,
                                      const WorkspaceNavigationQuery& query);

// A window over the session's diff or graph: the fragment and its state.
struct ProjectionWindow {
  json::Object fragment;
  std::string state;  // "complete" or "partial_with_omissions"
};
// The changes from the query's offset, at most maxRecords of them.
ProjectionWindow DiffWindow(const json::Value& diff, const ProjectionQuery& query);
// The nodes from the query's offset (at most maxRecords), the window of their
// incident edges, the far ends of those edges and the references they hold.
ProjectionWindow GraphWindow(const json::Value& graph, const ProjectionQuery& query);
// Throws unless the admitted graph's specification and proof planes hold
// exactly the snapshot's spec nodes, requirements and proof bindings.
void ValidateGraphSnapshotClosure(const requirementcontext::Snapshot& snapshot, const json::Value& graph);

// Thrown by AnswerWorkspaceRequest when the session has no coverage, diff or
// graph for the route; the route answers 404 then.
struct WorkspaceProjectionMissing {};

// Answers one admitted data request (the request object holds `query`,
// `requestId` and `snapshotId`) with the JSON bytes. Throws errors::Error for a
// request it refuses.
std::string AnswerWorkspaceRequest(const std::shared_ptr<const WorkspaceSession>& session, APIKind kind,
                                   const json::Object& request);

// Builds the "submitted" question packet of a handoff request. Throws errors::Error.
json::Object BuildHandoffPacket(HttpRequest& req, const WorkspaceSession& session);
// The same for a body already read (at most 1 MiB).
json::Object BuildHandoffPacketFromBody(std::string_view body, const WorkspaceSession& session);

}  // namespace internal
}  // namespace corvane::requirementbrowser
