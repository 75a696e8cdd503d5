// The input guide of requirement-context-compose.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/command/requirementcontext/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcontext {
namespace {

// Builds the help text of the compose command by filling a fixed template. InputGuide marshals the
// JSON value that examplePacket assembles from a one-node tree and a matching catalog, then copies
// guideText once from start to end, putting the rendered command name in place of {{cli}} and the
// JSON in place of {{packet}}. The prose quotes ids, paths and JSON pointers that examplePacket
// sets, so a change to either must be made in both.
constexpr std::string_view guideText = R"(Requirement context input guide:
This command composes a derived requirement context snapshot from files that the catalog names explicitly, each read
below --repo-root. It reads only those files: it does not scan for specifications, write or repair sources, approve
their meaning, execute witnesses or authenticate the digests a caller supplies; it only compares them.

Connected requirement source and binding inputs come from "{{cli}} adopt materialize plan --help": its
/requirementSources/0 is a requirement source document and its binding is at /requirementProofBinding/record.
Persist them through the materialization recipe or an authorized repository writer. The packet below names the
source id "example.requirements" and the paths "docs/specs/requests/requirements.v2.json" and
"tessal/requirement-bindings.json": store your files at those paths, or change the packet's sourceId, nodeId and
paths to the ones your files use.
The specification tree is a separate routing input: its schema version 2 is not the requirement source's schema
version 2. Each catalog nodeId must name a tree node whose source reference with sourceRole "requirements" names
that requirement source's sourceId. Source ids and requirement ids stay unique within one context; every
further requirement source needs its own catalog entry and its own tree reference.

Connected context packet (store in a caller-selected scratch file):
```json
{{packet}}
```

Persist the same tree (the packet's /tree, not the tree report) at "tessal/spec-tree.json"; the packet's /catalog is
the compose input. Check the tree, then compose:
  {{cli}} requirement-spec-tree --input <packet> --input-pointer /tree
  {{cli}} requirement-context-compose --input <packet> --input-pointer /catalog --repo-root <root>
Tree admission must exit 0 with state "passed". Compose emits a context, not a report: retain its complete standard
output, because its snapshotId binds only that captured context.

Without expectedSourceDigest operands the context's expectedDigestCoverage is "none". An expected digest is written
as "sha256:<64 lowercase hex digits>" of the exact bytes you retained, and a mismatch rejects the composition.
proofBinding may be omitted. coverage may be added as an entry whose path names an actual coverage view input
prepared with "{{cli}} requirement-coverage-input-compose --help", never an invented passing report.

requirement-context-slice, requirement-semantic-diff and requirement-traceability-graph continue from the snapshot.
)";

json::Value examplePacket() {
  requirementspectree::SourceRef ref;
  ref.SourceRefID = "example.root.requirements";
  ref.SourceRefKind = "source_id";
  ref.SourceRole = "requirements";
  // The guide's prose names this source id, and together with the "requirements" role it is what
  // ties the tree node to a requirement source document.
  ref.SourceID = "example.requirements";
  requirementspectree::Node node;
  node.NodeID = "example.root";
  node.NodeKind = "meta_spec";
  node.Label = "Request behavior";
  node.DisplayOrder = 1;
  node.SourceRefs = {ref};
  requirementspectree::Tree tree;
  tree.TreeID = "example.tree";
  // Must equal the NodeID of the single node above, which the catalog's requirement source entry
  // also repeats as its nodeId.
  tree.RootNodeID = "example.root";
  tree.Nodes = {node};
  // The two document paths here are the ones the prose tells the reader to store files at, and the
  // specTree path is where it says to persist the tree.
  json::Value catalog = json::Object{
      {"schemaVersion", 2},
      {"catalogId", "example.context"},
      {"specTree", json::Object{{"path", "tessal/spec-tree.json"}}},
      {"requirementSources",
       json::List{json::Object{{"path", "docs/specs/requests/requirements.v2.json"}, {"nodeId", "example.root"}}}},
      {"proofBinding", json::Object{{"path", "tessal/requirement-bindings.json"}}},
  };
  // The member names are what the printed commands select with --input-pointer /catalog and /tree.
  return json::Object{{"catalog", std::move(catalog)}, {"tree", requirementspectree::TreeValue(tree)}};
}

}  // namespace

std::string InputGuide(const cliexec::Renderer& renderer) {
  std::string packet;
  try {
    packet = stablejson::Marshal(examplePacket());
  } catch (const errors::Error& e) {
    // Comes before the message and the abort, so an error that this call throws onward leaves the
    // function instead of being reported as a broken template.
    errors::PassEnvironmentFailure(e);
    std::fprintf(stderr, "invalid static context guide template: %s\n", e.what());
    std::abort();
  }
  // Drops the line end that closes the marshalled text, because the template has its own line
  // break after {{packet}}; otherwise a blank line would precede the closing fence.
  packet.pop_back();
  const std::string cli = renderer.DisplayCommand({});
  std::string out;
  out.reserve(guideText.size() + packet.size() + 256);
  // Inserted text is never scanned again, so braces inside the packet or command name stay
  // literal. Near the end compare looks only at the characters left, so a cut-off placeholder is
  // copied as plain text.
  for (size_t i = 0; i < guideText.size();) {
    if (guideText.compare(i, 7, "{{cli}}") == 0) {
      out += cli;
      i += 7;
    } else if (guideText.compare(i, 10, "{{packet}}") == 0) {
      out += packet;
      i += 10;
    } else {
      out += guideText[i++];
    }
  }
  return out;
}

}  // namespace corvane::requirementcontext
