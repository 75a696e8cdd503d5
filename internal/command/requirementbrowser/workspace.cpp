// The workspace input, its session and manifest, and the data answers.
#include "internal/command/requirementbrowser/workspace.h"

#include <charconv>

#include "internal/command/requirementdiff/requirementdiff.h"
#include "internal/command/requirementgraph/requirementgraph.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser {
namespace {

// True when `raw` is an object whose `schemaVersion` is the canonical integer `want`.
bool HasVersion(const json::Value* raw, int64_t want) {
  // Taking a pointer lets a caller pass the result of Find straight in. An absent member, a
  // non-object and a wrong version all come back as plain false, and the caller words the error.
  if (raw == nullptr || !raw->IsObject()) return false;
  const json::Value* v = raw->Find("schemaVersion");
  return v != nullptr && admit::JSONNumberEquals(*v, want);
}

// An explicit JSON null counts as absent, so `"graphInput": null` gives the same workspace as
// leaving the member out.
bool Present(const json::Value* v) { return v != nullptr && !v->IsNull(); }

// The set already iterates in ascending byte order without duplicates, so the list needs no sort
// and is the same for the same contents.
json::List SortedSet(const std::set<std::string, std::less<>>& set) {
  return admit::StringSliceToAny(std::vector<std::string>(set.begin(), set.end()));
}

// A workspace input admitted up to its session's lookup index, which cannot fail.
struct admittedWorkspace {
  std::string workspaceID;
  requirementcontext::Snapshot snapshot;
  // These hold what the diff and graph builders returned, not the raw inputs. They stay empty when
  // the input is absent or null, and sessionOf still has to admit them against the snapshot.
  std::optional<json::Value> diff, graph;
};

// With `toCheck`, the snapshot is admitted for its checks alone: neither its
// canonical projections nor its coverage record are kept.
admittedWorkspace admitWorkspace(const json::Value& raw, bool toCheck = false) {
  // The version checks on the nested documents run before the snapshot, diff or graph is built, so
  // a document with an outdated part is refused before the larger work starts.
  if (!raw.IsObject()) throw errors::Error("requirement browser workspace input must be an object");
  admit::KnownKeys(raw.AsObject(), {"context", "diffInput", "graphInput", "schemaVersion", "workspaceId"},
                   "requirement browser workspace input");
  if (!HasVersion(&raw, 3)) throw errors::Error("requirement browser workspace schemaVersion must be 3");
  // This also refuses a missing or null context, which is why the code further down may
  // dereference Find("context") without a test of its own.
  if (!HasVersion(raw.Find("context"), 4)) {
    throw errors::Error("requirement browser workspace requires context schemaVersion 4");
  }
  const json::Value* diff = raw.Find("diffInput");
  const json::Value* graph = raw.Find("graphInput");
  if (Present(diff) && !HasVersion(diff, 3)) {
    throw errors::Error("requirement browser workspace requires diffInput schemaVersion 3");
  }
  if (Present(graph)) {
    if (!HasVersion(graph, 3)) throw errors::Error("requirement browser workspace graphInput schemaVersion must be 3");
    // The graph input carries a context of its own, so its version is checked apart from the
    // workspace's. That both describe the same snapshot is checked later, in sessionOf.
    if (!HasVersion(graph->Find("context"), 4)) {
      throw errors::Error("requirement browser workspace requires graphInput context schemaVersion 4");
    }
  }
  admittedWorkspace out;
  // An absent id goes in as a default-constructed value, so RuleID judges a missing id and a
  // malformed one through the same call.
  out.workspaceID = admit::RuleID(raw.Find("workspaceId") ? *raw.Find("workspaceId") : json::Value(),
                                  "requirement browser workspaceId");
  const json::Value& context = *raw.Find("context");
  out.snapshot =
      toCheck ? requirementcontext::AdmitSnapshotToCheck(context) : requirementcontext::AdmitSnapshot(context);
  // The diff is built before the graph, so a bad diff input is reported first.
  if (Present(diff)) out.diff = requirementdiff::Build(*diff);
  if (Present(graph)) out.graph = requirementgraph::Build(*graph);
  return out;
}

// A session holding the admitted diff and graph outputs of the snapshot.
std::shared_ptr<WorkspaceSession> sessionOf(const requirementcontext::Snapshot& snapshot,
                                            std::optional<json::Value> diff, std::optional<json::Value> graph) {
  // Yields no value when the output is not an object, lacks the key or holds something other than
  // a string. An empty optional compares unequal to every string, so the checks below report those
  // cases as a mismatch too.
  auto snapshotIDOf = [](const json::Value& output, std::string_view key) {
    const json::Value* v = output.IsObject() ? output.Find(key) : nullptr;
    return v != nullptr && v->IsString() ? std::optional<std::string>(v->AsString()) : std::nullopt;
  };
  auto session = std::make_shared<WorkspaceSession>();
  if (diff) {
    // Ties the diff to the snapshot being served: its current side must be this very snapshot. A
    // diff between snapshots A and B is accepted in a workspace whose context is B, and refused in
    // one whose context is A.
    if (snapshotIDOf(*diff, "currentSnapshotId") != snapshot.SnapshotID) {
      throw errors::Error("requirement browser diff input current context must equal workspace context");
    }
    // The session keeps the value AdmitOutput returns, not the builder's output, so DiffWindow and
    // GraphWindow read an admitted form.
    session->diff = requirementdiff::AdmitOutput(*diff, snapshot.SnapshotID);
  }
  if (graph) {
    if (snapshotIDOf(*graph, "snapshotId") != snapshot.SnapshotID) {
      throw errors::Error("requirement browser graph input context must equal workspace context");
    }
    session->graph = requirementgraph::AdmitOutput(*graph, snapshot.SnapshotID);
    // Runs on the admitted graph, so it has to follow the assignment above. Equal snapshot ids
    // alone do not show that the graph holds the same nodes, requirements and bindings.
    internal::ValidateGraphSnapshotClosure(snapshot, *session->graph);
  }
  return session;
}

}  // namespace

// Moves the admitted parts into PrepareWorkspace, so the snapshot and the two outputs are handed
// over; the id is only lent, as it is read there for the manifest and the page.
BuiltWorkspace BuildWorkspace(const json::Value& raw) {
  admittedWorkspace admitted = admitWorkspace(raw);
  return PrepareWorkspace(admitted.workspaceID, std::move(admitted.snapshot), std::move(admitted.diff),
                          std::move(admitted.graph), internal::WorkspaceHTML);
}

std::string AdmitWorkspacePage(const json::Value& raw) {
  // The flag leaves the coverage record and canonical projections out of the snapshot, so this
  // value must not be used to fill a session that serves data routes.
  admittedWorkspace admitted = admitWorkspace(raw, true);
  // Every check of a prepared workspace runs; the lookup index and manifest
  // that follow them cannot fail and only serve the data routes.
  sessionOf(admitted.snapshot, std::move(admitted.diff), std::move(admitted.graph));
  return internal::WorkspaceHTML(admitted.workspaceID);
}

BuiltWorkspace PrepareWorkspace(const std::string& workspaceID, requirementcontext::Snapshot snapshot,
                                std::optional<json::Value> diff, std::optional<json::Value> graph,
                                const std::function<std::string(const std::string&)>& page) {
  // sessionOf only reads the snapshot, and the index and the manifest below read it as well. It
  // therefore stays in the parameter until the last of them is done.
  std::shared_ptr<WorkspaceSession> session = sessionOf(snapshot, std::move(diff), std::move(graph));
  session->snapshotID = snapshot.SnapshotID;
  // Fills two members of the session in one call: the index is returned, and the anchors are
  // written through the reference argument.
  session->lookup = internal::BuildWorkspaceLookupIndex(snapshot, session->anchors);
  const WorkspaceLookupIndex& index = session->lookup;
  // The manifest is assembled once and describes the whole workspace. Its counts and facets come
  // from the index, so the index must be built first; the three availability flags tell whether
  // coverage, diff and graph routes have something to answer from.
  session->manifest = json::Object{{"authority", "presentation_adapter"},
                                   {"availableViews", json::List{"specifications", "coverage", "diff", "graph"}},
                                   {"coverageAvailable", snapshot.Coverage.has_value()},
                                   {"diffAvailable", session->diff.has_value()},
                                   {"expectedDigestCoverage", snapshot.ExpectedDigestCoverage},
                                   {"graphAvailable", session->graph.has_value()},
                                   {"lookupFacets", json::Object{{"lifecycleStates", SortedSet(index.lifecycleStates)},
                                                                 {"ownerIds", SortedSet(index.owners)}}},
                                   {"nonClaims", admit::StringSliceToAny(ServerNonClaims())},
                                   {"requirementCount", static_cast<int64_t>(index.rows.size())},
                                   {"schemaVersion", kWorkspaceProjectionSchemaVersion},
                                   {"snapshotId", snapshot.SnapshotID},
                                   {"workspaceId", workspaceID}};
  // Must stay below the manifest, whose coverage flag, digest coverage and snapshot id are read
  // from the parameter that is emptied here.
  session->snapshot = std::move(snapshot);
  BuiltWorkspace built;
  built.html = page(workspaceID);
  // From here the session is reachable only through a pointer to const, so everything that fills
  // it has to happen above.
  built.session = std::move(session);
  return built;
}

namespace internal {

// Accepts both forms a JSON number can take here, a stored integer or its source text, and returns
// it as int64. Fractions, exponents, negatives and values past the int64 range all get the same
// message.
int64_t NonNegativeJSONInteger(const json::Value& raw, std::string_view context) {
  auto fail = [&] { return errors::Error(errors::Format("%s must be a non-negative integer", {context})); };
  if (!raw.IsNumber() && !raw.IsInteger()) throw fail();
  if (raw.IsInteger()) {
    if (raw.AsInteger() < 0) throw fail();
    return raw.AsInteger();
  }
  std::string_view text = raw.AsNumber();
  if (text == "-0") return 0;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it cannot use, so the end test is what refuses "1.5"
  // and "1e3": both parse as 1 with text left over. "9223372036854775808" is one past the maximum
  // and sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || out < 0) throw fail();
  return out;
}

int64_t PositiveJSONInteger(const json::Value& raw, std::string_view context) {
  int64_t n = 0;
  try {
    // A refusal by the stricter parser is turned into 0, so the caller sees one message, "must be
    // a positive integer", for "abc", -4 and 0 alike.
    n = NonNegativeJSONInteger(raw, context);
  } catch (const errors::Error& caught) {
    // The caught error is passed on before it is replaced; otherwise a failure of the environment
    // would be reported as a bad number in the request.
    errors::PassEnvironmentFailure(caught);
    n = 0;
  }
  if (n <= 0) throw errors::Error(errors::Format("%s must be a positive integer", {context}));
  return n;
}

// Starts from the defaults of ProjectionQuery and overwrites only the members that are given, so
// an absent query, a null one and an empty object all mean offset 0, 256 records and 2048 edges.
ProjectionQuery AdmitProjectionQuery(const json::Value* raw) {
  ProjectionQuery q;
  if (raw == nullptr || raw->IsNull()) return q;
  if (!raw->IsObject()) throw errors::Error("browser projection query must be an object");
  admit::KnownKeys(raw->AsObject(), {"edgeOffset", "maxEdges", "maxRecords", "offset"}, "browser projection query");
  // Treats a null member as absent, so `"maxRecords": null` keeps the default instead of failing
  // as a non-number.
  auto member = [&](const char* key) -> const json::Value* {
    const json::Value* v = raw->Find(key);
    return v == nullptr || v->IsNull() ? nullptr : v;
  };
  if (const json::Value* v = member("edgeOffset")) {
    // The starting value lies outside the range, so when the parse fails and n is left alone, the
    // range check below reports the error with its bounds.
    int64_t n = -1;
    try {
      n = NonNegativeJSONInteger(*v, "browser projection query edgeOffset");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (n < 0 || n > 80000) throw errors::Error("browser projection query edgeOffset must be between 0 and 80000");
    q.edgeOffset = n;
  }
  // Has no upper bound but int64. An offset past the last row is not an error, since the page
  // builders clamp it to the number of rows.
  if (const json::Value* v = member("offset")) q.offset = NonNegativeJSONInteger(*v, "browser projection query offset");
  if (const json::Value* v = member("maxRecords")) {
    int64_t n = 0;
    try {
      n = PositiveJSONInteger(*v, "browser projection query maxRecords");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    // The bounds are inclusive: 1 and 2048 pass, 0 and 2049 do not. A value that failed to parse
    // leaves n at 0 and is refused here as well.
    if (n < 1 || n > 2048) throw errors::Error("browser projection query maxRecords must be between 1 and 2048");
    q.maxRecords = n;
  }
  if (const json::Value* v = member("maxEdges")) {
    int64_t n = 0;
    try {
      n = PositiveJSONInteger(*v, "browser projection query maxEdges");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (n < 1 || n > 16384) throw errors::Error("browser projection query maxEdges must be between 1 and 16384");
    q.maxEdges = n;
  }
  return q;
}

std::string AnswerWorkspaceRequest(const std::shared_ptr<const WorkspaceSession>& session, APIKind kind,
                                   const json::Object& request) {
  // Looks the member up without inserting or throwing; a null pointer means that the request does
  // not carry the key.
  auto member = [&](std::string_view key) -> const json::Value* {
    auto it = request.find(key);
    return it == request.end() ? nullptr : &it->second;
  };
  const json::Value* rawID = member("requestId");
  const json::Value* query = member("query");
  const json::Value none;
  auto requestID = [&](std::string_view context) { return admit::RuleID(rawID ? *rawID : none, context); };
  switch (kind) {
    case APIKind::requirements:
    case APIKind::navigation:
    case APIKind::coverage: {
      // The request id is admitted before the query, so a request with both wrong is refused for
      // its id. Every kind answered here keeps that order.
      std::string id = requestID("requirement browser requirements requestId");
      WorkspacePage page;
      if (kind == APIKind::navigation) {
        // Navigation has its own query type and pages over tree nodes, whereas the two other kinds
        // share the lookup query.
        page = WorkspaceNavigationPage(session, AdmitWorkspaceNavigationQuery(query, session->lookup));
      } else {
        WorkspaceLookupQuery q = AdmitWorkspaceLookupQuery(query, session->lookup);
        if (kind == APIKind::coverage) {
          // Must precede WorkspaceCoveragePage, which dereferences the coverage record without a
          // test. The query is admitted first, so a bad query is reported even in a workspace that
          // has no coverage.
          if (!session->snapshot.Coverage) throw WorkspaceProjectionMissing{};
          page = WorkspaceCoveragePage(session, q);
        } else {
          page = WorkspaceLookupPage(session, q);
        }
      }
      // The three pages differ only in their row and projection functions; Encode takes rows from
      // them until the limit of 16 MiB is reached.
      return Encode(page, id, session->snapshotID, kMaxWorkspaceLookupResponseBytes);
    }
    case APIKind::query: {
      std::string id = requestID("requirement browser query requestId");
      if (query == nullptr || !query->IsObject()) throw errors::Error("requirement browser query must be an object");
      // The digest is taken over the stable JSON of the query, so it identifies the query by
      // content and does not depend on the request id.
      std::string queryID = digest::StableJSONSHA256Ref(*query);
      json::Value slice =
          requirementcontext::SliceSnapshot(*query, json::Value("browser.query:" + id), session->snapshot);
      // The state is copied out before the answer is put together, because the slice is moved into
      // the answer ahead of it and could no longer be searched.
      json::Value state = slice.Find("state") ? *slice.Find("state") : json::Value();
      return stablejson::Marshal(json::Object{{"queryId", queryID},
                                              {"requestId", id},
                                              {"schemaVersion", kWorkspaceProjectionSchemaVersion},
                                              {"slice", std::move(slice)},
                                              {"snapshotId", session->snapshotID},
                                              {"state", std::move(state)}});
    }
    case APIKind::diff:
    case APIKind::graph: {
      std::string id = requestID("requirement browser projection requestId");
      const std::optional<json::Value>& output = kind == APIKind::diff ? session->diff : session->graph;
      // Here the projection is tested before the query is admitted, so a workspace without a diff
      // gives the missing answer even for a malformed paging query.
      if (!output) throw WorkspaceProjectionMissing{};
      ProjectionQuery q = AdmitProjectionQuery(query);
      ProjectionWindow window = kind == APIKind::diff ? DiffWindow(*output, q) : GraphWindow(*output, q);
      return stablejson::Marshal(json::Object{{"projection", std::move(window.fragment)},
                                              {"requestId", id},
                                              {"schemaVersion", kWorkspaceProjectionSchemaVersion},
                                              {"snapshotId", session->snapshotID},
                                              {"state", std::move(window.state)}});
    }
    // Kinds that this switch does not list end in an error instead of an empty answer, so a new
    // data route needs a case above.
    default:
      throw errors::Error("browser API route has no workspace answer");
  }
}

}  // namespace internal
}  // namespace corvane::requirementbrowser
